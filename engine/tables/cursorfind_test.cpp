// Find, locate, key ranges and index switching on small tables whose answer
// is known.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/cursorfind_fixture.h"

namespace tolvan {
namespace {

// Tests name rows by their position in the list given to RowsWith, and Ids turns that position
// into the RecordID the engine assigned.
class CursorFindCasesTest : public CursorFindTest {
 protected:
  // Rows appended in order; their RecordIDs in `Ids`.
  std::unique_ptr<TDataCursor> RowsWith(const std::vector<TRowValues>& rows) {
    // Ids grows with each call, so positions hold for one call per test. The rows stay in the
    // table of Db when the returned cursor is dropped. The cursor comes back in the primary index,
    // before the first record.
    auto cursor = RowsCursor();
    for (const TRowValues& row : rows) Ids.push_back(Append(*cursor, row));
    cursor->SwitchIndex(0);
    cursor->SetToBegin();
    return cursor;
  }
  // An empty optional is a NULL. The RecordID is 0 here, and tests that need a real one set it
  // from Ids.
  static TRowValues Row(std::optional<int32_t> a, std::optional<std::string> s,
                        std::optional<int32_t> b) {
    return TRowValues{a, std::move(s), b, 0};
  }

  // Filters out row 0 of (1, "a", 1), (2, "b", 2), (1, "c", 3) and locates.
  void ExpectLocateSkipsHiddenRecords(bool physicalOrder);

