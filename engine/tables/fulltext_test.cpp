// The full-text index: the keys record writes leave (append, modify with and
// without new RecordIDs, delete, memo values changed or kept), a failed
// upkeep taken back, build and check, and TEXTSEARCH and TEXTOCCURS on
// values and through filter expressions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/testsupport.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

using TWords = std::vector<std::string>;

struct TWordsCase {
  const char* Name;
  std::optional<std::string> Title;
  TWords Expected;
};

class TextIndexWordsTest : public TextIndexTest, public testing::WithParamInterface<TWordsCase> {};

TEST_P(TextIndexWordsTest, AppendIndexesTheWordsOfTheTitle) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, GetParam().Title, std::nullopt, 1});
  EXPECT_EQ(Words(*cursor), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextIndexWordsTest,
    testing::Values(
        // THE, AND and A are stop words, the comma and the full stop space
        // characters, and the two spellings of cat one entry.
        TWordsCase{"StopWordsAndCase", "The cat, the CAT and a dog.", {"title:CAT", "title:DOG"}},
        TWordsCase{"NullTitle", std::nullopt, {}}, TWordsCase{"OnlyStopWords", "the and a", {}},
        TWordsCase{
            "LongWordCut", std::string(58, 'x') + "yyyy", {"title:" + std::string(58, 'X') + "YY"}},
        TWordsCase{"Digits", "pay 2024 rise", {"title:2024", "title:PAY", "title:RISE"}}),
    [](const testing::TestParamInfo<TWordsCase>& info) { return std::string(info.param.Name); });

TEST_F(TextIndexTest, KeysCarryTheFieldTheRecordIDAndTheRecord) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, "alpha", "beta", 1});
  Append(*cursor, {2, "beta", std::nullopt, 2});
  const auto keys = TextKeys(*cursor);
  ASSERT_EQ(keys.size(), 3u);
  // ALPHA of record 1's title, then BETA of record 2's title (field 2), then
  // BETA of record 1's body (field 3).
  EXPECT_EQ(keys[0].Word, "ALPHA");
  EXPECT_EQ(keys[1].Field, kTitle);
  EXPECT_EQ(keys[1].Record, 2u);
  EXPECT_EQ(keys[2].Field, kBody);
  EXPECT_EQ(keys[2].Record, 1u);
  EXPECT_NE(keys[0].RecordID, keys[1].RecordID);
  EXPECT_EQ(keys[0].RecordID, keys[2].RecordID);
}

TEST_F(TextIndexTest, MemoUpdateDeletesAndInsertsOnlyTheChangedWords) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, std::nullopt, "red green", 1});
  EXPECT_EQ(Words(*cursor), (TWords{"body:GREEN", "body:RED"}));
  std::vector<uint8_t> record;
  EditRecord(*cursor, 1, record);
  SetBody(*cursor, record, "green blue");
  cursor->ModifyRecord(record);
  EXPECT_EQ(Words(*cursor), (TWords{"body:BLUE", "body:GREEN"}));
  EXPECT_EQ(CheckTextIndex(*cursor), 0u);
}

// A record appended while another record's memo is open and changed in the
// same cursor is indexed by its own values; the open memo's words enter the
// index with its own record's post.
TEST_F(TextIndexTest, MemoOpenForAnotherRecordIsNotIndexedWithTheAppend) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, std::nullopt, "red green", 1});
  std::vector<uint8_t> record;
  EditRecord(*cursor, 1, record);
  const uint32_t firstNo = cursor->GetPhysicalRecordNumber();
  // Opened to stay open past the posts (a value opened to be released goes
  // with the next post of the cursor).
  const std::string body = "green blue";
  cursor->OpenBlob(kBody, record, false, BlobReadWrite, false);
  cursor->TruncateBlob(kBody, record, false, 0);
  cursor->PutBlob(kBody, record, false, 0, static_cast<int64_t>(body.size()),
                  reinterpret_cast<const uint8_t*>(body.data()));
  Append(*cursor, {2, "title", std::nullopt, 2});
  EXPECT_EQ(Words(*cursor), (TWords{"body:GREEN", "body:RED", "title:TITLE"}));
  std::vector<uint8_t> stored;
  cursor->UnlockRecord(firstNo);
  EditRecord(*cursor, 1, stored);
  cursor->ModifyRecord(record);
  cursor->FreeBlob(kBody, record, false);
  EXPECT_EQ(Words(*cursor), (TWords{"body:BLUE", "body:GREEN", "title:TITLE"}));
  EXPECT_EQ(CheckTextIndex(*cursor), 0u);
}

