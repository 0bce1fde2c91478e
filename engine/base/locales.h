// Case mapping and locale comparison of Windows-1252 text: every upper/lower
// casing, case-insensitive comparison and locale comparison of the engine.
//
// Locale 0 ("ANSI Standard") orders by unsigned bytes. Every locale the
// platform knows (IsLocaleInstalled, localeslist.h) orders by the dictionary
// order of collation.cpp; an unknown locale ID falls back to byte order, which
// is also the collation table the engine hands out for it, so comparison and
// collation table always agree. Case mapping is the same under every locale.
//
// Strings are compared as C strings: a string ends at its first zero byte or at
// the end of its view, whichever comes first, and a shorter string that is a
// prefix of the other is the smaller. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/collation.h"

namespace tolvan {

// The locale that stands for the system's default (the Windows system locale
// of the ANSI functions).
constexpr uint32_t kSystemLocaleID = 2057;

// Which order a locale ID sorts by.
TCollationKind CollationKindOf(uint32_t localeId);

// Windows-1252 case mapping of one character; characters without a case
// partner in the code page (ß, µ, ª, º, ƒ) map to themselves.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);

// Upper/lower-cased copies.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// In place, up to the first zero byte.
void LocaleUpperCase(uint32_t localeId, std::string& text);
void LocaleLowerCase(uint32_t localeId, std::string& text);
// In place over a buffer: up to the first zero byte or `length` bytes.
void LocaleUpperCase(uint32_t localeId, char* text, size_t length);
void LocaleLowerCase(uint32_t localeId, char* text, size_t length);

// -1, 0 or 1 as character `a` sorts before, with or after `b`.
int LocaleCompareChar(uint32_t localeId, char a, char b);

// -1, 0 or 1. With `count` above 0 only the first `count` characters of each
// string take part; with `ignoreCase` both sides are upper-cased first.
// Case-sensitively, 0 means the strings are equal byte for byte.
int LocaleCompareStr(uint32_t localeId, std::string_view a, std::string_view b, bool ignoreCase,
                     size_t count = 0);

// Comparisons under the system locale.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

}  // namespace tolvan
