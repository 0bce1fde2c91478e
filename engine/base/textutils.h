// String helpers of the engine on Windows-1252 text: splitting, padding,
// cutting, searching, replacing and trimming. Positions are 1-based and 0
// means "not found", as the callers expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// head = the text before the first delimiter, s = the text after it; without
// a delimiter head = s and s becomes empty. An empty delimiter is never found.
void SplitOff(std::string& s, std::string_view delimiter, std::string& head);
// Clears the list and adds every piece SplitOff cuts until s is empty: a
// trailing delimiter adds no empty last piece, a leading one an empty first.
void SplitToList(std::string s, std::string_view delimiter, std::vector<std::string>& list);

// s with `fill` put in front until it has `length` characters.
std::string PadLeftWith(std::string_view s, size_t length, char fill);
// s n times; empty for n below 1.
std::string RepeatStr(std::string_view s, int n);
std::string TakeLeft(std::string_view s, int n);
std::string TakeRight(std::string_view s, int n);
// n characters from the 1-based `start` (a start below 1 counts as 1).
std::string TakeMid(std::string_view s, int start, int n);
// 1-based position of the first / last occurrence of `sub` in s, 0 if absent.
size_t PosOfStr(std::string_view sub, std::string_view s);
size_t LastPosOfStr(std::string_view sub, std::string_view s);
// An integer as the platform reads one: leading blanks, one optional sign,
// decimal digits and nothing after them; nullopt for anything else or a value
// beyond 64 bits.
std::optional<int64_t> ReadIntegerText(std::string_view s);
// Every CR and LF removed.
std::string RemoveLineBreaks(std::string_view s);
// Scanning from the end, each pair of equal adjacent quotes becomes one:
// only '"' for a double quote, only '\'' for a single quote, both kinds for
// any other `quote` character.
std::string UndoubleQuotes(char quote, std::string_view s);

// In place: `c` removed from both ends, the end, the start.
void TrimCharP(std::string& s, char c);
// Views into s with, removed from both ends: `c`; blanks and tabs; or, as the
// platform's Trim, blanks and every control character (bytes up to ' ').
std::string_view TrimCharView(std::string_view s, char c);
std::string_view TrimBlanksView(std::string_view s);
std::string_view TrimView(std::string_view s);
void TrimRightCharP(std::string& s, char c);
void TrimLeftCharP(std::string& s, char c);
// The first / last n characters; the whole text when n exceeds its length.
std::string LeftCharsP(std::string_view s, int n);
std::string RightCharsP(std::string_view s, int n);
// s n times; once for n below 2.
std::string RepeatStrP(std::string_view s, int n);
size_t PosOfStrP(std::string_view sub, std::string_view s);
// Non-overlapping occurrences, left to right; 0 for an empty `sub`.
size_t CountOccurrencesP(std::string_view s, std::string_view sub);
// Length of, and the text with, every occurrence of `from` replaced by `to`
// (left to right, non-overlapping). An empty `from` replaces nothing.
size_t ReplacedLengthP(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceAllP(std::string_view s, std::string_view from, std::string_view to);
// The position after the character at `pos`, never past the end nor past a
// zero byte (the terminator stays where it is). Windows-1252 has no lead
// bytes, so with or without `multiByte` that is one byte on.
size_t NextCharP(bool multiByte, std::string_view s, size_t pos);
// LocaleCompareChar of the first characters under the locale's language; an
// empty text is smaller than any other and equal to an empty one.
int CompareCharP(uint32_t localeId, std::string_view a, std::string_view b);

}  // namespace tolvan