TEST_F(TextIndexTest, UnchangedMemoKeepsItsKeysWhenAnotherFieldChanges) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, "first", "stays here", 1});
  std::vector<uint8_t> record;
  EditRecord(*cursor, 1, record);
  cursor->SetFieldText(kTitle, record, "second");
  cursor->ModifyRecord(record);
  EXPECT_EQ(Words(*cursor), (TWords{"body:HERE", "body:STAYS", "title:SECOND"}));
}

TEST_F(TextIndexTest, NullingTheTitleRemovesItsKeys) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, "gone soon", std::nullopt, 1});
  std::vector<uint8_t> record;
  EditRecord(*cursor, 1, record);
  cursor->SetFieldData(kTitle, record, nullptr, 0);
  cursor->ModifyRecord(record);
  EXPECT_TRUE(Words(*cursor).empty());
}

// A memo replaced without rewriting its open value in place: made NULL, or
// given a new value in a record buffer built afresh. The old value's words
// leave the index either way (they stayed, and a later write of one of them
// failed with a duplicate key).
TEST_F(TextIndexTest, ReplacedMemoTakesItsOldWordsAlong) {
  struct TCase {
    const char* Name;
    bool Fresh;  // a new buffer with the record's ID, else the record as read
    std::optional<std::string> Body;
    TWords Expected;
  } const cases[] = {
      {"MadeNull", false, std::nullopt, {}},
      {"NewValueInAFreshBuffer", true, "green blue", {"body:BLUE", "body:GREEN"}},
      {"NullInAFreshBuffer", true, std::nullopt, {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    Create(*Db, "notes" + std::to_string(n), NotesDefinition());
    auto cursor = OpenCursor(*Db, "notes" + std::to_string(n++));
    Append(*cursor, {1, std::nullopt, "red green", 1});
    std::vector<uint8_t> record;
    EditRecord(*cursor, 1, record);
    if (c.Fresh) {
      std::vector<uint8_t> fresh(record.size());
      cursor->InitRecord(fresh);
      cursor->SetBufferRecordID(fresh, cursor->GetBufferRecordID(record));
      SetInt(*cursor, fresh, kId, 1);
      record = fresh;
    }
    if (c.Body) {
      SetBody(*cursor, record, *c.Body);
    } else {
      cursor->SetFieldData(kBody, record, nullptr, 0);
    }
    cursor->ModifyRecord(record);
    EXPECT_EQ(Words(*cursor), c.Expected) << c.Name;
    EXPECT_EQ(CheckTextIndex(*cursor), 0u) << c.Name;
    // Writing an old word again finds no key in the way.
    EditRecord(*cursor, 1, record);
    SetBody(*cursor, record, "red");
    cursor->ModifyRecord(record);
    EXPECT_EQ(Words(*cursor), (TWords{"body:RED"})) << c.Name;
  }
}

TEST_F(TextIndexTest, DeleteRemovesEveryKeyOfTheRecord) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, "keep me", "kept body", 1});
  Append(*cursor, {2, "drop me", "dropped body", 2});
  std::vector<uint8_t> record;
  EditRecord(*cursor, 2, record);
  cursor->CancelRecord();
  cursor->DeleteRecord(record);
  EXPECT_EQ(Words(*cursor), (TWords{"body:BODY", "body:KEPT", "title:KEEP", "title:ME"}));
}

