// A filtered cursor walking its sorted key list keeps its place across a
// write that leaves the record's key as it was: after each kind of change
// (its own key kept or moved, a record deleted or a key moved by another
// cursor, the filter made anew) every further step must land where a fresh
// cursor, searching from the root, lands. A list attached in place of
// another starts from the place the last one reached: its walk must be the
// fresh cursor's too.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/tables/cursorfilter.h"
#include "engine/tables/cursorfind_fixture.h"

namespace tolvan {
namespace {

enum class TChange { KeyKept, KeyMoved, DeletedByOther, MovedByOtherThenKept, FilterChanged };

struct TKeptCase {
  const char* Name;
  TChange Change;
};

template <class TCase>
class KeptPlaceFixture : public CursorFindTest, public ::testing::WithParamInterface<TCase> {
 protected:
  // 600 rows on small index pages: in ByAB the rows of one a lie together,
  // those of a and a + 37 far apart.
  void SetUp() override {
    Engine.ChangeSettings([](TEngineSettings& s) { s.TableFilterIndexThreshhold = 100; });
    TTableDefinition definition = RowsDefinition();
    definition.IndexPageSize = 1024;
    Create(*Db, "rows", definition);
    auto writer = OpenCursor(*Db, "rows");
    for (int i = 0; i < 600; ++i) Append(*writer, {i % 50, "t" + std::to_string(i % 10), i});
  }

  std::unique_ptr<TDataCursor> Filtered(const std::string& text) {
    auto cursor = OpenCursor(*Db, "rows");
    cursor->SwitchIndex(kByAB);
    cursor->ActivateFilter(
        cursor->AddFilter(nullptr, text, nullptr, false, {}, false, false, false, false));
    EXPECT_FALSE(cursor->GetFilteredKeyList().empty());
    return cursor;
  }

  // The record ID and position a step forward reaches (0, 0 past the end).
  static std::pair<uint32_t, uint32_t> Step(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    if (cursor.GetNextRecord(record) != 0) return {0, 0};
    return {cursor.GetBufferRecordID(record), cursor.GetPosition()};
  }