  std::vector<uint32_t> Ids;
};

// On a miss, Row is the nearest key above the probe, or the last row in index order when Eof is
// set.
struct TFindCase {
  const char* Name;
  TRowValues Probe;
  uint32_t Fields;
  uint16_t Chars;
  bool Found;
  int Row;  // index of the row the cursor stands on
  bool Eof;
};

TEST_F(CursorFindCasesTest, PartialFindsStandOnTheFirstMatchOrTheNearestKey) {
  // By (a, b) the order is row 0 (1, 5), row 2 (2, 1), row 1 (2, 3), row 3 (3, 0). With one field
  // compared, the probe's b of 9 is ignored and a of 2 lands on row 2, although row 1 was appended
  // earlier.
  auto cursor = RowsWith({Row(1, "ab", 5), Row(2, "ab", 3), Row(2, "abc", 1), Row(3, "b", 0)});
  const TFindCase cases[] = {
      // (a, b) unique: the first key whose a equals, a value below all, above all.
      {"FirstOfTwoFields", Row(2, {}, 9), 1, 0, true, 2, false},
      {"BelowAllKeys", Row(0, {}, {}), 1, 0, false, 0, false},
      {"AboveAllKeys", Row(9, {}, {}), 1, 0, false, 3, true},
      {"WholeKey", Row(2, {}, 1), 0, 0, true, 2, false},
      // A field count beyond the index is the whole index.
      {"FieldCountBeyondTheIndex", Row(2, {}, 3), 50, 0, true, 1, false},
  };
  cursor->SwitchIndex(kByAB);
  for (const TFindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The nearest flag is off, yet the two misses still move the cursor, because they compare only
    // one of the two fields.
    EXPECT_EQ(cursor->Find(false, Values(*cursor, c.Probe), {}, c.Chars, false, c.Fields), c.Found);
    EXPECT_EQ(CurrentID(*cursor), Ids[c.Row]);
    EXPECT_EQ(cursor->IsEOF(), c.Eof);
    EXPECT_FALSE(cursor->IsBOF());
  }
}

TEST_F(CursorFindCasesTest, CharacterCountsStayInsideTheStringField) {
  // By (s, b, a) the order is row 1 ("ab", 1), row 0 ("ab", 2), row 2 ("abc", 0). Two characters
  // of "abz" therefore match row 1 first, while the whole "abz" lies above every key and ends on
  // row 2 with EOF.
  auto cursor = RowsWith({Row(7, "ab", 2), Row(8, "ab", 1), Row(9, "abc", 0)});
  const TFindCase cases[] = {
      {"Prefix", Row({}, "abz", {}), 0, 2, true, 1, false},
      {"WholeString", Row({}, "ab", {}), 0, 6, true, 1, false},
      // Counted past the key width the search still compares the string
      // field only: the first "ab" in (s, b, a) order, whatever b asks.
      {"CountBeyondTheKeyWidth", Row({}, "ab", 2), 0, 200, true, 1, false},
      {"CountBeyondTheKeyWidthMisses", Row({}, "abz", 2), 0, 200, false, 2, true},
      {"CountAfterAllFieldsIsNone", Row(9, "abc", 0), 3, 1, true, 2, false},
  };
  cursor->SwitchIndex(kBySBA);
  for (const TFindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(cursor->Find(false, Values(*cursor, c.Probe), {}, c.Chars, false, c.Fields), c.Found);
    EXPECT_EQ(CurrentID(*cursor), Ids[c.Row]);
    EXPECT_EQ(cursor->IsEOF(), c.Eof);
  }
}

TEST_F(CursorFindCasesTest, NonUniqueFindWithEveryFieldTakesTheLowestRecordID) {
  auto cursor = RowsWith({Row(1, "x", 0), Row(2, "w", 0), Row(3, "x", 0), Row(4, "x", 0)});
  cursor->SwitchIndex(kByS);
  // By s the order is "w" and then the three "x" rows, so record 4 is the last "x". Starting
  // there, a find that merely kept a matching position would fail.
  ASSERT_TRUE(cursor->SetToRecNo(4));
  std::vector<uint8_t> out(cursor->GetRecordBufferLength());
  // The counts 0, 1 and 50 must all behave alike: even with every field given, the key is not
  // unique, and the first equal one wins.
  for (uint32_t fields : {0u, 1u, 50u}) {
    EXPECT_TRUE(cursor->Find(false, Values(*cursor, Row({}, "x", {})), out, 0, false, fields));
    EXPECT_EQ(CurrentID(*cursor), Ids[0]);
    EXPECT_EQ(cursor->GetBufferRecordID(out), Ids[0]);
  }
  // A raw key: its record ID gives way to the lowest; the exact key of a
  // record ignores it.
  std::vector<uint8_t> key(cursor->GetKeySize());
  // The key is built with the RecordID of the third row, to show that the find still goes to row 0
  // and not to the row the key was built from.
  TRowValues third = Row(3, "x", 0);
  third.RecordID = Ids[2];
  cursor->BuildKey(Values(*cursor, third), key);
  EXPECT_TRUE(cursor->Find(true, key, out));
  EXPECT_EQ(CurrentID(*cursor), Ids[0]);
  EXPECT_TRUE(cursor->FindRecordKey(Values(*cursor, Row({}, "w", {})), out));
  EXPECT_EQ(cursor->GetBufferRecordID(out), Ids[1]);
  EXPECT_FALSE(cursor->FindRecordKey(Values(*cursor, Row({}, "v", {})), out));
  // Without values there is no key to search for, and the answer is false rather than an error.
  EXPECT_FALSE(cursor->Find(false, {}, out));
}

TEST_F(CursorFindCasesTest, FindNearestAnswersWhetherTheKeyReachedIsNotAbove) {
  auto cursor = RowsWith({Row(1, "a", 1), Row(3, "a", 1)});
  cursor->SwitchIndex(kByAB);
  // One field is compared, so the probe's b of 7 plays no part: a of 1 is reached exactly, while a
  // of 2 reaches the row with 3, which is above, and answers false.
  EXPECT_TRUE(cursor->FindNearest(Values(*cursor, Row(1, {}, 7)), 1));
  EXPECT_EQ(CurrentID(*cursor), Ids[0]);
  EXPECT_FALSE(cursor->FindNearest(Values(*cursor, Row(2, {}, 7)), 1));
  EXPECT_EQ(CurrentID(*cursor), Ids[1]);
  // A count of 0 compares (a, b) whole. The key (3, 1) exists; (3, 2) lies past the last key, so
  // the answer is false and the cursor is at EOF.
  EXPECT_TRUE(cursor->FindNearest(Values(*cursor, Row(3, {}, 1)), 0));
  EXPECT_FALSE(cursor->FindNearest(Values(*cursor, Row(3, {}, 2)), 0));
  EXPECT_TRUE(cursor->IsEOF());
}

TEST_F(CursorFindCasesTest, LocateUsesAnIndexStartingWithTheFieldsAndStandsInTheActiveOrder) {
  // By (s, b, a) the lowest a comes first; by a descending the highest.
  auto cursor = RowsWith({Row(30, "k", 1), Row(10, "k", 1), Row(20, "k", 2), Row(5, "m", 1)});
  cursor->SwitchIndex(kByADesc);
  std::vector<uint8_t> out(cursor->GetRecordBufferLength());
  const std::vector<int32_t> fields = {kS, kB};
  ASSERT_TRUE(cursor->Locate(fields, out, 0, false, Values(*cursor, Row({}, "k", 1))));
  EXPECT_EQ(CurrentID(*cursor), Ids[1]);
  EXPECT_EQ(cursor->GetBufferRecordID(out), Ids[1]);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // In the active order a runs 30, 20, 10, 5. The record before 10 is therefore 20, which is row
  // 2; by (s, b, a) it would be none.
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(cursor->GetBufferRecordID(record), Ids[2]);
  // With a range on the active index the records are tested in its order.
  cursor->SetRange(false, Values(*cursor, Row(40, {}, {})), 1, Values(*cursor, Row(6, {}, {})), 1);
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 3u);
  ASSERT_TRUE(cursor->Locate(fields, out, 0, false, Values(*cursor, Row({}, "k", 1))));
  EXPECT_EQ(CurrentID(*cursor), Ids[0]);
  // The row outside the range is not found.
  EXPECT_FALSE(cursor->Locate(fields, out, 0, false, Values(*cursor, Row({}, "m", 1))));
}

TEST_F(CursorFindCasesTest, LocateThatFindsNothingLeavesTheCursorWhereItWas) {
  auto cursor = RowsWith({Row(1, "ab", 1), Row(2, "cd", 2), Row(3, {}, 3)});
  struct TMiss {
    const char* Name;
    std::vector<int32_t> Fields;
    bool Ranged;
  };
  // Each case leads Locate by a different way to a miss, and each has to put the position back.
  const TMiss misses[] = {
      {"NoIndexStartsWithTheFields", {kB}, false},
      {"IndexOfAnotherOrderWhileRanged", {kS}, true},
      {"IndexOfTheActiveOrder", {kA}, false},
  };
  std::vector<uint8_t> out(cursor->GetRecordBufferLength());
  for (const TMiss& miss : misses) {
    SCOPED_TRACE(miss.Name);
    // The index is switched and the old range dropped before each case, so that a range set for
    // one does not carry over to the next.
    cursor->SwitchIndex(kByAB);
    cursor->ResetRange();
    // Open at the start and ending at a of 2, the range holds rows 0 and 1, so record number 2
    // used below still exists in it.
    if (miss.Ranged) cursor->SetRange(false, {}, 1, Values(*cursor, Row(2, {}, {})), 0);
    // 0 stands for the place before the first record, where BOF has to survive as well; 2 is an
    // ordinary position on a record.
    for (uint32_t at : {0u, 2u}) {
      if (at) {
        ASSERT_TRUE(cursor->SetToRecNo(at));
      } else {
        cursor->SetToBegin();
      }
      const std::vector<uint8_t> before = cursor->GetBookmark();
      const bool bof = cursor->IsBOF();
      // The probe differs from each row in all three fields, so every field list misses.
      EXPECT_FALSE(cursor->Locate(miss.Fields, out, 0, false, Values(*cursor, Row(9, "zz", 9))));
      EXPECT_EQ(cursor->GetBookmark(), before);
      EXPECT_EQ(cursor->IsBOF(), bof);
    }
  }
}

TEST_F(CursorFindCasesTest, LocateComparesNullsCaseAndLeadingCharacters) {
  // The table of cases uses Ids, so the rows must be appended before it is built.
  auto cursor = RowsWith({Row(1, "Abc", {}), Row(2, "abd", 4), Row({}, {}, 4)});
  struct TLocateCase {
    const char* Name;
    std::vector<int32_t> Fields;
    TRowValues Values;
    bool CaseInsensitive;
    uint16_t Chars;
    int Row;  // -1: not found
  };
  // Row 2 holds NULL in a and s, and a NULL probe matches it there. With characters counted, only
  // the last listed field is shortened: b of 4 and two characters of "abX" pass over row 2, whose
  // s is NULL, and match "abd" in row 1.
  const TLocateCase cases[] = {
      {"CaseSensitivePrefix", {kS}, Row({}, "ab", {}), false, 2, 1},
      // The first in the descending case-insensitive index.
      {"AnyCasePrefix", {kS}, Row({}, "AB", {}), true, 2, 1},
      {"AnyCaseWhole", {kS}, Row({}, "ABD", {}), true, 0, 1},
      {"CaseMatters", {kS}, Row({}, "ABD", {}), false, 0, -1},
      {"NullString", {kS}, Row({}, {}, {}), false, 0, 2},
      {"NullInteger", {kA}, Row({}, {}, {}), false, 0, 2},
      {"NullAndValueWithoutIndex", {kB, kA}, Row({}, {}, 4), false, 0, 2},
      {"PrefixWithoutIndex", {kB, kS}, Row({}, "abX", 4), false, 2, 1},
      {"AnyCasePrefixWithoutIndex", {kA, kS}, Row(1, "aBz", {}), true, 2, 0},
      {"RecordID", {RecordIDFieldNo}, TRowValues{{}, {}, {}, Ids[1]}, false, 0, 1},
      {"RecordIDWithoutIndex", {kB, RecordIDFieldNo}, TRowValues{{}, {}, 4, Ids[2]}, false, 0, 2},
  };
  std::vector<uint8_t> out(cursor->GetRecordBufferLength());
  for (const TLocateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool found =
        cursor->Locate(c.Fields, out, c.Chars, c.CaseInsensitive, Values(*cursor, c.Values));
    EXPECT_EQ(found, c.Row >= 0);
    if (found) {
      EXPECT_EQ(CurrentID(*cursor), Ids[static_cast<size_t>(c.Row)]);
    }
  }
}

TEST_F(CursorFindCasesTest, LocateRefusesLongAndUnknownFieldLists) {
  auto cursor = RowsWith({Row(1, "a", 1)});
  const std::vector<uint8_t> values = Values(*cursor, Row(1, "a", 1));
  // The limit lies between 128 and 129 fields. Field numbers that the table lacks, 0 among them,
  // are refused with the same code.
  const std::pair<const char*, std::vector<int32_t>> lists[] = {
      {"129Fields", std::vector<int32_t>(129, kA)},
      {"UnknownNumber", {kA, 99}},
      {"Zero", {0}},
  };
  for (const auto& [name, fields] : lists) {
    EXPECT_EQ(ErrorCodeOf([&] { cursor->Locate(fields, {}, 0, false, values); }), TOLVAN_OUTOFRANGE)
        << name;
  }
  // 128 fields are fine: the filter tests them all.
  EXPECT_TRUE(cursor->Locate(std::vector<int32_t>(128, kA), {}, 0, false, values));
  // An empty list is no error but finds nothing, even though the table has a row.
  EXPECT_FALSE(cursor->Locate({}, {}, 0, false, values));
}

TEST_F(CursorFindCasesTest, RangesOfEqualEndsOnAUniqueIndexHoldAtMostOneRecord) {
  auto cursor = RowsWith({Row(1, "a", 1), Row(1, "a", 2), Row(2, "b", 1)});
  cursor->SwitchIndex(kByAB);
  // Each pair holds the values for both ends and the number of records expected: (1, 2) and (2, 1)
  // exist, (1, 3) does not.
  const std::pair<TRowValues, uint32_t> ranges[] = {
      {Row(1, {}, 2), 1}, {Row(1, {}, 3), 0}, {Row(2, {}, 1), 1}};
  for (const auto& [ends, count] : ranges) {
    const std::vector<uint8_t> record = Values(*cursor, ends);
    // A field count of 0 on both sides compares (a, b) whole, so on the unique index the start and
    // the end meet in one key.
    cursor->SetRange(false, record, 0, record, 0);
    EXPECT_EQ(cursor->Navigator()->GetRecordCount(), count);
    // The count and the walk are compared separately, since a set can be counted rightly and still
    // be walked past its end.
    EXPECT_EQ(Walk(*cursor).size(), count);
  }
  // The first field alone: padded low at the start and high at the end.
  const std::vector<uint8_t> one = Values(*cursor, Row(1, {}, {}));
  // With one field on each side, a of 1 spans every b, so both rows with that a are in the set.
  cursor->SetRange(false, one, 1, one, 1);
  EXPECT_EQ(Walk(*cursor), (std::vector<uint32_t>{Ids[0], Ids[1]}));
  cursor->ResetRange();
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 3u);
}