// A write that keeps the caller's RecordIDs may give the record a new one:
// the old keys are found under the old RecordID and the new ones carry the
// new RecordID, for a changed title and an unchanged memo alike.
TEST_F(TextIndexTest, UpdateWithANewRecordIDMovesEveryKey) {
  auto cursor = NotesCursor();
  cursor->KeepRecordIDs = true;
  Append(*cursor, {1, "old title", "memo words", 1});
  std::vector<uint8_t> record;
  EditRecord(*cursor, 1, record);
  const uint32_t oldID = cursor->GetBufferRecordID(record);
  cursor->SetBufferRecordID(record, oldID + 1000);
  cursor->SetFieldText(kTitle, record, "new title");
  cursor->ModifyRecord(record);
  const auto keys = TextKeys(*cursor);
  ASSERT_EQ(keys.size(), 4u);
  for (const TTextKeyEntry& key : keys) EXPECT_EQ(key.RecordID, oldID + 1000) << key.Word;
  EXPECT_EQ(Words(*cursor), (TWords{"body:MEMO", "body:WORDS", "title:NEW", "title:TITLE"}));
  EXPECT_EQ(CheckTextIndex(*cursor), 0u);
}

// A key missing from a damaged index stops the update with 8965; the keys the
// update had changed before are put back, as is the record.
TEST_F(TextIndexTest, FailedUpkeepLeavesTheIndexAsItWas) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, "alpha beta", "gamma", 1});
  const TFieldDescriptor& title = *cursor->GetTableFieldDesc(kTitle);
  std::vector<uint8_t> record;
  EditRecord(*cursor, 1, record);
  cursor->AcquireWriteLock();
  cursor->DeleteFieldTextKeys(title.FieldNo, title, 1, cursor->GetBufferRecordID(record), "beta");
  cursor->FlushBuffers(false, false, false, true, false);
  cursor->ReleaseWriteLock();
  const TWords before = Words(*cursor);
  ASSERT_EQ(before, (TWords{"body:GAMMA", "title:ALPHA"}));
  cursor->SetFieldText(kTitle, record, "delta");
  try {
    cursor->ModifyRecord(record);
    FAIL() << "the update went through";
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TOLVAN_INDEXCORRUPT);
  }
  EXPECT_EQ(Words(*cursor), before);
}

TEST_F(TextIndexTest, BuildFillsTheIndexThatCheckFoundIncomplete) {
  auto cursor = NotesCursor();
  cursor->TextIndexUpkeep = nullptr;
  Append(*cursor, {1, std::nullopt, std::nullopt, 1});
  Append(*cursor, {2, "built later", "from the memo", 2});
  EXPECT_TRUE(Words(*cursor).empty());
  EXPECT_EQ(CheckTextIndex(*cursor), 2u);
  cursor->AcquireWriteLock();
  BuildTextIndex(*cursor);
  cursor->FlushBuffers(false, false, false, true, false);
  cursor->ReleaseWriteLock();
  EXPECT_EQ(CheckTextIndex(*cursor), 0u);
  EXPECT_EQ(Words(*cursor), (TWords{"body:FROM", "body:MEMO", "title:BUILT", "title:LATER"}));
}

TEST_F(TextIndexTest, DefaultParametersUntilTheTableStoresItsOwn) {
  auto cursor = NotesCursor();
  EXPECT_EQ(cursor->GetTextIndexStopWords().size(), 22u);
  // Stored parameters of its own: "memo" becomes a stop word.
  std::vector<std::string> stopWords = cursor->GetTextIndexStopWords();
  stopWords.push_back("memo");
  cursor->SetTextIndexParams(&stopWords, cursor->GetTextIndexSpaceChars(),
                             cursor->GetTextIndexIncludeChars());
  Append(*cursor, {1, "memo pad", std::nullopt, 1});
  EXPECT_EQ(Words(*cursor), (TWords{"title:PAD"}));
  // Written to the table, they are what another user's cursor indexes by.
  cursor->WriteTextIndexParams();
  TDataSession& other = NewSession();
  {
    auto writer = OpenCursor(OpenDatabase(other), "notes");
    Append(*writer, {2, "memo book", std::nullopt, 2});
    EXPECT_EQ(writer->GetTextIndexStopWords().size(), 23u);
    EXPECT_EQ(Words(*writer), (TWords{"title:BOOK", "title:PAD"}));
  }
  Engine.FreeSession(&other);
}

