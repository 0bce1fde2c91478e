/*
 * Stores a character set as bits in eight words and tests character classes by code ranges.
 * Callers choose the word with code / 32 and pass the whole code on, since the bit helpers take it
 * mod 32 themselves.
 */
#include "engine/base/charset.h"

namespace tolvan {

bool BitIsSet(uint32_t set, uint32_t n) { return (set >> (n % 32)) & 1u; }

void SetBitState(uint32_t& set, uint32_t n, bool on) {
  const uint32_t bit = 1u << (n % 32);
  set = on ? (set | bit) : (set & ~bit);
}

bool CharInSet(const TCharSet& set, char c) {
  // Where char is signed, codes from 128 up would be negative and give a wrong index. As unsigned,
  // 'a' (97) is bit 1 of word 3.
  const auto u = static_cast<uint8_t>(c);
  return BitIsSet(set[u / 32], u);
}

void IncludeChar(TCharSet& set, char c) {
  const auto u = static_cast<uint8_t>(c);
  SetBitState(set[u / 32], u, true);
}

std::string CharSetToChars(const TCharSet& set) {
  std::string chars;
  // The counter is an int because a uint8_t would wrap before reaching 256.
  for (int c = 1; c < 256; ++c)
    if (CharInSet(set, static_cast<char>(c))) chars.push_back(static_cast<char>(c));
  return chars;
}

TCharSet CharsToCharSet(std::string_view chars) {
  TCharSet set{};
  for (char c : chars) IncludeChar(set, c);
  return set;
}

bool IsIdentStartChar(char c) {
  const auto u = static_cast<uint8_t>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsIdentSpecialChar(char c) { return c == '!' || c == '$' || c == '@'; }

bool IsDefaultSpaceChar(char c) {
  return (c >= '*' && c <= '/') || (c >= ':' && c <= '>') || c == '\\' || c == '`';
}

}  // namespace tolvan
