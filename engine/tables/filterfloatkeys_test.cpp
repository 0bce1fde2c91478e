// Filters over a FLOAT field holding NaN (written through the raw field
// API), infinities and minus zero: the records an index's key ranges select
// are those the record-by-record test selects, for ascending, descending
// and two-field indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/cursorfilter.h"

namespace tolvan {
namespace {

// Field numbers in the table definitions; the index kinds below use them too.
constexpr int32_t kKey = 1, kValue = 2;

// Rows by key: k is the position in this list, from 1.
const std::optional<double> kValues[] = {
    -1.5,
    0.0,
    2.0,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),  // sign bit set: keyed below minus infinity
    std::nullopt,
    2.0,
    -0.0,
};

// One index layout to run the tests with; the flag applies to every field of the index.
struct TIndexKind {
  const char* Name;
  std::vector<uint16_t> Fields;
  bool Descending;
};

// Builds two tables with the same rows, one without an index on f and one with the index of the
// parameter, so that a difference in a result can come only from the index.
class FloatKeyFilterTest : public CursorTest, public ::testing::WithParamInterface<TIndexKind> {
 protected:
  FloatKeyFilterTest() {
    TTableDefinition definition;
    definition.Fields = {MakeField(kKey, "k", fldINTEGER), MakeField(kValue, "f", fldFLOAT)};
    Create(*Db, "plain", definition);
    // The first added index goes to slot 1, since slot 0 is the primary index's. "plain" was
    // created before this, so it does not get the index.
    TIndexDescriptor& index = definition.Indexes[1];
    index.Name = "byf";
    for (size_t i = 0; i < GetParam().Fields.size(); ++i) {
      index.FieldNumbers[i] = GetParam().Fields[i];
      index.DescendingFields[i] = GetParam().Descending ? 1 : 0;
    }
    index.Descending = GetParam().Descending ? 1 : 0;
    definition.IndexCount = 1;
    Create(*Db, "indexed", definition);
    Plain = OpenCursor(*Db, "plain");
    Indexed = OpenCursor(*Db, "indexed");
    for (TDataCursor* cursor : {Plain.get(), Indexed.get()}) {
      std::vector<uint8_t> record(cursor->GetRecordBufferLength());
      for (size_t i = 0; i < std::size(kValues); ++i) {
        cursor->InitRecord(record);
        uint8_t key[4], value[8];
        PutLE32(key, static_cast<uint32_t>(i + 1));
        cursor->SetFieldData(kKey, record, key, sizeof key);
        if (kValues[i]) std::memcpy(value, &*kValues[i], sizeof value);
        // A null pointer stores NULL, as for row 8; the value bytes are not set in that case and
        // must not be passed.
        cursor->SetFieldData(kValue, record, kValues[i] ? value : nullptr, sizeof value);
        cursor->AppendRecord(record);
      }
    }
  }

  static int32_t KeyOf(TDataCursor& cursor, std::span<uint8_t> record) {
    uint8_t key[4] = {};
    cursor.GetFieldData(kKey, record, key);
    return static_cast<int32_t>(GetLE32(key));
  }

  // The keys of the records the filter shows, in key order; with
  // `recordTests`, the keys of the records its expression passes when
  // tested one by one.
  static std::vector<int32_t> Selected(TDataCursor& cursor, const std::string& text,
                                       bool recordTests = false) {
    TFilter* filter =
        cursor.AddFilter(nullptr, text, nullptr, false, {}, false, false, false, false);
    // Only an active filter narrows the walk. For the record tests it stays inactive, so the loop
    // visits all rows and the expression alone decides.
    if (!recordTests) cursor.ActivateFilter(filter);
    std::vector<int32_t> keys;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      if (recordTests &&
          !cursor.TestFilterRecord(record, 0, {}, nullptr, filter->Expression, nullptr))
        continue;
      keys.push_back(KeyOf(cursor, record));
    }
    // Dropped before returning, so that the next filter on this cursor is not combined with it.
    cursor.DropFilter(filter);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::unique_ptr<TDataCursor> Plain, Indexed;
};

TEST_P(FloatKeyFilterTest, IndexRangesSelectTheRecordsTheRecordTestsSelect) {
  const char* const filters[] = {
      "f > 1",
      "f >= 0",
      "f < 1",
      "f <= 2",
      "f = 2",
      "f = 0",
      "f <> 2",
      "f IN (0, 2)",
      "f NOT IN (0, 2)",
      "f BETWEEN -1 AND 3",
      "f NOT BETWEEN -1 AND 3",
      "NOT (f > 1)",
      "NOT (f <> 2)",
      "f > -1 AND f <= 2",
      "f >= -1e308",
      "f <= 1e308",
      "f IS NULL",
      "f IS NOT NULL",
  };
  for (const char* text : filters) {
    // The record tests are the reference; the active filter must give the same keys on both
    // tables.
    const std::vector<int32_t> tested = Selected(*Indexed, text, true);
    EXPECT_EQ(Selected(*Indexed, text), tested) << text;
    EXPECT_EQ(Selected(*Plain, text), tested) << text;
  }
  // No comparison selects a NaN row (6, 7); each test passes them.
  EXPECT_EQ(Selected(*Indexed, "f > 1"), (std::vector<int32_t>{3, 4, 9}));
  // Row 7 is keyed below minus infinity, so a range open at its low end would wrongly take it in.
  // NULL, row 8, does not pass either.
  EXPECT_EQ(Selected(*Indexed, "f < 1"), (std::vector<int32_t>{1, 2, 5, 10}));
  // Row 8 passes, since NULL counts as different from 2, but the NaN rows 6 and 7 do not.
  EXPECT_EQ(Selected(*Indexed, "f <> 2"), (std::vector<int32_t>{1, 2, 4, 5, 8, 10}));
  // All ten rows except those IN selects: 2 and 10 equal 0, 3 and 9 equal 2. The NaN rows
  // therefore stay, unlike with <>.
  EXPECT_EQ(Selected(*Indexed, "f NOT IN (0, 2)"), (std::vector<int32_t>{1, 4, 5, 6, 7, 8}));
}

// Guards the comparison test above: if the filters fell back to record tests, its results would
// agree without any key range being used.
TEST_P(FloatKeyFilterTest, ComparisonsOfTheIndexedFieldAreAnsweredByTheIndex) {
  for (const char* text : {"f > 1", "f <> 2", "f NOT IN (0, 2)", "f NOT BETWEEN -1 AND 3"}) {
    TFilter* filter =
        Indexed->AddFilter(nullptr, text, nullptr, false, {}, false, false, false, false);
    // Level 2 means wholly answered by the index, also for the two NOT forms, which are taken as
    // the complement of a key range or ranges.
    EXPECT_EQ(filter->OptimizeLevel, 2) << text;
    Indexed->DropFilter(filter);
  }
}

// In the two-field kinds the record key follows f, so equal values such as rows 3 and 9 have
// different keys and a range on f must cover them all. The names become part of the test names and
// have to be unique.
INSTANTIATE_TEST_SUITE_P(Indexes, FloatKeyFilterTest,
                         ::testing::Values(TIndexKind{"Ascending", {kValue}, false},
                                           TIndexKind{"Descending", {kValue}, true},
                                           TIndexKind{"FloatThenKey", {kValue, kKey}, false},
                                           TIndexKind{
                                               "DescendingFloatThenKey", {kValue, kKey}, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