  static void Modify(TDataCursor& cursor, int32_t field, const TRowValues& row) {
    // The record as read, then as locked for the edit.
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.GetCurrentRecord(record, false);
    cursor.GetCurrentRecord(record, true);
    uint8_t bytes[4];
    if (field == kS) {
      cursor.SetFieldText(kS, record, *row.S);
    } else {
      PutLE32(bytes, static_cast<uint32_t>(*row.B));
      cursor.SetFieldData(kB, record, bytes, sizeof bytes);
    }
    cursor.ModifyRecord(record);
  }
};

using CursorKeptPlaceTest = KeptPlaceFixture<TKeptCase>;

TEST_P(CursorKeptPlaceTest, EveryStepLandsWhereAFreshSearchLands) {
  std::string text = "a IN (3, 40)";
  auto cursor = Filtered(text);
  auto other = OpenCursor(*Db, "rows");
  other->SwitchIndex(kByAB);
  cursor->SetToBegin();
  int changes = 0;
  for (int n = 0; Step(*cursor).first != 0; ++n) {
    SCOPED_TRACE(n);
    if (n % 2 == 0) {
      const uint32_t id = CurrentID(*cursor);
      switch (GetParam().Change) {
        case TChange::KeyKept:
          Modify(*cursor, kS, {{}, "k" + std::to_string(n), {}});
          break;
        case TChange::KeyMoved:
          // To the end of its run: the walk meets it again.
          Modify(*cursor, kB, {{}, {}, 1000 + n});
          break;
        case TChange::DeletedByOther: {
          // The record after this one in the set goes.
          auto next = Filtered(text);
          ASSERT_TRUE(next->SetToBookmark(cursor->GetBookmark()));
          if (Step(*next).first == 0) break;
          std::vector<uint8_t> record(next->GetRecordBufferLength());
          next->GetCurrentRecord(record, false);
          next->DeleteRecord(record);
          break;
        }
        case TChange::MovedByOtherThenKept: {
          // Unseen by a cursor whose refreshes are held, as an UPDATE holds
          // them up to its next step: its own write must not trust a list
          // or a leaf the other changed.
          cursor->RefreshSuspended = true;
          auto next = Filtered(text);
          ASSERT_TRUE(next->SetToBookmark(cursor->GetBookmark()));
          if (Step(*next).first != 0) Modify(*next, kB, {{}, {}, 2000 + n});
          Modify(*cursor, kS, {{}, "o" + std::to_string(n), {}});
          break;
        }
        case TChange::FilterChanged:
          Modify(*cursor, kS, {{}, "f" + std::to_string(n), {}});
          // The same set through another filter: the cursor starts over
          // and is put back on the record.
          text = n % 4 == 0 ? "a = 3 OR a = 40" : "a IN (3, 40)";
          {
            const std::vector<uint8_t> bookmark = cursor->GetBookmark();
            cursor->DropFilter(nullptr);
            cursor->ActivateFilter(
                cursor->AddFilter(nullptr, text, nullptr, false, {}, false, false, false, false));
            ASSERT_TRUE(cursor->SetToBookmark(bookmark)) << n;
          }
          break;
      }
      ++changes;
      EXPECT_EQ(CurrentID(*cursor), id) << n;
    }
    // A fresh cursor over the same set, found on the same key.
    auto fresh = Filtered(text);
    if (cursor->IsBOF()) {
      fresh->SetToBegin();
    } else {
      ASSERT_TRUE(fresh->SetToBookmark(cursor->GetBookmark())) << n;
      EXPECT_EQ(fresh->GetPosition(), cursor->GetPosition()) << n;
    }
    const auto want = Step(*fresh);
    const auto got = Step(*cursor);
    cursor->RefreshSuspended = false;
    ASSERT_EQ(got, want) << n;
    if (got.first == 0) break;
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetPriorRecord(record), 0) << n;
  }
  EXPECT_GE(changes, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CursorKeptPlaceTest,
    ::testing::Values(TKeptCase{"KeyKept", TChange::KeyKept},
                      TKeptCase{"KeyMoved", TChange::KeyMoved},
                      TKeptCase{"DeletedByOther", TChange::DeletedByOther},
                      TKeptCase{"MovedByOtherThenKept", TChange::MovedByOtherThenKept},
                      TKeptCase{"FilterChanged", TChange::FilterChanged}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TSwitchCase {
  const char* Name;
  const char* Before;
  const char* After;
  // The values of a the rows of After have.
  std::vector<int32_t> AfterA;
  // Another cursor adds the row (3, 7) among the first list's keys before
  // the switch.
  bool OtherAdds;
};

using CursorListSwitchTest = KeptPlaceFixture<TSwitchCase>;

TEST_P(CursorListSwitchTest, ANewListWalksTheIndexOrder) {
  const TSwitchCase& c = GetParam();
  // The (a, b) keys of ByAB in order, as SetUp wrote them.
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (int32_t i = 0; i < 600; ++i) keys.emplace_back(i % 50, i);
  if (c.OtherAdds) keys.emplace_back(3, 7);
  std::sort(keys.begin(), keys.end());
  // The b and position of each row of After, from the start to the end,
  // back to the start, and the first again.
  std::vector<std::pair<int32_t, uint32_t>> want;
  for (size_t n = 0; n < keys.size(); ++n) {
    if (std::count(c.AfterA.begin(), c.AfterA.end(), keys[n].first) > 0)
      want.emplace_back(keys[n].second, static_cast<uint32_t>(n + 1));
  }
  ASSERT_GT(want.size(), 3u);
  const size_t rows = want.size();
  for (size_t n = rows; n > 0; --n) want.push_back(want[n - 1]);
  want.push_back(want.front());

  auto cursor = Filtered(c.Before);
  cursor->SetToBegin();
  for (int i = 0; i < 5; ++i) ASSERT_NE(Step(*cursor).first, 0u) << i;
  if (c.OtherAdds) {
    auto writer = OpenCursor(*Db, "rows");
    Append(*writer, {3, "n", 7});
  }
  cursor->DropFilter(nullptr);
  cursor->ActivateFilter(
      cursor->AddFilter(nullptr, c.After, nullptr, false, {}, false, false, false, false));
  std::vector<std::pair<int32_t, uint32_t>> got;
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const auto note = [&] {
    uint8_t bytes[4];
    cursor->GetFieldData(kB, record, bytes);
    got.emplace_back(static_cast<int32_t>(GetLE32(bytes)), cursor->GetPosition());
  };
  cursor->SetToBegin();
  while (got.size() <= 2 * rows && cursor->GetNextRecord(record) == 0) note();
  while (got.size() <= 2 * rows && cursor->GetPriorRecord(record) == 0) note();
  cursor->SetToBegin();
  if (cursor->GetNextRecord(record) == 0) note();
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CursorListSwitchTest,
    ::testing::Values(TSwitchCase{"SameFilterAgain", "a = 3", "a = 3", {3}, false},
                      TSwitchCase{"EntriesNearby", "a = 3", "a IN (3, 4)", {3, 4}, false},
                      TSwitchCase{"EntriesFarAway", "a = 3", "a = 45", {45}, false},
                      TSwitchCase{"SameFilterAfterAnAdd", "a = 3", "a = 3", {3}, true},
                      TSwitchCase{"EntriesNearbyAfterAnAdd", "a = 3", "a IN (3, 4)", {3, 4}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// On an index of three levels the walk goes from one entry to the next
// through the branch over the leaves where the entry lies below it: every
// step, forward and back, finds the record and the position the index order
// gives it, also after another cursor's insert between two steps changed the
// tree under the branch kept.
TEST_F(CursorFindTest, FilteredWalkThroughKeptBranchFindsEveryPosition) {
  Engine.ChangeSettings([](TEngineSettings& s) { s.TableFilterIndexThreshhold = 100; });
  TTableDefinition definition = RowsDefinition();
  definition.IndexPageSize = 1024;
  Create(*Db, "rows", definition);
  auto writer = OpenCursor(*Db, "rows");
  // The (a, b) keys of ByAB in order; b is the row's number, s "t" and its
  // last digit.
  std::vector<std::pair<int32_t, int32_t>> keys;
  const auto add = [&](int32_t i) {
    Append(*writer, {i % 50, "t" + std::to_string(i % 10), i});
    const std::pair<int32_t, int32_t> key{i % 50, i};
    keys.insert(std::lower_bound(keys.begin(), keys.end(), key), key);
  };
  for (int32_t i = 0; i < 8000; ++i) add(i);
  // The set in index order: the rows whose b ends in 3 (none is added later).
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (const auto& key : keys) {
    if (key.second % 10 == 3) rows.push_back(key);
  }
  auto cursor = OpenCursor(*Db, "rows");
  cursor->SwitchIndex(kByAB);
  cursor->ActivateFilter(
      cursor->AddFilter(nullptr, "s = 't3'", nullptr, false, {}, false, false, false, false));
  ASSERT_FALSE(cursor->GetFilteredKeyList().empty());
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const auto check = [&](const std::pair<int32_t, int32_t>& key) {
    uint8_t bytes[4];
    cursor->GetFieldData(kB, record, bytes);
    EXPECT_EQ(static_cast<int32_t>(GetLE32(bytes)), key.second);
    const auto below = std::lower_bound(keys.begin(), keys.end(), key) - keys.begin();
    EXPECT_EQ(cursor->GetPosition(), static_cast<uint32_t>(below + 1)) << key.second;
  };
  cursor->SetToBegin();
  size_t steps = 0;
  for (; cursor->GetNextRecord(record) == 0; ++steps) {
    ASSERT_LT(steps, rows.size());
    check(rows[steps]);
    // Rows outside the set, in among those walked.
    if (steps % 7 == 0) add(8005 + static_cast<int32_t>(steps) * 10);
  }
  EXPECT_EQ(steps, rows.size());
  for (size_t n = rows.size(); cursor->GetPriorRecord(record) == 0; --n) {
    ASSERT_GT(n, 0u);
    check(rows[n - 1]);
  }
}

}  // namespace
}  // namespace tolvan
