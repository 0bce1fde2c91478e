/*
 * Converts between Windows-1252 bytes and UTF-16 units, with HighControls serving both directions.
 * Outside 0x80..0x9F a byte and its unit have the same value.
 */
#include "ui/text.h"

namespace lumen::ui {

namespace {

// Unicode of the bytes 0x80..0x9F (0: unassigned, kept as the control code).
constexpr char16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

QString ToQt(std::string_view cp1252) {
  QString out;
  out.reserve(static_cast<qsizetype>(cp1252.size()));
  for (char c : cp1252) {
    // Without the cast, a signed char 0xE9 would widen to 0xFFE9.
    const auto byte = static_cast<unsigned char>(c);
    char16_t unit = byte;
    // Byte 0x80 becomes 0x20AC, while 0x81 has a zero entry and stays 0x81.
    if (byte >= 0x80 && byte < 0xA0 && HighControls[byte - 0x80] != 0)
      unit = HighControls[byte - 0x80];
    out.append(QChar(unit));
  }
  return out;
}

std::string FromQt(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar ch : text) {
    const char16_t unit = ch.unicode();
    // Lets unit 0x81 return to byte 0x81, so whatever ToQt() made converts back unchanged. Unit
    // 0x80 has a table entry and becomes "?".
    const bool unassigned = unit >= 0x80 && unit < 0xA0 && HighControls[unit - 0x80] == 0;
    if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100) || unassigned) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (HighControls[i] == unit) mapped = static_cast<char>(0x80 + i);
    out.push_back(mapped);
  }
  return out;
}

}  // namespace lumen::ui