TEST_F(CursorFindCasesTest, SetToBeginOnAnEmptySetLeavesBofAndEof) {
  auto cursor = RowsWith({});
  // The entries run in this order: the table has to be empty for the first, and the second appends
  // the only row. Its a is 5, so the range from 6 to 6 stays empty on a table that is not.
  const std::pair<const char*, std::function<void()>> sets[] = {
      {"EmptyTable", [] {}},
      {"EmptyRange",
       [&] {
         Append(*cursor, Row(5, "a", 1));
         cursor->SwitchIndex(kByADesc);
         const std::vector<uint8_t> six = Values(*cursor, Row(6, {}, {}));
         cursor->SetRange(false, six, 1, six, 1);
       }},
  };
  for (const auto& [name, make] : sets) {
    make();
    cursor->SetToBegin();
    EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF()) << name;
    EXPECT_FALSE(cursor->SetToRecNo(1)) << name;
  }
  // The whole index again: before its first record, no longer empty.
  cursor->ResetRange();
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  // The walk finds the row appended by the second entry, which shows that only the range had
  // hidden it.
  EXPECT_EQ(Walk(*cursor).size(), 1u);
}

TEST_F(CursorFindCasesTest, SwitchingIndexesKeepsTheCurrentRecord) {
  auto cursor = RowsWith({Row(3, "c", 1), Row(1, "b", 2), Row(2, "a", 3)});
  ASSERT_TRUE(cursor->SetToRecNo(2));
  const uint32_t current = CurrentID(*cursor);
  // Names match in any case, and the empty name selects the primary index. Each list gives row
  // positions in that order: by s the rows run "a", "b", "c", which is 2, 1, 0.
  const std::pair<std::string, std::vector<int>> orders[] = {
      {"ByS", {2, 1, 0}}, {"byab", {1, 2, 0}}, {"BYADESC", {0, 2, 1}}, {"", {0, 1, 2}}};
  for (const auto& [name, order] : orders) {
    cursor->SetIndexName(name);
    EXPECT_EQ(CurrentID(*cursor), current) << name;
    std::vector<uint32_t> ids;
    for (int row : order) ids.push_back(Ids[static_cast<size_t>(row)]);
    EXPECT_EQ(Walk(*cursor), ids) << name;
    // Walk has moved the cursor, so it is put back on the row with a of 1 for the next switch to
    // start from the same record.
    ASSERT_TRUE(
        cursor->Locate(std::vector<int32_t>{kA}, {}, 0, false, Values(*cursor, Row(1, {}, {}))));
  }
  EXPECT_TRUE(cursor->IndexExists("bysci"));
  EXPECT_FALSE(cursor->IndexExists("nope"));
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetIndexName("nope"); }), TOLVAN_INVALIDINDEXNAME);
  // ErrorCodeOf above gives only the code, so the call is repeated to read the message, which has
  // to quote the name asked for.
  try {
    cursor->SetIndexName("nope");
  } catch (const ETOLVANEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("index name 'nope'"), std::string::npos) << e.what();
  }
  for (uint8_t slot : {uint8_t{6}, TextIndexSlot}) {
    EXPECT_EQ(ErrorCodeOf([&] { cursor->SwitchIndex(slot); }), TOLVAN_INVALIDINDEXNAME);
  }
  // Into physical order and back, on the same record.
  cursor->SwitchIndex(PhysicalOrderSlot);
  EXPECT_EQ(CurrentID(*cursor), Ids[1]);
  cursor->SwitchIndex(kByS);
  EXPECT_EQ(CurrentID(*cursor), Ids[1]);
}

