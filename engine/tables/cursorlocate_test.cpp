// Locate on field lists that no index starts with: the indexes of single
// fields only narrow the records tested, so the answers and the final
// position are those of a table without secondary indexes, in the primary
// and the physical order, with and without a filter and a range, under byte
// and dictionary order of strings.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/tables/cursorfilter.h"
#include "engine/tables/cursorfind_fixture.h"

namespace tolvan {
namespace {

constexpr int32_t kF = 4;  // "f" FLOAT
constexpr uint8_t kByF = 6;

struct TLocateRow {
  std::optional<int32_t> A;
  std::optional<std::string> S;
  std::optional<int32_t> B;
  std::optional<double> F;
};

// RecordIDs 1 to 11 in order; record 8 is deleted. Shared prefixes, mixed
// case, NULLs, and 0.0 beside -0.0.
const TLocateRow kRows[] = {
    {1, "ab", 1, 0.0}, {1, "Ab", 2, -0.0},  {2, "abc", 1, 1.5}, {{}, "AB", 2, {}},
    {1, {}, {}, 0.0},  {2, "b", 2, -0.0},   {{}, {}, 1, 2.5},   {3, "abd", 3, 1.5},
    {1, "ABC", 1, {}}, {2, "ab", {}, -0.0}, {2, "Abd", 2, 1.5},
};
constexpr uint32_t kDeletedID = 8;
constexpr const char* kFilter = "b <> 1";  // keeps the rows whose b is NULL
constexpr uint32_t kRangeLow = 3, kRangeHigh = 10;

struct TLocateCase {
  const char* Name;
  std::vector<int32_t> Fields;
  TLocateRow Values;
  uint16_t Chars;
  bool CaseInsensitive;
  uint32_t First;          // RecordID found first; 0 for none
  uint32_t FirstFiltered;  // the same under kFilter
};

void PrintTo(const TLocateCase& c, std::ostream* out) { *out << c.Name; }

class CursorLocateTest : public CursorFindTest, public ::testing::WithParamInterface<TLocateCase> {
 protected:
  // "rows" has the secondary indexes of the find tests and one over f;
  // "plain" the same fields and rows with the primary index only.
  void MakeTables(uint32_t locale) {
    TTableDefinition rows = RowsDefinition(locale);
    rows.Fields.push_back(MakeField(kF, "f", fldFLOAT));
    rows.Indexes[kByAB].Unique = false;  // rows 1 and 9 share a and b
    rows.Indexes[kByF].Name = "ByF";
    rows.Indexes[kByF].FieldNumbers[0] = kF;
    rows.IndexCount = kByF;
    TTableDefinition plain = rows;
    plain.IndexCount = 0;
    for (auto& index : plain.Indexes) index = TIndexDescriptor{};
    const std::string suffix = std::to_string(locale);
    Create(*Db, "rows" + suffix, rows);
    Create(*Db, "plain" + suffix, plain);
    Indexed = OpenCursor(*Db, "rows" + suffix);
    Plain = OpenCursor(*Db, "plain" + suffix);
    for (TDataCursor* cursor : {Indexed.get(), Plain.get()}) {
      for (const TLocateRow& row : kRows) {
        std::vector<uint8_t> record = Record(*cursor, row);
        cursor->AppendRecord(record);
      }
      cursor->SwitchIndex(0);
      ASSERT_TRUE(cursor->SetToRecNo(kDeletedID));
      std::vector<uint8_t> current(cursor->GetRecordBufferLength());
      ASSERT_EQ(cursor->GetCurrentRecord(current, false), 0);
      cursor->DeleteRecord(current);
    }
  }

  static std::vector<uint8_t> Record(TDataCursor& cursor, const TLocateRow& row) {
    std::vector<uint8_t> record = Values(cursor, TRowValues{row.A, row.S, row.B, 0});
    uint8_t bytes[sizeof(double)];
    if (row.F) std::memcpy(bytes, &*row.F, sizeof bytes);
    cursor.SetFieldData(kF, record, row.F ? bytes : nullptr, sizeof bytes);
    return record;
  }

  // What one locate answered, and where the cursor stood before and after.
  struct TAnswer {
    bool Found = false;
    uint32_t Start = 0;
    uint32_t At = 0;
    std::optional<int32_t> B;  // of the record copied out
  };

  // With `ranged`, the cursor runs in the primary order over RecordIDs
  // kRangeLow to kRangeHigh, so that no index of a located field is usable.
  static TAnswer LocateOn(TDataCursor& cursor, const TLocateCase& c, uint8_t order, bool filtered,
                          bool ranged = false) {
    cursor.SwitchIndex(order);
    if (ranged) {
      cursor.SetRange(false, Values(cursor, TRowValues{{}, {}, {}, kRangeLow}), 0,
                      Values(cursor, TRowValues{{}, {}, {}, kRangeHigh}), 0);
      EXPECT_EQ(cursor.Navigator()->GetRecordCount(), kRangeHigh - kRangeLow);  // one deleted
    }
    TFilter* filter = nullptr;
    if (filtered) {
      filter = cursor.AddFilter(nullptr, kFilter, nullptr, false, {}, false, false, false, false);
      cursor.ActivateFilter(filter);
    }
    cursor.SetToRecNo(2);
    TAnswer answer;
    answer.Start = CurrentID(cursor);
    std::vector<uint8_t> out(cursor.GetRecordBufferLength());
    answer.Found =
        cursor.Locate(c.Fields, out, c.Chars, c.CaseInsensitive, Record(cursor, c.Values));
    answer.At = CurrentID(cursor);
    uint8_t bytes[4] = {};
    if (answer.Found && !cursor.GetFieldData(kB, out, bytes)) {
      answer.B = static_cast<int32_t>(GetLE32(bytes));
    }
    if (filter) cursor.DropFilter(filter);
    if (ranged) cursor.ResetRange();
    return answer;
  }

