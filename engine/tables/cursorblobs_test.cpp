// Open BLOB buffers of a cursor: sharing, reads and writes in memory, chains
// written back and shrunk, limits, compression, concurrent rewrites, and
// slot values that are no open buffer of the cursor.
#include <atomic>
#include <cstring>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand to match the sanitizer runtime's own function. With C linkage a mismatch in the
// parameter types would still link, so the two signatures must be kept equal.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace tolvan {
namespace {

// The largest single allocation made while an instance lives. Only the
// sanitizer build's allocator tells: elsewhere Known() is false.
class TLargestAllocation {
 public:
  TLargestAllocation() {
    Known();  // the hook in place before anything is recorded
    // The maximum is reset before recording starts, so a size left by an earlier instance cannot
    // show up in this one. The state is static: two instances alive at once would share one
    // maximum.
    Largest_ = 0;
    Recording_ = true;
  }
  // This stops the recording but leaves the hook installed and the maximum in place, until the
  // next instance resets it.
  ~TLargestAllocation() { Recording_ = false; }
  TLargestAllocation(const TLargestAllocation&) = delete;
  TLargestAllocation& operator=(const TLargestAllocation&) = delete;
  size_t Largest() const { return Largest_; }
  static bool Known() {
#if defined(__SANITIZE_ADDRESS__)
    // A function-local static, so the hook is installed once per process however often this is
    // called. The runtime answers 0 when it cannot take the hook, and Known() is then false.
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(&OnMalloc, [](const volatile void*) {}) != 0;
    return installed;
#else
    return false;
#endif
  }

 private:
  // Runs inside the allocations of the whole process, on whichever thread makes them, so it must
  // not allocate memory itself.
  static void OnMalloc(const volatile void*, size_t size) {
    if (!Recording_) return;
    size_t seen = Largest_;
    // A failed exchange reloads `seen`, so the loop ends once this size is stored or another
    // thread has stored one at least as large. With size 100 and seen 40, a rival's 120 makes the
    // exchange fail, seen becomes 120 and the loop stops.
    while (size > seen && !Largest_.compare_exchange_weak(seen, size)) {
    }
  }
  // Atomic because the hook may run on another thread than the one that starts and stops the
  // recording.
  static inline std::atomic<bool> Recording_{false};
  static inline std::atomic<size_t> Largest_{0};
};

// Bytes that do not compress: a linear congruential sequence.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The fixed seed makes the bytes the same in each run, so a failure can be repeated.
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a sequence, modulo a power of two, repeat
    // after short periods: the lowest bit merely alternates.
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

class BlobTest : public CursorTest {
 protected:
  static std::vector<uint8_t> Filled(size_t size, uint8_t byte) {
    return std::vector<uint8_t>(size, byte);
  }

  // Writes `record` (its BLOB buffers included) as physical record `number`,
  // or as a new record when `number` is 0, the way posting does; answers the
  // record's number. Every open buffer is freed afterwards.
  static uint32_t Post(TDataCursor& cursor, std::span<uint8_t> record, uint32_t number = 0) {
    TDataTable& table = *cursor.Table();
    // Held from before the record is fetched or allocated until its bytes are flushed, so no other
    // session can write the table in between.
    table.AcquireWriteLock();
    TRecord* target = nullptr;
    if (number == 0) {
      EXPECT_TRUE(cursor.AllocRecord(target));
      number = target->BlockNumber();
      // A new record gets its ID in the caller's buffer, since that buffer is what is copied over
      // the stored record below. The record count is raised by hand in the same step.
      cursor.SetBufferRecordID(record, cursor.NewRecordIDValue());
      table.DataFile().IncRecordCount();
    } else {
      EXPECT_TRUE(
          cursor.GetRecordBuffer(number, TBufferedFile::kNoDirection, false, false, target));
    }
    // The order matters. The values are written while their buffers are open; freeing the buffers
    // then puts first block numbers back into the slots; only after that is the record copied.
    // Copied earlier, the stored record would hold handles that mean nothing outside this cursor.
    cursor.PostRecordBlobs(record);
    cursor.FreeAllBlobs(true, true);
    cursor.SetBufferStatus(record, RECORD_ACTIVE);
    cursor.SetBufferRecordNumber(record, number);
    // The length comes from the stored record, so `record` must hold at least that many bytes.
    std::memcpy(target->Data(), record.data(), target->Size());
    target->SetDirty(true);
    cursor.ReleaseRecordBuffer(target);
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
    return number;
  }

