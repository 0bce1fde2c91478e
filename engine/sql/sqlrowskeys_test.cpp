// Row keys are numbered in the order they first come, whatever their
// length (none, shorter than a word, many words, one a prefix of another,
// zero bytes inside), through every growth of the table.
#include "engine/sql/sqlrowskeys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvan {
namespace {

TEST(RowKeysTest, NumbersEachKeyInTheOrderItFirstCame) {
  TRowKeys keys;
  std::map<std::string, size_t> model;
  uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Few distinct lengths and bytes, so that keys come back often and
    // many share their first bytes.
    const size_t length = (state >> 33) % 19;
    std::string key(length, '\0');
    for (size_t b = 0; b < length; ++b) key[b] = static_cast<char>((state >> (b % 23)) & 3);
    const auto [number, added] = keys.Insert(key);
    const auto known = model.find(key);
    if (known == model.end()) {
      ASSERT_TRUE(added) << i;
      ASSERT_EQ(number, model.size()) << i;
      model.emplace(key, number);
    } else {
      ASSERT_FALSE(added) << i;
      ASSERT_EQ(number, known->second) << i;
    }
  }
  EXPECT_EQ(keys.Size(), model.size());
  EXPECT_GT(model.size(), size_t{1000});
}

// Words are numbered in the order they first come through every growth,
// the all-ones word (which marks a free slot) and zero among them;
// neighbouring small numbers and words differing only in their high bytes
// are the common DISTINCT keys.
TEST(WordKeysTest, NumbersEachWordInTheOrderItFirstCame) {
  TWordKeys keys;
  std::map<uint64_t, size_t> model;
  uint64_t state = 987;
  for (int i = 0; i < 30000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    uint64_t word = 0;
    switch ((state >> 60) % 4) {
      case 0: word = (state >> 20) % 3000; break;                  // small numbers
      case 1: word = ((state >> 20) % 3000) << 40 | 1; break;     // high bytes differ
      case 2: word = ~uint64_t{0} - (state >> 40) % 3; break;     // the top words
      default: word = state >> 33;                                // spread
    }
    const auto [number, added] = keys.Insert(word);
    const auto known = model.find(word);
    if (known == model.end()) {
      ASSERT_TRUE(added) << i << " word " << word;
      ASSERT_EQ(number, model.size()) << i;
      model.emplace(word, number);
    } else {
      ASSERT_FALSE(added) << i << " word " << word;
      ASSERT_EQ(number, known->second) << i << " word " << word;
    }
  }
  EXPECT_GT(model.size(), size_t{5000});
}

}  // namespace
}  // namespace tolvan