TEST_F(CursorFindCasesTest, PhysicalOrderLocatesAndCountsLiveRecords) {
  {
    // The inner block destroys the writing cursor before a second one opens the same table.
    auto writer = RowsWith({Row(1, "a", 1), Row(2, "b", 2), Row(3, "c", 3)});
    std::vector<uint8_t> record(writer->GetRecordBufferLength());
    ASSERT_TRUE(writer->SetToRecNo(2));
    ASSERT_EQ(writer->GetCurrentRecord(record, false), 0);
    writer->DeleteRecord(record);
  }
  auto cursor = NewCursor(*Db, "rows");
  // The order is chosen before Open.
  cursor->PhysicalOrder = true;
  cursor->Open();
  // Record numbers count live records only: with the second row deleted, number 2 is the third
  // row, and number 3 lies past the end.
  EXPECT_TRUE(cursor->SetToRecNo(2));
  EXPECT_EQ(CurrentID(*cursor), Ids[2]);
  EXPECT_FALSE(cursor->SetToRecNo(3));
  EXPECT_TRUE(cursor->IsEOF());
  for (int32_t field : {kA, kB}) {  // by the index on (a, b), and record by record
    const std::vector<int32_t> fields = {field};
    EXPECT_TRUE(cursor->Locate(fields, {}, 0, false, Values(*cursor, Row(1, {}, 1))));
    EXPECT_EQ(CurrentID(*cursor), Ids[0]);
    EXPECT_FALSE(cursor->Locate(fields, {}, 0, false, Values(*cursor, Row(2, {}, 2))));
    EXPECT_EQ(CurrentID(*cursor), Ids[0]);
  }
  // The row exists, but physical order has no key to search by, so Find answers false where Locate
  // succeeded.
  EXPECT_FALSE(cursor->Find(false, Values(*cursor, Row(1, {}, 1))));
}

