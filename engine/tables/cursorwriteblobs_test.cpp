// Record writes with BLOB values: append, modify and delete write, stamp and
// free the open values of the record, free the chains of a deleted one, and
// free the stored chain of a value that a modify drops.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/filefaults.h"

#include "engine/storage/datafilebytes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/cursorreadscope.h"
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

  // Where the blocks of the BLOB file are: each belongs either to exactly one
  // record's value or to the free chain. Lost blocks belong to neither,
  // shared ones to more than one.
  struct TBlockAccount {
    uint32_t Free = 0, Lost = 0, Shared = 0;
    bool operator==(const TBlockAccount&) const = default;
  };
  static TBlockAccount AccountBlobBlocks(TDataCursor& cursor) {
    std::vector<uint32_t> firsts;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      for (const int32_t field : {kMemo, kPic}) {
        uint8_t slot[4] = {};
        if (!cursor.GetFieldData(field, record, slot)) firsts.push_back(GetLE32(slot));
      }
    }
    TCursorReadScope read(cursor, true);
    TBlobFile& file = *cursor.Table()->BlobFile();
    const uint32_t total = file.GetBlockCount();
    std::vector<uint32_t> holders(total + 1, 0);
    TBlockAccount account;
    auto walk = [&](uint32_t n) {
      uint32_t count = 0;
      for (; n != 0 && n <= total && count <= total; ++count) {
        ++holders[n];
        TBlock* block = nullptr;
        if (!cursor.GetBlobBlock(n, false, block)) {
          ADD_FAILURE() << "BLOB block " << n << " not read";
          break;
        }
        n = block->GetNextBlock();
        cursor.ReleaseBlobBlock(block);
      }
      return count;
    };
    account.Free = walk(file.GetFreeBlock());
    for (const uint32_t first : firsts) walk(first);
    for (uint32_t n = 1; n <= total; ++n) {
      if (holders[n] == 0) ++account.Lost;
      if (holders[n] > 1) ++account.Shared;
    }
    return account;
  }
  // A table verify of "kinds" (closed by then) finds nothing.
  bool VerifiesClean() {
    auto cursor = NewCursor(*Db, "kinds");
    cursor->Exclusive = true;
    return cursor->RepairTable(true, false, false, false);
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

// Ways an edit drops the stored memo without opening it: the stored chain
// must go back onto the free chain when the record is modified, so that
// edit after edit the BLOB file stays as large as the first one left it.
struct TDropCase {
  const char* Name;
  // Changes the edited record's memo; answers the memo the record then has.
  std::function<std::vector<uint8_t>(TDataCursor&, std::span<uint8_t>)> Drop;
};

void PrintTo(const TDropCase& drop, std::ostream* out) { *out << drop.Name; }

class CursorWriteBlobDropTest : public CursorWriteBlobTest,
                                public testing::WithParamInterface<TDropCase> {};

// A new memo opened on the record's empty memo slot: a value of its own, not
// the stored one.
std::vector<uint8_t> PutNewMemo(TDataCursor& cursor, std::span<uint8_t> record) {
  const std::vector<uint8_t> memo(200, 'n');
  cursor.OpenBlob(kMemo, record, false, BlobReadWrite, true);
  cursor.PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
  return memo;
}

// The edited record built again from scratch, "num" 1 and nothing else.
void RebuildRecord(TDataCursor& cursor, std::span<uint8_t> record) {
  cursor.InitRecord(record);
  uint8_t bytes[4];
  PutLE32(bytes, 1);
  cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
}

TEST_P(CursorWriteBlobDropTest, ModifyFreesTheDroppedChain) {
  {
    auto cursor = KindsCursor();
    AppendWithMemo(*cursor, 1, Memo(300, 'a'));
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    uint32_t blocks = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
      SetMemo(*cursor, record, Memo(300, static_cast<uint8_t>('a' + cycle)));
      cursor->ModifyRecord(record);
      ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
      const std::vector<uint8_t> expected = GetParam().Drop(*cursor, record);
      cursor->ModifyRecord(record);
      EXPECT_EQ(cursor->OpenBlobCount(), 0u);
      EXPECT_EQ(CurrentMemo(*cursor), expected) << cycle;
      const TBlockAccount account = AccountBlobBlocks(*cursor);
      EXPECT_EQ(account.Lost, 0u) << cycle;
      EXPECT_EQ(account.Shared, 0u) << cycle;
      const uint32_t now = cursor->Table()->BlobFile()->GetBlockCount();
      if (cycle == 0) blocks = now;
      EXPECT_EQ(now, blocks) << "the BLOB file grew in edit " << cycle;
    }
  }
  EXPECT_TRUE(VerifiesClean());
}

