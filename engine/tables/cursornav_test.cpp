// Stepping through records and bookmarks, in index and in physical order.
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

class CursorNavTest : public CursorTest, public testing::WithParamInterface<bool> {
 protected:
  // "emp" with num 10..50 at records 1..5, record 3 deleted; a cursor in
  // index order, or in physical order with the parameter.
  std::unique_ptr<TDataCursor> Fixture() { return Fixture(GetParam()); }
  std::unique_ptr<TDataCursor> Fixture(bool physicalOrder) {
    Create(*Db, "emp");
    auto writer = OpenCursor(*Db, "emp");
    std::vector<uint8_t> record(writer->GetRecordBufferLength());
    for (int32_t num = 10; num <= 50; num += 10) {
      writer->InitRecord(record);
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(num));
      writer->SetFieldData(2, record, bytes, sizeof bytes);
      writer->AppendRecord(record);
    }
    EXPECT_TRUE(writer->SetToBookmark(Bookmark(*writer, 3)));
    EXPECT_EQ(writer->GetCurrentRecord(record, false), 0);
    writer->DeleteRecord(record);
    auto cursor = NewCursor(*Db, "emp");
    cursor->PhysicalOrder = physicalOrder;
    cursor->Open();
    return cursor;
  }
  // The bookmark of physical record n (its RecordID is n here).
  static std::vector<uint8_t> Bookmark(TDataCursor& cursor, uint32_t n) {
    std::vector<uint8_t> bookmark(cursor.GetBookmarkSize(), 0);
    if (!cursor.Tree()) {
      PutLE32(bookmark.data(), n);
      return bookmark;
    }
    std::vector<uint8_t> record(cursor.GetRecordBufferLength(), 0);
    cursor.SetBufferRecordID(record, n);
    cursor.GetKeyLayout()->BuildKey(record.data(), record.size(), bookmark.data());
    return bookmark;
  }
  static int32_t Num(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(2, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
};

TEST_P(CursorNavTest, NextFromBofAndPriorFromEofVisitTheLiveRecords) {
  auto cursor = Fixture();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> forward, backward;
  while (cursor->GetNextRecord(record) == 0) forward.push_back(Num(*cursor, record));
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_EQ(cursor->GetNextRecord(record), TOLVAN_EOF);
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  while (cursor->GetPriorRecord(record) == 0) backward.push_back(Num(*cursor, record));
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_EQ(forward, (std::vector<int32_t>{10, 20, 40, 50}));
  EXPECT_EQ(backward, (std::vector<int32_t>{50, 40, 20, 10}));
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(Num(*cursor, record), 50);
}

TEST_P(CursorNavTest, BookmarksLeadBackToTheirRecord) {
  auto cursor = Fixture();
  EXPECT_EQ(cursor->GetBookmarkSize(), GetParam() ? 4u : 5u);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  const std::vector<uint8_t> second = cursor->GetBookmark();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  const std::vector<uint8_t> third = cursor->GetBookmark();
  EXPECT_EQ(cursor->CompareBookmarks(second, third), -1);
  EXPECT_EQ(cursor->CompareBookmarks(third, second), 1);
  EXPECT_EQ(cursor->CompareBookmarks(second, second), 0);
  EXPECT_TRUE(cursor->SetToBookmark(second));
  EXPECT_EQ(Num(*cursor, cursor->GetCurrentRecordData()), 20);
  // The deleted record's bookmark finds no record of its own.
  EXPECT_FALSE(cursor->SetToBookmark(Bookmark(*cursor, 3)));
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorNavTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PhysicalOrder" : "PrimaryIndex";
                         });

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

class CursorRangeTest : public CursorNavTest {};

TEST_F(CursorRangeTest, RangeOfKeysLimitsTheSetAndResetBringsAllBack) {
  auto cursor = Fixture(false);
  const auto low = Bookmark(*cursor, 2), high = Bookmark(*cursor, 5);
  cursor->SetRangeKeys(low.data(), high.data());
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 3u);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> seen;
  while (cursor->GetNextRecord(record) == 0) seen.push_back(Num(*cursor, record));
  EXPECT_EQ(seen, (std::vector<int32_t>{20, 40, 50}));
  // A start above the end holds nothing.
  cursor->SetRangeKeys(high.data(), low.data());
  EXPECT_EQ(cursor->GetNextRecord(record), TOLVAN_EOF);
  cursor->ResetRange();
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 4u);
}

}  // namespace
}  // namespace tolvan
