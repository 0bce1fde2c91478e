/*
 * Turns numbers and dates into text under a display mask and reads typed dates. A number first
 * becomes TDigits, decimal digits held as text, so that rounding works on decimal digits and not
 * on binary fractions. FormatDigits then splits the mask into sections, parses the chosen one into
 * a TSection, rounds to its decimals and renders. That order matters, since only the rounded value
 * tells whether the zero section applies. Date masks take a separate path, a single pass over runs
 * of equal letters. Nothing is kept between calls.
 */
#include "engine/base/formatmask.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/base/dateutils.h"

namespace tolvan {

namespace {

// A decimal number as digit texts: no sign, no leading zeros in Int (empty
// for zero), Frac exact.
struct TDigits {
  bool Negative = false;
  std::string Int;
  std::string Frac;
};

bool IsZero(const TDigits& d) {
  return d.Int.find_first_not_of('0') == std::string::npos &&
         d.Frac.find_first_not_of('0') == std::string::npos;
}

// Rounds to `decimals` fraction digits, halves away from zero.
TDigits Rounded(TDigits d, size_t decimals) {
  if (d.Frac.size() <= decimals) {
    d.Frac.append(decimals - d.Frac.size(), '0');
    return d;
  }
  // The first dropped digit alone decides, which is enough for halves away from zero because the
  // sign is kept apart: 12.345 to two decimals sees the 5 and becomes 12.35.
  const bool up = d.Frac[decimals] >= '5';
  d.Frac.resize(decimals);
  if (!up) return d;
  // The carry runs through Int and Frac as one digit string: 999999.995 to two decimals gives
  // "99999999", which turns to zeros and gets a leading 1, so Int is 1000000 and Frac 00. With no
  // digits left, as for 0.5 to no decimals, the inserted 1 is the whole result.
  std::string all = d.Int + d.Frac;
  size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i == 0)
    all.insert(all.begin(), '1');
  else
    ++all[i - 1];
  d.Int = all.substr(0, all.size() - decimals);
  d.Frac = all.substr(all.size() - decimals);
  return d;
}

TDigits DigitsOf(Currency value) {
  TDigits d;
  d.Negative = value.Raw() < 0;
  // Negating in unsigned arithmetic avoids the signed overflow that the most negative raw value
  // would cause.
  const uint64_t magnitude = d.Negative ? uint64_t{0} - static_cast<uint64_t>(value.Raw())
                                        : static_cast<uint64_t>(value.Raw());
  d.Int = std::to_string(magnitude / Currency::Scale);
  std::string frac = std::to_string(magnitude % Currency::Scale);
  // to_string drops leading zeros: a remainder of 50 has to become "0050", or 0.0050 would read as
  // 0.50.
  d.Frac = std::string(4 - frac.size(), '0') + frac;
  if (d.Int == "0") d.Int.clear();
  return d;
}

// The shortest decimal text that reads back as `value`.
TDigits DigitsOf(double value) {
  TDigits d;
  d.Negative = std::signbit(value) && value != 0;
  // NaN and infinity leave both digit texts empty, so they format like zero.
  if (!std::isfinite(value)) return d;
  // Fixed notation needs the room: the largest double has 309 digits, and the smallest ones run to
  // more than 320 characters.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  const std::string text(buffer, result.ptr);
  const size_t dot = text.find('.');
  d.Int = text.substr(0, dot);
  if (dot != std::string::npos) d.Frac = text.substr(dot + 1);
  if (d.Int == "0") d.Int.clear();
  return d;
}

std::vector<std::string> Sections(std::string_view mask) {
  // Starting with one section means that even an empty mask has a first one, so callers can index
  // [0]. A trailing ";" adds an empty section, which in third place blanks out zeros.
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : mask) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// One mask section parsed: literal text before and after the placeholders.
struct TSection {
  std::string Before, After;
  size_t IntZeros = 0;     // "0" before the point
  size_t MinDecimals = 0;  // "0" after the point
  size_t MaxDecimals = 0;  // "0" and "#" after the point
  bool Thousands = false;
  bool NoDigits = false;  // literal text only
};

// Per character of `s`: 0 plain, 1 inside quotes, 2 a quote delimiter.
std::vector<uint8_t> Quoted(std::string_view s) {
  std::vector<uint8_t> kind(s.size(), 0);
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (quote != 0) {
      // A quote of the other kind inside stays literal text, so an apostrophe between double
      // quotes is kept.
      kind[i] = s[i] == quote ? 2 : 1;
      if (s[i] == quote) quote = 0;
    } else if (s[i] == '"' || s[i] == '\'') {
      kind[i] = 2;
      quote = s[i];
    }
  }
  return kind;
}

