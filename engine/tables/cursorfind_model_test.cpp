// Find, key ranges with their counts and record numbers, and locate against
// a plain model of the rows, on random tables with NULLs, descending and
// case-insensitive indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/tables/cursorfind_fixture.h"

namespace tolvan {
namespace {

// A seed, and the table's locale: 0 orders strings by bytes, 2057 by the
// dictionary order.
class CursorFindModelTest : public CursorFindTest,
                            public testing::WithParamInterface<std::tuple<uint32_t, uint32_t>> {
 protected:
  // Answers 0 for n of 0 instead of dividing by zero, otherwise a number from 0 to n - 1. All
  // random choices come through here, so a seed replays the same run.
  uint32_t Pick(uint32_t n) { return n ? static_cast<uint32_t>(Rng() % n) : 0; }

  TRowValues RandomRow() {
    TRowValues row;
    // A is NULL one time in six and otherwise from -3 to 3. So few values make equal keys, and
    // refused (a, b) pairs, common.
    if (Pick(6)) row.A = static_cast<int32_t>(Pick(7)) - 3;
    if (Pick(6)) {
      std::string text;
      // One to three letters out of two, in both cases, so many strings differ only in case and
      // many are prefixes of others.
      for (uint32_t i = 0, n = 1 + Pick(3); i < n; ++i) text += "aAbB"[Pick(4)];
      row.S = text;
    }
    if (Pick(6)) row.B = static_cast<int32_t>(Pick(5));
    return row;
  }

  // A row of the table most of the time, so that searches hit.
  TRowValues Probe() {
    // The test for an empty model comes first, because there is no row to index then. A copied row
    // brings its RecordID along.
    TRowValues probe = Rows.empty() || Pick(4) == 0 ? RandomRow() : Rows[Pick(Rows.size())];
    // The replaced number, from 0 to 299, need not belong to the other values, so keys that match
    // in the fields but not in the record are probed too.
    if (Pick(3) == 0) probe.RecordID = Pick(300);
    return probe;
  }

  // Sorts a copy, so Rows itself keeps the order of appending.
  std::vector<TRowValues> Ordered(const TModelIndex& index) const {
    std::vector<TRowValues> rows = Rows;
    std::sort(rows.begin(), rows.end(), [&](const TRowValues& x, const TRowValues& y) {
      return IndexLess(index, x, y, Dictionary);
    });
    return rows;
  }

  // An index that lists no fields still counts as one, so that a compared count of 0 keeps its
  // separate meaning of a search without whole fields.
  static size_t FieldCount(const TModelIndex& index) {
    return index.Fields.empty() ? 1 : index.Fields.size();
  }

  // A failing ASSERT leaves only this method. The test's loop checks HasFailure() and then runs no
  // step on a half-filled table.
  void Fill(TDataCursor& cursor) {
    for (uint32_t i = 0, n = 40 + Pick(120); i < n; ++i) {
      TRowValues row = RandomRow();
      // The RecordID is stored only when Append returns, and a refused row never enters the model.
      const uint16_t code = ErrorCodeOf([&] { row.RecordID = Append(cursor, row); });
      if (code == TOLVAN_KEYVIOL) continue;  // (a, b) is unique
      ASSERT_EQ(code, 0);
      Rows.push_back(row);
    }
    // Some rows go again, found by their RecordID in the primary index.
    cursor.SwitchIndex(0);
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    for (size_t i = 0; i < Rows.size();) {
      // Seven rows in eight stay. After an erase the next row has moved to position i, so i must
      // not advance.
      if (Pick(8)) {
        ++i;
        continue;
      }
      // The find places the cursor, and the record is then read from there as the buffer that
      // DeleteRecord takes.
      ASSERT_TRUE(cursor.Find(false, Values(cursor, Rows[i]), record));
      ASSERT_EQ(cursor.GetCurrentRecord(record, false), 0);
      cursor.DeleteRecord(record);
      Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  void CheckFind(TDataCursor& cursor, const TModelIndex& index) {
    const size_t count = FieldCount(index);
    const TRowValues probe = Probe();
    // From 0 to count + 1: for two fields that is 0 to 3, where 0 without characters means the
    // whole key and 3 lies beyond the index.
    const auto fields = static_cast<uint32_t>(Pick(static_cast<uint32_t>(count) + 2));
    uint16_t chars = 0;
    // A character count applies to the field after the whole ones, so it is drawn only where that
    // field is the string.
    if (fields < index.Fields.size() && index.Fields[fields].Field == kS && Pick(2)) {
      chars = static_cast<uint16_t>(1 + Pick(9));  // up to beyond the key width
    }
    const bool nearest = Pick(2);
    const size_t f = std::min<size_t>(fields, count);
    // Only a search by the whole key of a unique index is not partial. A partial search moves the
    // cursor even when it misses, as a nearest one does.
    const bool partial = (f > 0 && f < count) || !index.Unique || (f == 0 && chars);
    // On (s, b, a) with 0 fields and 2 characters, compared is 0 and just the start of s counts.
    // Without characters, 0 fields become all three.
    const size_t compared = f == 0 && chars == 0 ? count : f;
    const std::vector<TRowValues> ordered = Ordered(index);
    const TRowValues* nearestRow = nullptr;
    for (const TRowValues& row : ordered) {
      // The rows are sorted, so the first one not below the probe is the first match if there is
      // any, and else the nearest key above.
      if (ComparePrefix(index, row, probe, compared, f < count ? chars : 0, Dictionary) >= 0) {
        nearestRow = &row;
        break;
      }
    }
    const bool hit = nearestRow && ComparePrefix(index, *nearestRow, probe, compared,
                                                 f < count ? chars : 0, Dictionary) == 0;
    std::vector<uint8_t> out(cursor.GetRecordBufferLength());
    SCOPED_TRACE("find in " + std::string(index.Name) + " over " + std::to_string(fields) +
                 " fields and " + std::to_string(chars) + " characters");
    EXPECT_EQ(cursor.Find(false, Values(cursor, probe), out, chars, nearest, fields), hit);
    if (!partial && !nearest && !hit) return;  // stays where it was
    // With no row at or above the probe the cursor rests on the last row with EOF set, and an
    // empty table gives both BOF and EOF.
    if (nearestRow) {
      EXPECT_EQ(CurrentID(cursor), nearestRow->RecordID);
      EXPECT_FALSE(cursor.IsEOF());
    } else if (!ordered.empty()) {
      EXPECT_TRUE(cursor.IsEOF());
      EXPECT_EQ(CurrentID(cursor), ordered.back().RecordID);
    } else {
      EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
    }
    EXPECT_EQ(cursor.GetBufferRecordID(out), CurrentID(cursor));
  }

  // Sets a random range and answers the rows of the set in order.
  std::vector<TRowValues> SetRandomRange(TDataCursor& cursor, const TModelIndex& index) {
    const size_t count = FieldCount(index);
    // Each end is left open one time in four. The ends are drawn independently, so a start behind
    // the end, which gives an empty set, occurs too.
    const bool hasStart = Pick(4) != 0, hasEnd = Pick(4) != 0;
    const TRowValues start = Probe(), end = Probe();
    const auto startFields = static_cast<uint32_t>(Pick(static_cast<uint32_t>(count) + 1));
    const auto endFields = static_cast<uint32_t>(Pick(static_cast<uint32_t>(count) + 1));
    std::vector<TRowValues> set;
    for (const TRowValues& row : Ordered(index)) {
      // Both ends are inclusive, and a field count of 0 compares the whole key.
      if (hasStart &&
          ComparePrefix(index, row, start, startFields ? startFields : count, 0, Dictionary) < 0) {
        continue;
      }
      if (hasEnd &&
          ComparePrefix(index, row, end, endFields ? endFields : count, 0, Dictionary) > 0)
        continue;
      set.push_back(row);
    }
    std::vector<uint8_t> low, high;
    if (hasStart) low = Values(cursor, start);
    if (hasEnd) high = Values(cursor, end);
    // The field counts are crossed: the one after the start record belongs to the end, and the
    // last one to the start. An empty record leaves its side open.
    cursor.SetRange(false, low, endFields, high, startFields);
    return set;
  }

  void CheckRange(TDataCursor& cursor, const TModelIndex& index) {
    const std::vector<TRowValues> set = SetRandomRange(cursor, index);
    SCOPED_TRACE("range in " + std::string(index.Name));
    EXPECT_EQ(cursor.Navigator()->GetRecordCount(), set.size());
    std::vector<uint32_t> ids;
    for (const TRowValues& row : set) ids.push_back(row.RecordID);
    EXPECT_EQ(Walk(cursor), ids);
    // From 0 to size + 1, so both numbers just outside the set are tried. Record numbers begin at
    // 1, hence ids[n - 1].
    const uint32_t n = Pick(static_cast<uint32_t>(set.size()) + 2);
    const bool inside = n >= 1 && n <= set.size();
    EXPECT_EQ(cursor.SetToRecNo(n), inside) << "record number " << n;
    if (inside) {
      EXPECT_EQ(CurrentID(cursor), ids[n - 1]) << "record number " << n;
    }
  }

  void CheckLocate(TDataCursor& cursor, const TModelIndex& index) {
    static const std::vector<std::vector<int32_t>> lists = {
        {kA}, {kS}, {kB}, {kA, kB}, {kS, kB}, {kS, kA}, {kB, kS}, {kS, kB, kA}, {kA, kS}};
    const std::vector<int32_t>& fields = lists[Pick(static_cast<uint32_t>(lists.size()))];
    const bool caseInsensitive = Pick(2);
    const uint16_t chars = fields.back() == kS && Pick(2) ? static_cast<uint16_t>(1 + Pick(9)) : 0;
    // One time in three a range stays set on the cursor, and only the rows inside it may then be
    // found.
    std::vector<TRowValues> set = Pick(3) == 0 ? SetRandomRange(cursor, index) : Ordered(index);
    const TRowValues probe = Probe();
    std::vector<uint32_t> matches, ids;
    for (const TRowValues& row : set) {
      ids.push_back(row.RecordID);
      bool match = true;
      for (int32_t field : fields) {
        // The character count shortens the last field only, which is why it is drawn only for
        // lists that end in the string.
        const size_t partial = field == kS && field == fields.back() ? chars : 0;
        match = match && CompareValue(row, probe, field, caseInsensitive, partial, Dictionary) == 0;
      }
      if (match) matches.push_back(row.RecordID);
    }
    // Somewhere in the set, not at its beginning.
    if (!ids.empty()) cursor.SetToRecNo(1 + Pick(static_cast<uint32_t>(ids.size())));
    const std::vector<uint8_t> before = cursor.GetBookmark();
    const bool bof = cursor.IsBOF(), eof = cursor.IsEOF();
    std::vector<uint8_t> out(cursor.GetRecordBufferLength());
    SCOPED_TRACE("locate in " + std::string(index.Name) + " over " + std::to_string(fields.size()) +
                 " fields, case-insensitive " + std::to_string(caseInsensitive) + ", " +
                 std::to_string(chars) + " characters");
    const bool found = cursor.Locate(fields, out, chars, caseInsensitive, Values(cursor, probe));
    EXPECT_EQ(found, !matches.empty());
    if (!found) {
      EXPECT_EQ(cursor.GetBookmark(), before);
      EXPECT_EQ(cursor.IsBOF(), bof);
      EXPECT_EQ(cursor.IsEOF(), eof);
      return;
    }
    const uint32_t id = CurrentID(cursor);
    // Any match will do here: Locate may search by another index, whose first match differs from
    // the first in the active order.
    EXPECT_NE(std::find(matches.begin(), matches.end(), id), matches.end());
    EXPECT_EQ(cursor.GetBufferRecordID(out), id);
    // The cursor stands on it in its own index's order.
    const auto at = std::find(ids.begin(), ids.end(), id);
    ASSERT_NE(at, ids.end());
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    // The step to the next record shows that the position is valid in the active index, not just
    // that the right record was read.
    if (at + 1 == ids.end()) {
      EXPECT_EQ(cursor.GetNextRecord(record), TOLVAN_EOF);
    } else {
      ASSERT_EQ(cursor.GetNextRecord(record), 0);
      EXPECT_EQ(cursor.GetBufferRecordID(record), *(at + 1));
    }
  }

  std::mt19937 Rng;
  // Must agree with the cursor's locale before the first comparison, or the model sorts strings
  // differently from the table.
  bool Dictionary = false;
  std::vector<TRowValues> Rows;
};

TEST_P(CursorFindModelTest, FindRangesAndLocateAgreeWithTheModel) {
  const auto [seed, locale] = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", locale " + std::to_string(locale));
  Rng.seed(seed);
  Dictionary = locale != 0;
  auto cursor = RowsCursor(locale);
  Fill(*cursor);
  // Stops after the first failing step, since later steps would start from a state already in
  // doubt.
  for (int step = 0; step < 150 && !HasFailure(); ++step) {
    const auto slot = static_cast<uint8_t>(Pick(static_cast<uint32_t>(ModelIndexes().size())));
    cursor->SwitchIndex(slot);
    // A range left by an earlier step would otherwise narrow what CheckFind and CheckLocate see,
    // while their model takes all rows.
    cursor->ResetRange();
    const TModelIndex& index = ModelIndexes()[slot];
    switch (Pick(3)) {
      case 0: CheckFind(*cursor, index); break;
      case 1: CheckRange(*cursor, index); break;
      default: CheckLocate(*cursor, index); break;
    }
  }
}

// Five seeds times two locales give ten runs, with names such as Seed42Dictionary.
INSTANTIATE_TEST_SUITE_P(Seeds, CursorFindModelTest,
                         testing::Combine(testing::Values(1u, 7u, 42u, 1234u, 99991u),
                                          testing::Values(0u, 2057u)),
                         [](const testing::TestParamInfo<std::tuple<uint32_t, uint32_t>>& info) {
                           return "Seed" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Dictionary" : "Bytes");
                         });

}  // namespace
}  // namespace tolvan
