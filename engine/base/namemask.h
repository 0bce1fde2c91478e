// The name-mask matcher of table-name masks and server configuration names:
// "*" matches any run outside SQL mode; "%" any run and "_" one character in
// SQL mode.
#pragma once

#include <string_view>

namespace tolvan {

// Wildcard match of a name against a mask. The wildcard of the other mode is
// a literal character. A run of several "*" (or "%") matches like one, also
// at the end of a used-up name ("a" matches "a**"). A one-character `escape`
// before a pattern character makes that character literal. Names and masks
// are length-prefixed strings: only their first 255 characters take part.
bool MatchPattern(std::string_view name, std::string_view pattern, bool sqlMode, bool caseSensitive,
                  std::string_view escape = {});

// AnsiCompareStr (case-sensitive) or AnsiCompareText of two one-character
// texts: -1, 0 or 1.
int ComparePatternChar(std::string_view a, std::string_view b, bool caseSensitive);

}  // namespace tolvan