  // A new record whose `field` holds `value`; answers its number.
  static uint32_t PostValue(TDataCursor& cursor, std::span<uint8_t> record, int32_t field,
                            const std::vector<uint8_t>& value) {
    // Clearing first drops whatever slot value an earlier use left in the buffer, so the open
    // starts from an empty value instead of an old chain.
    cursor.ClearRecord(record);
    cursor.OpenBlob(field, record, false, BlobReadWrite);
    cursor.PutBlob(field, record, false, 0, static_cast<int64_t>(value.size()), value.data());
    return Post(cursor, record);
  }

  // The whole value of `field` in `record`, read through an open and free.
  static std::vector<uint8_t> ReadValue(TDataCursor& cursor, std::span<uint8_t> record,
                                        int32_t field) {
    // The open answers the length of the value, which sizes the buffer. An empty value gives 0 and
    // an empty vector.
    const int32_t size = cursor.OpenBlob(field, record, false, BlobRead);
    std::vector<uint8_t> value(static_cast<size_t>(size));
    EXPECT_EQ(cursor.GetBlob(field, record, false, 0, size, value.data()), size);
    cursor.FreeBlob(field, record, false);
    return value;
  }

  // The record as stored, into `record`.
  static void Load(TDataCursor& cursor, uint32_t number, std::span<uint8_t> record) {
    TRecord* stored = nullptr;
    // The fetch may answer false without a record, so it is repeated until one is delivered.
    while (!cursor.GetRecordBuffer(number, TBufferedFile::kNoDirection, false, false, stored)) {
    }
    // From here on `record` is a private copy. It does not follow later changes to the stored
    // record, which the tests with a second session rely on.
    std::memcpy(record.data(), stored->Data(), stored->Size());
    cursor.ReleaseRecordBuffer(stored);
    cursor.Table()->ReleaseOnDemandReadLock();
  }

  // A slot starts with a flag byte, so its value is read one byte in, as four little-endian bytes;
  // the stamp follows at offset 5. A positive value is the first block of a stored chain, a
  // negative one the handle of an open buffer, and 0 means no stored value.
  static int32_t SlotValue(TDataCursor& cursor, std::span<const uint8_t> record, int32_t field) {
    return static_cast<int32_t>(GetLE32(record.data() + cursor.GetFieldDesc(field).Offset + 1));
  }
};

TEST_F(BlobTest, OneFieldOpenedTwiceIsOneBuffer) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  PostValue(*cursor, record, kMemo, Filled(100, 'm'));
  // Post has freed the buffers by now, so the slot names the first stored block again.
  const int32_t first = SlotValue(*cursor, record, kMemo);
  ASSERT_GT(first, 0);
  EXPECT_EQ(cursor->OpenBlob(kMemo, record, false, BlobRead), 100);
  const int32_t handle = SlotValue(*cursor, record, kMemo);
  EXPECT_LT(handle, 0);
  EXPECT_EQ(cursor->OpenBlob(kMemo, record, false, BlobRead), 100);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  EXPECT_EQ(SlotValue(*cursor, record, kMemo), handle);
  // Opens are counted: after two opens the first free leaves the buffer and its handle in place,
  // and the second one releases it and restores the block number.
  cursor->FreeBlob(kMemo, record, false);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  EXPECT_EQ(SlotValue(*cursor, record, kMemo), handle);
  cursor->FreeBlob(kMemo, record, false);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(SlotValue(*cursor, record, kMemo), first);
  // GetFieldData answers true for a NULL field, so false here means that the field still has its
  // value.
  EXPECT_FALSE(cursor->GetFieldData(kMemo, record));
}