// The text of s[from, to) without its quote delimiters.
std::string Literal(std::string_view s, const std::vector<uint8_t>& kind, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i)
    if (kind[i] != 2) out.push_back(s[i]);
  return out;
}

TSection Parse(std::string_view s) {
  TSection p;
  const std::vector<uint8_t> quoted = Quoted(s);
  auto placeholder = [&](size_t i) { return !quoted[i] && (s[i] == '0' || s[i] == '#'); };
  size_t first = s.size(), last = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    if (!placeholder(i)) continue;
    if (first == s.size()) first = i;
    last = i;
  }
  if (first == s.size()) {
    p.Before = Literal(s, quoted, 0, s.size());
    p.NoDigits = true;
    return p;
  }
  // A mask such as ".00" starts with its point, which would otherwise become literal text and
  // leave the zeros counted as integer digits.
  if (first > 0 && !quoted[first - 1] && s[first - 1] == '.') --first;
  p.Before = Literal(s, quoted, 0, first);
  p.After = Literal(s, quoted, last + 1, s.size());
  bool afterPoint = false;
  // Only placeholders, points and commas count between the first and last placeholder; other
  // characters in that span are not output.
  for (size_t i = first; i <= last; ++i) {
    if (quoted[i]) continue;
    const char c = s[i];
    if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      if (!afterPoint) p.Thousands = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++p.MaxDecimals;
        // A "0" makes every place up to it compulsory: "0.0#" gives one or two decimals, "0.#0"
        // exactly two.
        if (c == '0') p.MinDecimals = p.MaxDecimals;
      } else if (c == '0') {
        ++p.IntZeros;
      }
    }
  }
  return p;
}

std::string Render(const TSection& p, const TDigits& d) {
  if (p.NoDigits) return p.Before;
  std::string intPart = d.Int;
  if (intPart.size() < p.IntZeros) intPart.insert(0, p.IntZeros - intPart.size(), '0');
  if (p.Thousands) {
    // Groups from the right, with i as the length of the part not yet grouped: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at 3 keeps 999 free of a leading comma.
    for (size_t i = intPart.size(); i > 3; i -= 3) intPart.insert(i - 3, 1, ',');
  }
  // Frac arrives with MaxDecimals digits; trailing zeros go only down to MinDecimals, and the
  // point disappears with the last digit.
  std::string frac = d.Frac;
  while (frac.size() > p.MinDecimals && frac.back() == '0') frac.pop_back();
  std::string out = p.Before + intPart;
  if (!frac.empty()) out += "." + frac;
  return out + p.After;
}

std::string GeneralText(const TDigits& d) {
  std::string frac = d.Frac;
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = (d.Int.empty() ? "0" : d.Int) + (frac.empty() ? "" : "." + frac);
  return (d.Negative && out != "0" ? "-" : "") + out;
}

std::string FormatDigits(std::string_view mask, const TDigits& value) {
  if (Blank(std::string(mask))) return GeneralText(value);
  const std::vector<std::string> sections = Sections(mask);
  std::string chosen = sections[0];
  const bool negativeSection = value.Negative && sections.size() > 1 && !Blank(sections[1]);
  if (negativeSection) chosen = sections[1];
  TSection p = Parse(chosen);
  TDigits d = Rounded(value, p.MaxDecimals);
  if (IsZero(d) && sections.size() > 2) {
    p = Parse(sections[2]);
    // Rounds the original value afresh, as the third section may have a different number of
    // decimals.
    return Render(p, Rounded(value, p.MaxDecimals));
  }
  if (IsZero(d) && negativeSection) {
    // A negative value that rounds to zero is no negative amount.
    p = Parse(sections[0]);
    // Starts again from the unrounded value with the first section's decimals; thus -0.004 under
    // "#,0.00;(#,0.00)" gives 0.00 and not (0.00).
    d = Rounded(value, p.MaxDecimals);
    d.Negative = false;
  }
  const bool sign = value.Negative && !negativeSection && !IsZero(d);
  return (sign ? "-" : "") + Render(p, d);
}

