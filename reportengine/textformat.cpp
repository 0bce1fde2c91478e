/*
 * Rewrites display masks as spreadsheet formats, and converts or checks the encoding of texts. A
 * number mask is split into its sections, and each goes through QuoteLiterals before its thousands
 * pattern is widened and the sections are joined again. The functions keep no state between calls
 * beyond a constant table.
 */
#include "reportengine/textformat.h"

#include <array>
#include <vector>

#include "engine/base/formatmask.h"

namespace lumen::report {

namespace {

// Gathers neighbouring literal characters and quotes them as one piece when a placeholder or the
// end is reached, so RM before #,0.00 becomes "RM"#,0.00.
std::string QuoteLiterals(std::string_view part) {
  std::string out, literal;
  auto flush = [&] {
    if (!literal.empty()) out += "\"" + literal + "\"";
    literal.clear();
  };
  for (char c : tolvan::MaskLiteral(part)) {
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
  const std::vector<std::string> sections = tolvan::MaskSections(mask);
  std::string out;
  for (size_t s = 0; s < sections.size(); ++s) {
    std::string part = QuoteLiterals(sections[s]);
    size_t pos = part.find("#,0");
    // Only the first "#,0" of a section is widened; a section without one stays as it is.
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
    // From 0xA0 up a byte equals its code point: 0xE9 takes the two-byte branch and gives C3 A9.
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
    // The number of continuation bytes the lead byte calls for; 9 marks a byte that cannot start a
    // character.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // Leads 0xC0 and 0xC1 could only encode ASCII the long way. The length test refuses a sequence
    // cut off by the end: a lone 0xC3 has n = 1 and 0 + 1 >= 1.
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= text.size() + (n ? 0 : 1)) return false;
    char32_t code = n ? c & (0x3F >> n) : c;
    for (size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and codes past 0x10FFFF.
    if ((n == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (n == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace lumen::report