TEST_F(BlobTest, PutPastTheEndZeroFillsAndTruncateToZeroIsNull) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  EXPECT_EQ(cursor->OpenBlob(kMemo, record, false, BlobReadWrite), 0);
  // Opening an empty value for writing does not by itself make the field non-NULL; the first bytes
  // written do.
  EXPECT_TRUE(cursor->GetFieldData(kMemo, record));
  const auto ten = Filled(10, 'x');
  // Ten bytes at offset 100 of an empty value make its size 100 + 10 = 110, with bytes 0 to 99
  // filled with zeros.
  cursor->PutBlob(kMemo, record, false, 100, 10, ten.data());
  EXPECT_EQ(cursor->GetBlobSize(kMemo, record, false), 110);
  EXPECT_FALSE(cursor->GetFieldData(kMemo, record));
  std::vector<uint8_t> value(110);
  // The count is cut to what the value holds, so asking for 500 bytes copies 110 and the 110-byte
  // buffer is large enough.
  EXPECT_EQ(cursor->GetBlob(kMemo, record, false, 0, 500, value.data()), 110);
  auto expected = Filled(100, 0);
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(value, expected);
  // Reading exactly at the end is no error; it answers 0 bytes.
  EXPECT_EQ(cursor->GetBlob(kMemo, record, false, 110, 5, value.data()), 0);
  cursor->TruncateBlob(kMemo, record, false, 0);
  EXPECT_TRUE(cursor->GetFieldData(kMemo, record));
  EXPECT_EQ(cursor->GetBlobSize(kMemo, record, false), 0);
}

TEST_F(BlobTest, ReadOnlyOpenIgnoresWrites) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->OpenBlob(kMemo, record, false, BlobRead);
  const auto ten = Filled(10, 'x');
  // Neither call raises on a read-only open: the write and the truncation are dropped silently,
  // and the value stays empty and NULL.
  cursor->PutBlob(kMemo, record, false, 0, 10, ten.data());
  cursor->TruncateBlob(kMemo, record, false, 5);
  EXPECT_EQ(cursor->GetBlobSize(kMemo, record, false), 0);
  EXPECT_TRUE(cursor->GetFieldData(kMemo, record));
}

// A value open read-only (or internally) and then opened for writing takes
// the writes and is written back at the post.
TEST_F(BlobTest, ReadWriteOpenOfAReadOnlyValueWrites) {
  for (uint8_t firstMode : {BlobRead, BlobInternal}) {
    auto cursor = KindsCursor();
    std::span<uint8_t> record = cursor->GetWorkRecord();
    const uint32_t number = PostValue(*cursor, record, kMemo, Filled(20, 'a'));
    cursor->OpenBlob(kMemo, record, false, firstMode);
    // This open shares the buffer of the first one, so the buffer itself has to take over the
    // wider mode. Otherwise the write below would be dropped as on a read-only value.
    cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
    const auto b = Filled(5, 'b');
    cursor->PutBlob(kMemo, record, false, 0, 5, b.data());
    // Posting under the existing number rewrites the record in place. It also frees the buffer
    // that was opened twice, so the value read back below comes from the stored blocks.
    Post(*cursor, record, number);
    Load(*cursor, number, record);
    auto expected = Filled(20, 'a');
    std::fill_n(expected.begin(), 5, 'b');
    EXPECT_EQ(ReadValue(*cursor, record, kMemo), expected) << int(firstMode);
    // The cursor has to be gone before the table can be deleted, and the table has to be deleted
    // so that the next mode starts with a new one. FindTable may answer null, and the open count
    // is checked only when it does not.
    cursor.reset();
    TDataTable* table = Db->FindTable("kinds");
    if (table) {
      ASSERT_EQ(table->OpenCount(), 0);
    }
    Db->DeleteTable("kinds");
  }
}

