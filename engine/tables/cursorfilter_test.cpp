// Cursor filters: levels and reordering, the limits and errors of the filter
// list, deferred filters, the sorted key list's threshold and walk, the
// faults of the index path against the evaluator, and a seeded differential
// test of indexed, unindexed and record-by-record answers.
#include "engine/tables/cursorfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/tables/cursorfind_fixture.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

class CursorFilterTest : public CursorFindTest {
 protected:
  // RecordIDs of the cursor's set, forward (and checked backward).
  static std::vector<uint32_t> Visible(TDataCursor& cursor) {
    std::vector<uint32_t> forward = Walk(cursor), backward;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(record) == 0) backward.push_back(cursor.GetBufferRecordID(record));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    return forward;
  }
  TFilter* Add(TDataCursor& cursor, const std::string& text, bool useCosts = false) {
    return cursor.AddFilter(nullptr, text, nullptr, false, {}, false, useCosts, false, false);
  }
};

struct TLevelCase {
  const char* Name;
  const char* Text;
  uint8_t Level;
};

class FilterLevelTest : public CursorFilterTest,
                        public ::testing::WithParamInterface<TLevelCase> {};

TEST_P(FilterLevelTest, LevelOfTheExpression) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 20; ++i) Append(*cursor, {i % 5, "ab" + std::to_string(i), i});
  TFilter* filter = Add(*cursor, GetParam().Text);
  EXPECT_EQ(filter->OptimizeLevel, GetParam().Level) << GetParam().Text;
}

// Column a leads indexes, b leads none, s has a case-sensitive and a
// case-insensitive index.
INSTANTIATE_TEST_SUITE_P(Levels, FilterLevelTest,
                         ::testing::Values(TLevelCase{"ConstantTrue", "1 = 1", 2},
                                           TLevelCase{"IndexedEqual", "a = 2", 2},
                                           TLevelCase{"UnindexedAndIndexed", "b = 1 AND a = 2", 1},
                                           TLevelCase{"OrWithUnindexed", "a = 1 OR b = 2", 0},
                                           TLevelCase{"NotIndexed", "NOT (a = 1)", 1},
                                           TLevelCase{"UpperWithoutCaseOption", "UPPER(s) = 'AB1'",
                                                      0},
                                           TLevelCase{"WiderConstant", "a = 2.5", 2},
                                           TLevelCase{"InList", "a IN (1, 2)", 2},
                                           TLevelCase{"InListWithNull", "a IN (1, NULL)", 0},
                                           TLevelCase{"Between", "a BETWEEN 1 AND 3", 2},
                                           TLevelCase{"Like", "s LIKE '%b1%'", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// BETWEEN is one key range from the low to the high bound: its estimate is
// the keys between them, not the smaller half of the table.
TEST_F(CursorFilterTest, BetweenEstimatesTheKeysOfItsOneRange) {
  auto cursor = RowsCursor();
  for (int i = 1; i <= 10; ++i) Append(*cursor, {i, "x", i});
  Append(*cursor, {std::nullopt, "x", 0});
  struct TCase {
    const char* Text;
    int32_t Estimate;
    size_t Visible;
  } const cases[] = {
      {"a BETWEEN 3 AND 5", 3, 3},
      {"a BETWEEN 5 AND 3", 0, 0},
      {"a BETWEEN 10 AND 12", 1, 1},
      // Every other record, the NULL one too, as the evaluator keeps it.
      {"a NOT BETWEEN 3 AND 5", 8, 8},
  };
  for (const TCase& c : cases) {
    TFilter* filter = Add(*cursor, c.Text);
    EXPECT_EQ(filter->OptimizeLevel, 2) << c.Text;
    EXPECT_EQ(filter->Expression->EstimatedRecords, c.Estimate) << c.Text;
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Visible(*cursor).size(), c.Visible) << c.Text;
    cursor->DropFilter(filter);
  }
}

TEST_F(CursorFilterTest, UnindexedOperandOfAndMovesBehindTheIndexedOne) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 20; ++i) Append(*cursor, {i % 5, "x", i});
  TFilter* filter = Add(*cursor, "b = 1 AND a = 2");
  EXPECT_TRUE(filter->Reordered);
  EXPECT_EQ(filter->OptimizeLevel, 1);
  EXPECT_EQ(filter->Expression->Left->Left->Name, "a");
}

TEST_F(CursorFilterTest, EqualByteEstimatesGiveTheLeftOperandsBytes) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 20; ++i) Append(*cursor, {i % 5, "x", i});
  TFilter* filter = Add(*cursor, "b = 1 AND b = 2", true);
  EXPECT_EQ(filter->Expression->EstimatedBytes, filter->Expression->Left->EstimatedBytes);
}

TEST_F(CursorFilterTest, CaseInsensitiveCompareUsesTheCaseInsensitiveIndex) {
  TTableDefinition definition = RowsDefinition();
  TIndexDescriptor& upper = definition.Indexes[definition.IndexCount + 1];
  upper.Name = "BySUpper";
  upper.CaseInsensitive = true;
  upper.FieldNumbers[0] = kS;
  ++definition.IndexCount;
  Create(*Db, "rows", definition);
  auto cursor = OpenCursor(*Db, "rows");
  int b = 0;
  for (const char* s : {"ab", "AB", "Ab", "cd"}) Append(*cursor, {1, s, b++});
  TFilter* filter =
      cursor->AddFilter(nullptr, "UPPER(s) = 'AB'", nullptr, false, {}, false, false, true, false);
  EXPECT_EQ(filter->OptimizeLevel, 2);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(Visible(*cursor).size(), 3u);
}

TEST_F(CursorFilterTest, ListLimitsAndUnknownFilters) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 64; ++i) Add(*cursor, "a = 1");
  try {
    Add(*cursor, "a = 1");
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_INTERNALLIMIT);
  }
  TFilter stranger;
  for (auto op :
       {&TDataCursor::ActivateFilter, &TDataCursor::DeactivateFilter, &TDataCursor::DropFilter}) {
    try {
      ((*cursor).*op)(&stranger);
      FAIL();
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_NOSUCHFILTER);
    }
  }
  cursor->DropFilter(nullptr);
  EXPECT_EQ(cursor->GetFilterCount(), 0u);
}

