/*
 * Runs one table of text, pattern and escape cases through MatchLikeP and checks each verdict
 * under locale 0 and under 2057, since a match asks only whether two characters rank equal, not
 * which ranks first.
 */
#include "engine/base/likepattern.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

struct LikeCase {
  const char* text;
  const char* pattern;
  char escape;
  bool match;
};

TEST(MatchLike, WildcardsEscapesAndBacktracking) {
  // In 'abcbc' LIKE '%bc' the first "bc" matches at 1 but leaves text over, so the "%" is retried
  // from 2 and then from 3, where text and pattern end together.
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
  // The same answers under byte order and under a named locale.
  for (uint32_t locale : {0u, 2057u})
    for (const auto& c : cases)
      EXPECT_EQ(MatchLikeP(locale, c.text, c.pattern, c.escape), c.match)
          << "'" << c.text << "' LIKE '" << c.pattern << "' locale " << locale;
}

}  // namespace
}  // namespace tolvan
