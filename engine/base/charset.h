// Bit sets, 256-bit character sets, and the character classes of the
// expression language and of text-index word extraction.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

// Character c is bit (c mod 32) of 32-bit word (c div 32): 32 bytes in all.
// Stored as little-endian words, that is bit (c mod 8) of byte (c div 8).
using TCharSet = std::array<uint32_t, 8>;

// Bit (n mod 32) of a 32-bit set.
bool BitIsSet(uint32_t set, uint32_t n);
void SetBitState(uint32_t& set, uint32_t n, bool on);

bool CharInSet(const TCharSet& set, char c);
void IncludeChar(TCharSet& set, char c);
// The characters 1..255 of the set in code order (character 0 is never
// listed), at most 255 of them.
std::string CharSetToChars(const TCharSet& set);
// An empty set plus every character of the text.
TCharSet CharsToCharSet(std::string_view chars);

// A to Z, a to z, underscore, codes 128 to 254.
bool IsIdentStartChar(char c);
bool IsDigitChar(char c);
bool IsIdentChar(char c);
// "!", "$" and "@".
bool IsIdentSpecialChar(char c);
// The codes from "*" to "/", from ":" to ">", the backslash and the backquote.
bool IsDefaultSpaceChar(char c);

}  // namespace tolvan