TEST_F(CursorFilterTest, ReappliedAndDeactivatedFiltersShowTheirSets) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 12; ++i) Append(*cursor, {i % 4, "x", i});
  TFilter* filter = Add(*cursor, "a = 1 + 1");
  cursor->ActivateFilter(filter);
  EXPECT_EQ(Visible(*cursor).size(), 3u);
  cursor->ReapplyFilter(filter, 0, nullptr, nullptr);
  EXPECT_EQ(Visible(*cursor).size(), 3u);
  cursor->DeactivateFilter(filter);
  EXPECT_FALSE(cursor->IsBitmapNeeded());
  EXPECT_EQ(Visible(*cursor).size(), 12u);
  cursor->ActivateFilter(nullptr);
  EXPECT_EQ(Visible(*cursor).size(), 3u);
  EXPECT_EQ(cursor->GetVisibleRecordCount(), 3u);
}

TEST_F(CursorFilterTest, DeletingAVisibleRecordWithoutARangeKeepsTheOthers) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 6; ++i) Append(*cursor, {i % 2, "x", i});
  TFilter* filter = Add(*cursor, "a = 1");
  cursor->ActivateFilter(filter);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  cursor->DeleteRecord(record, false);
  EXPECT_EQ(cursor->GetVisibleRecordCount(), 2u);
  EXPECT_EQ(Visible(*cursor).size(), 2u);
}

// A data cache of a few records: the record-by-record tests read ahead in
// runs, over the whole table and over the records an indexed operand left,
// and still see every record once, deleted ones included.
TEST_F(CursorFilterTest, RecordTestsReadingAheadSeeEveryRecordOnce) {
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 8; });
  auto cursor = RowsCursor();
  std::vector<TRowValues> rows;
  for (int i = 0; i < 300; ++i) {
    rows.push_back({i, "x", i % 3});
    rows.back().RecordID = Append(*cursor, rows.back());
  }
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<uint32_t> deleted;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) {
    const uint32_t id = cursor->GetBufferRecordID(record);
    if (id % 7 != 0) continue;
    cursor->DeleteRecord(record, false);
    deleted.push_back(id);
  }
  cursor->FlushBuffers(true, false, true, true, true);
  struct TCase {
    const char* Text;
    int32_t LowA;
  } const cases[] = {{"b = 1", 0}, {"a >= 150 AND b = 1", 150}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<uint32_t> expected;
    for (const TRowValues& row : rows) {
      if (*row.A >= c.LowA && *row.B == 1 &&
          std::find(deleted.begin(), deleted.end(), row.RecordID) == deleted.end()) {
        expected.push_back(row.RecordID);
      }
    }
    TFilter* filter = Add(*cursor, c.Text);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Visible(*cursor), expected);
    EXPECT_EQ(cursor->GetVisibleRecordCount(), expected.size());
    cursor->DropFilter(filter);
  }
}

TEST_F(CursorFilterTest, TextsThatAreNotOneBooleanExpressionAreRefused) {
  auto cursor = RowsCursor();
  for (const char* text : {"a = 1 b", "a + 1", "nosuch = 1"}) {
    try {
      Add(*cursor, text);
      FAIL() << text;
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_INVALIDFILTER) << text;
    }
  }
  try {
    cursor->AddFilter(nullptr, "", nullptr, false, {}, false, false, false, false);
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_INVALIDFILTER);
  }
}

TEST_F(CursorFilterTest, DeferredCallbackSeesOnlyTheEarlierFiltersRecords) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 30; ++i) Append(*cursor, {i % 10, "x", i});
  TFilter* expression = Add(*cursor, "a = 3");
  for (bool deferred : {true, false}) {
    uint32_t tested = 0;
    TFilter* callback = cursor->AddFilter(
        nullptr, "", nullptr, false,
        [&](void*, std::span<const uint8_t>, uint32_t) {
          ++tested;
          return true;
        },
        deferred, false, false, false);
    cursor->ActivateFilter(nullptr);
    EXPECT_EQ(tested, deferred ? 3u : 30u);
    EXPECT_EQ(Visible(*cursor).size(), 3u);
    cursor->DropFilter(callback);
  }
  cursor->DropFilter(expression);
}

// A deferred filter saw only the records of the filters in front of it: when
// one of those goes (dropped or deactivated), its set is built again.
TEST_F(CursorFilterTest, DeferredFilterSeesAgainWhenAFilterInFrontGoes) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 30; ++i) Append(*cursor, {i % 10, "x", i});
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "deactivated");
    TFilter* front = Add(*cursor, "a = 3");
    cursor->AddFilter(
        nullptr, "", nullptr, false, [](void*, std::span<const uint8_t>, uint32_t) { return true; },
        true, false, false, false);
    cursor->ActivateFilter(nullptr);
    EXPECT_EQ(Visible(*cursor).size(), 3u);
    drop ? cursor->DropFilter(front) : cursor->DeactivateFilter(front);
    EXPECT_EQ(Visible(*cursor).size(), 30u);
    cursor->DropFilter(nullptr);
  }
}

// An activation whose set cannot be built leaves the filter inactive and
// the records shown as they were: the count the cursor gives and its walk
// agree, with a working filter in front or none, whether one filter or
// every filter was activated.
TEST_F(CursorFilterTest, AFailedActivationLeavesTheFilterInactive) {
  struct TCase {
    const char* What;
    bool WorkingFilter;  // "a < 3" installed and active before
    bool ActivateAll;
    size_t Shown;
  } cases[] = {{"alone", false, false, 5},
               {"behind a working filter", true, false, 3},
               {"every filter activated", true, true, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = std::string("rows") + std::to_string(&c - cases);
    Create(*Db, name, RowsDefinition());
    auto cursor = OpenCursor(*Db, name);
    for (int i = 0; i < 5; ++i) Append(*cursor, {i, "x", i});
    TFilter* working = nullptr;
    if (c.WorkingFilter) {
      working = Add(*cursor, "a < 3");
      cursor->ActivateFilter(working);
    }
    TFilter* failing = cursor->AddFilter(
        nullptr, "", nullptr, false,
        [](void*, std::span<const uint8_t>, uint32_t) -> bool {
          RaiseError(TOLVAN_RECLOCKFAILED);
          return false;
        },
        false, false, false, false);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->ActivateFilter(c.ActivateAll ? nullptr : failing); }),
              TOLVAN_RECLOCKFAILED);
    EXPECT_FALSE(failing->Active);
    if (working) {
      EXPECT_TRUE(working->Active);
    }
    const size_t shown = Visible(*cursor).size();
    EXPECT_EQ(shown, c.Shown);
    const size_t counted = cursor->IsBitmapNeeded() ? cursor->GetVisibleRecordCount()
                                                    : cursor->GetPhysicalRecordCount();
    EXPECT_EQ(counted, shown);
  }
}