INSTANTIATE_TEST_SUITE_P(
    Drops, CursorWriteBlobDropTest,
    testing::Values(TDropCase{"SetNull",
                              [](TDataCursor& cursor, std::span<uint8_t> record) {
                                cursor.SetFieldData(kMemo, record, nullptr, 0);
                                return std::vector<uint8_t>{};
                              }},
                    TDropCase{"NewValueInItsPlace",
                              [](TDataCursor& cursor, std::span<uint8_t> record) {
                                cursor.SetFieldData(kMemo, record, nullptr, 0);
                                return PutNewMemo(cursor, record);
                              }},
                    TDropCase{"RecordRebuilt",
                              [](TDataCursor& cursor, std::span<uint8_t> record) {
                                RebuildRecord(cursor, record);
                                return std::vector<uint8_t>{};
                              }},
                    TDropCase{"RecordRebuiltWithNewValue",
                              [](TDataCursor& cursor, std::span<uint8_t> record) {
                                RebuildRecord(cursor, record);
                                return PutNewMemo(cursor, record);
                              }}),
    [](const testing::TestParamInfo<TDropCase>& info) { return std::string(info.param.Name); });

// A memo set NULL, or given a new value through its slot, while its value is
// open in the record (as a BLOB stream holds it, without the release flag),
// and the open value's own writes: the last of them is what the post stores,
// and the open is still there to be given back afterwards.
struct TOpenNullCase {
  const char* Name;
  uint8_t Mode;
  // Works on the record with its memo open; answers the memo expected.
  std::function<std::vector<uint8_t>(TDataCursor&, std::span<uint8_t>)> Edit;
};

void PrintTo(const TOpenNullCase& c, std::ostream* out) { *out << c.Name; }

class CursorWriteBlobOpenNullTest : public CursorWriteBlobTest,
                                    public testing::WithParamInterface<TOpenNullCase> {};

void PutMemo(TDataCursor& cursor, std::span<uint8_t> record, const std::vector<uint8_t>& value) {
  cursor.PutBlob(kMemo, record, false, 0, static_cast<int64_t>(value.size()), value.data());
}

