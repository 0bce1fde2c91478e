// Randomized robustness of the typed value conversions: every pair of types
// on random bytes, random texts and random format strings converts or
// answers false, inside the buffer it was given, without undefined
// behaviour; NaN and infinities are refused or clamped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {
namespace {

// The pair test draws both source and target from this list, so a type left out of it is not
// exercised there.
const uint8_t Types[] = {fldSTRING,    fldDATE,  fldBLOB,     fldBOOLEAN, fldSMALLINT,
                         fldINTEGER,   fldFLOAT, fldBCD,      fldBYTES,   fldTIME,
                         fldTIMESTAMP, fldWORD,  fldVARBYTES, fldLARGEINT};

// Draws from the generator only for the four types of variable length, 1 to 40 bytes; the default
// of 8 covers Float, Timestamp and LargeInt.
int32_t SizeOf(uint8_t type, std::mt19937& random) {
  switch (type) {
    case fldSTRING:
    case fldBYTES:
    case fldVARBYTES:
    case fldBLOB: return 1 + static_cast<int32_t>(random() % 40);
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldWORD: return 2;
    case fldDATE:
    case fldTIME:
    case fldINTEGER: return 4;
    case fldBCD: return BCD_SIZE;
    default: return 8;
  }
}

// Random value bytes: texts from number and date fragments, odd doubles, or
// noise.
void Fill(std::vector<uint8_t>& buffer, uint8_t type, std::mt19937& random) {
  // Zeroing first ends a short text with a terminator and clears what an earlier conversion left
  // in a reused buffer.
  std::fill(buffer.begin(), buffer.end(), 0);
  // One string in three skips the fragments and falls through to the noise at the end, which may
  // hold no terminator at all.
  if (type == fldSTRING && random() % 3) {
    static const char* const fragments[] = {
        "1",       "2024", "-",    "12",    ":",
        ".",       "E",    "9",    " ",     "AM",
        "31",      "/",    "True", "1e308", "99999999999999999999",
        "0.00005", ","};
    std::string text;
    for (int i = 0, n = static_cast<int>(random() % 8); i < n; ++i)
      text += fragments[random() % std::size(fragments)];
    // The last byte stays zero, so the text is terminated even when cut. The buffer must not be
    // empty, or size() - 1 would wrap; with a single byte nothing is copied.
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
    return;
  }
  // The copy below writes eight bytes, so a buffer filled as one of these two types must have at
  // least that many.
  if ((type == fldFLOAT || type == fldTIMESTAMP) && random() % 2) {
    // 9.3e18 lies just beyond the 64-bit integers and 2147483648.0 is one more than INT32_MAX, so
    // both sit at the edge of an integer cast.
    const double odd[] = {std::nan(""), INFINITY,     -INFINITY, 1e300,  -1e300,           9.3e18,
                          -9.3e18,      2147483648.0, -0.0,      1e-320, 315537897600000.0};
    const double v = odd[random() % std::size(odd)];
    std::memcpy(buffer.data(), &v, sizeof v);
    return;
  }
  // At most 48 bytes get noise; a longer buffer keeps zeros behind them.
  for (size_t i = 0; i < 48 && i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(random());
}

TEST(ValueConvertRobust, EveryPairOnRandomValues) {
  // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(3863);
  for (int round = 0; round < 20000; ++round) {
    const uint8_t from = Types[random() % std::size(Types)];
    const uint8_t to = Types[random() % std::size(Types)];
    // Room for the larger of the two values, sometimes exactly that.
    const int32_t fromSize = SizeOf(from, random), toSize = SizeOf(to, random);
    // Without the 64 spare bytes, an access beyond the larger value leaves the vector, where a
    // memory checker can report it.
    const size_t capacity =
        static_cast<size_t>(std::max(fromSize, toSize)) + (random() % 2 ? 0 : 64);
    std::vector<uint8_t> buffer(capacity);
    Fill(buffer, from, random);
    // An engine error counts as an acceptable answer; an exception of another type escapes and
    // fails the test.
    try {
      (void)ConvertFieldValue(from, fromSize, buffer.data(), buffer.size(),
                              static_cast<uint8_t>(random() % 6), toSize, to);
    } catch (const ETOLVANEngineError&) {
    }
    // ConvertNumericValue is given no sizes, so source and target both have room for the largest
    // fixed-size value, a BCD. Scales run up to 39 to reach its error path, which raises the flag
    // instead of throwing.
    std::vector<uint8_t> target(BCD_SIZE + 8);
    bool overflow = false;
    std::vector<uint8_t> source(BCD_SIZE + 8);
    Fill(source, from, random);
    ConvertNumericValue(from, source.data(), to, overflow, target.data(),
                        static_cast<uint8_t>(random() % 40));
  }
}

TEST(ValueConvertRobust, TextsAndFormatsOnRandomInput) {
  std::mt19937 random(4022);
  // Integer is the type that is not temporal: the two formatted-text functions answer true for it
  // and leave the buffer alone.
  const uint8_t temporal[] = {fldDATE, fldTIME, fldTIMESTAMP, fldINTEGER};
  static const char* const formatFragments[] = {
      "d",  "dd", "ddd", "dddd", "m",  "mm", "mmm", "mmmm",  "yy",  "yyyy", "h",
      "hh", "n",  "nn",  "s",    "ss", "z",  "zzz", "am/pm", "a/p", "ampm", "/",
      ":",  "'",  "\"",  " ",    "c",  "t",  "tt",  "e",     "gg",  "%"};
  for (int round = 0; round < 6000; ++round) {
    std::string dateFormat, timeFormat;
    for (int i = 0, n = static_cast<int>(random() % 6); i < n; ++i)
      dateFormat += formatFragments[random() % std::size(formatFragments)];
    for (int i = 0, n = static_cast<int>(random() % 6); i < n; ++i)
      timeFormat += formatFragments[random() % std::size(formatFragments)];
    const uint8_t type = temporal[random() % std::size(temporal)];
    // Sixteen bytes hold any of the values but not many of the formatted texts, which brings in
    // the refusal of a text that does not fit.
    std::vector<uint8_t> buffer(random() % 2 ? 256 : 16);
    Fill(buffer, random() % 2 ? fldSTRING : fldFLOAT, random);
    try {
      (void)FormattedTextToValue(buffer.data(), buffer.size(), type, dateFormat, timeFormat);
      // Each call works in place, so the buffer is filled anew before the next one.
      Fill(buffer, random() % 2 ? fldTIMESTAMP : fldINTEGER, random);
      (void)ValueToFormattedText(buffer.data(), buffer.size(), type, dateFormat, timeFormat);
      Fill(buffer, fldSTRING, random);
      (void)SqlTextToTemporalValue(buffer.data(), buffer.size(), type);
    } catch (const ETOLVANEngineError&) {
    }
    const uint8_t numeric = random() % 2 ? fldFLOAT : fldBCD;
    // Some candidates, such as '1', '-' and 'E', can themselves be part of a number, and '\xff' is
    // negative where char is signed.
    const char separators[] = {'.', ',', '\0', '1', '-', 'E', ' ', '\'', '\xff'};
    const char separator = separators[random() % std::size(separators)];
    // BCD_SIZE is the smallest size that holds either numeric type.
    std::vector<uint8_t> number(random() % 2 ? 64 : BCD_SIZE);
    Fill(number, fldSTRING, random);
    try {
      (void)DecimalTextToValue(number.data(), number.size(), numeric,
                               static_cast<uint8_t>(random() % 8), separator);
      Fill(number, numeric, random);
      (void)ValueToDecimalText(number.data(), number.size(), numeric, separator);
    } catch (const ETOLVANEngineError&) {
    }
  }
}

}  // namespace
}  // namespace tolvan