// A callback may answer otherwise from one read to the next: each read
// builds its set again, though the table did not change, on a shared table
// and on one held exclusively (which finds no change of the table).
class CursorCallbackFilterTest : public CursorFilterTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(CursorCallbackFilterTest, ActiveCallbackFilterIsAskedAgainOnEachRead) {
  Create(*Db, "rows", RowsDefinition());
  auto cursor = OpenCursor(*Db, "rows", GetParam());
  std::vector<uint32_t> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(Append(*cursor, {i, "x", i}));
  int32_t below = 3;
  TFilter* filter = cursor->AddFilter(
      nullptr, "", nullptr, false,
      [&](void*, std::span<const uint8_t> record, uint32_t) {
        uint8_t bytes[4] = {};
        cursor->GetFieldData(kA, record, bytes);
        return static_cast<int32_t>(GetLE32(bytes)) < below;
      },
      false, false, false, false);
  cursor->ActivateFilter(filter);
  for (int32_t limit : {3, 6, 1, 0, 10}) {
    below = limit;
    const std::vector<uint32_t> expected(ids.begin(), ids.begin() + limit);
    EXPECT_EQ(Walk(*cursor), expected) << limit;
    EXPECT_EQ(cursor->GetVisibleRecordCount(), expected.size()) << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, CursorCallbackFilterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

// RecordID and RecordHash are columns of a filter as the table's fields
// are, through the index and record by record alike.
TEST_F(CursorFilterTest, FiltersNameTheSystemFields) {
  auto cursor = RowsCursor();
  std::vector<uint32_t> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(Append(*cursor, {i % 3, "x", i}));
  ASSERT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  struct TCase {
    const char* Text;
    std::vector<uint32_t> Expected;
  } const cases[] = {
      {"RecordID = 4", {4}},
      {"recordid + 0 = 4", {4}},
      {"RecordID BETWEEN 2 AND 3", {2, 3}},
      {"RecordID > 8 OR a = 1", {2, 5, 8, 9, 10}},
      {"RecordID IN (1, 7, 12)", {1, 7}},
      {"RecordHash IS NOT NULL AND RecordID <= 2", {1, 2}},
      {"RecordHash IS NULL", {}},
  };
  for (const TCase& c : cases) {
    TFilter* filter = Add(*cursor, c.Text);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Visible(*cursor), c.Expected) << c.Text;
    cursor->DropFilter(filter);
  }
}

// Walking n keys of an index costs their bytes and 40 percent more on an
// uncompressed index, cut down to whole bytes: 9 + 3 for one 9-byte key.
TEST_F(CursorFilterTest, IndexCostIsTheKeyBytesAndTheirOverhead) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 12; ++i) Append(*cursor, {i % 4, "x", i});
  // a leads ByAB and ByADesc; the one with the smaller keys is walked.
  const uint64_t keySize =
      std::min(cursor->GetIndexDesc(kByAB)->KeySize, cursor->GetIndexDesc(kByADesc)->KeySize);
  ASSERT_EQ(cursor->GetIndexDesc(kByADesc)->Compression, 0);
  for (const auto& [text, keys] : {std::pair{"a = 1", 3}, std::pair{"a < 1", 3},
                                   std::pair{"a IN (1, 2)", 6}, std::pair{"a = 9", 0}}) {
    TFilter* filter = Add(*cursor, text);
    const uint64_t raw = keySize * static_cast<uint64_t>(keys);
    EXPECT_EQ(filter->Expression->EstimatedRecords, keys) << text;
    EXPECT_EQ(static_cast<uint64_t>(filter->Expression->EstimatedBytes), raw + raw * 4 / 10)
        << text;
    cursor->DropFilter(filter);
  }
}

// Switching the index ends the range: the filter alone decides what shows,
// in the new order.
TEST_F(CursorFilterTest, SwitchingTheIndexTakesTheRangeOutOfTheVisibleSet) {
  auto cursor = RowsCursor();
  for (int i = 1; i <= 9; ++i) Append(*cursor, {i, "x", i});
  cursor->SwitchIndex(kByAB);
  cursor->ActivateFilter(Add(*cursor, "b <> 5"));
  cursor->SetRange(false, Values(*cursor, {3, {}, {}}), 1, Values(*cursor, {6, {}, {}}), 1);
  EXPECT_EQ(Visible(*cursor), (std::vector<uint32_t>{3, 4, 6}));
  cursor->SwitchIndex(0);
  EXPECT_EQ(Visible(*cursor), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8, 9}));
}

TEST_F(CursorFilterTest, KeyListIsBuiltUpToTheThresholdShare) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 1000; ++i) Append(*cursor, {i, "x", i});
  cursor->SwitchIndex(kByAB);
  for (int kept : {10, 11}) {
    TFilter* filter = Add(*cursor, "a < " + std::to_string(kept));
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetFilteredKeyList().empty(), kept == 11) << kept;
    EXPECT_EQ(Visible(*cursor).size(), static_cast<size_t>(kept));
    cursor->DropFilter(filter);
  }
}