TEST_F(BlobTest, ShrinkingFromFiveBlocksToTwoFreesThreeWithTheNewStamp) {
  auto cursor = KindsCursor(true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  const uint32_t perBlock = cursor->GetBlobBlockDataSize();
  // Five times the data size of a block fills five blocks exactly, so the cut to two leaves three
  // whole blocks to free.
  const uint32_t number = PostValue(*cursor, record, kMemo, Filled(5 * perBlock, 'a'));
  TBlobFile& file = *cursor->Table()->BlobFile();
  ASSERT_EQ(file.GetBlockCount(), 5u);
  ASSERT_EQ(file.GetFreeBlock(), 6u);  // one past the last: no free block
  cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
  cursor->TruncateBlob(kMemo, record, false, 2 * perBlock);
  Post(*cursor, record, number);
  // The stamp is read after the post, so it is the one given to the rewritten value and not the
  // one from the first post.
  const uint32_t stamp = cursor->GetBlobStamp(kMemo, record, false);
  std::vector<uint32_t> freed;
  // Follows the list of free blocks through their next links until 0. The limit of six keeps a
  // chain that loops from running forever and is still high enough to show more than the expected
  // three.
  for (uint32_t block = file.GetFreeBlock(); block != 0 && freed.size() < 6;) {
    TBlock* b = nullptr;
    ASSERT_TRUE(cursor->GetBlobBlock(block, false, b));
    // Freed blocks must carry the new stamp too. A session that still holds the old first block
    // and stamp recognises by the difference that the chain is no longer its value.
    EXPECT_EQ(b->GetBlobStamp(), stamp) << block;
    freed.push_back(block);
    block = b->GetNextBlock();
    cursor->ReleaseBlobBlock(b);
  }
  EXPECT_EQ(freed.size(), 3u);
  EXPECT_EQ(ReadValue(*cursor, record, kMemo), Filled(2 * perBlock, 'a'));
}

TEST_F(BlobTest, The129thOpenBufferRaises9494) {
  auto cursor = KindsCursor();
  // Each open needs a record buffer of its own, because opening the same slot again would share
  // one buffer and leave the count unchanged. The buffers are all zeros, so their slots read as
  // empty values.
  std::vector<std::vector<uint8_t>> records(MaxOpenBlobs + 1,
                                            std::vector<uint8_t>(cursor->GetRecordBufferLength()));
  for (size_t i = 0; i < MaxOpenBlobs; ++i) cursor->OpenBlob(kMemo, records[i], false, BlobRead);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenBlob(kMemo, records.back(), false, BlobRead); }),
            TOLVAN_OPENBLOBLIMIT);
  // Freeing one makes room again.
  cursor->FreeBlob(kMemo, records[0], false);
  cursor->OpenBlob(kMemo, records.back(), false, BlobRead);
  EXPECT_EQ(cursor->OpenBlobCount(), MaxOpenBlobs);
}

TEST_F(BlobTest, ShortChainRaises8711) {
  auto cursor = KindsCursor(true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  const uint32_t perBlock = cursor->GetBlobBlockDataSize();
  PostValue(*cursor, record, kMemo, Filled(3 * perBlock, 'a'));
  TBlock* first = nullptr;
  ASSERT_TRUE(
      cursor->GetBlobBlock(static_cast<uint32_t>(SlotValue(*cursor, record, kMemo)), false, first));
  // The first block still claims three blocks of data while its chain now ends after one, so the
  // read runs out before the claimed size is reached.
  first->SetNextBlock(0);
  cursor->ReleaseBlobBlock(first);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenBlob(kMemo, record, false, BlobRead); }),
            TOLVAN_ENDOFBLOB);
  // A failed open must leave no buffer behind, or repeated failures would use up the cursor's
  // limit of open buffers.
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  EXPECT_GT(SlotValue(*cursor, record, kMemo), 0);  // the slot keeps its first block
}

TEST_F(BlobTest, CompressedFieldStoresItsCompressedSize) {
  auto cursor = KindsCursor(true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  const uint32_t number = PostValue(*cursor, record, kPic, Filled(5000, 'p'));
  TBlock* first = nullptr;
  ASSERT_TRUE(
      cursor->GetBlobBlock(static_cast<uint32_t>(SlotValue(*cursor, record, kPic)), false, first));
  // The size in the first block counts the stored bytes, not the value's own 5000. Equal bytes
  // compress well, so it must lie between the two bounds.
  const uint32_t stored = first->GetBlobSize();
  cursor->ReleaseBlobBlock(first);
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, 5000u);
  std::vector<uint8_t> fresh(cursor->GetRecordBufferLength());
  Load(*cursor, number, fresh);
  EXPECT_EQ(ReadValue(*cursor, fresh, kPic), Filled(5000, 'p'));
}

