// Record writes with BLOB values: append, modify and delete write, stamp and
// free the open values of the record, and free the chains of a deleted one.
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

class CursorWriteBlobTest : public CursorTest {
 protected:
  static std::vector<uint8_t> Memo(size_t size, uint8_t byte) {
    return std::vector<uint8_t>(size, byte);
  }
  // Replaces the whole memo of `record` by `value` in an open buffer.
  static void SetMemo(TDataCursor& cursor, std::span<uint8_t> record,
                      const std::vector<uint8_t>& value) {
    cursor.OpenBlob(kMemo, record, false, BlobReadWrite, true);
    cursor.TruncateBlob(kMemo, record, false, 0);
    cursor.PutBlob(kMemo, record, false, 0, static_cast<int64_t>(value.size()), value.data());
  }
  static std::vector<uint8_t> CurrentMemo(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    EXPECT_EQ(cursor.GetCurrentRecord(record, false), 0);
    const int32_t size = cursor.OpenBlob(kMemo, record, false, BlobRead);
    std::vector<uint8_t> value(static_cast<size_t>(size));
    cursor.GetBlob(kMemo, record, false, 0, size, value.data());
    cursor.FreeBlob(kMemo, record, false);
    return value;
  }
  static uint32_t MemoStamp(TDataCursor& cursor, std::span<const uint8_t> record) {
    return GetLE32(record.data() + cursor.GetFieldDesc(kMemo).Offset + 5);
  }
  static std::vector<uint8_t> AppendWithMemo(TDataCursor& cursor, int32_t num,
                                             const std::vector<uint8_t>& memo) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    SetMemo(cursor, record, memo);
    cursor.AppendRecord(record);
    return record;
  }
};

TEST_F(CursorWriteBlobTest, AppendWritesTheMemoAndFreesReleasedBuffers) {
  auto cursor = KindsCursor();
  AppendWithMemo(*cursor, 1, Memo(300, 'a'));
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(CurrentMemo(*cursor), Memo(300, 'a'));
  // Another session reads it from disk.
  TDataSession& other = NewSession();
  {
    auto reader = OpenCursor(OpenDatabase(other), "kinds");
    reader->SetToBegin();
    std::vector<uint8_t> record(reader->GetRecordBufferLength());
    EXPECT_EQ(reader->GetNextRecord(record), 0);
    EXPECT_EQ(CurrentMemo(*reader), Memo(300, 'a'));
  }
  Engine.FreeSession(&other);
}

TEST_F(CursorWriteBlobTest, ModifyingOnlyTheMemoStampsItAndKeepsTheHash) {
  auto cursor = KindsCursor();
  AppendWithMemo(*cursor, 1, Memo(300, 'a'));
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  const TDigest hash = cursor->GetBufferRecordHash(record);
  const uint32_t stamp = MemoStamp(*cursor, record);
  ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  SetMemo(*cursor, record, Memo(90, 'b'));
  cursor->ModifyRecord(record);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(CurrentMemo(*cursor), Memo(90, 'b'));
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  EXPECT_EQ(cursor->GetBufferRecordHash(record), hash);
  EXPECT_NE(MemoStamp(*cursor, record), stamp);
}

TEST_F(CursorWriteBlobTest, ModifyingAnotherFieldKeepsTheMemo) {
  auto cursor = KindsCursor();
  AppendWithMemo(*cursor, 1, Memo(300, 'a'));
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  const uint32_t stamp = MemoStamp(*cursor, record);
  ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  uint8_t bytes[4];
  PutLE32(bytes, 5);
  cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
  cursor->ModifyRecord(record);
  EXPECT_EQ(CurrentMemo(*cursor), Memo(300, 'a'));
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  EXPECT_EQ(MemoStamp(*cursor, record), stamp);
}

TEST_F(CursorWriteBlobTest, DeleteFreesTheChainsForTheNextValue) {
  auto cursor = KindsCursor();
  AppendWithMemo(*cursor, 1, Memo(300, 'a'));
  TBlobFile& blobs = *cursor->Table()->BlobFile();
  const uint32_t blocks = blobs.GetBlockCount();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  cursor->DeleteRecord(record);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  EXPECT_NE(blobs.GetFreeBlock(), 0u);
  // The same value again takes the freed blocks: the file does not grow.
  AppendWithMemo(*cursor, 2, Memo(300, 'c'));
  EXPECT_EQ(blobs.GetBlockCount(), blocks);
  EXPECT_EQ(CurrentMemo(*cursor), Memo(300, 'c'));
}

}  // namespace
}  // namespace tolvan