// With the threshold at 100 every filter builds the sorted key list, with 0
// none does: the list's walk (through the leaf it stands on and its
// neighbours, or from the root) must show the same records at the same
// positions as the walk of the index, also after the cursor's own writes.
struct TKeyListCase {
  const char* Name;
  uint8_t Slot;
  const char* Text;
  // The table's rows, and how often a repeats over them.
  int Rows = 1200;
  int Period = 200;
  // Buffers of the data cache (0: the default).
  uint32_t Buffers = 0;
};
class FilterKeyListWalkTest : public CursorFilterTest,
                              public ::testing::WithParamInterface<TKeyListCase> {
 protected:
  // Each step: the RecordID and the position, or 0 at an end.
  using TTrace = std::vector<std::pair<uint32_t, uint32_t>>;

  // Table `name` of the case's rows (1,200) on small index pages (many
  // leaves): a repeats every Period rows (200), b is the row number, s
  // spreads over 100 texts.
  void Fill(const std::string& name) {
    TTableDefinition definition = RowsDefinition();
    definition.IndexPageSize = 1024;
    Create(*Db, name, definition);
    auto writer = OpenCursor(*Db, name);
    for (int i = 0; i < GetParam().Rows; ++i) {
      Append(*writer, {i % GetParam().Period, "t" + std::to_string(i * 37 % 100), i});
    }
  }

  static void Step(TDataCursor& cursor, bool forward, TTrace& trace) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    const uint16_t code = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    trace.emplace_back(code == 0 ? cursor.GetBufferRecordID(record) : 0, cursor.GetPosition());
  }

  // Activates the filter under `threshold`, walks the set both ways, then
  // changes b of every third record met (moving it in the index by b) and
  // walks again; answers every step.
  TTrace Run(const std::string& name, uint8_t threshold) {
    Engine.ChangeSettings([&](TEngineSettings& s) { s.TableFilterIndexThreshhold = threshold; });
    auto cursor = OpenCursor(*Db, name);
    cursor->SwitchIndex(GetParam().Slot);
    TFilter* filter = Add(*cursor, GetParam().Text);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetFilteredKeyList().empty(), threshold == 0);
    TTrace trace;
    for (bool forward : {true, false}) {
      forward ? cursor->SetToBegin() : cursor->SetToEnd();
      do Step(*cursor, forward, trace);
      while (trace.back().first != 0);
    }
    cursor->SetToBegin();
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int n = 0; cursor->GetNextRecord(record) == 0; ++n) {
      trace.emplace_back(cursor->GetBufferRecordID(record), cursor->GetPosition());
      if (n % 3 != 0) continue;
      cursor->GetCurrentRecord(record, true);
      uint8_t bytes[4];
      PutLE32(bytes, 5000u + static_cast<uint32_t>(n));
      cursor->SetFieldData(kB, record, bytes, sizeof bytes);
      cursor->ModifyRecord(record);
      trace.emplace_back(CurrentID(*cursor), cursor->GetPosition());
    }
    for (bool forward : {false, true}) {
      forward ? cursor->SetToBegin() : cursor->SetToEnd();
      do Step(*cursor, forward, trace);
      while (trace.back().first != 0);
    }
    return trace;
  }
};

TEST_P(FilterKeyListWalkTest, ListWalkShowsWhatTheIndexWalkShows) {
  if (const uint32_t buffers = GetParam().Buffers; buffers != 0) {
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferCount = buffers; });
  }
  Fill("listed");
  Fill("walked");
  const TTrace listed = Run("listed", 100);
  const TTrace walked = Run("walked", 0);
  EXPECT_GT(listed.size(), 8u);
  EXPECT_EQ(listed, walked);
}