// Large compressed values read back whole: one that barely compresses and
// one that inflates a thousandfold from a few kilobytes.
TEST_F(BlobTest, LargeCompressedValuesReadBackWhole) {
  Create(*Db, "kinds", KindsDefinition(65536));
  auto cursor = OpenCursor(*Db, "kinds", true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  std::vector<uint8_t> patterned = Noise(3'000'000);
  // Each second byte becomes constant while the other 1.5 million stay noise, so the stored form
  // remains large and spans many blocks.
  for (size_t i = 0; i < patterned.size(); i += 2) patterned[i] = 'p';
  for (const std::vector<uint8_t>& value : {patterned, Filled(16'000'000, 0)}) {
    const uint32_t number = PostValue(*cursor, record, kPic, value);
    std::vector<uint8_t> fresh(cursor->GetRecordBufferLength());
    // The record is loaded into a fresh buffer, so the value is found through the stored slot and
    // not through anything left in the work record.
    Load(*cursor, number, fresh);
    EXPECT_EQ(ReadValue(*cursor, fresh, kPic), value);
  }
}

// The stored size in a compressed value's first block is the only size its
// chain claims. A damaged claim fails the open cleanly, without memory taken
// for what is claimed: beyond the file it is corrupt at once, within the
// file the chain ends before it.
struct TClaimCase {
  const char* Name;
  uint32_t Claim;
  uint16_t Error;
};

// GoogleTest finds this by its name and signature and prints the case's name in messages, instead
// of the raw bytes of the struct.
void PrintTo(const TClaimCase& c, std::ostream* out) { *out << c.Name; }

class BlobClaimTest : public BlobTest, public testing::WithParamInterface<TClaimCase> {};

TEST_P(BlobClaimTest, FailsWithoutTakingTheClaim) {
  Create(*Db, "kinds", KindsDefinition(65536));
  auto cursor = OpenCursor(*Db, "kinds", true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  // This value only makes the file large. Noise does not shrink, so the file holds about 4 MB:
  // more than the smaller claim of 3,000,000 bytes and far less than the larger one.
  PostValue(*cursor, record, kMemo, Noise(4'000'000));  // a file of some 60 blocks
  const uint32_t number = PostValue(*cursor, record, kPic, Filled(1000, 'x'));
  TBlock* first = nullptr;
  ASSERT_TRUE(
      cursor->GetBlobBlock(static_cast<uint32_t>(SlotValue(*cursor, record, kPic)), false, first));
  ASSERT_EQ(first->GetNextBlock(), 0u);  // the compressed value takes one block
  // Only the claimed size is changed; the data and the link stay as they were. The block is marked
  // dirty so that the change counts as one to be written.
  first->SetBlobSize(GetParam().Claim);
  first->SetDirty(true);
  cursor->ReleaseBlobBlock(first);

  std::vector<uint8_t> fresh(cursor->GetRecordBufferLength());
  Load(*cursor, number, fresh);
  int error = 0;
  size_t largest = 0;
  {
    // The inner scope limits the recording to the open itself, so allocations made by the checks
    // below are not counted.
    TLargestAllocation allocations;
    error = ErrorCodeOf([&] { cursor->OpenBlob(kPic, fresh, false, BlobRead); });
    largest = allocations.Largest();
  }
  EXPECT_EQ(error, GetParam().Error);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  // Without the sanitizer hook the maximum stays 0 and comparing it would prove nothing, so it is
  // checked only where it is known.
  if (TLargestAllocation::Known()) {
    // One MiB is 1,048,576 bytes: room for blocks of 65,536, but well below the smaller claim of
    // 3,000,000, so a buffer sized by either claim would fail here.
    EXPECT_LT(largest, size_t{1} << 20);
  }
}

// The two claims lie on either side of the file's size and end in different errors. The names
// become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Claims, BlobClaimTest,
                         testing::Values(TClaimCase{"WithinTheFile", 3'000'000, TOLVAN_ENDOFBLOB},
                                         TClaimCase{"BeyondTheFile", 0xFFFFFFF0u,
                                                    TOLVAN_MEMOCORRUPT}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BlobTest, ValueRewrittenByAnotherSessionIsReadAgain) {
  auto mine = KindsCursor();
  std::vector<uint8_t> record(mine->GetRecordBufferLength());
  const uint32_t number = PostValue(*mine, record, kMemo, Filled(200, 'a'));
  // The other session rewrites the value; this record buffer still holds the
  // old first block and stamp.
  TDataSession& other = NewSession();
  auto theirs = OpenCursor(OpenDatabase(other), "kinds");
  std::vector<uint8_t> their(theirs->GetRecordBufferLength());
  Load(*theirs, number, their);
  theirs->OpenBlob(kMemo, their, false, BlobReadWrite);
  const auto b = Filled(300, 'b');
  // The new value is longer than the old 200 bytes and starts at 0, so nothing of the old one
  // remains and the result can be compared with `b` alone.
  theirs->PutBlob(kMemo, their, false, 0, 300, b.data());
  Post(*theirs, their, number);
  // Without strict detection this session keeps reading its cached blocks
  // until its next lazy read lock; with it the open re-reads the headers,
  // finds the blocks carrying another stamp and takes the record anew.
  Session->SetStrictChangeDetection(true);
  EXPECT_EQ(ReadValue(*mine, record, kMemo), b);
  // The open must also renew the slot in the caller's buffer. Its stamp, five bytes into the slot,
  // has to equal the one the other session wrote.
  EXPECT_EQ(GetLE32(record.data() + mine->GetFieldDesc(kMemo).Offset + 5),
            theirs->GetBlobStamp(kMemo, their, false));
}

TEST_F(BlobTest, ValueWhoseRecordWasDeletedRaises8708) {
  auto mine = KindsCursor();
  std::vector<uint8_t> record(mine->GetRecordBufferLength());
  const uint32_t number = PostValue(*mine, record, kMemo, Filled(200, 'a'));
  TDataSession& other = NewSession();
  auto theirs = OpenCursor(OpenDatabase(other), "kinds");
  std::vector<uint8_t> their(theirs->GetRecordBufferLength());
  Load(*theirs, number, their);
  // The same order as in Post: the values are emptied and posted while the record still exists, so
  // that their blocks are given up before the record is freed.
  theirs->EmptyBlobFields(their);
  TDataTable& table = *theirs->Table();
  table.AcquireWriteLock();
  theirs->PostRecordBlobs(their);
  theirs->FreeAllBlobs(true, true);
  TRecord* stored = nullptr;
  ASSERT_TRUE(theirs->GetRecordBuffer(number, TBufferedFile::kNoDirection, false, false, stored));
  theirs->FreeRecord(*stored);
  stored->SetDirty(true);
  theirs->ReleaseRecordBuffer(stored);
  // The count is lowered by hand under the same write lock, the counterpart of the increment in
  // Post.
  table.DataFile().DecRecordCount();
  table.FlushBuffers(false, false, false, false, false);
  table.ReleaseWriteLock();
  Session->SetStrictChangeDetection(true);
  // This buffer still names the old chain. The changed stamp sends the open back to the record,
  // and since that is gone there is no newer value to take.
  EXPECT_EQ(ErrorCodeOf([&] { mine->OpenBlob(kMemo, record, false, BlobRead); }),
            TOLVAN_KEYORRECDELETED);
  EXPECT_EQ(mine->OpenBlobCount(), 0u);
}

// ---- Slot values that are no open buffer of this cursor ----------------------------

TEST_F(BlobTest, ForeignAndStaleSlotValuesAreRefused) {
  auto cursor = KindsCursor();
  auto second = OpenCursor(*Db, "kinds");
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->OpenBlob(kMemo, record, false, BlobRead);
  const int32_t live = SlotValue(*cursor, record, kMemo);
  // The copy is taken while the buffer is open, so it keeps the handle after the free below has
  // reset the slot in `record`.
  std::vector<uint8_t> copy(record.begin(), record.end());
  cursor->FreeBlob(kMemo, record, false);
  // `copy` still holds the freed buffer's value; a new buffer in the same
  // entry does not make it valid again.
  std::vector<uint8_t> other(record.size(), 0);
  cursor->OpenBlob(kMemo, other, false, BlobRead);
  ASSERT_NE(SlotValue(*cursor, other, kMemo), live);

  // Builds a record that is all zeros but for one slot: the flag byte set and the given number as
  // its value, as if a buffer were open.
  const auto forge = [&](int32_t value) {
    std::vector<uint8_t> forged(record.size(), 0);
    uint8_t* slot = forged.data() + cursor->GetFieldDesc(kMemo).Offset;
    slot[0] = 1;
    PutLE32(slot + 1, static_cast<uint32_t>(value));
    return forged;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Record;
  };
  // INT32_MIN is the edge case here, because it has no positive counterpart in 32 bits: code that
  // negates a handle to find its entry would overflow on it.
  std::vector<TCase> cases = {{"Stale", copy},
                              {"Int32Min", forge(INT32_MIN)},
                              {"MinusOne", forge(-1)},
                              {"Forged", forge(-123456789)}};
  for (TCase& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetBlobSize(kMemo, c.Record, false); }),
              TOLVAN_INVALIDBLOBHANDLE)
        << c.Name;
    EXPECT_EQ(ErrorCodeOf([&] { cursor->FreeBlob(kMemo, c.Record, false); }),
              TOLVAN_INVALIDBLOBHANDLE)
        << c.Name;
    // Opening reports a different code from the other calls. They expect a handle of an open
    // buffer, while an open also accepts a stored block number, and these negative values are
    // neither.
    EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenBlob(kMemo, c.Record, false, BlobRead); }),
              TOLVAN_INVALIDBLOBOFFSET)
        << c.Name;
    // The raw slot value is passed as field data. It must be refused as well, or a handle that is
    // not valid could be carried into another record buffer.
    const int32_t value = SlotValue(*cursor, c.Record, kMemo);
    std::span<uint8_t> target = cursor->GetSpareRecord();
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor->SetFieldData(kMemo, target, reinterpret_cast<const uint8_t*>(&value), 4);
              }),
              TOLVAN_INVALIDBLOBHANDLE)
        << c.Name;
  }
  // Another cursor's open buffer is none of this cursor's.
  EXPECT_EQ(ErrorCodeOf([&] { second->GetBlobSize(kMemo, other, false); }),
            TOLVAN_INVALIDBLOBHANDLE);
  // This cursor's own open value may be written into a record buffer.
  const int32_t own = SlotValue(*cursor, other, kMemo);
  cursor->SetFieldData(kMemo, cursor->GetSpareRecord(), reinterpret_cast<const uint8_t*>(&own), 4);
  EXPECT_EQ(SlotValue(*cursor, cursor->GetSpareRecord(), kMemo), own);
}