// The engine's hooks: the text hook rewrites a field's text before it is cut,
// the word hook leaves words out, and a hook that fails stops nothing.
TEST_F(TextIndexTest, HooksShapeTheIndexedWords) {
  auto cursor = NotesCursor();
  Engine.SetTextIndexFilterHandler(
      [](const std::string& table, const std::string& field, std::string& text) {
        if (table == "notes" && field == "title") text += " hooked";
      });
  Engine.SetTextIndexTokenFilterHandler(
      [](const std::string&, const std::string&, const std::string& word) {
        if (word == "boom") throw std::runtime_error("hook failed");
        return word != "secret";
      });
  Append(*cursor, {1, "open secret boom", "secret body", 1});
  EXPECT_EQ(Words(*cursor), (TWords{"body:BODY", "title:BOOM", "title:HOOKED", "title:OPEN"}));
  EXPECT_TRUE(cursor->TextSearch(kTitle, "title", "plain", "hooked"));
  EXPECT_EQ(CheckTextIndex(*cursor), 0u);
}

TEST_F(TextIndexTest, ClosedCursorRefusesKeyWork) {
  Create(*Db, "notes", NotesDefinition());
  auto cursor = NewCursor(*Db, "notes");
  const TFieldDescriptor title = MakeField(2, "title", fldSTRING, fldstVARCHAR, 60);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AddFieldTextKeys(2, title, 1, 1, "words"); }),
            TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->TextSearch(2, "title", "words", "words"); }),
            TOLVAN_INDEXCORRUPT);
  EXPECT_FALSE(cursor->IsTextIndexedField(2));
}

// ---- Searches ---------------------------------------------------------------------

struct TSearchCase {
  const char* Name;
  const char* Text;
  const char* Search;
  bool Found;
  int32_t Occurs;
};

class TextSearchTest : public TextIndexTest, public testing::WithParamInterface<TSearchCase> {};

TEST_P(TextSearchTest, SearchAndOccurrences) {
  auto cursor = NotesCursor();
  const TSearchCase& c = GetParam();
  EXPECT_EQ(cursor->TextSearch(kTitle, "title", c.Text, c.Search), c.Found);
  EXPECT_EQ(cursor->TextOccurs(kTitle, "title", c.Text, c.Search), c.Occurs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextSearchTest,
    testing::Values(TSearchCase{"PrefixFindsGreen", "the green grass", "gre*", true, 1},
                    TSearchCase{"StopWordPassedOver", "green grass", "green the", true, 1},
                    TSearchCase{"MissingWord", "red", "green", false, 0},
                    TSearchCase{"EverySpellingCounted", "cat Cat CAT", "cat", true, 3},
                    TSearchCase{"PrefixCountsEveryWord", "cat and cap", "ca*", true, 2},
                    TSearchCase{"OnlyStopWords", "anything", "the and", true, 0},
                    TSearchCase{"EmptySearch", "anything", "", true, 0},
                    TSearchCase{"DuplicateSearchWordsOnce", "cat dog", "cat CAT", true, 1},
                    TSearchCase{"OneWordMissing", "cat dog", "cat bird", false, 1},
                    TSearchCase{"PrefixOfNothing", "cat", "do*", false, 0},
                    TSearchCase{"EmptyText", "", "cat", false, 0}),
    [](const testing::TestParamInfo<TSearchCase>& info) { return std::string(info.param.Name); });

TEST_F(TextIndexTest, FilterExpressionsSearchTheRecordsValues) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, "green fields", "cat Cat CAT", 1});
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  cursor->FreeAllBlobs(true, true);
  struct TCase {
    const char* Filter;
    bool Passes;
  } const cases[] = {
      {"TEXTSEARCH('gre*' IN title)", true},   {"TEXTSEARCH('the green' IN title)", true},
      {"TEXTSEARCH('blue' IN title)", false},  {"TEXTSEARCH('cat' IN body)", true},
      {"TEXTOCCURS('cat' IN body) = 3", true}, {"TEXTOCCURS('fi*' IN title) = 1", true},
  };
  for (const TCase& c : cases) {
    TExpTree filter = cursor->CompileFieldExpression(c.Filter);
    EXPECT_EQ(cursor->TestFilterRecord(record, 1, {}, nullptr, filter.get(), nullptr), c.Passes)
        << c.Filter;
  }
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

}  // namespace
}  // namespace tolvan
