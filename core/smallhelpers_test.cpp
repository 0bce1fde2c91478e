/*
 * Pins the results of the small choice, text and file-name helpers on edge inputs such as empty
 * text, zero and a count longer than the text.
 */
#include "core/smallhelpers.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(SmallHelpersTest, ChoicesTextsAndFileNames) {
  EXPECT_EQ(IfStr(1, "a", "b"), "a");
  EXPECT_EQ(IfStr(2, "a", "b"), "b");
  EXPECT_EQ(IfInt(0, 1, 2), 2);
  EXPECT_EQ(DefaultIfZero(0, 5, false), 5);
  EXPECT_EQ(DefaultIfZero(0, 5, true), 0);
  EXPECT_EQ(IndexOfText("B", {"a", "b"}, true), 1);
  EXPECT_EQ(IndexOfText("B", {"a", "b"}, false), -1);
  EXPECT_EQ(RightChars("abcdef", 2), "ef");
  EXPECT_EQ(RightChars("ab", 5), "ab");
  EXPECT_EQ(RightCharsUnchecked("ab", 5), "ab");
  EXPECT_EQ(FileBaseNameUpper("reports/pay.rtm"), "REPORTS/PAY");
  // Both endings go, whatever their case, leaving only A.
  EXPECT_EQ(FileBaseNameUpper("a.rtm.Rtm"), "A");
  // The dot in the folder name is kept.
  EXPECT_EQ(FileBaseNameUpper("my.folder/noext"), "MY.FOLDER/NOEXT");
  EXPECT_TRUE(IsAlphabeticOrEmpty(""));
  EXPECT_FALSE(IsAlphabetic(""));
  EXPECT_FALSE(IsAllDigits("12a"));
}

}  // namespace
}  // namespace lumen
