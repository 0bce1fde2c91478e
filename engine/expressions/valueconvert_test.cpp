/*
 * Checks the value conversions with fixed inputs and expected results, along two main paths.
 * ConvertFieldValue, reached through TBuffer::Convert, works in place and refuses a value the
 * target cannot hold, while ConvertNumericValue reads a source, writes a separate target and
 * clamps to a limit with an overflow flag. SqlTextToTemporalValue is tested in place as well.
 * Because a conversion overwrites its input, a case that needs the same value twice copies the
 * buffer first. The decimal separator and the conversion clock are shared settings, so the tests
 * that change them set them back before they end.
 */
#include "engine/expressions/valueconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/base/valuetexts.h"
#include "engine/expressions/valueconvert_testbuffer.h"

namespace tolvan {
namespace {

// The inherited constructors place a text or a value at the start of a zeroed buffer, so a text
// shorter than the buffer is followed by its terminator.
struct TBuffer : TTestBuffer<513> {
  using TTestBuffer::TTestBuffer;
  // The target type comes before its size here, unlike in ConvertFieldValue, where it is the last
  // argument. The capacity passed is the whole buffer, whatever sizes the case states.
  bool Convert(uint8_t from, int32_t fromSize, uint8_t to, int32_t toSize, uint8_t scale = 0) {
    return ConvertFieldValue(from, fromSize, Bytes, sizeof Bytes, scale, toSize, to);
  }
};

TEST(ValueConvert, CastsBetweenCommonTypes) {
  TBuffer bad("2024-02-30");
  // A text size counts the terminator: ten characters and one zero make 11.
  EXPECT_FALSE(bad.Convert(fldSTRING, 11, fldDATE, 4));
  TBuffer leap("2024-02-29");
  EXPECT_TRUE(leap.Convert(fldSTRING, 11, fldDATE, 4));
  // Day numbers are DATE_DELTA plus the days since 30 December 1899. 31 January 2024 is 45322, and
  // 29 days later is 45351.
  EXPECT_EQ(leap.As<int32_t>(), DATE_DELTA + 45351);
  TBuffer edge("-32768");
  EXPECT_TRUE(edge.Convert(fldSTRING, 7, fldSMALLINT, 2));
  EXPECT_EQ(edge.As<int16_t>(), -32768);
  // The fraction is cut toward zero: 3.99 gives 3 and -3.99 gives -3, where rounding would give 4
  // and -4.
  for (double v : {3.99, -3.99}) {
    TBuffer f(v);
    EXPECT_TRUE(f.Convert(fldFLOAT, 8, fldINTEGER, 4));
    EXPECT_EQ(f.As<int32_t>(), static_cast<int32_t>(v));
  }
  TBuffer five(int32_t{5});
  EXPECT_TRUE(five.Convert(fldINTEGER, 4, fldBOOLEAN, 2));
  // A true Boolean has more than one stored form: the integer 5 becomes 0xFFFF, while the text
  // "true" below becomes 1. Compare Booleans through NormalizeBoolean or against zero, not against
  // 1.
  EXPECT_EQ(five.As<uint16_t>(), 0xFFFF);
  EXPECT_EQ(NormalizeBoolean(five.As<uint16_t>()), 1);
  TBuffer yes("true");
  EXPECT_TRUE(yes.Convert(fldSTRING, 5, fldBOOLEAN, 2));
  EXPECT_EQ(yes.As<uint16_t>(), 1);
  TBuffer date(int32_t{DATE_DELTA + 1});
  // A date does not convert to an integer, although both are stored in four bytes.
  EXPECT_FALSE(date.Convert(fldDATE, 4, fldINTEGER, 4));
  TBuffer midnight(int32_t{DATE_DELTA + 1});
  EXPECT_TRUE(midnight.Convert(fldDATE, 4, fldTIMESTAMP, 8));
  EXPECT_EQ(midnight.As<double>(), (DATE_DELTA + 1.0) * MSECS_PER_DAY);
  TBuffer text("abcdef");
  // Four target bytes leave room for three characters and the terminator. Cutting a plain text
  // this way counts as success.
  EXPECT_TRUE(text.Convert(fldSTRING, 7, fldSTRING, 4));
  EXPECT_EQ(text.Text(), "abc");
  TBuffer back(int32_t{DATE_DELTA + 45322});
  EXPECT_TRUE(back.Convert(fldDATE, 4, fldSTRING, 11));
  EXPECT_EQ(back.Text(), "2024-01-31");
}

// Reads a stored BCD back as Currency, whose Raw() counts units of 0.0001, so that tests can
// compare exact integers instead of BCD bytes.
Currency BcdIn(const uint8_t* bytes) {
  TBcd bcd;
  std::memcpy(bcd.data(), bytes, bcd.size());
  return BcdToCurrency(bcd);
}

// Floats and texts reach BCD through Currency, whose rounding to 0.0001 sends
// halves to the even neighbour. 1/32 and 3/32 are exact binary halves of a
// Currency unit.
TEST(ValueConvert, CurrencyRoundsHalvesToEven) {
  // In units of 0.0001, 0.03125 is 312.5 and goes down to the even 312, while 0.09375 is 937.5 and
  // goes up to the even 938. The negative values mirror them.
  struct {
    double Value;
    int64_t Raw;
  } floats[] = {{0.03125, 312}, {0.09375, 938}, {-0.03125, -312}, {-0.09375, -938}, {2.5, 25000}};
  for (const auto& c : floats) {
    TBuffer b(c.Value);
    EXPECT_TRUE(b.Convert(fldFLOAT, 8, fldBCD, 34, 4)) << c.Value;
    EXPECT_EQ(BcdIn(b.Bytes).Raw(), c.Raw) << c.Value;
    uint8_t source[8], target[34] = {};
    std::memcpy(source, &c.Value, 8);
    // Starts as true so that the check below also proves that the call clears the flag.
    bool overflow = true;
    ConvertNumericValue(fldFLOAT, source, fldBCD, overflow, target, 4);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(BcdIn(target).Raw(), c.Raw) << c.Value;
  }
  // The first four texts are 0.5, 1.5, 2.5 and -3.5 units, giving 0, 2, 2 and -4. None of them has
  // an exact double, so the result depends on how the digits are read.
  struct {
    const char* Text;
    int64_t Raw;
  } texts[] = {{"0.00005", 0}, {"0.00015", 2}, {"0.00025", 2}, {"-0.00035", -4}, {"12.5", 125000}};
  for (const auto& c : texts) {
    TBuffer b(c.Text);
    // The stated size of 20 is larger than these texts need; the zero after the last character
    // ends them.
    EXPECT_TRUE(b.Convert(fldSTRING, 20, fldBCD, 34, 4)) << c.Text;
    EXPECT_EQ(BcdIn(b.Bytes).Raw(), c.Raw) << c.Text;
  }
}

TEST(ValueConvert, NumbersAndBooleansConvert) {
  // Narrowing keeps a value the target holds; widening sign-extends all but
  // Word.
  TBuffer narrow(int32_t{-32768});
  // -32768 is the lowest SmallInt, so this checks that the range test includes its limit.
  EXPECT_TRUE(narrow.Convert(fldINTEGER, 4, fldSMALLINT, 2));
  EXPECT_EQ(narrow.As<int16_t>(), -32768);
  TBuffer minusOne(int16_t{-1});
  EXPECT_TRUE(minusOne.Convert(fldSMALLINT, 2, fldLARGEINT, 8));
  EXPECT_EQ(minusOne.As<int64_t>(), -1);
  TBuffer word(uint16_t{65535});
  EXPECT_TRUE(word.Convert(fldWORD, 2, fldLARGEINT, 8));
  // Read as a SmallInt the same 16 bits would be -1; a Word must be widened with zeros.
  EXPECT_EQ(word.As<int64_t>(), 65535);
  TBuffer wordText(uint16_t{65535});
  EXPECT_TRUE(wordText.Convert(fldWORD, 2, fldSTRING, 10));
  EXPECT_EQ(wordText.Text(), "65535");
  TBuffer yes(uint16_t{7});
  EXPECT_TRUE(yes.Convert(fldBOOLEAN, 2, fldBCD, 34, 2));
  // The stored 7 counts only as true, so the number is 1, not 7.
  EXPECT_EQ(BcdIn(yes.Bytes), Currency(int32_t{1}));
  TBuffer truth(uint16_t{1});
  EXPECT_TRUE(truth.Convert(fldBOOLEAN, 2, fldSTRING, 10));
  EXPECT_EQ(truth.Text(), "True");
  TBuffer bcd(CurrencyToBcd(4, Currency::FromRaw(-29999)));  // -2.9999
  EXPECT_TRUE(bcd.Convert(fldBCD, 34, fldINTEGER, 4));
  // Cutting toward zero gives -2; both rounding and taking the floor would give -3.
  EXPECT_EQ(bcd.As<int32_t>(), -2);
  TBuffer wide(int64_t{1} << 40);
  EXPECT_TRUE(wide.Convert(fldLARGEINT, 8, fldFLOAT, 8));
  // A power of two such as 2 to the 40th is exact in a double, so equality is a fair test here.
  EXPECT_EQ(wide.As<double>(), 1099511627776.0);
}

// A refused conversion must not leave the source bytes behind, because they share the buffer and
// would read as a value of the target type.
TEST(ValueConvert, FailuresZeroTheTarget) {
  // Each case owns its buffer. The sizes follow the two types, source first.
  struct {
    TBuffer Value;
    uint8_t From, To;
    int32_t FromSize, ToSize;
  } cases[] = {
      {TBuffer(1e300), fldFLOAT, fldINTEGER, 8, 4},             // beyond 64 bits
      {TBuffer(std::nan("")), fldFLOAT, fldLARGEINT, 8, 8},     // not a number
      {TBuffer(1e300), fldFLOAT, fldBCD, 8, 34},                // beyond Currency
      {TBuffer("abc"), fldSTRING, fldINTEGER, 4, 4},            // not a number
      {TBuffer("99999999999"), fldSTRING, fldINTEGER, 12, 4},   // beyond 32 bits
      // Numbers the integer target cannot hold: their low bits would be
      // another number (70000 as 4464).
      {TBuffer("70000"), fldSTRING, fldSMALLINT, 6, 2},
      {TBuffer(int64_t{5000000000}), fldLARGEINT, fldINTEGER, 8, 4},
      {TBuffer(int32_t{-1}), fldINTEGER, fldWORD, 4, 2},
      {TBuffer(uint16_t{65535}), fldWORD, fldSMALLINT, 2, 2},
      {TBuffer(3e9), fldFLOAT, fldINTEGER, 8, 4},
      {TBuffer("yes"), fldSTRING, fldBOOLEAN, 4, 2},            // not a Boolean
      {TBuffer("abc"), fldSTRING, fldBLOB, 4, 8},               // no conversion
      {TBuffer(int32_t{1}), fldTIME, fldDATE, 4, 4},            // no conversion
      {TBuffer(uint16_t{1}), fldBOOLEAN, fldDATE, 2, 4},        // no conversion
      {TBuffer(int32_t{-5}), fldDATE, fldSTRING, 4, 11},        // day outside years 1..9999
      {TBuffer(INT32_MIN), fldDATE, fldSTRING, 4, 11},          // lowest day number
      {TBuffer(INT32_MIN + 100), fldDATE, fldSTRING, 4, 11},
      {TBuffer(INT32_MAX), fldDATE, fldSTRING, 4, 11},          // highest day number
      {TBuffer(std::nan("")), fldTIMESTAMP, fldDATE, 8, 4},     // not a time stamp
      {TBuffer(int32_t{90000000}), fldTIME, fldSTRING, 4, 20},  // past the end of a day
      {TBuffer(int32_t{86400000}), fldTIME, fldSTRING, 4, 20},  // the next midnight
      {TBuffer(int32_t{-1}), fldTIME, fldSTRING, 4, 20},        // before midnight
      {TBuffer(int32_t{90000000}), fldTIME, fldTIMESTAMP, 4, 8},
      {TBuffer("abcdefgh"), fldBYTES, fldBLOB, 8, 8},  // bytes to BLOB
  };
  // The reference is not const because Convert changes the buffer of the case.
  for (auto& c : cases) {
    // The braces turn the type into an int for the message; a uint8_t would be printed as a
    // character.
    EXPECT_FALSE(c.Value.Convert(c.From, c.FromSize, c.To, c.ToSize))
        << int{c.From} << " to " << int{c.To};
    // Only the bytes of the target value are checked; the remainder of the buffer is left open.
    for (int32_t k = 0; k < c.ToSize; ++k)
      EXPECT_EQ(c.Value.Bytes[k], 0) << int{c.From} << " to " << int{c.To};
  }
  // Texts that do not read as temporal values leave date-time 0 behind.
  TBuffer time("25:00");
  EXPECT_FALSE(time.Convert(fldSTRING, 6, fldTIME, 4));
  EXPECT_EQ(time.As<int32_t>(), 0);
  TBuffer stamp("2024-13-01 10:00");
  EXPECT_FALSE(stamp.Convert(fldSTRING, 17, fldTIMESTAMP, 8));
  // This failure value is not all zero bytes, since date-time 0 has the day number DATE_DELTA. A
  // failed text to Timestamp therefore cannot join the table above.
  EXPECT_EQ(stamp.As<double>(), double{DATE_DELTA} * MSECS_PER_DAY);
}

TEST(ValueConvert, TemporalValuesConvert) {
  const double day = DATE_DELTA + 45322.0;  // 31 January 2024
  // 37230005.6 ms is 10:20:30 plus 5.6 ms. It rounds to 6 ms, which the text shows as ".6" without
  // leading zeros.
  TBuffer stamp(day * MSECS_PER_DAY + 37230005.6);
  // The copies are taken before the first conversion overwrites the stamp.
  TBuffer stampDate = stamp, stampTime = stamp;
  EXPECT_TRUE(stamp.Convert(fldTIMESTAMP, 8, fldSTRING, 30));
  EXPECT_EQ(stamp.Text(), "2024-01-31 10:20:30.6");
  EXPECT_TRUE(stampDate.Convert(fldTIMESTAMP, 8, fldDATE, 4));
  EXPECT_EQ(stampDate.As<int32_t>(), DATE_DELTA + 45322);
  EXPECT_TRUE(stampTime.Convert(fldTIMESTAMP, 8, fldTIME, 4));
  EXPECT_EQ(stampTime.As<int32_t>(), 37230006);
  TBuffer time(int32_t{13 * 3600000 + 5 * 60000});
  EXPECT_TRUE(time.Convert(fldTIME, 4, fldSTRING, 20));
  // Seconds that are zero are left out of the text.
  EXPECT_EQ(time.Text(), "13:05");
  // This is the last millisecond of a day and still converts; 86400000 is among the refused cases
  // of FailuresZeroTheTarget.
  TBuffer last(int32_t{86399999});
  EXPECT_TRUE(last.Convert(fldTIME, 4, fldSTRING, 20));
  EXPECT_EQ(last.Text(), "23:59:59.999");
  // Before 1899 the time of day still counts forward.
  TBuffer early("1800-01-01 06:00");
  EXPECT_TRUE(early.Convert(fldSTRING, 17, fldTIMESTAMP, 8));
  TBuffer earlyBack = early;
  EXPECT_TRUE(earlyBack.Convert(fldTIMESTAMP, 8, fldSTRING, 30));
  EXPECT_EQ(earlyBack.Text(), "1800-01-01 06:00");
  // Bytes taken as another type keep their bytes; BLOB sources stay.
  TBuffer bytes("abcdef");
  EXPECT_TRUE(bytes.Convert(fldBYTES, 7, fldSTRING, 4));
  EXPECT_EQ(bytes.Text(), "abc");
  TBuffer blob("abcdef");
  // A BLOB source answers true with the buffer unchanged, even for an Integer target, whereas
  // Bytes to BLOB is refused.
  EXPECT_TRUE(blob.Convert(fldBLOB, 8, fldINTEGER, 4));
  EXPECT_EQ(blob.Text(), "abcdef");
}

TEST(ValueConvert, BcdTextUsesRegionalSeparator) {
  // The results are kept in variables and checked after the separator is a point again, so the
  // changed setting spans only the two conversions.
  SetRegionalDecimalSeparator(',');
  TBuffer in("12,75");
  const bool read = in.Convert(fldSTRING, 6, fldBCD, 34, 2);
  TBuffer out(CurrencyToBcd(2, Currency::FromRaw(127500)));
  const bool written = out.Convert(fldBCD, 34, fldSTRING, 20);
  SetRegionalDecimalSeparator('.');
  EXPECT_TRUE(read);
  EXPECT_EQ(BcdIn(in.Bytes).Raw(), 127500);
  EXPECT_TRUE(written);
  EXPECT_EQ(out.Text(), "12,75");
}

TEST(ValueConvert, SqlTextsToTemporalValues) {
  // Expected holds a day number for a Date and milliseconds for a Time or Timestamp; a double
  // represents all of these exactly.
  struct {
    const char* Text;
    uint8_t Type;
    double Expected;
  } cases[] = {
      {"2024-1-5", fldDATE, DATE_DELTA + 45296.0},
      {"1:30 pm", fldTIME, 13.5 * 3600000},
      {"12:00 AM", fldTIME, 0},
      {"22:20", fldTIMESTAMP, double{DATE_DELTA} * MSECS_PER_DAY + 80400000.0},
      {"2024-01-31 10:20 PM", fldTIMESTAMP, (DATE_DELTA + 45322.0) * MSECS_PER_DAY + 80400000.0}};
  for (const auto& c : cases) {
    TBuffer b(c.Text);
    EXPECT_TRUE(SqlTextToTemporalValue(b.Bytes, sizeof b.Bytes, c.Type)) << c.Text;
    // A Date or Time is a 32-bit integer and a Timestamp a double, so the type decides how the
    // bytes are read.
    EXPECT_EQ(c.Type == fldTIMESTAMP ? b.As<double>() : b.As<int32_t>(), c.Expected) << c.Text;
  }
  // Refused are a day that does not exist, an hour of 13 with PM, a bare number, and a valid time
  // behind an unreadable date.
  for (const char* bad : {"2024-02-30", "13:00 PM", "10.5", "x 10:00"}) {
    TBuffer b(bad);
    EXPECT_FALSE(SqlTextToTemporalValue(b.Bytes, sizeof b.Bytes, fldTIMESTAMP)) << bad;
  }
  // For a type that is not temporal the function answers true and keeps the text, even one it
  // refuses as a Timestamp.
  TBuffer other("2024-02-30");
  EXPECT_TRUE(SqlTextToTemporalValue(other.Bytes, sizeof other.Bytes, fldINTEGER));
  EXPECT_EQ(other.Text(), "2024-02-30");
}

TEST(ValueConvert, TimeToTimestampUsesToday) {
  // The clock gives day 45322 at 18:00. Only the day may enter the result, so the .75 is dropped
  // and 01:00 comes from the value itself.
  SetConversionClock([] { return 45322.75; });
  TBuffer t(int32_t{3600000});
  EXPECT_TRUE(t.Convert(fldTIME, 4, fldTIMESTAMP, 8));
  EXPECT_EQ(t.As<double>(), (DATE_DELTA + 45322.0) * MSECS_PER_DAY + 3600000);
  SetConversionClock(nullptr);
}

// An integer value of the type in its stored bytes.
int64_t IntegerIn(uint8_t type, const uint8_t* bytes) {
  // The argument only selects the type and width to read; its value is overwritten by the copy.
  auto load = [bytes](auto value) {
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<int64_t>(value);
  };
  switch (type) {
    case fldSMALLINT: return load(int16_t{});
    case fldWORD: return load(uint16_t{});
    case fldINTEGER: return load(int32_t{});
    default: return load(int64_t{});
  }
}

// The SmallInt -1 becomes the Word 65535 without a flag because those 16 bits are copied, while
// the Integer -5 is clamped to 0 and flagged.
TEST(ValueConvert, NumericFoldingClamps) {
  struct {
    uint8_t From;
    int64_t Value;
    uint8_t To;
    int64_t Expected;
    bool Overflow;
  } cases[] = {{fldINTEGER, 100000, fldSMALLINT, 32767, true},
               {fldINTEGER, -5, fldWORD, 0, true},
               {fldSMALLINT, -1, fldWORD, 65535, false},
               {fldLARGEINT, 1LL << 40, fldINTEGER, INT32_MAX, true},
               {fldWORD, 40000, fldSMALLINT, 32767, true},
               {fldLARGEINT, -(1LL << 40), fldWORD, 0, true},
               {fldSMALLINT, -2, fldINTEGER, -2, false},
               {fldWORD, 65535, fldINTEGER, 65535, false}};
  for (const auto& c : cases) {
    uint8_t source[8] = {}, target[8] = {};
    // Copies all eight bytes and relies on little-endian order: the low bytes come first, so a
    // narrower source type reads its value from the start.
    std::memcpy(source, &c.Value, 8);
    bool overflow = false;
    ConvertNumericValue(c.From, source, c.To, overflow, target, 0);
    EXPECT_EQ(IntegerIn(c.To, target), c.Expected);
    EXPECT_EQ(overflow, c.Overflow);
  }
}

// Values no integer can hold take a limit (NaN takes 0) and raise the flag.
TEST(ValueConvert, NumericFoldingOfUnrepresentableFloats) {
  // -70000.9 is first cut to -70000 and then raised to the SmallInt limit -32768.
  struct {
    double Value;
    uint8_t To;
    int64_t Expected;
  } cases[] = {{std::nan(""), fldSMALLINT, 0},  {1e30, fldLARGEINT, INT64_MAX},
               {-1e30, fldLARGEINT, INT64_MIN}, {std::nan(""), fldINTEGER, 0},
               {-70000.9, fldSMALLINT, -32768}, {1e10, fldWORD, 65535}};
  for (const auto& c : cases) {
    uint8_t source[8], target[8] = {};
    std::memcpy(source, &c.Value, 8);
    bool overflow = false;
    ConvertNumericValue(fldFLOAT, source, c.To, overflow, target, 0);
    EXPECT_EQ(IntegerIn(c.To, target), c.Expected) << c.Value;
    EXPECT_TRUE(overflow) << c.Value;
  }
  uint8_t source[8], target[34] = {};
  const double huge = 1e300;
  std::memcpy(source, &huge, 8);
  bool overflow = false;
  ConvertNumericValue(fldFLOAT, source, fldBCD, overflow, target, 2);
  EXPECT_TRUE(overflow);
  // Raw units are 0.0001, so a scale of 2 leaves a multiple of 100 and the last two digits are
  // zero.
  EXPECT_EQ(BcdIn(target).Raw(), 9223372036854775800);  // the largest Currency at two decimals
}

TEST(ValueConvert, NumericFoldingWithoutConversionWritesNothing) {
  const int32_t value = 5;
  uint8_t source[8] = {}, target[8];
  std::memcpy(source, &value, 4);
  // The same type counts as no conversion too: nothing is copied, so a caller has to keep the
  // source value itself.
  for (uint8_t to : {fldINTEGER, fldSTRING, fldDATE, fldTIME}) {
    // The pattern makes a stray write visible, which a zeroed target would hide if zeros were
    // written.
    std::memset(target, 0xAB, sizeof target);
    bool overflow = true;
    ConvertNumericValue(fldINTEGER, source, to, overflow, target, 0);
    EXPECT_FALSE(overflow);
    for (uint8_t b : target) EXPECT_EQ(b, 0xAB) << int{to};
  }
}

}  // namespace
}  // namespace tolvan
