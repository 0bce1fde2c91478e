// A cursor's range bounds, position and record after its own writes, when
// keys came, went or moved before, inside and after its range, by its own
// writes or by another cursor of the session on the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

constexpr int32_t kNum = 2;  // "num" of SmallDefinition
constexpr int32_t kLow = 400, kHigh = 800, kWatched = 600;

// The small table with a plain index on num, in pages small enough that a
// few hundred keys span several leaves.
TTableDefinition ByNumDefinition() {
  TTableDefinition definition = SmallDefinition();
  definition.IndexPageSize = 1024;
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bynum";
  definition.Indexes[1].FieldNumbers[0] = kNum;
  return definition;
}

enum class TWho { Self, Other };
enum class TOp { Append, Delete, Move };

struct TChange {
  const char* Name;
  TOp Op;
  int32_t From;  // the record deleted or moved
  int32_t To;    // the key appended or moved to
};

class CursorWriteRangeTest : public CursorTest,
                             public testing::WithParamInterface<std::tuple<TWho, TChange, bool>> {
 protected:
  // "emp" with num 10, 20, .. 1200 and a plain index on num, opened by the
  // watcher on that index with the range 400..800, standing on 600.
  void SetUp() override {
    Create(*Db, "emp", ByNumDefinition());
    Watcher = OpenCursor(*Db, "emp");
    Other = OpenCursor(*Db, "emp");
    for (int32_t num = 10; num <= 1200; num += 10) {
      auto record = NewRecord(*Watcher, num, "first");
      Watcher->AppendRecord(record);
      Nums.push_back(num);
    }
    Watcher->SelectIndex(1);
    Other->SelectIndex(1);
    Watcher->SetRange(false, NewRecord(*Watcher, kLow, ""), 1, NewRecord(*Watcher, kHigh, ""), 1);
    std::vector<uint8_t> record;
    ASSERT_TRUE(StandOn(*Watcher, kWatched, record, false));
  }

  static std::vector<uint8_t> NewRecord(TDataCursor& cursor, int32_t num, const std::string& name) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    cursor.SetFieldText(1, record, name);
    return record;
  }
  static int32_t NumOf(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kNum, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  static std::string NameOf(TDataCursor& cursor, std::span<const uint8_t> record) {
    return cursor.GetFieldText(1, record);
  }
  // Stands on the record of `num` and reads it into `record`, for an edit
  // with `edit`.
  static bool StandOn(TDataCursor& cursor, int32_t num, std::vector<uint8_t>& record,
                      bool edit = true) {
    record.assign(cursor.GetRecordBufferLength(), 0);
    if (!cursor.FindRecordKey(NewRecord(cursor, num, ""), record)) return false;
    return cursor.GetCurrentRecord(record, edit) == 0 && NumOf(cursor, record) == num;
  }
  void Apply(TDataCursor& cursor, const TChange& change) {
    std::vector<uint8_t> record;
    if (change.Op != TOp::Append) {
      ASSERT_TRUE(StandOn(cursor, change.From, record, change.Op == TOp::Move));
      Nums.erase(std::find(Nums.begin(), Nums.end(), change.From));
    }
    switch (change.Op) {
      case TOp::Append:
        record = NewRecord(cursor, change.To, "new");
        cursor.AppendRecord(record);
        break;
      case TOp::Delete: cursor.DeleteRecord(record); break;
      case TOp::Move: {
        uint8_t bytes[4];
        PutLE32(bytes, static_cast<uint32_t>(change.To));
        cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
        cursor.ModifyRecord(record);
        break;
      }
    }
    if (change.Op != TOp::Delete) Nums.push_back(change.To);
    std::sort(Nums.begin(), Nums.end());
  }
  // 1-based place of the first key not below `num` in the whole index.
  uint32_t PlaceOf(int32_t num) const {
    return static_cast<uint32_t>(std::lower_bound(Nums.begin(), Nums.end(), num) - Nums.begin()) +
           1;
  }
  uint32_t RangeStart() const { return PlaceOf(kLow); }
  uint32_t RangeEnd() const { return PlaceOf(kHigh + 1) - 1; }

  std::unique_ptr<TDataCursor> Watcher, Other;
  std::vector<int32_t> Nums;  // the keys of the index, in order
};

