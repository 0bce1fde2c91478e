/*
 * Matches a name against a wildcard mask by backtracking from the start of both. Match answers for
 * one pair of positions and remembers failures, while Step applies the rule of the pattern
 * character there and calls Match for what follows. Each such call moves at least one position
 * forward, so the recursion ends.
 */
#include "engine/base/namemask.h"

#include <vector>

#include "engine/base/locales.h"

namespace tolvan {

namespace {

constexpr size_t kMaxShortString = 255;

// The recursive rules of the mask, with a memo of the (name, pattern)
// positions already known to fail: a mask with many wildcards would otherwise
// take exponential time.
class MaskMatcher {
 public:
  MaskMatcher(std::string_view name, std::string_view pattern, bool sqlMode, bool caseSensitive,
              std::string_view escape)
      : Name_(name.substr(0, kMaxShortString)),
        Pattern_(pattern.substr(0, kMaxShortString)),
        SqlMode_(sqlMode),
        CaseSensitive_(caseSensitive),
        Escape_(escape),
        Failed_((Name_.size() + 1) * (Pattern_.size() + 1), 0) {}

  bool Match(size_t n, size_t p) {
    // One row of pattern positions per name position, both counted up to and including the end,
    // where Step still has to answer. Successes need no mark: the first one ends the whole search.
    char& failed = Failed_[n * (Pattern_.size() + 1) + p];
    if (failed) return false;
    const bool result = Step(n, p);
    if (!result) failed = 1;
    return result;
  }

 private:
  bool IsRunWildcard(char c) const { return c == (SqlMode_ ? '%' : '*'); }

  bool IsEscape(char c) const { return Escape_.size() == 1 && Escape_[0] == c; }

  bool SameChar(char a, char b) const {
    return ComparePatternChar(std::string_view(&a, 1), std::string_view(&b, 1), CaseSensitive_) ==
           0;
  }

  bool Step(size_t n, size_t p) {
    const std::string_view rest = Pattern_.substr(p);
    // A rest made only of run wildcards matches everything, the empty name too.
    bool allWild = !rest.empty();
    for (char c : rest) allWild = allWild && IsRunWildcard(c) && !IsEscape(c);
    // "a" against "a**" ends here: the name is used up but "**" is left.
    if (allWild) return true;
    if (n >= Name_.size()) return rest.empty();
    if (rest.empty()) return false;
    const char pc = rest[0];
    // An escape at the very end of the mask has nothing to make literal and falls through to the
    // rules below.
    if (IsEscape(pc) && rest.size() >= 2) return SameChar(rest[1], Name_[n]) && Match(n + 1, p + 2);
    // The wildcard first takes nothing, then one character while staying in force for more.
    if (IsRunWildcard(pc)) return Match(n, p + 1) || Match(n + 1, p);
    if (SqlMode_ && pc == '_') return Match(n + 1, p + 1);
    return SameChar(pc, Name_[n]) && Match(n + 1, p + 1);
  }

  std::string_view Name_;
  std::string_view Pattern_;
  bool SqlMode_;
  bool CaseSensitive_;
  std::string_view Escape_;
  std::vector<char> Failed_;
};

}  // namespace

bool MatchPattern(std::string_view name, std::string_view pattern, bool sqlMode, bool caseSensitive,
                  std::string_view escape) {
  MaskMatcher matcher(name, pattern, sqlMode, caseSensitive, escape);
  return matcher.Match(0, 0);
}

int ComparePatternChar(std::string_view a, std::string_view b, bool caseSensitive) {
  return caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

}  // namespace tolvan