// Matches next to each other in the index (one leaf), a leaf or so apart,
// and far apart; unique, non-unique and descending indexes. The list reads
// its records 32 at a time: runs of 120 and of 64 records, and six runs of
// 40 over the table, end inside and at the end of such a group. A walk
// forward works out the places of up to 16 entries at once where they lie
// in other leaves than the one it stands on: 20 entries 200 rows apart over
// 4,000 rows, each in a leaf of its own, take groups that end at the
// group's size and at a branch's end. Their leaves are searched together:
// on ByAB with a and b both the row number, keys spread evenly over each
// leaf and the slot guessed from its ends is the entry's (40 entries 100
// rows apart); on ByS each entry is one of a run of 40 equal texts, which
// no guess from the ends finds, and the searches take their probes side
// by side (100 entries, one per text). With a data cache of 8 buffers the
// filter's scan leaves the table's last records cached: the list's reads of
// the first ones take the buffers its look-ups found for the last ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterKeyListWalkTest,
    ::testing::Values(TKeyListCase{"PrimaryRun", 0, "b < 120"},
                      TKeyListCase{"PrimaryRunOf64", 0, "b < 64"},
                      TKeyListCase{"PrimaryRunsOf40", 0, "a < 40"},
                      TKeyListCase{"PrimaryScattered", 0, "a = 7"},
                      TKeyListCase{"PrimaryLeavesApart", 0, "a = 7", 4000, 200},
                      TKeyListCase{"PrimaryFarApart", 0, "b IN (3, 600, 1199)"},
                      TKeyListCase{"PrimaryEndsInASmallCache", 0, "b < 6 OR b >= 1196", 1200,
                                   200, 8},
                      TKeyListCase{"ByABRun", kByAB, "a < 30"},
                      TKeyListCase{"ByABScattered", kByAB, "b IN (5, 777, 1100, 1101)"},
                      TKeyListCase{"ByABLeavesApart", kByAB, "s = 't7'", 4000, 4000},
                      TKeyListCase{"BySRunsApart", kByS, "b >= 3900", 4000, 200},
                      TKeyListCase{"BySNonUnique", kByS, "s = 't42' OR s = 't7'"},
                      TKeyListCase{"ByADescending", kByADesc, "a IN (0, 100, 199)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The index path keeps the rows the evaluator keeps: NULL rows of <>,
// NOT IN and NOT BETWEEN, every row of NOT BETWEEN with one NULL bound, a
// wider constant is never cut down to the column's type, and strings
// compare as the table's locale orders them.
struct TAnswerCase {
  const char* Name;
  const char* Text;
  uint32_t Locale = 0;  // 2057 orders strings in dictionary order
};
class FilterAnswerTest : public CursorFilterTest,
                         public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(FilterAnswerTest, IndexPathFollowsTheEvaluator) {
  auto cursor = RowsCursor(GetParam().Locale);
  std::vector<TRowValues> rows = {{1, "a", 1},
                                  {2, "b", std::nullopt},
                                  {std::nullopt, std::nullopt, 3},
                                  {3, "c", 2},
                                  {2, "B", 5}};
  for (auto& row : rows) Append(*cursor, row);
  TFilter* filter = Add(*cursor, GetParam().Text);
  cursor->ActivateFilter(filter);
  std::vector<uint32_t> indexed = Visible(*cursor);
  // The evaluator on every live record.
  std::vector<uint32_t> expected;
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->DeactivateFilter(filter);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) {
    if (cursor->TestFilterRecord(record, 0, {}, nullptr, filter->Expression, nullptr)) {
      expected.push_back(cursor->GetBufferRecordID(record));
    }
  }
  EXPECT_EQ(indexed, expected) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FilterAnswerTest,
    ::testing::Values(TAnswerCase{"NotEqual", "a <> 2"}, TAnswerCase{"NotIn", "a NOT IN (1, 2)"},
                      TAnswerCase{"NotBetween", "a NOT BETWEEN 2 AND 2"},
                      TAnswerCase{"NotBetweenNullLow", "a NOT BETWEEN NULL AND 2"},
                      TAnswerCase{"NotBetweenNullHigh", "a NOT BETWEEN 1 AND NULL"},
                      TAnswerCase{"GreaterNull", "a > NULL"},
                      TAnswerCase{"WiderInteger", "a = 2.5"},
                      TAnswerCase{"WiderOrdering", "a > 1.5"},
                      TAnswerCase{"OutOfRange", "a < 100000000000"},
                      TAnswerCase{"Prefix", "s = 'b*'"}, TAnswerCase{"Constant", "1 = 1"},
                      TAnswerCase{"BoundsOfOneColumn", "a >= 2 AND a < 3"},
                      TAnswerCase{"BoundsThatDoNotMeet", "a > 2 AND a < 2"},
                      TAnswerCase{"BoundAndPrefix", "s >= 'a' AND s = 'b*'"},
                      // Keys past a string's end are invisible to the
                      // locale's comparison: 'b' was kept as above 'b'.
                      TAnswerCase{"GreaterUnderLocale", "s > 'b'", 2057},
                      TAnswerCase{"NotEqualUnderLocale", "s <> 'b'", 2057}),
    [](const auto& info) { return std::string(info.param.Name); });

// Sets made by a complement or a constant hold deleted records until these
// leave: through the table's free chain, or (a record deleted off the chain
// by a change-tracking cursor, a slot taken again by an append) by reading
// the records. Every way keeps exactly the live records that pass.
struct TDeletedCase {
  const char* Name;
  std::vector<uint32_t> Deleted;      // RecordIDs of the 10 rows
  std::vector<uint32_t> OffTheChain;  // deleted by a change-tracking cursor
  bool AppendAfter = false;           // a new row takes a freed slot
};
class FilterDeletedRecordsTest : public CursorFilterTest,
                                 public ::testing::WithParamInterface<TDeletedCase> {};

TEST_P(FilterDeletedRecordsTest, ComplementsKeepOnlyLiveRecords) {
  auto cursor = RowsCursor();
  for (int i = 0; i < 10; ++i) Append(*cursor, {i % 3, "x", i});
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const auto remove = [&](const std::vector<uint32_t>& ids, bool tracking) {
    cursor->ChangeTracking = tracking;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      const uint32_t id = cursor->GetBufferRecordID(record);
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) cursor->DeleteRecord(record, false);
    }
    cursor->ChangeTracking = false;
  };
  remove(GetParam().Deleted, false);
  remove(GetParam().OffTheChain, true);
  if (GetParam().AppendAfter) Append(*cursor, {1, "y", 20});
  for (const char* text : {"a <> 1", "NOT (a = 1)", "a NOT IN (0, 2)", "1 = 1"}) {
    SCOPED_TRACE(text);
    TFilter* filter = Add(*cursor, text);
    cursor->ActivateFilter(filter);
    const std::vector<uint32_t> filtered = Visible(*cursor);
    const uint32_t count = cursor->GetVisibleRecordCount();
    cursor->DeactivateFilter(filter);
    std::vector<uint32_t> expected;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      if (cursor->TestFilterRecord(record, 0, {}, nullptr, filter->Expression, nullptr)) {
        expected.push_back(cursor->GetBufferRecordID(record));
      }
    }
    EXPECT_EQ(filtered, expected);
    EXPECT_EQ(count, expected.size());
    cursor->DropFilter(filter);
  }
}

