// Letter tests and case changes on the ASCII letters only, as the program's
// own comparisons make them (accented Windows-1252 letters stay). Not the
// engine's AnsiUpperCase/AnsiLowerCase: those also map accented letters, which
// the payroll's codes, status letters and file names must not see changed.
// Digits: tolvan::IsDigitChar (engine/base/charset.h).
#pragma once

#include <string>

namespace lumen {

inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline char AsciiLowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline char AsciiUpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLowerChar(c);
  return text;
}

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpperChar(c);
  return text;
}

}  // namespace lumen
