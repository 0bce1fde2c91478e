#include "reportengine/textformat.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "engine/base/dateutils.h"

namespace lumen::report {

namespace {

std::vector<std::string> SplitSections(std::string_view mask) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  char quote = 0;
  for (char c : mask) {
    if (quoted) {
      if (c == quote) quoted = false;
      sections.back() += c;
    } else if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      sections.back() += c;
    } else if (c == ';') {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  if (sections.size() > 3) throw std::invalid_argument("mask has more than three sections");
  return sections;
}

struct TSectionShape {
  size_t First = std::string::npos, Last = 0;  // span of the digit placeholders
  int Decimals = 0, MinDecimals = 0, MinIntegers = 0;
  bool Thousands = false;
};

TSectionShape ShapeOf(const std::string& section) {
  TSectionShape shape;
  bool quoted = false, afterPoint = false;
  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (quoted) {
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      continue;
    }
    if (c == '0' || c == '#' || c == ',' || c == '.') {
      if (shape.First == std::string::npos) shape.First = i;
      shape.Last = i;
    }
    if (c == '.') afterPoint = true;
    if (c == ',' && !afterPoint) shape.Thousands = true;
    if (c == '0' || c == '#') {
      if (afterPoint) {
        ++shape.Decimals;
        if (c == '0') shape.MinDecimals = shape.Decimals;
      } else if (c == '0') {
        ++shape.MinIntegers;
      }
    }
  }
  if (shape.Decimals > 4) throw std::invalid_argument("mask has more than four decimals");
  return shape;
}

std::string Literal(std::string_view part) {
  std::string out;
  bool quoted = false;
  char quote = 0;
  for (char c : part) {
    if (quoted) {
      if (c == quote)
        quoted = false;
      else
        out += c;
    } else if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

// Digits of a non-negative value already rounded to shape.Decimals.
std::string Digits(tolvan::Currency value, const TSectionShape& shape) {
  std::string fixed = value.ToFixed(shape.Decimals);  // "1234.50"
  size_t point = fixed.find('.');
  std::string integers = fixed.substr(0, point);
  std::string decimals = point == std::string::npos ? "" : fixed.substr(point + 1);
  while (static_cast<int>(decimals.size()) > shape.MinDecimals && decimals.back() == '0')
    decimals.pop_back();
  if (integers == "0" && shape.MinIntegers == 0) integers.clear();
  while (static_cast<int>(integers.size()) < shape.MinIntegers) integers.insert(0, "0");
  if (shape.Thousands)
    for (int i = static_cast<int>(integers.size()) - 3; i > 0; i -= 3)
      integers.insert(static_cast<size_t>(i), ",");
  return decimals.empty() ? integers : integers + "." + decimals;
}

}  // namespace

bool IsNumberMask(std::string_view mask) {
  std::string plain, first = SplitSections(mask)[0];
  bool quoted = false;
  for (char c : first) {
    if (c == '"' || c == '\'')
      quoted = !quoted;
    else if (!quoted)
      plain += c;
  }
  return plain.find_first_of("0#") != std::string::npos;
}

std::string FormatNumber(tolvan::Currency value, std::string_view mask) {
  std::vector<std::string> sections = SplitSections(mask);
  TSectionShape first = ShapeOf(sections[0]);
  tolvan::Currency rounded = value.RoundTo(first.Decimals);
  const std::string* section = &sections[0];
  bool sign = false;
  if (rounded.Raw() == 0 && sections.size() == 3) {
    section = &sections[2];
  } else if (rounded.Raw() < 0) {
    if (sections.size() >= 2 && !sections[1].empty())
      section = &sections[1];
    else
      sign = true;
  }
  TSectionShape shape = ShapeOf(*section);
  if (shape.First == std::string::npos) return Literal(*section);
  tolvan::Currency magnitude = rounded.Raw() < 0 ? -rounded : rounded;
  std::string digits = Digits(magnitude.RoundTo(shape.Decimals), shape);
  return (sign ? "-" : "") + Literal(std::string_view(*section).substr(0, shape.First)) + digits +
         Literal(std::string_view(*section).substr(shape.Last + 1));
}

std::string FormatDate(double dateTime, std::string_view mask) {
  static const std::array<const char*, 12> months = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  tolvan::TDateParts d = tolvan::DecodeDate(dateTime);
  tolvan::TTimeParts t = tolvan::DecodeTime(dateTime);
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  std::string out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < mask.size() && (mask[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < mask.size()) {
    char c = static_cast<char>(mask[i] | 0x20);
    size_t n = (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's') ? run(c) : 0;
    if (n == 0) {
      out += mask[i++];
      continue;
    }
    i += n;
    int month = d.Month >= 1 && d.Month <= 12 ? d.Month : 1;
    switch (c) {
      case 'd': out += n == 1 ? std::to_string(d.Day) : two(d.Day); break;
      case 'm':
        if (n >= 4)
          out += months[static_cast<size_t>(month - 1)];
        else if (n == 3)
          out += std::string(months[static_cast<size_t>(month - 1)]).substr(0, 3);
        else
          out += n == 1 ? std::to_string(d.Month) : two(d.Month);
        break;
      case 'y': out += n <= 2 ? two(d.Year % 100) : std::to_string(d.Year); break;
      case 'h': out += n == 1 ? std::to_string(t.Hour) : two(t.Hour); break;
      case 'n': out += two(t.Minute); break;
      case 's': out += two(t.Second); break;
    }
  }
  return out;
}

namespace {

std::string QuoteLiterals(std::string_view part) {
  std::string out, literal;
  auto flush = [&] {
    if (!literal.empty()) out += "\"" + literal + "\"";
    literal.clear();
  };
  std::string plain = Literal(part);
  for (char c : plain) {
    // Placeholders and the characters the spreadsheet shows without quotes.
    if (std::string_view("0#,.-+()$:/").find(c) != std::string_view::npos) {
      flush();
      out += c;
    } else {
      literal += c;
    }
  }
  flush();
  return out;
}

}  // namespace

std::string SpreadsheetNumberFormat(std::string_view mask) {
  std::vector<std::string> sections = SplitSections(mask);
  std::string out;
  for (size_t s = 0; s < sections.size(); ++s) {
    std::string part = QuoteLiterals(sections[s]);
    size_t pos = part.find("#,0");
    if (pos != std::string::npos) part.replace(pos, 3, "#,##0");
    if (s) out += ';';
    out += part;
  }
  return out;
}

std::string SpreadsheetDateFormat(std::string_view mask) {
  return mask.empty() ? "dd/mm/yyyy" : std::string(mask);
}

std::string Cp1252ToUtf8(std::string_view text) {
  // 0x80..0x9F of Windows-1252; 0 marks the five unassigned codes, kept as
  // the C1 control of the same number.
  static const std::array<char16_t, 32> high = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    char32_t code = c;
    if (c >= 0x80 && c <= 0x9F && high[c - 0x80]) code = high[c - 0x80];
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= text.size() + (n ? 0 : 1)) return false;
    char32_t code = n ? c & (0x3F >> n) : c;
    for (size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    if ((n == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (n == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace lumen::report
