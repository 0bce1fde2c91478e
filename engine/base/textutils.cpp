/*
 * Cuts, searches, trims and rewrites text byte by byte, without state between calls. SplitToList
 * is a loop over SplitOff, and the trimming functions that return views share TrimViewWhile.
 * ReplaceAllP sizes its buffer through ReplacedLengthP and CountOccurrencesP, so these three must
 * keep the same left-to-right, non-overlapping search. The returned views point into the caller's
 * text and are valid only as long as it is.
 */
#include "engine/base/textutils.h"

#include <charconv>

#include "engine/base/locales.h"

namespace tolvan {

void SplitOff(std::string& s, std::string_view delimiter, std::string& head) {
  // find would report an empty delimiter at 0, and the erase below would then remove nothing, so
  // the loop in SplitToList would never end.
  const size_t at = delimiter.empty() ? std::string::npos : s.find(delimiter);
  if (at == std::string::npos) {
    head = std::move(s);
    s.clear();
    return;
  }
  head = s.substr(0, at);
  s.erase(0, at + delimiter.size());
}

void SplitToList(std::string s, std::string_view delimiter, std::vector<std::string>& list) {
  list.clear();
  std::string head;
  // Each pass either cuts off at least the delimiter or clears s, so the loop ends.
  while (!s.empty()) {
    SplitOff(s, delimiter, head);
    list.push_back(head);
  }
}

std::string PadLeftWith(std::string_view s, size_t length, char fill) {
  std::string out(s);
  if (out.size() < length) out.insert(0, length - out.size(), fill);
  return out;
}

std::string RepeatStr(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string TakeLeft(std::string_view s, int n) {
  return n <= 0 ? std::string() : std::string(s.substr(0, static_cast<size_t>(n)));
}

std::string TakeRight(std::string_view s, int n) {
  if (n <= 0) return {};
  // The count is capped at the length because s.size() - count is unsigned and would wrap: 5 of
  // "abc" takes 3.
  const size_t count = static_cast<size_t>(n) < s.size() ? static_cast<size_t>(n) : s.size();
  return std::string(s.substr(s.size() - count));
}

std::string TakeMid(std::string_view s, int start, int n) {
  if (n <= 0) return {};
  const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
  // substr throws for a position beyond the end, so that case leaves here. A count that is too
  // large needs no test, as substr cuts it: start 5, n 10 on "abcdef" gives from 4 and "ef".
  if (from >= s.size()) return {};
  return std::string(s.substr(from, static_cast<size_t>(n)));
}

size_t PosOfStr(std::string_view sub, std::string_view s) {
  // find would place an empty `sub` at 0, which would come out as position 1 instead of "not
  // found".
  if (sub.empty()) return 0;
  const size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

size_t LastPosOfStr(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const size_t at = s.rfind(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::optional<int64_t> ReadIntegerText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // from_chars reads a minus but no plus; a second sign is refused.
  const size_t signLength = !s.empty() && (s.front() == '+' || s.front() == '-') ? 1 : 0;
  // A digit must follow the sign directly. Otherwise "+-5" would lose its plus below and
  // from_chars would read the rest as -5.
  if (s.size() <= signLength || s[signLength] < '0' || s[signLength] > '9') return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars succeeds on a leading number and stops at the first character that doesn't fit, so
  // "1e3" would give 1 without the test of `end`. A value out of range is reported through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string RemoveLineBreaks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

std::string UndoubleQuotes(char quote, std::string_view s) {
  auto applies = [quote](char c) {
    if (quote == '"' || quote == '\'') return c == quote;
    return c == '"' || c == '\'';
  };
  std::string out(s);
  // i is one past the later character of the pair under test, so at least two characters must
  // remain before it.
  for (size_t i = out.size(); i >= 2;) {
    if (out[i - 1] == out[i - 2] && applies(out[i - 1])) {
      out.erase(i - 1, 1);
      // Both characters of the pair are stepped over, so the quote that stays is not paired again:
      // "'''" loses its last quote, i goes from 3 to 1, and "''" remains.
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return out;
}

void TrimCharP(std::string& s, char c) {
  TrimRightCharP(s, c);
  TrimLeftCharP(s, c);
}

namespace {

// The predicate gets unsigned bytes. With a signed char, codes from 128 up would be negative and
// pass a test such as x <= ' ', so TrimView would remove accented letters.
template <typename Pred>
std::string_view TrimViewWhile(std::string_view s, Pred trimmed) {
  while (!s.empty() && trimmed(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && trimmed(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view TrimCharView(std::string_view s, char c) {
  return TrimViewWhile(s, [c](unsigned char x) { return x == static_cast<unsigned char>(c); });
}

std::string_view TrimBlanksView(std::string_view s) {
  return TrimViewWhile(s, [](unsigned char x) { return x == ' ' || x == '\t'; });
}

std::string_view TrimView(std::string_view s) {
  return TrimViewWhile(s, [](unsigned char x) { return x <= ' '; });
}

void TrimRightCharP(std::string& s, char c) {
  while (!s.empty() && s.back() == c) s.pop_back();
}

void TrimLeftCharP(std::string& s, char c) {
  size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  s.erase(0, n);
}

std::string LeftCharsP(std::string_view s, int n) { return TakeLeft(s, n); }

std::string RightCharsP(std::string_view s, int n) { return TakeRight(s, n); }

std::string RepeatStrP(std::string_view s, int n) { return RepeatStr(s, n < 1 ? 1 : n); }

size_t PosOfStrP(std::string_view sub, std::string_view s) { return PosOfStr(sub, s); }

size_t CountOccurrencesP(std::string_view s, std::string_view sub) {
  if (sub.empty()) return 0;
  size_t count = 0;
  // The search goes on behind the whole match, so matches don't overlap: "aaaa" holds "aa" twice,
  // not three times.
  for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size()))
    ++count;
  return count;
}

size_t ReplacedLengthP(std::string_view s, std::string_view from, std::string_view to) {
  const size_t n = CountOccurrencesP(s, from);
  // Subtracting first can't wrap, since non-overlapping matches never cover more than s. For
  // "a-b-c" with "-" to "--" this is 5 - 2 + 4 = 7.
  return s.size() - n * from.size() + n * to.size();
}

std::string ReplaceAllP(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match at pos again and again without moving it, and the loop below would
  // not end.
  if (from.empty() || from == to) return std::string(s);
  std::string out;
  out.reserve(ReplacedLengthP(s, from, to));
  size_t pos = 0;
  for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, pos)) {
    out.append(s.substr(pos, at - pos));
    out.append(to);
    // pos moves through the source only, so inserted text is not searched again, and "-" can
    // become "--" without looping.
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

size_t NextCharP(bool /*multiByte*/, std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  return s[pos] == '\0' ? pos : pos + 1;
}

int CompareCharP(uint32_t localeId, std::string_view a, std::string_view b) {
  // Empty texts are settled here because a[0] and b[0] below need at least one character.
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  return LocaleCompareChar(localeId & 0xFFFFu, a[0], b[0]);
}

}  // namespace tolvan