TEST_P(CursorWriteBlobOpenNullTest, TheLastActionIsPosted) {
  {
    auto cursor = KindsCursor();
    AppendWithMemo(*cursor, 1, Memo(300, 'a'));
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
    cursor->OpenBlob(kMemo, record, false, GetParam().Mode);
    const std::vector<uint8_t> expected = GetParam().Edit(*cursor, record);
    cursor->ModifyRecord(record);
    EXPECT_EQ(CurrentMemo(*cursor), expected);
    std::vector<uint8_t> stored(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetCurrentRecord(stored, false), 0);
    EXPECT_EQ(cursor->GetFieldData(kMemo, stored), expected.empty());
    cursor->FreeBlob(kMemo, record, false);  // the stream gives its open back
    EXPECT_EQ(cursor->OpenBlobCount(), 0u);
    const TBlockAccount account = AccountBlobBlocks(*cursor);
    EXPECT_EQ(account.Lost, 0u);
    EXPECT_EQ(account.Shared, 0u);
  }
  EXPECT_TRUE(VerifiesClean());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CursorWriteBlobOpenNullTest,
    testing::Values(TOpenNullCase{"WrittenThenNull", BlobReadWrite,
                                  [](TDataCursor& cursor, std::span<uint8_t> record) {
                                    PutMemo(cursor, record, std::vector<uint8_t>(700, 'w'));
                                    cursor.SetFieldData(kMemo, record, nullptr, 0);
                                    return std::vector<uint8_t>{};
                                  }},
                    TOpenNullCase{"OpenedThenNull", BlobReadWrite,
                                  [](TDataCursor& cursor, std::span<uint8_t> record) {
                                    cursor.SetFieldData(kMemo, record, nullptr, 0);
                                    return std::vector<uint8_t>{};
                                  }},
                    TOpenNullCase{"NullThenWritten", BlobReadWrite,
                                  [](TDataCursor& cursor, std::span<uint8_t> record) {
                                    cursor.SetFieldData(kMemo, record, nullptr, 0);
                                    const std::vector<uint8_t> memo(90, 'z');
                                    PutMemo(cursor, record, memo);
                                    return memo;
                                  }},
                    TOpenNullCase{"ReadThenNull", BlobRead,
                                  [](TDataCursor& cursor, std::span<uint8_t> record) {
                                    cursor.SetFieldData(kMemo, record, nullptr, 0);
                                    return std::vector<uint8_t>{};
                                  }}),
    [](const testing::TestParamInfo<TOpenNullCase>& info) { return std::string(info.param.Name); });

// Puts a new value of its own into the memo slot of `record`, as a field
// put does: another open value, named by its handle, given back after the
// put by whoever opened it.
std::vector<uint8_t> PutOtherOpenValue(TDataCursor& cursor, std::span<uint8_t> record,
                                       const std::vector<uint8_t>& memo) {
  std::vector<uint8_t> other(cursor.GetRecordBufferLength());
  cursor.InitRecord(other);
  cursor.OpenBlob(kMemo, other, false, BlobReadWrite);
  PutMemo(cursor, other, memo);
  uint8_t handle[4] = {};
  cursor.GetFieldData(kMemo, other, handle);
  cursor.SetFieldData(kMemo, record, handle, sizeof handle);
  cursor.FreeBlob(kMemo, other, false);
  return memo;
}

// Puts the record's memo as it is stored (the first block of its chain)
// back into its slot.
void PutStoredValue(TDataCursor& cursor, std::span<uint8_t> record) {
  std::vector<uint8_t> stored(cursor.GetRecordBufferLength());
  ASSERT_EQ(cursor.GetCurrentRecord(stored, false), 0);
  uint8_t first[4] = {};
  ASSERT_FALSE(cursor.GetFieldData(kMemo, stored, first));
  cursor.SetFieldData(kMemo, record, first, sizeof first);
}

