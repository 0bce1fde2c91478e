/*
 * Checks the default word parameters, the cutting of text into words, the number kept for each
 * word and the handling of filters that refuse or throw. The fixture fills the default sets once
 * per test, and its Extract method runs the extraction into the shared Words list. Tests compare
 * the returned strings or read the numbers from Words afterwards.
 */
#include "engine/base/textwords.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan {
namespace {

class TextWordsTest : public ::testing::Test {
 protected:
  // The sets and the stop word list are members with initialisers, so they are complete before the
  // constructor body fills them.
  TextWordsTest() : Words(2057) { GetDefaultTextIndexParams(StopWords, Space, Include); }

  // Returns the words in list order. The list itself stays in Words until the next call clears it,
  // which is how the tests get at the counts and positions.
  std::vector<std::string> Extract(std::string_view text, bool wildcards = false,
                                   TTextIndexWordMode mode = TTextIndexWordMode::Count,
                                   const TTextIndexTokenFilter& filter = {}) {
    ExtractTextIndexWords("tbl", "fld", text, Words, Space, Include, mode, wildcards, filter);
    std::vector<std::string> result;
    for (size_t i = 0; i < Words.Count(); ++i) result.push_back(Words.Strings(i));
    return result;
  }

  TLocaleStringList StopWords{2057};
  TCharSet Space{};
  TCharSet Include{};
  TLocaleStringList Words;
};

TEST_F(TextWordsTest, DefaultParameters) {
  EXPECT_EQ(StopWords.Count(), 22u);
  // The list holds "WHICH", so finding "which" shows that the lookup ignores case.
  EXPECT_GE(StopWords.IndexOf("which"), 0);
  // Characters in neither set are dropped without splitting a word.
  for (int c : {0, 33, 39, 41, 63, 64, 91, 93, 94, 123, 127, 255}) {
    EXPECT_FALSE(CharInSet(Space, char(c))) << c;
    EXPECT_FALSE(CharInSet(Include, char(c))) << c;
  }
  for (int c : {1, 32, 42, 47, 58, 62, 92, 96}) EXPECT_TRUE(CharInSet(Space, char(c)));
  for (int c : {int('A'), int('z'), int('_'), int('0'), 128, 254})
    EXPECT_TRUE(CharInSet(Include, char(c)));
  // The whole sets: stored text indexes were cut into words by exactly these.
  std::string space, include;
  // The expected strings are built in ascending character code, the order in which CharSetToChars
  // has to give them back.
  for (int c = 1; c <= 32; ++c) space += char(c);
  space += "*+,-./:;<=>\\`";
  include = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  // The range stops at 254, as 255 belongs to neither set.
  for (int c = 128; c <= 254; ++c) include += char(c);
  EXPECT_EQ(CharSetToChars(Space), space);
  EXPECT_EQ(CharSetToChars(Include), include);
}

TEST_F(TextWordsTest, Extraction) {
  struct TCase {
    const char* Text;
    bool Wildcards;
    std::vector<std::string> Expected;
  };
  // The apostrophe is in neither set, so "don't" stays one word without it. The star ends a word
  // unless wildcards are allowed, which is why "data*" appears with both settings.
  const TCase cases[] = {
      {"Hello, world!", false, {"Hello", "world"}},
      {"don't", false, {"dont"}},
      {"data*", true, {"data*"}},
      {"data*", false, {"data"}},
      {"", false, {}},
      {" ,;:  ", false, {}},
      {"a*b c", true, {"a*b", "c"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Extract(c.Text, c.Wildcards), c.Expected) << c.Text;
}

TEST_F(TextWordsTest, CountAndPositionModes) {
  // The three spellings fall on one entry, whose count rises to 3.
  Extract("tax Tax TAX", false, TTextIndexWordMode::Count);
  ASSERT_EQ(Words.Count(), 1u);
  EXPECT_EQ(Words.Data(0), 3u);
  // The words start at 0, 4 and 9. The second "tax" finds the entry made at 4 and must not replace
  // that position with 9.
  Extract("pay tax, tax", false, TTextIndexWordMode::Position);
  ASSERT_EQ(Words.Count(), 2u);
  EXPECT_EQ(Words.Data(size_t(Words.IndexOf("tax"))), 4u);
  EXPECT_EQ(Words.Data(size_t(Words.IndexOf("pay"))), 0u);
}

TEST_F(TextWordsTest, LongWordIsCut) {
  // The ten characters beyond the limit must vanish. If they formed a word of their own, the list
  // would hold three entries instead of two.
  std::vector<std::string> words = Extract(std::string(70, 'x') + " y");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], std::string(kMaxTextIndexWordLength, 'x'));
}

TEST_F(TextWordsTest, TokenFilter) {
  // A filter that answers false for each word leaves the list empty.
  EXPECT_TRUE(
      Extract("one two", false, TTextIndexWordMode::Count,
              [](const std::string&, const std::string&, const std::string&) { return false; })
          .empty());
  std::vector<std::string> words =
      Extract("one two", false, TTextIndexWordMode::Count,
              [](const std::string& table, const std::string&, const std::string& word) -> bool {
                // "one" is kept because a throwing filter counts as acceptance. "two" is kept only
                // if the table name reaches the filter unchanged.
                if (word == "one") throw std::runtime_error("hook failed");
                return table == "tbl";
              });
  EXPECT_EQ(words, (std::vector<std::string>{"one", "two"}));
}

TEST(TextIndexTextFilterTest, FilterOrInput) {
  EXPECT_EQ(FilterTextIndexText({}, "t", "f", "abc"), "abc");
  EXPECT_EQ(FilterTextIndexText(
                [](const std::string&, const std::string&, std::string& text) { text += "!"; }, "t",
                "f", "abc"),
            "abc!");
  EXPECT_EQ(FilterTextIndexText(
                [](const std::string&, const std::string&, std::string& text) {
                  // The text is changed before the throw, so the expected "abc" proves that a
                  // half-finished change is thrown away.
                  text = "partial";
                  throw std::runtime_error("x");
                },
                "t", "f", "abc"),
            "abc");
}

}  // namespace
}  // namespace tolvan