// Locate finds only records the active filters show, by an index other than
// the cursor's (in physical order too) and record by record: the first shown
// record that matches, or none, and then the cursor stays put.
TEST_F(CursorFindCasesTest, LocateFindsOnlyVisibleRecords) {
  // Only the rows and Ids are wanted here. The returned cursor goes at once, and the helper opens
  // its own on the same table for each order.
  RowsWith({Row(1, "a", 1), Row(2, "b", 2), Row(1, "c", 3)});
  for (bool physical : {true, false}) {
    SCOPED_TRACE(physical ? "physical order" : "primary index");
    ExpectLocateSkipsHiddenRecords(physical);
  }
}

void CursorFindCasesTest::ExpectLocateSkipsHiddenRecords(bool physicalOrder) {
  auto cursor = NewCursor(*Db, "rows");
  cursor->PhysicalOrder = physicalOrder;
  cursor->Open();
  TFilter* filter =
      cursor->AddFilter(nullptr, "s <> 'a'", nullptr, false, {}, false, false, false, false);
  cursor->ActivateFilter(filter);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // The first record read is row 1, as the filter hides row 0. The misses below have to leave the
  // cursor there.
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  ASSERT_EQ(CurrentID(*cursor), Ids[1]);
  // By the index on (a, b), and record by record.
  const std::vector<std::vector<int32_t>> hidden = {{kA, kB}, {kB}};
  for (const std::vector<int32_t>& fields : hidden) {
    SCOPED_TRACE(fields.size());
    EXPECT_FALSE(cursor->Locate(fields, {}, 0, false, Values(*cursor, Row(1, {}, 1))));
    EXPECT_EQ(CurrentID(*cursor), Ids[1]);
  }
  for (int32_t field : {kA, kB}) {
    SCOPED_TRACE(field);
    cursor->SetToBegin();
    const std::vector<int32_t> fields = {field};
    // With a alone, rows 0 and 2 both hold 1, and the search has to step over the hidden row 0 to
    // reach row 2. With b of 3 only row 2 matches.
    EXPECT_TRUE(cursor->Locate(fields, {}, 0, false, Values(*cursor, Row(1, {}, 3))));
    EXPECT_EQ(CurrentID(*cursor), Ids[2]);
  }
}