INSTANTIATE_TEST_SUITE_P(
    Puts, CursorWriteBlobOpenNullTest,
    testing::Values(
        TOpenNullCase{"OpenedThenPut", BlobReadWrite,
                      [](TDataCursor& cursor, std::span<uint8_t> record) {
                        return PutOtherOpenValue(cursor, record, std::vector<uint8_t>(120, 'x'));
                      }},
        TOpenNullCase{"WrittenThenPut", BlobReadWrite,
                      [](TDataCursor& cursor, std::span<uint8_t> record) {
                        PutMemo(cursor, record, std::vector<uint8_t>(700, 'w'));
                        return PutOtherOpenValue(cursor, record, std::vector<uint8_t>(1500, 'x'));
                      }},
        TOpenNullCase{"PutThenWritten", BlobReadWrite,
                      [](TDataCursor& cursor, std::span<uint8_t> record) {
                        PutOtherOpenValue(cursor, record, std::vector<uint8_t>(50, 'x'));
                        const std::vector<uint8_t> memo(90, 'z');
                        PutMemo(cursor, record, memo);
                        return memo;
                      }},
        TOpenNullCase{"ReadThenPut", BlobRead,
                      [](TDataCursor& cursor, std::span<uint8_t> record) {
                        return PutOtherOpenValue(cursor, record, std::vector<uint8_t>(120, 'x'));
                      }},
        TOpenNullCase{"WrittenThenStoredValuePut", BlobReadWrite,
                      [](TDataCursor& cursor, std::span<uint8_t> record) {
                        PutMemo(cursor, record, std::vector<uint8_t>(700, 'w'));
                        PutStoredValue(cursor, record);
                        return std::vector<uint8_t>(300, 'a');
                      }},
        TOpenNullCase{"WrittenThenZeroPut", BlobReadWrite,
                      [](TDataCursor& cursor, std::span<uint8_t> record) {
                        PutMemo(cursor, record, std::vector<uint8_t>(700, 'w'));
                        const uint8_t zero[4] = {};
                        cursor.SetFieldData(kMemo, record, zero, sizeof zero);
                        return std::vector<uint8_t>{};
                      }}),
    [](const testing::TestParamInfo<TOpenNullCase>& info) { return std::string(info.param.Name); });

// Another record's stored memo put into the slot of an open memo: the record
// takes a copy of that value, in blocks of its own.
TEST_F(CursorWriteBlobTest, StoredValueOfAnotherRecordPutInPlaceOfAnOpenMemoIsCopied) {
  {
    auto cursor = KindsCursor();
    AppendWithMemo(*cursor, 1, Memo(300, 'a'));
    AppendWithMemo(*cursor, 2, Memo(900, 'b'));
    std::vector<uint8_t> stored(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetCurrentRecord(stored, false), 0);
    uint8_t first[4] = {};
    ASSERT_FALSE(cursor->GetFieldData(kMemo, stored, first));
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
    cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
    cursor->SetFieldData(kMemo, record, first, sizeof first);
    cursor->ModifyRecord(record);
    cursor->FreeBlob(kMemo, record, false);
    EXPECT_EQ(CurrentMemo(*cursor), Memo(900, 'b'));
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    EXPECT_EQ(CurrentMemo(*cursor), Memo(900, 'b'));
    const TBlockAccount account = AccountBlobBlocks(*cursor);
    EXPECT_EQ(account.Lost, 0u);
    EXPECT_EQ(account.Shared, 0u);
  }
  EXPECT_TRUE(VerifiesClean());
}

// A record written while another record's memo is open and changed in the
// same cursor posts only its own values: the open one keeps its change, its
// chain and its stamp for its own record's post.
struct TOtherRecordCase {
  const char* Name;
  bool NewMemo;  // the written record has a memo of its own (else NULL)
  bool Append;   // the written record is appended (else record 2 modified)
};

class CursorWriteBlobOtherOpenTest : public CursorWriteBlobTest,
                                     public ::testing::WithParamInterface<TOtherRecordCase> {};

