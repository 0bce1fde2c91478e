/*
 * Checks the list, mostly under locale 2057: case-blind order, the duplicates modes, and the
 * whole, wildcard and prefix lookups with the indexes they leave behind. The lists are built
 * through Add, so the expected indexes follow the sorted order and not the order of the words in
 * the test.
 */
#include "engine/base/localestringlist.h"

#include <gtest/gtest.h>

#include "engine/base/engineerror.h"

namespace tolvan {
namespace {

TLocaleStringList MakeList(uint32_t locale, std::initializer_list<const char*> words) {
  TLocaleStringList list(locale);
  // The list is in its default dupIgnore mode, so a repeated word adds nothing.
  for (const char* word : words) list.Add(word);
  return list;
}

TEST(LocaleStringListTest, SortedIgnoringCaseWithoutDuplicates) {
  // "apple" meets "Apple" and is dropped, which leaves five of the six words.
  TLocaleStringList list = MakeList(2057, {"pear", "Apple", "\xE9t\xE9", "apple", "Fig", "egg"});
  ASSERT_EQ(list.Count(), 5u);
  EXPECT_EQ(list.Strings(0), "Apple");
  EXPECT_EQ(list.Strings(1), "egg");
  EXPECT_EQ(list.Strings(2), "\xE9t\xE9");  // é sorts with e, before f
  EXPECT_EQ(list.Strings(3), "Fig");
  size_t index = 99;
  EXPECT_TRUE(list.Find("PEAR", index));
  EXPECT_EQ(index, 4u);
  EXPECT_FALSE(list.Find("banana", index));
  EXPECT_EQ(index, 1u);  // insertion point
  EXPECT_EQ(list.IndexOf("kiwi"), -1);
  // Under byte order é goes last.
  list.SetLocaleID(0);
  EXPECT_EQ(list.Strings(4), "\xE9t\xE9");
  EXPECT_THROW(list.Strings(5), ETOLVANEngineError);
}

TEST(LocaleStringListTest, DuplicatesModes) {
  TLocaleStringList list(2057);
  list.SetDuplicates(TDuplicates::dupAccept);
  list.Add("a", 1);
  list.Add("A", 2);
  EXPECT_EQ(list.Count(), 2u);
  size_t index = 0;
  EXPECT_TRUE(list.Find("a", index));
  EXPECT_EQ(index, 0u);  // the first equal entry
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add("a"), ETOLVANEngineError);
}

TEST(LocaleStringListTest, WildcardFind) {
  TLocaleStringList list = MakeList(2057, {"dat*", "data", "zebra"});
  size_t index = 0;
  EXPECT_FALSE(list.Find("database", index));
  ASSERT_TRUE(list.FindWildcard("Database", index));
  EXPECT_EQ(list.Strings(index), "dat*");
  // The whole text is looked up before its stems, so the plain entry wins over "dat*".
  ASSERT_TRUE(list.FindWildcard("data", index));
  EXPECT_EQ(list.Strings(index), "data");
  // The stems "da*", "d*" and "*" are not in the list.
  EXPECT_FALSE(list.FindWildcard("da", index));
  EXPECT_FALSE(list.FindWildcard("zebras", index));
}

TEST(LocaleStringListTest, PrefixFind) {
  TLocaleStringList list = MakeList(2057, {"alpha", "beta", "betamax", "better", "gamma"});
  size_t index = 0;
  ASSERT_TRUE(list.FindPrefix("BET", index, 3));
  EXPECT_EQ(index, 1u);
  // The search now starts at "betamax", so "beta" is passed over.
  index = 2;
  ASSERT_TRUE(list.FindPrefix("bet", index, 3));
  EXPECT_EQ(index, 2u);
  index = 0;
  EXPECT_FALSE(list.FindPrefix("delta", index, 2));
  // No entry begins with "de"; it would go before "gamma".
  EXPECT_EQ(index, 4u);
}

TEST(LocaleStringListTest, SameListsIgnoreCase) {
  TLocaleStringList a = MakeList(2057, {"The", "And"});
  TLocaleStringList b = MakeList(2057, {"the", "AND"});
  TLocaleStringList c = MakeList(2057, {"the"});
  EXPECT_TRUE(SameLocaleStringLists(2057, &a, &b));
  EXPECT_FALSE(SameLocaleStringLists(2057, &a, &c));
  EXPECT_TRUE(SameLocaleStringLists(2057, nullptr, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(2057, &a, nullptr));
  // Sorted, "And" is entry 0 and "The" is entry 1.
  EXPECT_EQ(LocaleStringListCompare(a, 0, 1), -1);
}

}  // namespace
}  // namespace tolvan