constexpr const char* MonthNames[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
// Sunday comes first to match DayOfWeekOf, whose result is used minus 1.
constexpr const char* DayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string FormatNumberMask(std::string_view mask, Currency value) {
  return FormatDigits(mask, DigitsOf(value));
}

std::string FormatNumberMask(std::string_view mask, double value) {
  return FormatDigits(mask, DigitsOf(value));
}

std::string NumberMaskFault(std::string_view mask) {
  const std::vector<std::string> sections = Sections(mask);
  if (sections.size() > 3) return "mask has more than three sections";
  for (const std::string& section : sections)
    if (Parse(section).MaxDecimals > 4) return "mask has more than four decimals";
  return {};
}

bool IsNumberMask(std::string_view mask) { return !Parse(Sections(mask)[0]).NoDigits; }

std::vector<std::string> MaskSections(std::string_view mask) { return Sections(mask); }

std::string MaskLiteral(std::string_view part) {
  return Literal(part, Quoted(part), 0, part.size());
}

std::string MaskWithoutThousands(std::string_view mask) {
  std::string out;
  char quote = 0;
  for (char c : mask) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string FormatDateMask(std::string_view mask, double dateTime) {
  const TDateParts date = DecodeDate(dateTime);
  const TTimeParts time = DecodeTime(dateTime);
  std::string out;
  // Set by an hour run and cleared by the next run of d, m, y, n or s. Separators and quoted text
  // leave it alone, so "mm" in "hh:mm" means minutes, while in "hh:nn dd/mm" it means the month.
  bool afterHour = false;
  size_t i = 0;
  while (i < mask.size()) {
    const char c = mask[i];
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (c == '"' || c == '\'') {
      const size_t end = mask.find(c, i + 1);
      out.append(mask.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
      i = end == std::string_view::npos ? mask.size() : end + 1;
      continue;
    }
    // Or-ing 0x20 folds letters to lower case, so a run may mix cases, as in "Dd".
    size_t run = 1;
    while (i + run < mask.size() && (mask[i + run] | 0x20) == lower) ++run;
    switch (lower) {
      case 'd':
        if (run >= 4)
          out += DayNames[DayOfWeekOf(dateTime) - 1];
        else if (run == 3)
          out += std::string(DayNames[DayOfWeekOf(dateTime) - 1]).substr(0, 3);
        else
          out += run == 2 ? TwoDigits(date.Day) : std::to_string(date.Day);
        break;
      case 'm':
        if (afterHour && run <= 2)
          out += run == 2 ? TwoDigits(time.Minute) : std::to_string(time.Minute);
        else if (run >= 4)
          out += MonthNames[date.Month - 1];
        else if (run == 3)
          out += std::string(MonthNames[date.Month - 1]).substr(0, 3);
        else
          out += run == 2 ? TwoDigits(date.Month) : std::to_string(date.Month);
        break;
      case 'y': out += run <= 2 ? TwoDigits(date.Year % 100) : std::to_string(date.Year); break;
      case 'h': out += run >= 2 ? TwoDigits(time.Hour) : std::to_string(time.Hour); break;
      case 'n': out += run >= 2 ? TwoDigits(time.Minute) : std::to_string(time.Minute); break;
      case 's': out += run >= 2 ? TwoDigits(time.Second) : std::to_string(time.Second); break;
      default: out.append(mask.substr(i, run)); break;
    }
    if (std::string_view("dmyhns").find(lower) != std::string_view::npos) afterHour = lower == 'h';
    i += run;
  }
  return out;
}

bool TryParseDayMonthYear(std::string_view text, double& out, int pivotYear) {
  int parts[3] = {0, 0, 0};
  size_t digits[3] = {0, 0, 0};
  int part = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits[part] > 4) return false;
      parts[part] = parts[part] * 10 + (c - '0');
    } else if ((c == '/' || c == '-' || c == '.') && part < 2 && digits[part] > 0) {
      ++part;
    } else {
      return false;
    }
  }
  // An empty day or month was already refused at its separator, so only the year can still be
  // empty here.
  if (part != 2 || digits[2] == 0 || digits[0] > 2 || digits[1] > 2 || digits[2] == 3) return false;
  int year = parts[2];
  if (digits[2] <= 2) {
    // The pivot's century is added first: with 1950, 49 becomes 1949, lies before the pivot and
    // moves to 2049, while 50 stays at 1950.
    year += pivotYear - pivotYear % 100;
    if (year < pivotYear) year += 100;
  }
  return TryEncodeDate(year, parts[1], parts[0], out);
}

}  // namespace tolvan
