// Random appends, changes (some giving the record a new RecordID) and deletes
// on a text-indexed table: after every step the full-text index holds exactly
// the words a plain model of the records gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

using TKeySet = std::multiset<std::tuple<uint16_t, std::string, uint32_t>>;

// Holds stop words, words sharing a prefix and two spellings of cat, so random texts exercise the
// dropping of words and the folding of case.
const char* const kVocabulary[] = {"red", "Green", "BLUE", "the", "and", "cat", "cap",
                                   "a",   "dog",   "Cat",  "of",  "pay", "rise"};
const char* const kSeparators[] = {" ", ", ", ". ", "  "};

class TextIndexModelTest : public TextIndexTest {
 protected:
  // A row as the model knows it: no value stands for NULL, which is distinct from an empty text,
  // though neither yields a key.
  struct TRow {
    std::optional<std::string> Title, Body;
    uint32_t RecordID = 0;
  };

  // Draws zero to five words; zero gives an empty text, not NULL.
  std::string RandomText(std::mt19937& random) {
    std::string text;
    const int words = std::uniform_int_distribution<int>(0, 5)(random);
    for (int i = 0; i < words; ++i) {
      if (i > 0) text += kSeparators[random() % std::size(kSeparators)];
      text += kVocabulary[random() % std::size(kVocabulary)];
    }
    return text;
  }
  std::optional<std::string> RandomValue(std::mt19937& random) {
    if (random() % 5 == 0) return std::nullopt;
    return RandomText(random);
  }

  // The words of a text as the default rules cut them: separators split, the
  // stop words of the vocabulary are left out, case is ignored.
  static std::set<std::string> ModelWords(const std::optional<std::string>& text) {
    std::set<std::string> words;
    if (!text) return words;
    std::string word;
    // Runs one step past the end with a space, which closes the last word: for "red" the step at 3
    // inserts RED.
    for (size_t i = 0; i <= text->size(); ++i) {
      const char c = i < text->size() ? (*text)[i] : ' ';
      // Letters alone are enough here, since the vocabulary has no digits.
      if (std::isalpha(static_cast<unsigned char>(c))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        continue;
      }
      // The empty test covers separators in a row: "the  Cat" drops THE, meets an empty word at
      // the second space and keeps CAT.
      if (!word.empty() && word != "THE" && word != "AND" && word != "A" && word != "OF") {
        words.insert(word);
      }
      word.clear();
    }
    return words;
  }
  // Each word counts once per field and record: a title "cat Cat" under RecordID 5001 gives the
  // single key CAT. As the result is a multiset, a key doubled in the index shows up as a
  // difference.
  static TKeySet ModelKeys(const std::map<int32_t, TRow>& rows) {
    TKeySet keys;
    for (const auto& [id, row] : rows) {
      for (const std::string& w : ModelWords(row.Title)) keys.insert({kTitle, w, row.RecordID});
      for (const std::string& w : ModelWords(row.Body)) keys.insert({kBody, w, row.RecordID});
    }
    return keys;
  }
  // Leaves out the physical record number of each entry, which the model doesn't track.
  static TKeySet IndexKeys(TDataCursor& cursor) {
    TKeySet keys;
    for (const TTextKeyEntry& key : TextKeys(cursor)) {
      keys.insert({key.Field, key.Word, key.RecordID});
    }
    return keys;
  }
};

TEST_F(TextIndexModelTest, IndexFollowsRandomWrites) {
  const uint32_t seed = 1712;
  std::mt19937 random(seed);
  auto cursor = NotesCursor();
  // Lets the test choose the RecordIDs, without which the model could not predict the keys.
  cursor->KeepRecordIDs = true;
  std::map<int32_t, TRow> rows;
  int32_t nextId = 1;
  uint32_t nextRecordID = 5000;
  std::vector<uint8_t> record;
  for (int step = 0; step < 160; ++step) {
    // An empty table forces an append. Otherwise 0 and 1 append, 2 modifies and 3 deletes, so the
    // table tends to grow.
    const unsigned op = rows.empty() ? 0 : random() % 4;
    if (op <= 1) {
      // Braces evaluate from left to right, so a seed draws title and body in a fixed order. The
      // first RecordID is 5001, and none is used twice.
      TRow row{RandomValue(random), RandomValue(random), ++nextRecordID};
      const int32_t id = nextId++;
      record.assign(cursor->GetRecordBufferLength(), 0);
      cursor->InitRecord(record);
      SetInt(*cursor, record, kId, id);
      if (row.Title) cursor->SetFieldText(kTitle, record, *row.Title);
      if (row.Body) SetBody(*cursor, record, *row.Body);
      cursor->SetBufferRecordID(record, row.RecordID);
      cursor->AppendRecord(record);
      rows[id] = row;
    } else {
      auto it = rows.begin();
      std::advance(it, random() % rows.size());
      EditRecord(*cursor, it->first, record);
      if (op == 3) {
        cursor->CancelRecord();
        cursor->DeleteRecord(record);
        rows.erase(it);
      } else {
        // A reference into the model, so the changes below update the expected keys along with the
        // record.
        TRow& row = it->second;
        if (random() % 2) {
          row.Title = RandomValue(random);
          if (row.Title) {
            cursor->SetFieldText(kTitle, record, *row.Title);
          } else {
            cursor->SetFieldData(kTitle, record, nullptr, 0);
          }
        }
        if (random() % 2) {
          row.Body = RandomText(random);
          SetBody(*cursor, record, *row.Body);
        }
        // Drawn apart from the field changes, so a new RecordID may be the only change, and the
        // keys of untouched fields must move too.
        if (random() % 3 == 0) row.RecordID = ++nextRecordID;
        cursor->SetBufferRecordID(record, row.RecordID);
        cursor->ModifyRecord(record);
      }
    }
    // Compared after every step, so a failure names the first write that went wrong.
    ASSERT_EQ(IndexKeys(*cursor), ModelKeys(rows)) << "seed " << seed << " step " << step;
  }
  EXPECT_EQ(CheckTextIndex(*cursor), 0u) << "seed " << seed;
}

}  // namespace
}  // namespace tolvan
