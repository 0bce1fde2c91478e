// Cursor filters: levels and reordering, the limits and errors of the filter
// list, deferred filters, the sorted key list's threshold, the faults of
// the index path against the evaluator, and a seeded differential test of
// indexed, unindexed and record-by-record answers.
#include "engine/tables/cursorfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "engine/base/engineerror.h"
#include "engine/tables/cursorfind_fixture.h"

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

// The index path keeps the rows the evaluator keeps: NULL rows of <>,
// NOT IN and NOT BETWEEN, every row of NOT BETWEEN with one NULL bound, and
// a wider constant is never cut down to the column's type.
struct TAnswerCase {
  const char* Name;
  const char* Text;
};
class FilterAnswerTest : public CursorFilterTest,
                         public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(FilterAnswerTest, IndexPathFollowsTheEvaluator) {
  auto cursor = RowsCursor();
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
                      TAnswerCase{"Prefix", "s = 'b*'"}, TAnswerCase{"Constant", "1 = 1"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Differential test ------------------------------------------------------------------

std::string RandomFilter(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
  auto intValue = [&]() -> std::string {
    switch (pick(8)) {
      case 0: return "NULL";
      case 1: return "2.5";
      case 2: return "100000000000";
      default: return std::to_string(pick(12) - 2);
    }
  };
  auto strValue = [&]() -> std::string {
    const char* values[] = {"'ab'", "'Ab'", "'abc'", "'b'", "'ab*'", "'A*'", "NULL", "''"};
    return values[pick(8)];
  };
  if (depth > 0 && pick(3) == 0) {
    switch (pick(3)) {
      case 0: return "NOT (" + RandomFilter(rng, depth - 1) + ")";
      case 1:
        return "(" + RandomFilter(rng, depth - 1) + ") AND (" + RandomFilter(rng, depth - 1) + ")";
      default:
        return "(" + RandomFilter(rng, depth - 1) + ") OR (" + RandomFilter(rng, depth - 1) + ")";
    }
  }
  const std::string col = pick(2) ? "a" : "b";
  switch (pick(10)) {
    case 0: return col + " " + ops[pick(6)] + " " + intValue();
    case 1: return "s " + std::string(ops[pick(6)]) + " " + strValue();
    case 2: return "s LIKE 'a%'";
    case 3: return "UPPER(s) = 'AB'";
    case 4: return col + (pick(2) ? " NOT IN (" : " IN (") + intValue() + ", " + intValue() + ")";
    case 5:
      return col + (pick(2) ? " NOT BETWEEN " : " BETWEEN ") + intValue() + " AND " + intValue();
    case 6: return pick(2) ? "1 = 1" : "1 = 0";
    case 7: return col + " = " + intValue();
    default: return col + " " + ops[pick(6)] + " " + intValue();
  }
}

TEST_F(CursorFilterTest, DifferentialIndexedUnindexedAndEvaluator) {
  const uint32_t seed = 20261212;
  std::mt19937 rng(seed);
  // Duplicates everywhere: no unique secondary index.
  TTableDefinition rows = RowsDefinition();
  rows.Indexes[kByAB].Unique = false;
  Create(*Db, "rows", rows);
  TTableDefinition plain = RowsDefinition();
  plain.IndexCount = 0;
  for (auto& index : plain.Indexes) index = TIndexDescriptor{};
  Create(*Db, "plain", plain);
  auto indexed = OpenCursor(*Db, "rows");
  auto unindexed = OpenCursor(*Db, "plain");
  auto writer = OpenCursor(*Db, "rows");
  auto plainWriter = OpenCursor(*Db, "plain");
  const char* strings[] = {"ab", "Ab", "AB", "abc", "Abd", "b", "", "ba"};
  auto randomRow = [&]() {
    TRowValues row;
    if (rng() % 6) row.A = static_cast<int32_t>(rng() % 10);
    if (rng() % 6) row.S = strings[rng() % 8];
    if (rng() % 6) row.B = static_cast<int32_t>(rng() % 10);
    return row;
  };
  for (int i = 0; i < 60; ++i) {
    TRowValues row = randomRow();
    Append(*writer, row);
    Append(*plainWriter, row);
  }
  for (int round = 0; round < 40; ++round) {
    const std::string text = RandomFilter(rng, 2);
    SCOPED_TRACE("seed " + std::to_string(seed) + " filter: " + text);
    TFilter* f1 = Add(*indexed, text, round % 2 == 0);
    TFilter* f2 = Add(*unindexed, text);
    indexed->ActivateFilter(f1);
    unindexed->ActivateFilter(f2);
    for (int change = 0; change < 2; ++change) {
      std::vector<uint32_t> byIndex = Visible(*indexed);
      std::vector<uint32_t> byScan = Visible(*unindexed);
      // The evaluator on every live record, through an unfiltered cursor.
      std::vector<uint32_t> byEvaluator;
      std::vector<uint8_t> record(writer->GetRecordBufferLength());
      writer->SetToBegin();
      while (writer->GetNextRecord(record) == 0) {
        if (indexed->TestFilterRecord(record, 0, {}, nullptr, f1->Expression, nullptr)) {
          byEvaluator.push_back(writer->GetBufferRecordID(record));
        }
      }
      EXPECT_EQ(byIndex, byEvaluator);
      EXPECT_EQ(byScan, byEvaluator);
      EXPECT_EQ(indexed->GetVisibleRecordCount(), byEvaluator.size());
      if (testing::Test::HasFailure()) return;
      // Random appends, changes and deletes, the same in both tables.
      for (int w = 0; w < 3; ++w) {
        TRowValues row = randomRow();
        const uint32_t n = 1 + rng() % 50;
        for (TDataCursor* c : {writer.get(), plainWriter.get()}) {
          std::vector<uint8_t> current(c->GetRecordBufferLength());
          if (w == 0) {
            Append(*c, row);
          } else if (c->SetToRecNo(n) && c->GetCurrentRecord(current, false) == 0) {
            if (w == 1) {
              std::vector<uint8_t> values = Values(*c, row);
              c->SetBufferRecordID(values, c->GetBufferRecordID(current));
              c->GetCurrentRecord(current, true);
              c->ModifyRecord(values);
            } else {
              c->DeleteRecord(current);
            }
          }
        }
      }
    }
    indexed->DropFilter(f1);
    unindexed->DropFilter(f2);
  }
}

}  // namespace
}  // namespace tolvan