TEST_F(BlobTest, OffsetsAndSizesAreCheckedBeforeAnythingGrows) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
  // One byte is enough as the source, because each case has to be refused before the source is
  // read.
  const uint8_t byte = 'x';
  struct TCase {
    const char* Name;
    int64_t Offset;
    int64_t Count;
    uint16_t Code;
  };
  // The third case starts at the largest size and adds one byte. In the fourth, 0x7FFFFFF0 + 0x20
  // = 0x80000010, which is negative as a signed 32-bit number, so the sum has to be checked in 64
  // bits.
  const TCase cases[] = {
      {"NegativeOffset", -1, 1, TOLVAN_INVALIDBLOBOFFSET},
      {"NegativeCount", 0, -1, TOLVAN_INVALIDBLOBLEN},
      {"SumPastLargest", MaxBlobValueSize, 1, TOLVAN_INVALIDBLOBLEN},
      {"SumThatWraps32Bits", 0x7FFFFFF0, 0x20, TOLVAN_INVALIDBLOBLEN},
      {"CountPastLargest", 0, MaxBlobValueSize + 1, TOLVAN_INVALIDBLOBLEN},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] { cursor->PutBlob(kMemo, record, false, c.Offset, c.Count, &byte); }),
              c.Code)
        << c.Name;
    // The size must still be 0 after each refusal: a check made after growing the value would
    // leave it longer even though it raised.
    EXPECT_EQ(cursor->GetBlobSize(kMemo, record, false), 0) << c.Name;
  }
  EXPECT_EQ(ErrorCodeOf([&] { cursor->TruncateBlob(kMemo, record, false, MaxBlobValueSize + 1); }),
            TOLVAN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->TruncateBlob(kMemo, record, false, -1); }),
            TOLVAN_INVALIDBLOBLEN);
  uint8_t out = 0;
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetBlob(kMemo, record, false, -5, 1, &out); }),
            TOLVAN_INVALIDBLOBOFFSET);
  // The refused truncations and the refused read have left the value as it was, too.
  EXPECT_EQ(cursor->GetBlobSize(kMemo, record, false), 0);
}