TEST_P(CursorWriteBlobOtherOpenTest, OnlyTheWrittenRecordsValuesArePosted) {
  const TOtherRecordCase& c = GetParam();
  {
    auto cursor = KindsCursor();
    AppendWithMemo(*cursor, 1, Memo(300, 'a'));
    if (!c.Append) AppendWithMemo(*cursor, 2, Memo(700, 'b'));
    std::vector<uint8_t> first(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(first), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(first, true), 0);
    const uint32_t stamp = MemoStamp(*cursor, first);
    const uint32_t firstNo = cursor->GetPhysicalRecordNumber();
    cursor->OpenBlob(kMemo, first, false, BlobReadWrite);
    PutMemo(*cursor, first, Memo(600, 'x'));

    std::vector<uint8_t> other(cursor->GetRecordBufferLength());
    if (c.Append) {
      cursor->InitRecord(other);
      uint8_t bytes[4];
      PutLE32(bytes, 2);
      cursor->SetFieldData(kNum, other, bytes, sizeof bytes);
      if (c.NewMemo) SetMemo(*cursor, other, Memo(200, 'n'));
      cursor->AppendRecord(other);
    } else {
      ASSERT_EQ(cursor->GetNextRecord(other), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(other, true), 0);
      if (c.NewMemo) {
        SetMemo(*cursor, other, Memo(200, 'n'));
      } else {
        cursor->SetFieldData(kNum, other, nullptr, 0);
      }
      cursor->ModifyRecord(other);
    }
    const std::vector<uint8_t> written = CurrentMemo(*cursor);
    EXPECT_EQ(written, c.NewMemo ? Memo(200, 'n') : (c.Append ? Memo(0, 0) : Memo(700, 'b')));

    // Record 1 is as stored until its own post, which writes the change.
    cursor->SetToBegin();
    std::vector<uint8_t> stored(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetNextRecord(stored), 0);
    EXPECT_EQ(CurrentMemo(*cursor), Memo(300, 'a'));
    EXPECT_EQ(MemoStamp(*cursor, stored), stamp);
    cursor->UnlockRecord(firstNo);
    ASSERT_EQ(cursor->GetCurrentRecord(stored, true), 0);
    cursor->ModifyRecord(first);
    cursor->FreeBlob(kMemo, first, false);
    EXPECT_EQ(CurrentMemo(*cursor), Memo(600, 'x'));
    ASSERT_EQ(cursor->GetNextRecord(other), 0);
    EXPECT_EQ(CurrentMemo(*cursor), written);
    EXPECT_EQ(AccountBlobBlocks(*cursor).Shared, 0u);
    EXPECT_EQ(AccountBlobBlocks(*cursor).Lost, 0u);
  }
  EXPECT_TRUE(VerifiesClean());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorWriteBlobOtherOpenTest,
    ::testing::Values(TOtherRecordCase{"AppendWithMemo", true, true},
                      TOtherRecordCase{"AppendWithNullMemo", false, true},
                      TOtherRecordCase{"ModifyItsMemo", true, false},
                      TOtherRecordCase{"ModifyAnotherField", false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A new record whose memo, written and then set NULL before the append,
// takes no block.
TEST_F(CursorWriteBlobTest, AppendOfAMemoWrittenThenSetNullStoresNull) {
  auto cursor = KindsCursor();
  const uint32_t blocks = cursor->Table()->BlobFile()->GetBlockCount();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
  PutMemo(*cursor, record, Memo(500, 'q'));
  cursor->SetFieldData(kMemo, record, nullptr, 0);
  cursor->AppendRecord(record);
  cursor->FreeBlob(kMemo, record, false);
  EXPECT_EQ(CurrentMemo(*cursor), std::vector<uint8_t>{});
  EXPECT_EQ(cursor->Table()->BlobFile()->GetBlockCount(), blocks);
}

// A reader still holding the record as it was before its memo was made NULL
// follows the record to the NULL, not into the freed blocks or the value
// that takes them next.
TEST_F(CursorWriteBlobTest, ReaderOfTheOldRecordSeesTheDroppedMemoGone) {
  auto cursor = KindsCursor();
  AppendWithMemo(*cursor, 1, Memo(300, 'a'));
  TDataSession& other = NewSession();
  {
    auto reader = OpenCursor(OpenDatabase(other), "kinds");
    reader->SetToBegin();
    std::vector<uint8_t> old(reader->GetRecordBufferLength());
    ASSERT_EQ(reader->GetNextRecord(old), 0);

    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
    cursor->SetFieldData(kMemo, record, nullptr, 0);
    cursor->ModifyRecord(record);
    AppendWithMemo(*cursor, 2, Memo(300, 'b'));

    EXPECT_EQ(reader->OpenBlob(kMemo, old, false, BlobRead), 0);
    EXPECT_TRUE(reader->GetFieldData(kMemo, old));
    reader->FreeBlob(kMemo, old, false);
  }
  Engine.FreeSession(&other);
  EXPECT_EQ(AccountBlobBlocks(*cursor), (TBlockAccount{0, 0, 0}));
}

// Under the optimistic protocol a memo changed by another session since the
// edit began refuses the post, though the record hash is the same.
TEST_F(CursorWriteBlobTest, OptimisticPostSeesAnotherSessionsMemoChange) {
  auto mine = KindsCursor();
  AppendWithMemo(*mine, 1, Memo(300, 'a'));
  Session->LockProtocol = lpOptimistic;
  std::vector<uint8_t> record(mine->GetRecordBufferLength());
  ASSERT_EQ(mine->GetCurrentRecord(record, false), 0);
  ASSERT_EQ(mine->GetCurrentRecord(record, true), 0);

  TDataSession& other = NewSession();
  other.LockProtocol = lpOptimistic;
  {
    auto theirs = OpenCursor(OpenDatabase(other), "kinds");
    theirs->SetToBegin();
    std::vector<uint8_t> their(theirs->GetRecordBufferLength());
    ASSERT_EQ(theirs->GetNextRecord(their), 0);
    ASSERT_EQ(theirs->GetCurrentRecord(their, true), 0);
    SetMemo(*theirs, their, Memo(50, 'b'));
    theirs->ModifyRecord(their);
  }
  Engine.FreeSession(&other);

  uint8_t bytes[4];
  PutLE32(bytes, 2);
  mine->SetFieldData(kNum, record, bytes, sizeof bytes);
  EXPECT_EQ(ErrorCodeOf([&] { mine->ModifyRecord(record); }), TOLVAN_KEYORRECDELETED);
  mine->CancelRecord();
  EXPECT_EQ(CurrentMemo(*mine), Memo(50, 'b'));
  ASSERT_EQ(mine->GetCurrentRecord(record, false), 0);
  uint8_t num[4] = {};
  mine->GetFieldData(kNum, record, num);
  EXPECT_EQ(GetLE32(num), 1u);
}

// A write that fails at any of its disk writes, on a table with BLOBs and two
// secondary indexes, leaves records, values, indexes and chains as they were,
// and the cursor can write again.
enum class TOp { Append, Modify, ModifyToNull, ModifyToNewValue, Delete };
class CursorWriteBlobFaultTest : public CursorWriteBlobTest,
                                 public testing::WithParamInterface<TOp> {
 protected:
  // 20 records, each with a memo of several blocks; unique index on "num",
  // plain index on "name".
  std::unique_ptr<TDataCursor> Fixture(const std::string& name) {
    TTableDefinition definition = KindsDefinition();
    definition.IndexPageSize = 1024;
    definition.IndexCount = 2;
    definition.Indexes[1].Name = "bynum";
    definition.Indexes[1].Unique = 1;
    definition.Indexes[1].FieldNumbers[0] = kNum;
    definition.Indexes[2].Name = "byname";
    definition.Indexes[2].FieldNumbers[0] = kName;
    Create(*Db, name, definition);
    auto cursor = OpenCursor(*Db, name);
    for (int32_t i = 1; i <= 20; ++i) {
      AppendWithMemo(*cursor, i, Memo(150 + static_cast<size_t>(i), static_cast<uint8_t>(i)));
    }
    return cursor;
  }
  static void GoTo(TDataCursor& cursor, int32_t position, std::span<uint8_t> record) {
    cursor.SetToBegin();
    for (int32_t i = 0; i < position; ++i) ASSERT_EQ(cursor.GetNextRecord(record), 0);
  }
  void Run(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    switch (GetParam()) {
      case TOp::Append: AppendWithMemo(cursor, 100, Memo(200, 'n')); return;
      case TOp::Modify: {
        GoTo(cursor, 7, record);
        ASSERT_EQ(cursor.GetCurrentRecord(record, true), 0);
        uint8_t bytes[4];
        PutLE32(bytes, 700);
        cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
        SetMemo(cursor, record, Memo(40, 'z'));
        cursor.ModifyRecord(record);
        return;
      }
      case TOp::ModifyToNull:
      case TOp::ModifyToNewValue: {
        // The stored memo dropped unopened: its chain is freed by the write.
        GoTo(cursor, 7, record);
        ASSERT_EQ(cursor.GetCurrentRecord(record, true), 0);
        cursor.SetFieldData(kMemo, record, nullptr, 0);
        if (GetParam() == TOp::ModifyToNewValue) {
          const std::vector<uint8_t> memo = Memo(120, 'y');
          cursor.OpenBlob(kMemo, record, false, BlobReadWrite, true);
          cursor.PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
        }
        cursor.ModifyRecord(record);
        return;
      }
      case TOp::Delete:
        GoTo(cursor, 7, record);
        cursor.DeleteRecord(record);
        return;
    }
  }

  // What another session reads: each record in "num" order with its memo,
  // where the BLOB blocks are, and whether every file checks clean.
  struct TState {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> Records;
    TBlockAccount Blocks;
    bool Clean = false;
    bool operator==(const TState&) const = default;
  };
  TState ReadState(const std::string& name) {
    TDataSession& session = NewSession();
    TState state;
    {
      auto reader = OpenCursor(OpenDatabase(session), name);
      reader->SelectIndex(1);
      reader->SetToBegin();
      std::vector<uint8_t> record(reader->GetRecordBufferLength());
      while (reader->GetNextRecord(record) == 0) {
        uint8_t bytes[4] = {};
        reader->GetFieldData(kNum, record, bytes);
        state.Records.emplace_back(static_cast<int32_t>(GetLE32(bytes)), CurrentMemo(*reader));
      }
      state.Blocks = AccountBlobBlocks(*reader);
      const auto result = reader->Table()->RepairFiles(true);
      state.Clean = result.Data && result.Index && result.Blob;
      reader->Table()->ReleaseOnDemandReadLock();
    }
    Engine.FreeSession(&session);
    return state;
  }
};

TEST_P(CursorWriteBlobFaultTest, FailedWriteLeavesTheTableAsBefore) {
  int64_t writes = 0;
  {
    auto cursor = Fixture("count");
    TFileFaults::Reset();
    Run(*cursor);
    writes = TFileFaults::Count(TFileOp::Write);
  }
  ASSERT_GT(writes, 0);
  const TState expected = [&] {
    auto cursor = Fixture("expected");
    Run(*cursor);
    return ReadState("expected");
  }();
  ASSERT_TRUE(expected.Clean);
  EXPECT_EQ(expected.Blocks.Lost, 0u);
  EXPECT_EQ(expected.Blocks.Shared, 0u);
  for (int64_t n = 1; n <= writes; ++n) {
    const std::string name = "t" + std::to_string(n);
    auto cursor = Fixture(name);
    const TState before = ReadState(name);
    ASSERT_TRUE(before.Clean);
    {
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] { Run(*cursor); }), TOLVAN_WRITEERR) << n;
    }
    EXPECT_EQ(ReadState(name), before) << "write " << n;
    cursor->CancelRecord();
    cursor->FreeAllBlobs(true, true);
    Run(*cursor);
    EXPECT_EQ(ReadState(name), expected) << "write " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Ops, CursorWriteBlobFaultTest,
                         testing::Values(TOp::Append, TOp::Modify, TOp::ModifyToNull,
                                         TOp::ModifyToNewValue, TOp::Delete),
                         [](const testing::TestParamInfo<TOp>& info) {
                           switch (info.param) {
                             case TOp::Append: return "Append";
                             case TOp::Modify: return "Modify";
                             case TOp::ModifyToNull: return "ModifyToNull";
                             case TOp::ModifyToNewValue: return "ModifyToNewValue";
                             default: return "Delete";
                           }
                         });

}  // namespace
}  // namespace tolvan