// The remote branches run against a real server in server/; here a closed
// remote cursor without a connection fails cleanly, whatever it is asked.
TEST_F(CursorFindCasesTest, RemoteBranchesOfAClosedCursorFailCleanly) {
  TDataSession& remote = NewSession();
  remote.SetRemote(true);
  remote.RemoteHost = "payroll-server";
  TRemoteDatabase database(remote);
  TDataCursor cursor(database, true);
  const std::vector<uint8_t> key(8, 0);
  const std::vector<int32_t> fields = {1};
  // The calls are wrapped so that each runs inside ErrorCodeOf on its own, and a failure names its
  // step. The exact code is left open; it only has to differ from 0.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"Find", [&] { cursor.Find(true, key); }},
      {"FindRecordKey", [&] { cursor.FindRecordKey(key, {}); }},
      {"Locate", [&] { cursor.Locate(fields, {}, 0, false, key); }},
      {"SetRange", [&] { cursor.SetRange(true, key, 0, key, 0); }},
      {"ResetRange", [&] { cursor.ResetRange(); }},
      {"SetToRecNo", [&] { cursor.SetToRecNo(1); }},
      {"SwitchIndex", [&] { cursor.SwitchIndex(1); }},
      {"SetIndexName", [&] { cursor.SetIndexName("ByS"); }},
  };
  for (const auto& [name, step] : steps) {
    // No request is sent: the cursor's own checks refuse first.
    EXPECT_NE(ErrorCodeOf(step), 0) << name;
  }
  // Without a key or values there is nothing to ask.
  EXPECT_FALSE(cursor.Find(true, {}));
  EXPECT_FALSE(cursor.Locate(fields, {}, 0, false, {}));
}

TEST_F(CursorFindCasesTest, SmallAnswersOfTheCursor) {
  auto cursor = RowsWith({});
  const uint32_t size = cursor->GetBlobBlockDataSize();
  ASSERT_GT(size, 0u);
  // Part of a block counts as a whole one: size bytes need 1, size + 1 need 2. Zero and negative
  // lengths need none. The 64-bit factor keeps 3 * size from wrapping in 32 bits.
  const std::pair<int64_t, uint32_t> blocks[] = {{-1, 0},   {0, 0},        {1, 1},
                                                 {size, 1}, {size + 1, 2}, {int64_t{3} * size, 3}};
  for (const auto& [bytes, count] : blocks)
    EXPECT_EQ(cursor->BlocksForBytes(bytes), count) << bytes;
  EXPECT_FALSE(cursor->InTransaction());
  // Code 0 raises nothing, while any other code given here comes back unchanged in the exception.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckError(0); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckError(TOLVAN_KEYVIOL, "ByAB"); }), TOLVAN_KEYVIOL);
}

}  // namespace
}  // namespace tolvan