TEST_F(BlobTest, CloseFreesEveryOpenBuffer) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
  cursor->OpenBlob(kPic, record, false, BlobRead);
  EXPECT_EQ(cursor->OpenBlobCount(), 2u);
  // No value is freed one by one before this, so the close has to release the writable and the
  // read-only buffer itself.
  cursor->Close();
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(BlobTest, InternalOpensAreNeverStampedAndCloseRestoresBlocks) {
  auto cursor = KindsCursor(true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  PostValue(*cursor, record, kMemo, Filled(30, 'm'));
  const int32_t first = SlotValue(*cursor, record, kMemo);
  const uint32_t stamp = cursor->GetBlobStamp(kMemo, record, false);
  // Both BLOB fields are opened, the NULL one included, hence two buffers although just one value
  // is stored.
  cursor->OpenAllBlobs(record);
  EXPECT_EQ(cursor->OpenBlobCount(), 2u);
  EXPECT_TRUE(cursor->GetFieldData(kPic, record));  // an empty value stays NULL
  // PostRecordBlobs answers false when it had nothing to write. The stamp therefore stays, and
  // other sessions do not take the value for a changed one.
  EXPECT_FALSE(cursor->PostRecordBlobs(record));
  EXPECT_EQ(cursor->GetBlobStamp(kMemo, record, false), stamp);
  cursor->CloseRecordBlobs(record);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  // Closing puts back what the slots held before: the first block for the stored value and 0 for
  // the empty one.
  EXPECT_EQ(SlotValue(*cursor, record, kMemo), first);
  EXPECT_EQ(SlotValue(*cursor, record, kPic), 0);
}

// After a post only unmodified or release-flagged values are let go.
TEST_F(BlobTest, FreeRecordBlobsKeepsModifiedValues) {
  auto cursor = KindsCursor(true);
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->OpenBlob(kMemo, record, false, BlobRead);
  cursor->OpenBlob(kPic, record, false, BlobReadWrite);
  const auto bytes = Filled(4, 'x');
  cursor->PutBlob(kPic, record, false, 0, 4, bytes.data());
  cursor->FreeRecordBlobs(record);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  // The modified value keeps its buffer and its four bytes, while the untouched one is released
  // and its slot, which never had a stored block, goes back to 0.
  EXPECT_EQ(cursor->GetBlobSize(kPic, record, false), 4);
  EXPECT_EQ(SlotValue(*cursor, record, kMemo), 0);
}

// The buffers of freed values serve later opens: an open after values that
// were changed, written and released starts empty, as read-only as opened,
// unchanged and kept by a free of the released values.
TEST_F(BlobTest, AnOpenAfterFreedValuesKeepsNothingOfThem) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  const auto a = Filled(50, 'a');
  for (int32_t field : {kMemo, kPic}) {
    cursor->ClearRecord(record);
    // The last argument flags the value for release. That flag is what lets FreeAllBlobs(false,
    // true) free it although it has been modified.
    cursor->OpenBlob(field, record, false, BlobReadWrite, true);
    cursor->PutBlob(field, record, false, 0, 50, a.data());
    cursor->FreeAllBlobs(false, true);
  }
  ASSERT_EQ(cursor->OpenBlobCount(), 0u);
  cursor->ClearRecord(record);
  EXPECT_EQ(cursor->OpenBlob(kMemo, record, false, BlobRead), 0);
  cursor->PutBlob(kMemo, record, false, 0, 50, a.data());
  EXPECT_EQ(cursor->GetBlobSize(kMemo, record, false), 0);
  // With false as the first argument only release-flagged values are freed. This one was opened
  // without the flag, so it must survive; a flag left over from the earlier use of the buffer
  // would free it here.
  cursor->FreeAllBlobs(false, true);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  EXPECT_FALSE(cursor->PostRecordBlobs(record));
  EXPECT_EQ(SlotValue(*cursor, record, kMemo), 0);
  // With true as the first argument the buffers are freed whether flagged or not.
  cursor->FreeAllBlobs(true, true);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

}  // namespace
}  // namespace tolvan