// The watcher rewrites a field outside the index of the record it stands
// on: its bounds, and when it finds the record again its place, are those
// of the index as the change left it.
TEST_P(CursorWriteRangeTest, ModifyOutsideTheKeySeesTheIndexAsItIs) {
  const auto& [who, change, reposition] = GetParam();
  Apply(who == TWho::Self ? *Watcher : *Other, change);
  std::vector<uint8_t> record;
  ASSERT_TRUE(StandOn(*Watcher, kWatched, record));
  Watcher->SetFieldText(1, record, "second");
  Watcher->ModifyRecord(record, true, false, reposition);

  EXPECT_EQ(Watcher->GetRangeStart(), RangeStart());
  EXPECT_EQ(Watcher->GetRangeEnd(), RangeEnd());
  if (!reposition) return;
  EXPECT_EQ(Watcher->GetPosition(), PlaceOf(kWatched) - RangeStart() + 1);
  ASSERT_EQ(Watcher->GetCurrentRecord(record, false), 0);
  EXPECT_EQ(NumOf(*Watcher, record), kWatched);
  EXPECT_EQ(NameOf(*Watcher, record), "second");
  // The next step reads the next key of the range.
  ASSERT_EQ(Watcher->GetNextRecord(record), 0);
  EXPECT_EQ(NumOf(*Watcher, record), Nums[PlaceOf(kWatched)]);
}

constexpr TChange kChanges[] = {
    {"AppendBefore", TOp::Append, 0, 105},       {"AppendInside", TOp::Append, 0, 505},
    {"AppendAfter", TOp::Append, 0, 1005},       {"DeleteBefore", TOp::Delete, 100, 0},
    {"DeleteInside", TOp::Delete, 500, 0},       {"DeleteAfter", TOp::Delete, 1000, 0},
    {"MoveBeforeToInside", TOp::Move, 100, 505}, {"MoveInsideToAfter", TOp::Move, 500, 1005},
    {"MoveAfterToBefore", TOp::Move, 1000, 105}, {"MoveWithinTheRange", TOp::Move, 450, 750},
};
// The watcher reaches only the records of its range.
constexpr TChange kOwnChanges[] = {
    {"AppendBefore", TOp::Append, 0, 105},       {"AppendInside", TOp::Append, 0, 505},
    {"AppendAfter", TOp::Append, 0, 1005},       {"DeleteInside", TOp::Delete, 500, 0},
    {"MoveInsideToBefore", TOp::Move, 500, 105}, {"MoveInsideToAfter", TOp::Move, 500, 1005},
    {"MoveWithinTheRange", TOp::Move, 450, 750},
};

std::string CaseName(const testing::TestParamInfo<CursorWriteRangeTest::ParamType>& info) {
  const auto& [who, change, reposition] = info.param;
  return std::string(change.Name) + (reposition ? "Refound" : "InPlace");
}

INSTANTIATE_TEST_SUITE_P(ByAnotherCursor, CursorWriteRangeTest,
                         testing::Combine(testing::Values(TWho::Other), testing::ValuesIn(kChanges),
                                          testing::Bool()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(ByItself, CursorWriteRangeTest,
                         testing::Combine(testing::Values(TWho::Self),
                                          testing::ValuesIn(kOwnChanges), testing::Bool()),
                         CaseName);

// Rewriting every record of the range in turn, each found again after its
// write, walks the range as a walk without writes does, over leaf ends too.
using CursorWriteWalkTest = CursorTest;

TEST_F(CursorWriteWalkTest, ModifiesWalkingARangeKeepTheirPlaces) {
  Create(*Db, "emp", ByNumDefinition());
  auto cursor = OpenCursor(*Db, "emp");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  for (int32_t num = 1; num <= 400; ++num) {
    cursor->InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
    cursor->AppendRecord(record);
  }
  cursor->SelectIndex(1);
  std::vector<uint8_t> low(record.size()), high(record.size());
  for (auto [bound, num] : {std::pair{&low, 51}, std::pair{&high, 350}}) {
    cursor->InitRecord(*bound);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor->SetFieldData(kNum, *bound, bytes, sizeof bytes);
  }
  cursor->SetRange(false, low, 1, high, 1);
  cursor->SetToBegin();
  for (int32_t num = 51; num <= 350; ++num) {
    ASSERT_EQ(cursor->GetNextRecord(record), 0) << num;
    ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0) << num;
    uint8_t bytes[4] = {};
    cursor->GetFieldData(kNum, record, bytes);
    ASSERT_EQ(static_cast<int32_t>(GetLE32(bytes)), num);
    cursor->SetFieldText(1, record, "seen");
    cursor->ModifyRecord(record);
    ASSERT_EQ(cursor->GetPosition(), static_cast<uint32_t>(num - 50)) << num;
    ASSERT_EQ(cursor->GetRangeStart(), 51u);
    ASSERT_EQ(cursor->GetRangeEnd(), 350u);
  }
  EXPECT_NE(cursor->GetNextRecord(record), 0);
  EXPECT_TRUE(cursor->IsEOF());
}

}  // namespace
}  // namespace tolvan
