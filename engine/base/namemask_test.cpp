/*
 * Checks MatchPattern with a table of names and masks in both modes, then with escapes and with a
 * mask that forces heavy backtracking.
 */
#include "engine/base/namemask.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan {
namespace {

struct MaskCase {
  const char* name;
  const char* pattern;
  bool sqlMode;
  bool caseSensitive;
  bool match;
};

// The rows with "p*" and "p%" show that the wildcard of the other mode is a literal: "p*" in SQL
// mode matches the name "p*" but not "Payroll".
TEST(MatchPattern, WildcardsOfEachModeAndLetterCase) {
  const MaskCase cases[] = {
      {"", "*", false, false, true},
      {"", "%", true, false, true},
      {"", "", false, false, true},
      {"a", "", false, false, false},
      {"", "a", false, false, false},
      {"Payroll", "pay*", false, false, true},
      {"Payroll", "pay*", false, true, false},
      {"Payroll", "*roll", false, false, true},
      {"Payroll", "p%", true, false, true},
      {"Payroll", "p*", true, false, false},
      {"p*", "p*", true, false, true},
      {"p%", "p%", false, false, true},
      {"px", "p%", false, false, false},
      {"pay", "p_y", true, false, true},
      {"pay", "p_y", false, false, false},
      {"p_y", "p_y", false, false, true},
      {"a", "a**", false, false, true},
      {"empdata", "e*d*t*a", false, false, true},
      {"\xe9t\xe9", "\xc9T\xc9", false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchPattern(c.name, c.pattern, c.sqlMode, c.caseSensitive), c.match)
        << "'" << c.name << "' mask '" << c.pattern << "' sql " << c.sqlMode;
}

TEST(MatchPattern, EscapedWildcardsAndManyWildcardsStayFast) {
  // The mask in memory is a\%b, so only a real percent sign matches.
  EXPECT_TRUE(MatchPattern("a%b", "a\\%b", true, false, "\\"));
  EXPECT_FALSE(MatchPattern("axb", "a\\%b", true, false, "\\"));
  EXPECT_TRUE(MatchPattern("a*", "a\\*", false, false, "\\"));
  EXPECT_FALSE(MatchPattern("ab", "a\\*", false, false, "\\"));
  // Would take exponential time without remembering failed positions.
  const std::string name(200, 'a');
  std::string mask;
  for (int i = 0; i < 40; ++i) mask += "*a";
  // The name has no "b", so every way to spread the wildcards fails; the memo bounds the work to
  // 201 x 82 positions.
  EXPECT_FALSE(MatchPattern(name, mask + "b", false, true));
  // Matches only after backtracking: the first try uses 40 of the 200 letters and leaves the rest
  // over.
  EXPECT_TRUE(MatchPattern(name, mask, false, true));
}

}  // namespace
}  // namespace tolvan