INSTANTIATE_TEST_SUITE_P(Deleted, FilterDeletedRecordsTest,
                         ::testing::Values(TDeletedCase{"None", {}, {}},
                                           TDeletedCase{"Between", {3, 4, 8}, {}},
                                           TDeletedCase{"AtTheEnds", {1, 10}, {}},
                                           TDeletedCase{"All", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
                                           TDeletedCase{"OffTheChain", {2}, {6}},
                                           TDeletedCase{"SlotTakenAgain", {5, 7}, {}, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

class TextSearchFilterTest : public TextIndexTest {
 protected:
  // Words in titles and bodies, stop words, a NULL title and a NULL body.
  std::unique_ptr<TDataCursor> FourNotes() {
    auto cursor = NotesCursor();
    Append(*cursor, {1, "green fields", "the cat sat", 1});
    Append(*cursor, {2, "red cap", std::nullopt, 2});
    Append(*cursor, {3, std::nullopt, "a dog and a CAT", 3});
    Append(*cursor, {4, "grey", "nothing here", 4});
    return cursor;
  }
};

// A text search of stop words only keeps every live record, as the search
// of one record answers; other searches keep the records whose words match.
TEST_F(TextSearchFilterTest, TextSearchFiltersKeepWhatTheRecordSearchAnswers) {
  auto cursor = FourNotes();
  struct TCase {
    const char* Text;
    std::vector<int32_t> Ids;
  } const cases[] = {
      {"TEXTSEARCH('the and' IN body)", {1, 2, 3, 4}},
      {"TEXTSEARCH('cat' IN body)", {1, 3}},
      {"TEXTSEARCH('ca*' IN title)", {2}},
      {"TEXTSEARCH('the cat' IN body) AND num > 1", {3}},
      // Prefixes that stop words begin with match through those words too,
      // which the index does not hold: "a dog and a CAT" has A and AND.
      {"TEXTSEARCH('a*' IN body)", {3}},
      {"TEXTSEARCH('th*' IN body)", {1}},
      {"TEXTSEARCH('*' IN body)", {1, 3, 4}},
      {"TEXTSEARCH('gr*' IN title)", {1, 4}},
      {"TEXTSEARCH('ca* dog' IN body)", {3}},
      {"NOT TEXTSEARCH('cat' IN body)", {2, 4}},
      {"TEXTSEARCH('' IN body)", {1, 2, 3, 4}},
      {"TEXTSEARCH('a* dog' IN body)", {3}},
      {"TEXTSEARCH('cat' IN body) = FALSE", {2, 4}},
      {"TEXTSEARCH('a*' IN body) = FALSE", {1, 2, 4}},
  };
  for (const TCase& c : cases) {
    TFilter* filter =
        cursor->AddFilter(nullptr, c.Text, nullptr, false, {}, false, true, false, false);
    cursor->ActivateFilter(filter);
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      uint8_t bytes[4] = {};
      cursor->GetFieldData(kId, record, bytes);
      ids.push_back(static_cast<int32_t>(GetLE32(bytes)));
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.Ids) << c.Text;
    EXPECT_EQ(cursor->GetVisibleRecordCount(), c.Ids.size()) << c.Text;
    cursor->DropFilter(filter);
  }
}

// A text search is answered from the full-text index: wholly (level 2) when
// its words are looked up, partly (level 1) when a prefix is also the start
// of a stop word and its candidates are tested. The full-text index keeps no
// subtree counts, so its estimate is 0 (a count would walk the leaves) and
// the cost of the other operands decides nothing against it.
TEST_F(TextSearchFilterTest, TextSearchLevelsAndEstimatesComeFromTheTextIndex) {
  auto cursor = FourNotes();
  struct TCase {
    const char* Text;
    uint8_t Level;
  } const cases[] = {
      {"TEXTSEARCH('cat' IN body)", 2},
      {"TEXTSEARCH('ca* dog' IN body)", 2},
      {"TEXTSEARCH('the and' IN body)", 2},
      {"TEXTSEARCH('a*' IN body)", 1},
      {"TEXTSEARCH('a* dog' IN body)", 1},
      {"NOT TEXTSEARCH('cat' IN body)", 1},
      // Without an answer for the matching records none for the others.
      {"TEXTSEARCH('a*' IN body) = FALSE", 0},
      {"TEXTSEARCH('cat' IN body) = FALSE", 2},
  };
  for (const TCase& c : cases) {
    TFilter* filter =
        cursor->AddFilter(nullptr, c.Text, nullptr, false, {}, false, true, false, false);
    EXPECT_EQ(filter->OptimizeLevel, c.Level) << c.Text;
    cursor->DropFilter(filter);
  }
  TFilter* filter = cursor->AddFilter(nullptr, "TEXTSEARCH('cat' IN body)", nullptr, false, {},
                                      false, true, false, false);
  EXPECT_EQ(filter->Expression->EstimatedRecords, 0);
  EXPECT_EQ(cursor->CountTextIndexMatches(kBody, "body", "cat"), 2u);
}

// ---- Differential test ------------------------------------------------------------------

// The memo field the differential tables add to the rows' fields; it and s
// are in the full-text index.
constexpr int32_t kM = 4;

// Words of the memo texts: mixed case (accented letters too, in the
// tables' Windows-1252), shared prefixes, stop words and words that begin
// like stop words.
constexpr const char* kMemoWords[] = {
    "the", "The",     "a",       "an",        "and",       "cat",     "Cat",  "CAT",
    "cap", "car",     "card",    "care",      "green",     "Green",   "grey", "dog",
    "do",  "doing",   "theory",  "then",      "ant",       "Anna",    "is",   "island",
    "it",  "caf\xe9", "CAF\xc9", "\xe9t\xe9", "\xc9T\xc9", "na\xefve"};

// A random filter and the filters it was made of, so that a failing one can
// be cut down to its smallest failing part.
struct TRandomFilter {
  std::string Text;
  std::vector<TRandomFilter> Parts;
};

TRandomFilter RandomFilter(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
  auto intValue = [&]() -> std::string {
    switch (pick(8)) {
      case 0: return "NULL";
      case 1: return "2.5";
      case 2: return "100000000000";
      case 3: return "-100000000000";
      default: return std::to_string(pick(12) - 2);
    }
  };
  auto strValue = [&]() -> std::string {
    const char* values[] = {"'ab'", "'Ab'", "'abc'", "'b'",       "'ab*'",
                            "'A*'", "NULL", "''",    "'abcdefgh'"};
    return values[pick(9)];
  };
  // Words, prefixes, stop words only, prefixes of stop words, nothing.
  auto searchText = [&]() -> std::string {
    const char* texts[] = {"cat",    "CAT",       "the",     "a and",    "ca*",     "car*",
                           "th*",    "a*",        "an*",     "gr* dog",  "the cat", "x*",
                           "*",      "green dog", "do*",     "cat car*", "zebra",   "",
                           "ab*",    "ab",        "is*",     "caf\xe9",  "CAF\xc9", "caf*",
                           "\xe9t*", "\xc9T\xc9", "NA\xcfVE"};
    return texts[pick(static_cast<int>(std::size(texts)))];
  };
  if (depth > 0 && pick(3) == 0) {
    TRandomFilter a = RandomFilter(rng, depth - 1);
    if (pick(3) == 0) return {"NOT (" + a.Text + ")", {a}};
    TRandomFilter b = RandomFilter(rng, depth - 1);
    const char* join = pick(2) ? ") AND (" : ") OR (";
    return {"(" + a.Text + join + b.Text + ")", {a, b}};
  }
  const std::string col = pick(2) ? "a" : "b";
  switch (pick(16)) {
    case 0: return {col + " " + ops[pick(6)] + " " + intValue(), {}};
    case 1: return {"s " + std::string(ops[pick(6)]) + " " + strValue(), {}};
    case 2: return {pick(2) ? "s LIKE 'a%'" : "s NOT LIKE '%b'", {}};
    case 3: return {"UPPER(s) = 'AB'", {}};
    case 4:
      return {col + (pick(2) ? " NOT IN (" : " IN (") + intValue() + ", " + intValue() + ")", {}};
    case 5:
      return {col + (pick(2) ? " NOT BETWEEN " : " BETWEEN ") + intValue() + " AND " + intValue(),
              {}};
    case 6: return {pick(2) ? "1 = 1" : "1 = 0", {}};
    case 7: return {"s IN ('ab', " + strValue() + ")", {}};
    case 8: return {"s BETWEEN " + strValue() + " AND " + strValue(), {}};
    case 9: {
      // Narrow enough for the sorted key list of the visible records.
      TRandomFilter a{"a = " + std::to_string(pick(10)), {}};
      TRandomFilter b{"b = " + std::to_string(pick(10)), {}};
      return {"(" + a.Text + ") AND (" + b.Text + ")", {a, b}};
    }
    case 12: {
      // Two bounds of one column, answered as the overlap of their ranges.
      TRandomFilter low{col + (pick(2) ? " >= " : " > ") + intValue(), {}};
      TRandomFilter high{col + " " + ops[pick(6)] + " " + intValue(), {}};
      return {"(" + low.Text + ") AND (" + high.Text + ")", {low, high}};
    }
    case 10:
    case 11: return {"TEXTSEARCH('" + searchText() + "' IN " + (pick(4) ? "m" : "s") + ")", {}};
    default: return {col + " " + ops[pick(6)] + " " + intValue(), {}};
  }
}

// A row of the differential tables: the rows' fields and the memo.
struct TMemoRow {
  TRowValues Row;
  std::optional<std::string> Memo;
};

// Per seed two tables with the same rows under a random locale: "rows<n>"
// with its secondary indexes (a unique index made non-unique, so that rows
// may repeat) in random compression modes on small pages, and a full-text
// index over s and the memo; "plain<n>" with the primary index only.
class FilterDifferentialTest : public CursorFilterTest {
 protected:
  void MakeTables(int n) {
    // Strings ordered by bytes, or in the dictionary order of a locale.
    TTableDefinition rows = RowsDefinition(Rng() % 2 ? 2057 : 0);
    rows.Fields.push_back(MakeField(kM, "m", fldBLOB, fldstMEMO));
    TTableDefinition plain = rows;
    rows.Indexes[kByAB].Unique = false;
    rows.IndexPageSize = 1024;
    rows.BlobBlockSize = 64;
    rows.Indexes[TextIndexSlot].FieldNumbers[0] = kS;
    rows.Indexes[TextIndexSlot].FieldNumbers[1] = kM;
    // The index over s runs ascending or wholly descending.
    if (Rng() % 2) {
      rows.Indexes[kByS].Descending = 1;
      rows.Indexes[kByS].DescendingFields[0] = 1;
    }
    Compression.clear();
    for (uint8_t slot = 1; slot <= rows.IndexCount; ++slot) {
      rows.Indexes[slot].Compression = static_cast<uint8_t>(Rng() % 4);
      Compression += std::to_string(rows.Indexes[slot].Compression);
    }
    rows.Indexes[TextIndexSlot].Compression = static_cast<uint8_t>(Rng() % 4);
    Compression += "/" + std::to_string(rows.Indexes[TextIndexSlot].Compression);
    plain.IndexCount = 0;
    for (auto& index : plain.Indexes) index = TIndexDescriptor{};
    const std::string suffix = std::to_string(n);
    Create(*Db, "rows" + suffix, rows);
    Create(*Db, "plain" + suffix, plain);
    Indexed = OpenCursor(*Db, "rows" + suffix);
    Unindexed = OpenCursor(*Db, "plain" + suffix);
    Writer = OpenCursor(*Db, "rows" + suffix);
    PlainWriter = OpenCursor(*Db, "plain" + suffix);
  }

  TMemoRow RandomRow() {
    const char* strings[] = {"ab", "Ab", "AB",    "abc",   "Abd", "b",
                             "",   "ba", "abcde", "ab cd", "the"};
    TMemoRow row;
    if (Rng() % 6) row.Row.A = static_cast<int32_t>(Rng() % 10);
    if (Rng() % 6) row.Row.S = strings[Rng() % 11];
    if (Rng() % 6) row.Row.B = static_cast<int32_t>(Rng() % 10);
    if (Rng() % 6) {
      row.Memo.emplace();
      for (uint32_t words = Rng() % 6; words > 0; --words) {
        *row.Memo += kMemoWords[Rng() % std::size(kMemoWords)];
        *row.Memo += Rng() % 3 ? " " : ", ";
      }
    }
    return row;
  }

  // Puts the row's values into a record buffer of the cursor: the memo
  // through its BLOB (released with the write), or NULL.
  static void PutRow(TDataCursor& cursor, std::span<uint8_t> record, const TMemoRow& row) {
    auto putInt = [&](int32_t field, const std::optional<int32_t>& value) {
      uint8_t bytes[4];
      if (value) PutLE32(bytes, static_cast<uint32_t>(*value));
      cursor.SetFieldData(field, record, value ? bytes : nullptr, sizeof bytes);
    };
    putInt(kA, row.Row.A);
    putInt(kB, row.Row.B);
    if (row.Row.S) {
      cursor.SetFieldText(kS, record, *row.Row.S);
    } else {
      cursor.SetFieldData(kS, record, nullptr, 0);
    }
    if (row.Memo) {
      cursor.OpenBlob(kM, record, false, BlobReadWrite, true);
      cursor.TruncateBlob(kM, record, false, 0);
      cursor.PutBlob(kM, record, false, 0, static_cast<int64_t>(row.Memo->size()),
                     reinterpret_cast<const uint8_t*>(row.Memo->data()));
    } else {
      cursor.SetFieldData(kM, record, nullptr, 0);
    }
  }

  static void AppendRow(TDataCursor& cursor, const TMemoRow& row) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength(), 0);
    cursor.InitRecord(record);
    PutRow(cursor, record, row);
    cursor.AppendRecord(record);
  }

  // What one check uses besides the filter: an index order, a range of a
  // over ByAB, and a deferred callback filter keeping even b.
  struct TSetting {
    uint8_t Slot = 0;
    std::optional<std::pair<int32_t, int32_t>> Range;
    bool Callback = false;
    bool UseCosts = false;
  };

  static bool EvenB(TDataCursor& cursor, std::span<const uint8_t> data) {
    std::vector<uint8_t> copy(data.begin(), data.end());
    if (cursor.GetFieldData(kB, copy)) return false;
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kB, copy, bytes);
    return GetLE32(bytes) % 2 == 0;
  }

  // The visible rows of `text` three ways; true when they agree. With
  // `changes`, random appends, changes and deletes follow each check and the
  // check is repeated without activating the filters again.
  bool Agrees(const std::string& text, const TSetting& setting, int changes) {
    TFilter* f1 = Add(*Indexed, text, setting.UseCosts);
    Add(*Unindexed, text);
    if (setting.Callback) {
      auto even = [](TDataCursor* c) {
        return [c](void*, std::span<const uint8_t> data, uint32_t) { return EvenB(*c, data); };
      };
      Indexed->AddFilter(nullptr, "", nullptr, false, even(Indexed.get()), true, false, false,
                         false);
      Unindexed->AddFilter(nullptr, "", nullptr, false, even(Unindexed.get()), true, false, false,
                           false);
    }
    Indexed->SwitchIndex(setting.Slot);
    if (setting.Range) {
      Indexed->SwitchIndex(kByAB);
      Indexed->SetRange(false, Values(*Indexed, {setting.Range->first, {}, {}}), 1,
                        Values(*Indexed, {setting.Range->second, {}, {}}), 1);
    }
    Indexed->ActivateFilter(nullptr);
    Unindexed->ActivateFilter(nullptr);
    bool agree = true;
    for (int round = 0; round <= changes && agree; ++round) {
      std::vector<uint32_t> byIndex = Visible(*Indexed), byScan = Visible(*Unindexed);
      std::sort(byIndex.begin(), byIndex.end());
      std::vector<uint32_t> byEvaluator;
      std::vector<uint8_t> record(Writer->GetRecordBufferLength());
      Writer->SetToBegin();
      while (Writer->GetNextRecord(record) == 0) {
        if (!Indexed->TestFilterRecord(record, 0, {}, nullptr, f1->Expression, nullptr)) continue;
        if (setting.Callback && !EvenB(*Writer, record)) continue;
        if (setting.Range) {
          uint8_t bytes[4] = {};
          if (Writer->GetFieldData(kA, record)) continue;
          Writer->GetFieldData(kA, record, bytes);
          const auto a = static_cast<int32_t>(GetLE32(bytes));
          if (a < setting.Range->first || a > setting.Range->second) continue;
        }
        byEvaluator.push_back(Writer->GetBufferRecordID(record));
      }
      // The plain table has no range.
      if (!setting.Range) agree = byScan == byEvaluator;
      agree =
          agree && byIndex == byEvaluator && Indexed->GetVisibleRecordCount() == byEvaluator.size();
      if (!agree) {
        auto list = [](const std::vector<uint32_t>& ids) {
          std::string text;
          for (uint32_t id : ids) text += std::to_string(id) + " ";
          return text;
        };
        Difference = "indexed: " + list(byIndex) + "/ unindexed: " + list(byScan) +
                     "/ evaluator: " + list(byEvaluator) + "/ count " +
                     std::to_string(Indexed->GetVisibleRecordCount()) + " after " +
                     std::to_string(round) + " rounds of changes; locale " +
                     std::to_string(Indexed->GetLocaleID()) + ", compression " + Compression;
      }
      if (round < changes) Change();
    }
    Indexed->ResetRange();
    Indexed->DropFilter(nullptr);
    Unindexed->DropFilter(nullptr);
    return agree;
  }

  // Random appends, changes and deletes, the same in both tables: through
  // other cursors, and one append through the filtered cursor itself. A
  // change edits the record as read, its memo rewritten or made NULL.
  void Change() {
    for (int w = 0; w < 3; ++w) {
      TMemoRow row = RandomRow();
      const uint32_t n = 1 + Rng() % 50;
      for (TDataCursor* c : {Writer.get(), PlainWriter.get()}) {
        std::vector<uint8_t> current(c->GetRecordBufferLength());
        if (w == 0) {
          AppendRow(*c, row);
        } else if (c->SetToRecNo(n) && c->GetCurrentRecord(current, false) == 0) {
          if (w == 1) {
            c->GetCurrentRecord(current, true);
            PutRow(*c, current, row);
            c->ModifyRecord(current);
          } else {
            c->DeleteRecord(current);
          }
        }
      }
    }
    TMemoRow row = RandomRow();
    AppendRow(*Indexed, row);
    AppendRow(*Unindexed, row);
  }

  // The smallest part of a failing filter that fails on its own.
  std::string Smallest(const TRandomFilter& filter, const TSetting& setting) {
    for (const TRandomFilter& part : filter.Parts) {
      if (!Agrees(part.Text, setting, 0)) return Smallest(part, setting);
    }
    return filter.Text;
  }

  std::mt19937 Rng;
  std::string Difference;   // of the last check that failed
  std::string Compression;  // of the secondary indexes / of the full-text index
  std::unique_ptr<TDataCursor> Indexed, Unindexed, Writer, PlainWriter;
};

