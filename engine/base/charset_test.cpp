/*
 * Checks where characters land in the set's words, how a set is listed, and the edges of the
 * character classes.
 */
#include "engine/base/charset.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(CharSet, BitsAndCharacters) {
  uint32_t set = 0;
  SetBitState(set, 33, true);  // bit 1
  EXPECT_EQ(set, 2u);
  EXPECT_TRUE(BitIsSet(set, 1));
  SetBitState(set, 1, false);
  EXPECT_EQ(set, 0u);

  // The explicit length keeps the zero byte inside the string; without it the text would end after
  // "zA".
  const TCharSet chars = CharsToCharSet(std::string("zA\0a\xff", 5));
  EXPECT_EQ(chars[0], 1u);                      // character 0 is in the set ...
  EXPECT_EQ(CharSetToChars(chars), "Aaz\xff");  // ... but never listed
  EXPECT_TRUE(CharInSet(chars, '\xff'));
  EXPECT_FALSE(CharInSet(chars, 'b'));
  // Code 255 is the top bit, 31, of the last word.
  EXPECT_EQ(chars[7], 0x80000000u);
}

TEST(CharSet, Classes) {
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  // 255 lies just past the accepted range of 128 to 254.
  EXPECT_FALSE(IsIdentStartChar('\xff'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_TRUE(IsIdentSpecialChar('@'));
  for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsDefaultSpaceChar(c)) << c;
  for (char c : std::string("?)0a ")) EXPECT_FALSE(IsDefaultSpaceChar(c)) << c;
}

}  // namespace
}  // namespace tolvan