  std::unique_ptr<TDataCursor> Indexed, Plain;
};

TEST_P(CursorLocateTest, NarrowedLocateAnswersAsTheRecordByRecordWalk) {
  const TLocateCase& c = GetParam();
  for (const uint32_t locale : {0u, 2057u}) {
    MakeTables(locale);
    for (const uint8_t order : {uint8_t{0}, PhysicalOrderSlot}) {
      for (const bool filtered : {false, true}) {
        SCOPED_TRACE("locale " + std::to_string(locale) + ", order " + std::to_string(order) +
                     (filtered ? ", filtered" : ""));
        const TAnswer narrowed = LocateOn(*Indexed, c, order, filtered);
        const TAnswer walked = LocateOn(*Plain, c, order, filtered);
        const uint32_t first = filtered ? c.FirstFiltered : c.First;
        EXPECT_EQ(narrowed.Found, first != 0);
        EXPECT_EQ(walked.Found, first != 0);
        EXPECT_EQ(narrowed.At, first != 0 ? first : narrowed.Start);
        EXPECT_EQ(walked.At, first != 0 ? first : walked.Start);
        // Only a record the filter shows is found.
        if (filtered && narrowed.Found) {
          EXPECT_NE(narrowed.B, std::optional<int32_t>(1));
        }
      }
    }
    // Under a range only a record inside it is found.
    for (const bool filtered : {false, true}) {
      SCOPED_TRACE("locale " + std::to_string(locale) + ", ranged" +
                   (filtered ? ", filtered" : ""));
      const TAnswer narrowed = LocateOn(*Indexed, c, 0, filtered, true);
      const TAnswer walked = LocateOn(*Plain, c, 0, filtered, true);
      EXPECT_EQ(narrowed.Found, walked.Found);
      EXPECT_EQ(narrowed.At, walked.At);
      if (narrowed.Found) {
        EXPECT_GE(narrowed.At, kRangeLow);
        EXPECT_LE(narrowed.At, kRangeHigh);
      } else {
        EXPECT_EQ(narrowed.At, narrowed.Start);
      }
    }
  }
}

// The narrowing adds no filter to the cursor: a cursor holding as many
// filters as it may still locates, and keeps its filters and their records.
TEST_F(CursorLocateTest, LocateOnACursorWithEveryFilterSlotTaken) {
  MakeTables(0);
  for (size_t i = 0; i < MaxCursorFilters; ++i) {
    Indexed->AddFilter(nullptr, i ? "1 = 1" : kFilter, nullptr, false, {}, false, false, false,
                       false);
  }
  Indexed->ActivateFilter(nullptr);
  const TLocateCase c{"", {kA, kS}, {2, "AB", {}, {}}, 2, true, 3, 10};
  std::vector<uint8_t> out(Indexed->GetRecordBufferLength());
  ASSERT_TRUE(
      Indexed->Locate(c.Fields, out, c.Chars, c.CaseInsensitive, Record(*Indexed, c.Values)));
  EXPECT_EQ(CurrentID(*Indexed), c.FirstFiltered);
  EXPECT_EQ(Indexed->GetFilterCount(), MaxCursorFilters);
  EXPECT_EQ(Walk(*Indexed), (std::vector<uint32_t>{2, 4, 5, 6, 10, 11}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorLocateTest,
    ::testing::Values(
        TLocateCase{"IntegerAndText", {kA, kS}, {1, "ab", {}, {}}, 0, false, 1, 0},
        TLocateCase{"TextInAnyCase", {kA, kS}, {1, "AB", {}, {}}, 0, true, 1, 2},
        TLocateCase{"TextPrefix", {kB, kS}, {{}, "abX", 1, {}}, 2, false, 1, 0},
        TLocateCase{"TextPrefixInAnyCase", {kA, kS}, {2, "AB", {}, {}}, 2, true, 3, 10},
        TLocateCase{"NullInteger", {kA, kB}, {{}, {}, 2, {}}, 0, false, 4, 4},
        TLocateCase{"NullText", {kA, kS}, {1, {}, {}, {}}, 0, false, 5, 5},
        TLocateCase{"NullInEveryField", {kB, kS}, {{}, {}, {}, {}}, 0, false, 5, 5},
        TLocateCase{"ZeroFindsNegativeZero", {kB, kF}, {{}, {}, 2, 0.0}, 0, false, 2, 2},
        TLocateCase{"NegativeZeroFindsZero", {kF, kA}, {1, {}, {}, -0.0}, 0, false, 1, 2},
        TLocateCase{"MixedTypes", {kS, kB, kF, kA}, {2, "Abd", 2, 1.5}, 0, false, 11, 11},
        TLocateCase{"NothingFound", {kA, kS}, {9, "zz", {}, {}}, 0, false, 0, 0},
        TLocateCase{"DeletedRecord", {kA, kS}, {3, "abd", {}, {}}, 0, false, 0, 0}),
    [](const ::testing::TestParamInfo<TLocateCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tolvan