TEST_F(FilterDifferentialTest, IndexedUnindexedAndEvaluatorAgree) {
  int tables = 0;
  for (const uint32_t seed : {20261212u, 7u, 4242u}) {
    Rng.seed(seed);
    MakeTables(tables++);
    // Enough rows that small sets (1 percent) get their sorted key list.
    for (int i = 0; i < 200; ++i) {
      TMemoRow row = RandomRow();
      AppendRow(*Writer, row);
      AppendRow(*PlainWriter, row);
    }
    for (int round = 0; round < 25; ++round) {
      const TRandomFilter filter = RandomFilter(Rng, 2);
      TSetting setting;
      const uint8_t slots[] = {0, kByAB, kByS, kBySCi, kByADesc, PhysicalOrderSlot};
      setting.Slot = slots[Rng() % 6];
      if (Rng() % 4 == 0) {
        const auto lo = static_cast<int32_t>(Rng() % 10);
        setting.Range = std::make_pair(lo, lo + static_cast<int32_t>(Rng() % 5));
      }
      setting.Callback = Rng() % 4 == 0;
      setting.UseCosts = Rng() % 2 == 0;
      if (!Agrees(filter.Text, setting, 2)) {
        ADD_FAILURE() << "seed " << seed << " round " << round << " filter " << filter.Text << " ("
                      << Difference << "); smallest failing filter: " << Smallest(filter, setting)
                      << " (" << Difference << ")";
        return;
      }
    }
  }
}

}  // namespace
}  // namespace tolvan
