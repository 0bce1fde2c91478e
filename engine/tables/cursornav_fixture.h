// Test fixture of the navigation tests: "emp" with num 10..50 at records
// 1..5, record 3 deleted, and a cursor on it in index or physical order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {

class CursorNavFixture : public CursorTest {
 protected:
  // A cursor in index order, or in physical order.
  std::unique_ptr<TDataCursor> Fixture(bool physicalOrder) {
    Create(*Db, "emp");
    auto writer = OpenCursor(*Db, "emp");
    std::vector<uint8_t> record(writer->GetRecordBufferLength());
    for (int32_t num = 10; num <= 50; num += 10) AppendNum(*writer, record, num);
    EXPECT_TRUE(writer->SetToBookmark(Bookmark(*writer, 3)));
    EXPECT_EQ(writer->GetCurrentRecord(record, false), 0);
    writer->DeleteRecord(record);
    auto cursor = NewCursor(*Db, "emp");
    cursor->PhysicalOrder = physicalOrder;
    cursor->Open();
    return cursor;
  }
  // Appends a record of `num` through `record`.
  static void AppendNum(TDataCursor& cursor, std::vector<uint8_t>& record, int32_t num) {
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(2, record, bytes, sizeof bytes);
    cursor.AppendRecord(record);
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

}  // namespace tolvan
