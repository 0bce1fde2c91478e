#include "engine/base/likepattern.h"

#include <gtest/gtest.h>

#include "engine/base/namemask.h"

namespace tolvan {
namespace {

struct LikeCase {
  const char* text;
  const char* pattern;
  char escape;
  bool match;
};

TEST(MatchLike, Cases) {
  const LikeCase cases[] = {
      {"a", "a%", 0, true},
      {"abc", "a%", 0, true},
      {"abc", "%c", 0, true},
      {"abd", "%c", 0, false},
      {"abc", "a_c", 0, true},
      {"ac", "a_c", 0, false},
      {"100%", "100\\%", '\\', true},
      {"1000", "100\\%", '\\', false},
      {"", "%", 0, true},
      {"", "_", 0, false},
      {"", "%%", 0, true},
      {"a", "a%%", 0, true},
      {"abc", "%%c%%", 0, true},
      {"", "", 0, true},
      {"a", "", 0, false},
      {"", "a", 0, false},
      {"abcbc", "%bc", 0, true},
      {"abcbd", "%bc", 0, false},
      {"aXbXc", "a%b%c", 0, true},
      {"ABC", "abc", 0, false},
      {"a_b", "a\\_b", '\\', true},
      {"axb", "a\\_b", '\\', false},
      {"ab", "ab\\", '\\', false},
      {"mississippi", "%s%ip_i", 0, true},
      {"abc", "%b", 0, false},
  };
  for (uint32_t locale : {0u, 2057u})
    for (const auto& c : cases)
      EXPECT_EQ(MatchLikeP(locale, c.text, c.pattern, c.escape), c.match)
          << "'" << c.text << "' LIKE '" << c.pattern << "' locale " << locale;
}

struct MaskCase {
  const char* name;
  const char* pattern;
  bool sqlMode;
  bool caseSensitive;
  bool match;
};

TEST(MatchPattern, BothModes) {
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

TEST(MatchPattern, EscapeAndManyWildcards) {
  EXPECT_TRUE(MatchPattern("a%b", "a\\%b", true, false, "\\"));
  EXPECT_FALSE(MatchPattern("axb", "a\\%b", true, false, "\\"));
  EXPECT_TRUE(MatchPattern("a*", "a\\*", false, false, "\\"));
  EXPECT_FALSE(MatchPattern("ab", "a\\*", false, false, "\\"));
  // Would take exponential time without remembering failed positions.
  const std::string name(200, 'a');
  std::string mask;
  for (int i = 0; i < 40; ++i) mask += "*a";
  EXPECT_FALSE(MatchPattern(name, mask + "b", false, true));
  EXPECT_TRUE(MatchPattern(name, mask, false, true));
}

}  // namespace
}  // namespace tolvan
