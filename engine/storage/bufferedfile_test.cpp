#include "engine/storage/bufferedfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <tuple>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {
namespace {

// A small buffered file: 16-byte blocks after a 32-byte header holding the
// block count and the change counter.
class TTestFile : public TBufferedFile {
 public:
  static constexpr uint32_t kBlock = 16;
  static constexpr int64_t kOffset = 32;

  TTestFile(TOpenFileRegistry& files, IBufferedFileOwner* owner) : TBufferedFile(files, owner) {}

  uint32_t Blocks = 0;
  uint32_t Changes = 0;
  int GrowthChecks = 0;
  uint32_t MaxBuffers = 64;
  uint32_t ReadAhead = 8;
  bool EvictsPassed = false;
  // The count a walk asks for (GetReadAheadCount); 0: the read-ahead limit.
  uint32_t WalkCount = 0;
  std::vector<std::pair<int64_t, int32_t>> Writes;  // (position, count) of block writes

  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseError(TOLVAN_FILECORRUPT); }
  void IncBlockCount() override { ++Blocks; }
  void CheckCanGrow() override { ++GrowthChecks; }
  uint32_t GetMaxBufferCount() const override { return MaxBuffers; }
  uint32_t GetReadAheadLimit() const override { return ReadAhead; }
  uint32_t GetBlockSize() const override { return kBlock; }
  uint32_t GetBufferSize() const override { return kBlock; }
  int64_t GetDataOffset() const override { return kOffset; }
  uint32_t GetBlockCount() const override { return Blocks; }
  uint32_t GetChangeCount() const override { return Changes; }
  uint32_t GetReadAheadCount(TDataCursor*, int) override {
    return WalkCount ? WalkCount : ReadAhead;
  }
  bool ScanEvictsPassedBlocks() const override { return EvictsPassed; }
  void ReadHeader() override {
    uint32_t h[2];
    TFileAccess access(*this);
    Seek(0, 0);
    ReadBuffer(h, 8);
    Blocks = h[0];
    Changes = h[1];
  }
  bool WriteHeader(bool) override {
    ++Changes;
    uint32_t h[2] = {Blocks, Changes};
    TFileAccess access(*this);
    Seek(0, 0);
    TEngineFile::WriteBuffer(h, 8);
    return true;
  }
  void MarkHeaderDirty() override {}
  bool HeaderChanged() override {
    uint32_t before = Changes;
    ReadHeader();
    return before != Changes;
  }
  void WriteBuffer(const void* buffer, int32_t count) override {
    Writes.emplace_back(Seek(1, 0), count);
    TEngineFile::WriteBuffer(buffer, count);
  }
};

// A table as the cache sees it; the read lock re-reads the header and drops
// the cache when another table object changed the file.
struct TTestOwner : IBufferedFileOwner {
  TTestFile* File = nullptr;
  bool Transaction = false;
  bool Written = false;
  int ReadLocks = 0;
  bool Exclusive = false;
  bool InTransaction() const override { return Transaction; }
  bool IsExclusive() const override { return Exclusive; }
  bool FilesWritten() const override { return Written; }
  void MarkFilesWritten() override { Written = true; }
  bool ForceFlush() const override { return false; }
  bool AcquireReadLock(TDataCursor*) override {
    ++ReadLocks;
    if (File && File->HeaderChanged()) {
      File->FreeAllBuffers();
      return false;
    }
    return true;
  }
};

struct BufferedFileTest : ScratchFilesTest {
  BufferedFileTest() : ScratchFilesTest("lumen_cache") {}
  std::string name = Path("t.dat");

  void SetUp() override {
    // 20 blocks; every byte of block n holds n.
    TEngineFile raw(files);
    raw.SetFileName(name);
    raw.CreateFile();
    uint32_t h[8] = {20, 1};
    raw.WriteBuffer(h, 32);
    for (uint8_t n = 1; n <= 20; ++n) {
      std::vector<uint8_t> block(TTestFile::kBlock, n);
      raw.WriteBuffer(block.data(), TTestFile::kBlock);
    }
  }

  std::unique_ptr<TTestFile> OpenFile(TTestOwner& owner) {
    auto file = std::make_unique<TTestFile>(files, &owner);
    owner.File = file.get();
    file->SetFileName(name);
    file->Open();
    file->ReadHeader();
    file->ResetLimits();
    return file;
  }
};

TEST_F(BufferedFileTest, ForwardReadAheadLeavesADirtyBlockAlone) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 12, false, 0, b));
  std::memset(b->Data(), 0xEE, TTestFile::kBlock);
  b->SetDirty(true);
  file->ReleaseBuffer(b);

  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 10, true, TBufferedFile::kForward, b));
  EXPECT_EQ(b->BlockNumber(), 10u);
  EXPECT_EQ(b->Data()[0], 10);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->CachedBuffer(12)->Data()[0], 0xEE);
  EXPECT_TRUE(file->CachedBuffer(12)->Dirty());
  for (uint32_t n : {10u, 11u, 13u, 14u, 15u, 16u, 17u}) {
    ASSERT_NE(file->CachedBuffer(n), nullptr) << n;
    EXPECT_EQ(file->CachedBuffer(n)->Data()[5], n);
  }
  EXPECT_EQ(file->CachedBuffer(18), nullptr);
  EXPECT_EQ(file->ChainOrder().front(), 10u);
  EXPECT_EQ(file->BufferCount(), 8u);
}

// Asking for cached blocks ahead of their reads is only a hint: blocks not
// cached are not read, and the chain, the pins and the contents stay as
// they were; a list longer than one stretch, with repeats, block 0 and
// blocks past the end, too. The buffers found may be kept.
TEST_F(BufferedFileTest, AskingForCachedBlocksChangesNothing) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  for (uint32_t n : {3u, 7u, 12u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->ReleaseBuffer(b);
  }
  const std::vector<uint32_t> chain{12, 7, 3};
  ASSERT_EQ(file->ChainOrder(), chain);
  std::vector<uint32_t> blocks{7, 0, 5, 12, 21, 1000};
  for (uint32_t n = 40; n > 0; --n) blocks.push_back(n % 22);
  file->PrefetchCached(blocks);
  EXPECT_EQ(file->ChainOrder(), chain);
  EXPECT_EQ(file->BufferCount(), 3u);
  for (uint32_t n : chain) {
    EXPECT_EQ(file->CachedBuffer(n)->PinCount(), 0u) << n;
    EXPECT_EQ(file->CachedBuffer(n)->Data()[0], n);
  }
  // The look-ups' buffers kept: each block's cached buffer or null, and a
  // kept buffer pinned as a hit of GetBuffer pins it.
  std::vector<TBuffer*> found(blocks.size(), reinterpret_cast<TBuffer*>(1));
  file->PrefetchCached(blocks, found);
  EXPECT_EQ(file->ChainOrder(), chain);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const uint32_t n = blocks[i];
    EXPECT_EQ(found[i], n >= 1 && n <= 20 ? file->CachedBuffer(n) : nullptr) << n;
  }
  file->PinListed(found[0]);
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{7, 12, 3}));
  EXPECT_EQ(found[0]->PinCount(), 1u);
  file->ReleaseBuffer(found[0]);
}

TEST_F(BufferedFileTest, ReadAheadRunsStayInsideTheFile) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 3, true, TBufferedFile::kBackward, b));
  EXPECT_EQ(b->Data()[0], 3);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->BufferCount(), 3u);  // blocks 1 to 3, nothing before block 1
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{3, 2, 1}));

  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 19, true, TBufferedFile::kForward, b));
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->BufferCount(), 5u);  // plus 19 and 20
}

TEST_F(BufferedFileTest, OnlyAnExplicitAllocationAppends) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* b = nullptr;
  EXPECT_THROW(file->GetBuffer(nullptr, 0, 21, false, 0, b), ETOLVANEngineError);
  EXPECT_THROW(file->GetBuffer(nullptr, 0, 0, false, 0, b), ETOLVANEngineError);
  EXPECT_EQ(file->GetBlockCount(), 20u);

  int locksBefore = owner.ReadLocks;
  b = file->NewBlock(0);
  EXPECT_EQ(b->BlockNumber(), 21u);
  EXPECT_EQ(b->PinCount(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + b->Size()),
            std::vector<uint8_t>(TTestFile::kBlock, 0));
  EXPECT_EQ(file->GetBlockCount(), 21u);
  EXPECT_EQ(owner.ReadLocks, locksBefore);  // nothing was read
  file->ReleaseBuffer(b);
}

TEST_F(BufferedFileTest, FlushWritesRunsOfConsecutiveBlocks) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  for (uint32_t n : {9u, 3u, 5u, 4u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    std::vector<uint8_t> data(TTestFile::kBlock, static_cast<uint8_t>(100 + n));
    b->SetData(data.data());
    file->ReleaseBuffer(b);
  }
  EXPECT_TRUE(file->FlushBuffers(false));
  ASSERT_EQ(file->Writes.size(), 2u);
  EXPECT_EQ(file->Writes[0], std::make_pair(int64_t{32 + 2 * 16}, int32_t{3 * 16}));
  EXPECT_EQ(file->Writes[1], std::make_pair(int64_t{32 + 8 * 16}, int32_t{16}));
  EXPECT_TRUE(owner.Written);
  EXPECT_FALSE(file->FlushBuffers(false));

  // A commit with a dirty block still pinned is refused.
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 7, false, 0, b));
  b->SetDirty(true);
  EXPECT_THROW(file->FlushBuffers(false), ETOLVANEngineError);
  file->ReleaseBuffer(b);
}

// Appended blocks in one run longer than a flush writes at once (a quarter
// of a megabyte): the run goes out in pieces of whole blocks, one after
// another, and the file holds every block at its place.
TEST_F(BufferedFileTest, ALongRunIsWrittenWholeInPieces) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  constexpr uint32_t kAppended = (256 << 10) / TTestFile::kBlock + 40;
  file->MaxBuffers = kAppended + 1;
  file->ResetLimits();
  for (uint32_t i = 0; i < kAppended; ++i) {
    TBuffer* b = file->NewBlock(0);
    std::memset(b->Data(), static_cast<uint8_t>(i * 7 + 1), TTestFile::kBlock);
    b->SetDirty(true);
    file->ReleaseBuffer(b);
  }
  ASSERT_TRUE(file->FlushBuffers(false));
  ASSERT_GT(file->Writes.size(), 1u);
  int64_t at = TTestFile::kOffset + 20 * int64_t{TTestFile::kBlock};
  for (const auto& [position, count] : file->Writes) {
    EXPECT_EQ(position, at);
    EXPECT_EQ(count % TTestFile::kBlock, 0);
    at += count;
  }
  EXPECT_EQ(at, TTestFile::kOffset + (20 + int64_t{kAppended}) * TTestFile::kBlock);

  std::vector<uint8_t> disk(size_t{kAppended} * TTestFile::kBlock);
  {
    TFileAccess access(*file);
    file->Seek(0, TTestFile::kOffset + 20 * TTestFile::kBlock);
    file->ReadBuffer(disk.data(), static_cast<int32_t>(disk.size()));
  }
  for (uint32_t i = 0; i < kAppended; ++i) {
    ASSERT_EQ(disk[size_t{i} * TTestFile::kBlock], static_cast<uint8_t>(i * 7 + 1)) << i;
    ASSERT_EQ(disk[size_t{i + 1} * TTestFile::kBlock - 1], static_cast<uint8_t>(i * 7 + 1)) << i;
  }
}

TEST_F(BufferedFileTest, ReadFailsCleanlyAfterAnotherTableChangedTheFile) {
  TTestOwner ownerA, ownerB;
  auto a = OpenFile(ownerA);
  auto other = OpenFile(ownerB);

  TBuffer* b = nullptr;
  ASSERT_TRUE(other->GetBuffer(nullptr, 0, 2, false, 0, b));
  std::vector<uint8_t> data(TTestFile::kBlock, 0x77);
  b->SetData(data.data());
  other->ReleaseBuffer(b);
  other->FlushBuffers(false);
  other->WriteHeader(true);

  EXPECT_FALSE(a->GetBuffer(nullptr, 0, 2, false, 0, b));
  EXPECT_EQ(b, nullptr);
  ASSERT_TRUE(a->GetBuffer(nullptr, 0, 2, false, 0, b));  // the caller starts over
  EXPECT_EQ(b->Data()[0], 0x77);
  a->ReleaseBuffer(b);
}

TEST_F(BufferedFileTest, DirtyPinnedBufferMakesTheCacheGrow) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  file->MaxBuffers = 1;
  file->ResetLimits();
  TBuffer* pinned = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, pinned));
  pinned->SetDirty(true);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 2, false, 0, b));
  EXPECT_EQ(file->CacheLimit(), 1u + file->GetCapacityGrowth());
  EXPECT_TRUE(file->Writes.empty());
  EXPECT_TRUE(pinned->Dirty());
  file->ReleaseBuffer(b);
  file->ReleaseBuffer(pinned);

  // Trimming evicts the clean block first and keeps the dirty one unwritten.
  file->TrimBuffers();
  EXPECT_EQ(file->BufferCount(), 1u);
  EXPECT_EQ(file->CacheLimit(), 1u);
  ASSERT_NE(file->CachedBuffer(1), nullptr);
  EXPECT_TRUE(file->Writes.empty());
}

// A flush that leaves a pinned block dirty behind blocks it cleaned: the
// cleaned ones go to the clean chain (victims from then on), the dirty one
// stays in the dirty chain, each chain whole.
TEST_F(BufferedFileTest, AFlushLeavingAPinnedBlockDirtySettlesTheOthersClean) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* pinned = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, pinned));
  pinned->SetDirty(true);
  for (uint32_t n : {2u, 3u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    b->SetDirty(true);
    file->ReleaseBuffer(b);
  }
  EXPECT_TRUE(file->FlushBuffers(true));
  EXPECT_TRUE(pinned->Dirty());
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{3, 2, 1}));
  file->ReleaseBuffer(pinned);
  file->MaxBuffers = 1;
  file->TrimBuffers();
  EXPECT_EQ(file->BufferCount(), 1u);
  ASSERT_NE(file->CachedBuffer(1), nullptr);
  EXPECT_TRUE(file->CachedBuffer(1)->Dirty());
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{1}));
}

TEST_F(BufferedFileTest, CleanVictimIsReusedFromTheTail) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  file->MaxBuffers = 2;
  file->ResetLimits();
  for (uint32_t n : {1u, 2u, 1u, 3u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    EXPECT_EQ(b->Data()[0], n);
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{3, 1}));
}

// The runs of both kinds of read: straight into the buffers, and through
// one run image (every test runs for each).
class TRunFile : public TTestFile {
 public:
  TRunFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, bool intoBuffers)
      : TTestFile(files, owner), IntoBuffers(intoBuffers) {}
  bool IntoBuffers;
  bool ReadsIntoBuffers() const override { return IntoBuffers; }
};

struct BufferedFileRunTest : BufferedFileTest, ::testing::WithParamInterface<bool> {
  std::unique_ptr<TRunFile> OpenRunFile(TTestOwner& owner) {
    auto file = std::make_unique<TRunFile>(files, &owner, GetParam());
    owner.File = file.get();
    file->SetFileName(name);
    file->Open();
    file->ReadHeader();
    file->ResetLimits();
    return file;
  }
  // A file whose scans evict the blocks they passed, with `maxBuffers`
  // buffers and read-ahead limit `readAhead`.
  std::unique_ptr<TRunFile> OpenScanFile(TTestOwner& owner, uint32_t maxBuffers,
                                         uint32_t readAhead) {
    auto file = OpenRunFile(owner);
    file->EvictsPassed = true;
    file->MaxBuffers = maxBuffers;
    file->ReadAhead = readAhead;
    file->ResetLimits();
    return file;
  }
  // The first byte of each cached block from `first` to `last`, 0 for a
  // block not cached.
  static std::vector<int> Cached(const TBufferedFile& file, uint32_t first, uint32_t last) {
    std::vector<int> bytes;
    for (uint32_t n = first; n <= last; ++n) {
      const TBuffer* b = file.CachedBuffer(n);
      bytes.push_back(b ? b->Data()[0] : 0);
    }
    return bytes;
  }
};

// A table neither exclusive nor in a transaction: read-ahead that reaches
// blocks appended in the cache and not yet on disk reads what the disk holds
// and leaves the appended blocks as they are.
TEST_P(BufferedFileRunTest, ReadAheadAcrossAppendedBlocksNotYetWritten) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  for (uint8_t fill : {0xA1, 0xA2}) {
    TBuffer* b = file->NewBlock(0);
    std::vector<uint8_t> data(TTestFile::kBlock, fill);
    b->SetData(data.data());
    file->ReleaseBuffer(b);
  }
  ASSERT_EQ(file->GetBlockCount(), 22u);

  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 17, true, TBufferedFile::kForward, b));
  EXPECT_EQ(b->Data()[0], 17);
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 17, 22), (std::vector<int>{17, 18, 19, 20, 0xA1, 0xA2}));
  EXPECT_TRUE(file->CachedBuffer(21)->Dirty());
  EXPECT_TRUE(file->CachedBuffer(22)->Dirty());
  EXPECT_EQ(file->ChainOrder().front(), 17u);
  EXPECT_TRUE(file->Writes.empty());
}

// A header that names blocks the disk lacks (and the cache does not hold):
// read-ahead stops at the end on disk, and the block asked for beyond it
// still fails as before.
TEST_P(BufferedFileRunTest, BlockAskedForPastTheEndOnDiskStillFails) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->Blocks = 24;
  file->WriteHeader(true);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 19, true, TBufferedFile::kForward, b));
  EXPECT_EQ(b->Data()[0], 19);
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 19, 24), (std::vector<int>{19, 20, 0, 0, 0, 0}));
  EXPECT_EQ(file->BufferCount(), 2u);

  EXPECT_EQ(ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, 22, true, TBufferedFile::kForward, b); }),
            TOLVAN_READERR);
  EXPECT_EQ(
      ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, 23, true, TBufferedFile::kBackward, b); }),
      TOLVAN_READERR);
  EXPECT_EQ(Cached(*file, 19, 24), (std::vector<int>{19, 20, 0, 0, 0, 0}));
  EXPECT_EQ(file->BufferCount(), 2u);
}

// The same through a full cache whose least recently used buffers are all
// clean, so that a run takes them straight from the tail: the blocks that
// did not come whole leave with their buffers, and a run whose block asked
// for is missing on disk frees every buffer it took.
TEST_P(BufferedFileRunTest, RunsThroughAFullCachePastTheEndOnDisk) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 8;
  file->ReadAhead = 4;
  file->ResetLimits();
  TBuffer* b = nullptr;
  for (uint32_t n = 1; n <= 8; ++n) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->ReleaseBuffer(b);
  }
  file->Blocks = 24;
  file->WriteHeader(true);

  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 19, true, TBufferedFile::kForward, b));
  EXPECT_EQ(b->Data()[0], 19);
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 19, 22), (std::vector<int>{19, 20, 0, 0}));
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{19, 20, 8, 7, 6, 5}));

  for (uint32_t n : {9u, 10u}) {  // full again
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(
      ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, 24, true, TBufferedFile::kBackward, b); }),
      TOLVAN_READERR);
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{10, 9, 19, 20}));
  EXPECT_EQ(file->BufferCount(), 4u);
  EXPECT_EQ(Cached(*file, 19, 24), (std::vector<int>{19, 20, 0, 0, 0, 0}));
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 20, true, TBufferedFile::kBackward, b));
  EXPECT_EQ(b->Data()[0], 20);
  file->ReleaseBuffer(b);
}

// A failed run read enters none of its buffers: the blocks it meant to read
// are not cached, the cached ones keep their contents, and the next read
// loads them from the disk.
TEST_P(BufferedFileRunTest, FailedRunReadEntersNothing) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 6;
  file->ResetLimits();
  TBuffer* b = nullptr;
  for (uint32_t n : {1u, 2u, 3u, 12u}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->ReleaseBuffer(b);
  }
  std::memset(file->CachedBuffer(12)->Data(), 0xEE, TTestFile::kBlock);
  file->CachedBuffer(12)->SetDirty(true);
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 2, false, 0, b));  // stays pinned

  {
    // The first read is the header's (the read lock checks it), the second
    // the run's.
    TFileFaultScope fault(TFileOp::Read, 2);
    EXPECT_EQ(
        ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, 10, true, TBufferedFile::kForward, b); }),
        TOLVAN_READERR);
    EXPECT_EQ(TFileFaults::Count(TFileOp::Read), 2);
  }
  EXPECT_EQ(Cached(*file, 10, 16), (std::vector<int>{0, 0, 0xEE, 0, 0, 0, 0}));
  EXPECT_EQ(file->CachedBuffer(2)->PinCount(), 1u);
  EXPECT_LE(file->BufferCount(), 6u);
  EXPECT_TRUE(file->Writes.empty());
  std::vector<uint32_t> chain = file->ChainOrder();
  EXPECT_EQ(chain.size(), file->BufferCount());

  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 10, true, TBufferedFile::kForward, b));
  EXPECT_EQ(b->Data()[0], 10);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->CachedBuffer(12)->Data()[0], 0xEE);
  file->ReleaseBuffer(file->CachedBuffer(2));
}

// Read-ahead takes only buffers that are free or clean and unpinned: it
// neither writes dirty blocks nor grows the cache, and the run ends short.
TEST_P(BufferedFileRunTest, ReadAheadNeitherWritesNorGrowsTheCache) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 4;
  file->ResetLimits();
  TBuffer* b = nullptr;
  for (uint32_t n : {1u, 2u, 3u}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    b->SetDirty(true);
    file->ReleaseBuffer(b);
  }
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 9, true, TBufferedFile::kBackward, b));
  EXPECT_EQ(b->Data()[0], 9);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->BufferCount(), 4u);
  EXPECT_EQ(file->CacheLimit(), 4u);
  EXPECT_TRUE(file->Writes.empty());

  // The next read-ahead reuses the clean block 9 alone.
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 15, true, TBufferedFile::kForward, b));
  EXPECT_EQ(b->Data()[0], 15);
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 15, 16), (std::vector<int>{15, 0}));
  EXPECT_EQ(file->BufferCount(), 4u);
  EXPECT_TRUE(file->Writes.empty());
}

// A run read into fresh buffers lands in adjacent data, and so does the next
// run that reuses those buffers as victims in the order the first one read
// them: each run is one read straight into place.
TEST_P(BufferedFileRunTest, RunsReuseTheirBuffersInPlace) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 8;
  file->ResetLimits();
  for (uint32_t first : {1u, 9u}) {
    SCOPED_TRACE("run from block " + std::to_string(first));
    TFileFaults::Reset();
    for (uint32_t n = first; n < first + 8; ++n) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
      EXPECT_EQ(b->Data()[TTestFile::kBlock - 1], n);
      file->ReleaseBuffer(b);
    }
    EXPECT_EQ(TFileFaults::Count(TFileOp::Read), 2);  // the header's, then the run's
    for (uint32_t n = first + 1; n < first + 8; ++n) {
      EXPECT_EQ(file->CachedBuffer(n)->Data(),
                file->CachedBuffer(n - 1)->Data() + TTestFile::kBlock)
          << n;
    }
    EXPECT_EQ(file->BufferCount(), 8u);
  }
}

// Single reads evict the least recent blocks of a run, one at a time: the
// rest of the run stays cached as it was, and an evicted block comes back
// from the disk.
TEST_P(BufferedFileRunTest, PartOfARunIsEvicted) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 8;
  file->ResetLimits();
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, true, TBufferedFile::kForward, b));
  file->ReleaseBuffer(b);
  ASSERT_EQ(file->ChainOrder(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (uint32_t n : {15u, 16u}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{16, 15, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Cached(*file, 1, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 0, 0}));

  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 7, false, 0, b));
  EXPECT_EQ(b->Data()[3], 7);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{7, 16, 15, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Cached(*file, 1, 8), (std::vector<int>{1, 2, 3, 4, 5, 0, 7, 0}));
}

// Blocks changed inside a cached run are neither victims of the next run
// nor overwritten by it; the commit writes them where they lie.
TEST_P(BufferedFileRunTest, DirtyBlocksInsideARun) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 8;
  file->ResetLimits();
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, true, TBufferedFile::kForward, b));
  file->ReleaseBuffer(b);
  for (uint32_t n : {3u, 5u}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    std::vector<uint8_t> data(TTestFile::kBlock, static_cast<uint8_t>(0xD0 + n));
    b->SetData(data.data());
    file->ReleaseBuffer(b);
  }
  // Block 12 takes the tail's buffer; read-ahead takes the five other clean
  // ones and stops short of a dirty block rather than write it.
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 12, true, TBufferedFile::kForward, b));
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 1, 8), (std::vector<int>{0, 0, 0xD3, 0, 0xD5, 0, 0, 0}));
  EXPECT_EQ(Cached(*file, 12, 18), (std::vector<int>{12, 13, 14, 15, 16, 17, 0}));
  EXPECT_TRUE(file->Writes.empty());

  // Read-ahead backward over the dirty blocks leaves them as they are.
  file->MaxBuffers = 16;
  file->ResetLimits();
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 6, true, TBufferedFile::kBackward, b));
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 1, 6), (std::vector<int>{1, 2, 0xD3, 4, 0xD5, 6}));
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->Writes,
            (std::vector<std::pair<int64_t, int32_t>>{{32 + 2 * 16, 16}, {32 + 4 * 16, 16}}));
}

// A write into a block of a cached run, then a read-ahead over that run:
// the changed block keeps its contents, the others are read again, and a
// failed commit keeps the block dirty until a commit succeeds.
TEST_P(BufferedFileRunTest, WriteIntoACachedRunSurvivesReadAheadAndAFailedFlush) {
  TTestOwner owner;
  auto file = OpenRunFile(owner);
  file->MaxBuffers = 8;
  file->ResetLimits();
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, true, TBufferedFile::kForward, b));
  file->ReleaseBuffer(b);
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 4, false, 0, b));
  std::vector<uint8_t> data(TTestFile::kBlock, 0x44);
  b->SetData(data.data());
  file->ReleaseBuffer(b);
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 20, false, 0, b));  // evicts block 8
  file->ReleaseBuffer(b);
  ASSERT_EQ(file->CachedBuffer(8), nullptr);

  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 8, true, TBufferedFile::kBackward, b));
  EXPECT_EQ(b->Data()[0], 8);
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 1, 8), (std::vector<int>{1, 2, 3, 0x44, 5, 6, 7, 8}));
  EXPECT_EQ(file->ChainOrder().front(), 8u);
  EXPECT_TRUE(file->CachedBuffer(4)->Dirty());

  {
    TFileFaultScope fault(TFileOp::Write, 1);
    EXPECT_EQ(ErrorCodeOf([&] { file->FlushBuffers(false); }), TOLVAN_WRITEERR);
  }
  EXPECT_TRUE(file->CachedBuffer(4)->Dirty());
  file->Writes.clear();
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->Writes, (std::vector<std::pair<int64_t, int32_t>>{{32 + 3 * 16, 16}}));
  EXPECT_FALSE(file->CachedBuffer(4)->Dirty());

  TTestOwner otherOwner;
  auto other = OpenRunFile(otherOwner);
  ASSERT_TRUE(other->GetBuffer(nullptr, 0, 4, false, 0, b));
  EXPECT_EQ(b->Data()[0], 0x44);
  other->ReleaseBuffer(b);
}

// A scan that comes round again over a file larger than the cache: runs
// that go on past the last one take the buffers of the blocks the scan
// passed last, so that the second pass finds the first blocks still cached;
// a changed or a held block behind the scan is no victim, and every pass
// reads every block as it is.
TEST_P(BufferedFileRunTest, ScanComingRoundKeepsItsFirstBlocks) {
  enum class TBehind { Nothing, Changed, Held };
  // The changed block is written last, at the end.
  for (const TBehind behind : {TBehind::Nothing, TBehind::Held, TBehind::Changed}) {
    SCOPED_TRACE("behind the scan: " + std::to_string(static_cast<int>(behind)));
    TFileFaults::Reset();
    TTestOwner owner;
    auto file = OpenScanFile(owner, 8, 4);
    TBuffer* held = nullptr;
    std::vector<int64_t> reads;
    for (int pass = 0; pass < 3; ++pass) {
      const int64_t before = TFileFaults::Count(TFileOp::Read);
      for (uint32_t n = 1; n <= 20; ++n) {
        TBuffer* b = nullptr;
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
        const int expected = n == 6 && behind == TBehind::Changed && pass > 0 ? 0x66 : int(n);
        EXPECT_EQ(b->Data()[TTestFile::kBlock - 1], expected) << "block " << n << " pass " << pass;
        if (n == 6 && pass == 0 && behind == TBehind::Changed) {
          std::vector<uint8_t> data(TTestFile::kBlock, 0x66);
          b->SetData(data.data());
        }
        if (n == 6 && pass == 0 && behind == TBehind::Held) {
          held = b;
          continue;
        }
        file->ReleaseBuffer(b);
      }
      reads.push_back(TFileFaults::Count(TFileOp::Read) - before);
      EXPECT_LE(file->BufferCount(), 8u + (behind == TBehind::Changed ? 1u : 0u));
    }
    if (held) {
      EXPECT_EQ(held->BlockNumber(), 6u);
      EXPECT_EQ(held->Data()[0], 6);
      file->ReleaseBuffer(held);
    }
    if (GetParam() && behind == TBehind::Nothing) {
      EXPECT_LT(reads[1], reads[0]);
    }
    EXPECT_EQ(file->FlushBuffers(false), behind == TBehind::Changed);
  }
}

// A scan that goes on just past its last run reads twice the blocks of the
// last, up to the read-ahead limit, however few its own count asks for; a
// scan that starts elsewhere reads its own count.
TEST_P(BufferedFileRunTest, AScanGoingOnReadsGrowingRuns) {
  TFileFaults::Reset();
  TTestOwner owner;
  auto file = OpenScanFile(owner, 32, 8);
  file->WalkCount = 2;
  std::vector<uint32_t> reads;
  for (uint32_t n = 1; n <= 20; ++n) {
    const int64_t before = TFileFaults::Count(TFileOp::Read);
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
    EXPECT_EQ(b->Data()[TTestFile::kBlock - 1], int(n));
    file->ReleaseBuffer(b);
    if (TFileFaults::Count(TFileOp::Read) > before) reads.push_back(n);
  }
  // Runs of 2, 4, 8 and the 6 left.
  EXPECT_EQ(reads, (std::vector<uint32_t>{1, 3, 7, 15}));
  file->FreeAllBuffers();
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 11, true, TBufferedFile::kForward, b));
  file->ReleaseBuffer(b);
  EXPECT_EQ(Cached(*file, 10, 14), (std::vector<int>{0, 11, 12, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Runs, BufferedFileRunTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "IntoBuffers" : "FromImage"; });

// A reader's window: a file held exclusively, whose blocks are read in
// place as they are on disk.
class TWindowFile : public TTestFile {
 public:
  using TTestFile::TTestFile;
  bool AsRead = true;
  bool ReadsIntoBuffers() const override { return true; }
  bool LoadsInPlaceAsRead() const override { return AsRead; }
};

struct ReadWindowTest : BufferedFileTest {
  std::unique_ptr<TWindowFile> OpenWindowFile(TTestOwner& owner) {
    owner.Exclusive = true;
    auto file = std::make_unique<TWindowFile>(files, &owner);
    owner.File = file.get();
    file->SetFileName(name);
    file->Exclusive = true;
    file->Open();
    file->ReadHeader();
    file->MaxBuffers = 2;
    file->ResetLimits();
    return file;
  }
  // Fills the cache of two buffers with `blocks`: the window serves only a
  // full cache, whose buffers a run would take.
  static void FillCache(TBufferedFile& file, std::initializer_list<uint32_t> blocks) {
    for (uint32_t n : blocks) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, b));
      file.ReleaseBuffer(b);
    }
  }
  // Block `n` as the window's reader gets it: "w" and its first byte from
  // the window, "c" and its first byte from a buffer of the cache.
  static std::string Read(TBufferedFile& file, TReadWindow& window, uint32_t n,
                          int direction = TBufferedFile::kForward) {
    TBuffer* b = nullptr;
    std::span<const uint8_t> bytes;
    EXPECT_TRUE(file.GetBufferOrWindow(window, nullptr, 0, n, direction, b, bytes));
    if (b) {
      EXPECT_TRUE(bytes.empty());
      const int first = b->Data()[0];
      file.ReleaseBuffer(b);
      return "c" + std::to_string(first);
    }
    EXPECT_EQ(bytes.size(), TTestFile::kBlock);
    return bytes.empty() ? "none" : "w" + std::to_string(bytes[0]);
  }
  static void WriteBlock(TBufferedFile& file, uint32_t n, uint8_t fill) {
    std::vector<uint8_t> data(TTestFile::kBlock, fill);
    TFileAccess access(file);
    file.Seek(0, TTestFile::kOffset + int64_t{n - 1} * TTestFile::kBlock);
    file.WriteBuffer(data.data(), TTestFile::kBlock);
  }
};

// The window holds a run read at once and serves the blocks the cache does
// not hold, as the disk has them; a cached block, clean or changed, is the
// cache's. A write to the file, a flush included, and a reopen make it read
// again; none of it enters a buffer.
TEST_F(ReadWindowTest, ServesTheDiskWhereTheCacheHoldsNothingNewer) {
  TTestOwner owner;
  auto file = OpenWindowFile(owner);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 3, false, 0, b));
  file->ReleaseBuffer(b);
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 5, false, 0, b));
  std::vector<uint8_t> changed(TTestFile::kBlock, 0xEE);
  b->SetData(changed.data());
  file->ReleaseBuffer(b);

  TReadWindow window;
  TFileFaults::Reset();
  std::vector<std::string> got;
  for (uint32_t n = 1; n <= 8; ++n) got.push_back(Read(*file, window, n));
  EXPECT_EQ(got, (std::vector<std::string>{"w1", "w2", "c3", "w4", "c238", "w6", "w7", "w8"}));
  EXPECT_EQ(TFileFaults::Count(TFileOp::Read), 1);
  // The next run; a block it holds is served whatever the direction.
  EXPECT_EQ(Read(*file, window, 9), "w9");
  EXPECT_EQ(Read(*file, window, 12, TBufferedFile::kBackward), "w12");
  EXPECT_EQ(TFileFaults::Count(TFileOp::Read), 2);
  EXPECT_EQ(file->BufferCount(), 2u);

  WriteBlock(*file, 10, 0xA0);
  EXPECT_EQ(Read(*file, window, 10, TBufferedFile::kBackward), "w160");

  EXPECT_TRUE(file->FlushBuffers(false));
  file->FreeAllBuffers();
  FillCache(*file, {18, 19});
  EXPECT_EQ(Read(*file, window, 5, TBufferedFile::kBackward), "w238");
  EXPECT_EQ(file->BufferCount(), 2u);

  // Another handle changes the disk while this one is closed.
  file->Close();
  {
    TEngineFile raw(files);
    raw.SetFileName(name);
    raw.Open();
    TFileAccess access(raw);
    raw.Seek(0, TTestFile::kOffset + 3 * TTestFile::kBlock);
    std::vector<uint8_t> data(TTestFile::kBlock, 0xB4);
    raw.WriteBuffer(data.data(), TTestFile::kBlock);
  }
  file->Open();
  FillCache(*file, {18, 19});
  EXPECT_EQ(Read(*file, window, 4, TBufferedFile::kBackward), "w180");
  EXPECT_EQ(file->BufferCount(), 2u);
}

// What the window leaves to the cache, which answers as without it: a cache
// with room, a table that is not exclusive, a file not opened exclusively,
// a kind whose blocks are not the disk's bytes (enciphered), a read of a
// lone block, blocks past the end or that the disk lacks.
TEST_F(ReadWindowTest, LeavesToTheCacheWhatItCannotAnswerAsTheCache) {
  const std::vector<std::function<void(TTestOwner&, TWindowFile&)>> cases = {
      [](TTestOwner&, TWindowFile&) {},
      [](TTestOwner&, TWindowFile& file) {
        file.MaxBuffers = 3;
        file.ResetLimits();
      },
      [](TTestOwner& owner, TWindowFile&) { owner.Exclusive = false; },
      [](TTestOwner&, TWindowFile& file) { file.Exclusive = false; },
      [](TTestOwner&, TWindowFile& file) { file.AsRead = false; },
      [](TTestOwner&, TWindowFile& file) {
        file.ReadAhead = 1;
        file.ResetLimits();
      },
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TTestOwner owner;
    auto file = OpenWindowFile(owner);
    TReadWindow window;
    FillCache(*file, {1, 2});
    cases[i](owner, *file);
    EXPECT_EQ(Read(*file, window, 4), i == 0 ? "w4" : "c4") << i;
  }
  // Past the end, and past the end on disk: the errors of a cache without
  // the window (a table that is not exclusive), then with it.
  TBuffer* b = nullptr;
  std::span<const uint8_t> bytes;
  auto errorOf = [&](TWindowFile& f, TReadWindow& w, uint32_t block, int direction) {
    FillCache(f, {1, 2});
    return ErrorCodeOf([&] { f.GetBufferOrWindow(w, nullptr, 0, block, direction, b, bytes); });
  };
  const std::vector<std::pair<uint32_t, int>> reads = {{21u, TBufferedFile::kForward},
                                                       {22u, TBufferedFile::kBackward}};
  std::vector<uint16_t> errors;
  {
    TTestOwner plainOwner;
    auto plain = OpenWindowFile(plainOwner);
    plainOwner.Exclusive = false;
    TReadWindow none;
    plain->Blocks = 24;
    FillCache(*plain, {1, 2});
    EXPECT_EQ(Read(*plain, none, 19), "c19");
    EXPECT_EQ(Read(*plain, none, 20), "c20");
    for (const auto& [block, direction] : reads)
      errors.push_back(errorOf(*plain, none, block, direction));
  }
  TTestOwner owner;
  auto file = OpenWindowFile(owner);
  TReadWindow window;
  EXPECT_EQ(errorOf(*file, window, 21, TBufferedFile::kForward), TOLVAN_FILECORRUPT);
  file->Blocks = 24;
  FillCache(*file, {1, 2});
  EXPECT_EQ(Read(*file, window, 19), "w19");
  EXPECT_EQ(Read(*file, window, 20), "w20");
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_NE(errors[i], 0);
    EXPECT_EQ(ErrorCodeOf([&] {
                file->GetBufferOrWindow(window, nullptr, 0, reads[i].first, reads[i].second, b,
                                        bytes);
              }),
              errors[i])
        << i;
  }
  FillCache(*file, {1, 2});
  EXPECT_EQ(Read(*file, window, 20, TBufferedFile::kBackward), "w20");
}

// A reader asking for the block just past its window, in its direction,
// gets a window twice the last, up to the read-ahead limit, however few
// blocks its own count asks for; a reader that jumps gets its own count.
TEST_F(ReadWindowTest, AReaderGoingThroughTheFileGetsGrowingWindows) {
  struct TCase {
    std::vector<uint32_t> Blocks;
    int Direction;
    std::vector<uint32_t> Reads;  // the blocks whose reads went to the disk
  };
  auto walk = [](uint32_t from, uint32_t to) {
    std::vector<uint32_t> blocks;
    for (uint32_t n = from; n != to; n += from < to ? 1 : -1) blocks.push_back(n);
    blocks.push_back(to);
    return blocks;
  };
  std::vector<uint32_t> jump = {3, 4};
  for (uint32_t n : walk(10, 20)) jump.push_back(n);
  const std::vector<TCase> cases = {
      {walk(3, 20), TBufferedFile::kForward, {3, 5, 9, 17}},
      {walk(20, 3), TBufferedFile::kBackward, {20, 18, 14, 6}},
      {jump, TBufferedFile::kForward, {3, 10, 12, 16}},
  };
  TFileFaults::Reset();
  for (size_t i = 0; i < cases.size(); ++i) {
    TTestOwner owner;
    auto file = OpenWindowFile(owner);
    file->WalkCount = 2;
    TReadWindow window;
    FillCache(*file, {1, 2});
    std::vector<uint32_t> reads;
    for (uint32_t n : cases[i].Blocks) {
      const int64_t before = TFileFaults::Count(TFileOp::Read);
      EXPECT_EQ(Read(*file, window, n, cases[i].Direction), "w" + std::to_string(n)) << i;
      if (TFileFaults::Count(TFileOp::Read) > before) reads.push_back(n);
    }
    EXPECT_EQ(reads, cases[i].Reads) << i;
    EXPECT_EQ(file->BufferCount(), 2u);
  }
}

// A reader that copies at once takes a cached block unpinned, moved to the
// head of the chain as a hit moves it; a block a miss reads comes pinned,
// and GetBufferOrWindow pins either.
TEST_F(ReadWindowTest, ACopyingReaderTakesACachedBlockUnpinned) {
  TTestOwner owner;
  auto file = OpenWindowFile(owner);
  TReadWindow window;
  FillCache(*file, {1, 2});
  TBuffer* b = nullptr;
  std::span<const uint8_t> bytes;
  bool pinned = true;
  ASSERT_TRUE(
      file->CopyBufferOrWindow(window, nullptr, 0, 1, TBufferedFile::kForward, b, bytes, pinned));
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(pinned);
  EXPECT_EQ(b->PinCount(), 0u);
  EXPECT_EQ(file->ChainOrder(), (std::vector<uint32_t>{1, 2}));
  ASSERT_TRUE(file->GetBufferOrWindow(window, nullptr, 0, 2, TBufferedFile::kForward, b, bytes));
  EXPECT_EQ(b->PinCount(), 1u);
  file->ReleaseBuffer(b);
  ASSERT_TRUE(
      file->CopyBufferOrWindow(window, nullptr, 0, 4, TBufferedFile::kForward, b, bytes, pinned));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(bytes.size(), TTestFile::kBlock);
  file->MaxBuffers = 3;
  file->ResetLimits();
  ASSERT_TRUE(
      file->CopyBufferOrWindow(window, nullptr, 0, 16, TBufferedFile::kForward, b, bytes, pinned));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(pinned);
  EXPECT_EQ(b->Data()[0], 16);
  EXPECT_EQ(b->PinCount(), 1u);
  file->ReleaseBuffer(b);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Dropping the cache while a walk holds a pinned buffer takes that buffer
// out of the cache only; it stays valid until its last release.
TEST_F(BufferedFileTest, FreeingTheCacheSparesPinnedBuffers) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* pinned = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 3, false, 0, pinned));
  TBuffer* twice = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 3, false, 0, twice));
  ASSERT_EQ(twice, pinned);
  file->FreeAllBuffers();
  EXPECT_EQ(file->BufferCount(), 0u);
  EXPECT_EQ(file->DetachedBufferCount(), 1u);
  EXPECT_EQ(pinned->Data()[0], 3);
  file->ReleaseBuffer(pinned);
  EXPECT_EQ(file->DetachedBufferCount(), 1u);
  EXPECT_EQ(twice->Data()[1], 3);
  file->ReleaseBuffer(twice);
  EXPECT_EQ(file->DetachedBufferCount(), 0u);
  // The block comes back from the disk as a new buffer.
  TBuffer* again = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 3, false, 0, again));
  EXPECT_EQ(again->Data()[0], 3);
  file->ReleaseBuffer(again);
}

// Appends blocks 1 to 3 to an emptied file: each comes zeroed, clean and
// pinned once; block 1 is then changed. Answers their buffers.
std::vector<TBuffer*> AppendThreeBlocks(TTestFile& file) {
  std::vector<TBuffer*> taken;
  for (uint32_t n : {1u, 2u, 3u}) {
    TBuffer* b = file.NewBlock(0);
    EXPECT_EQ(b->BlockNumber(), n);
    EXPECT_EQ(b->PinCount(), 1u);
    EXPECT_FALSE(b->Dirty());
    EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + b->Size()),
              std::vector<uint8_t>(TTestFile::kBlock, 0));
    if (n == 1) {
      std::vector<uint8_t> data(TTestFile::kBlock, 0x55);
      b->SetData(data.data());
    }
    file.ReleaseBuffer(b);
    taken.push_back(b);
  }
  return taken;
}

// A file emptied to be filled again keeps its unpinned buffers for its new
// blocks: one that was changed comes back clean and cleared, so neither its
// bytes nor its changed state reach the new block, and a pinned one still
// waits for its holder.
TEST_F(BufferedFileTest, EmptiedFileServesNewBlocksFromItsFormerBuffers) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* pinned = nullptr;
  for (uint32_t n : {1u, 2u, 3u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    std::vector<uint8_t> data(TTestFile::kBlock, 0xEE);
    if (n == 2) b->SetData(data.data());
    if (n == 3)
      pinned = b;
    else
      file->ReleaseBuffer(b);
  }
  file->Blocks = 0;  // as the file truncated
  file->FreeAllBuffers(/*keepSpares=*/true);
  EXPECT_EQ(file->BufferCount(), 0u);
  EXPECT_EQ(file->DetachedBufferCount(), 1u);
  EXPECT_EQ(pinned->Data()[0], 3);

  AppendThreeBlocks(*file);
  EXPECT_EQ(file->BufferCount(), 3u);
  file->Writes.clear();
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->Writes, (std::vector<std::pair<int64_t, int32_t>>{{32, 16}}));
  file->ReleaseBuffer(pinned);
  EXPECT_EQ(file->DetachedBufferCount(), 0u);
}

// A file emptied to be filled again may keep its unpinned buffers listed
// under their blocks, past its end now: none of them is read or written,
// one that was changed is clean, each new block takes over the buffer of its
// number cleared, and those left past the end can be dropped; a pinned one
// still waits for its holder.
TEST_F(BufferedFileTest, EmptiedFileKeepsItsBuffersForTheBlocksItGrowsBackTo) {
  TTestOwner owner;
  auto file = OpenFile(owner);
  TBuffer* pinned = nullptr;
  std::vector<TBuffer*> former;
  for (uint32_t n : {1u, 2u, 3u, 4u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    std::vector<uint8_t> data(TTestFile::kBlock, 0xEE);
    if (n == 2) b->SetData(data.data());
    former.push_back(b);
    if (n == 3)
      pinned = b;
    else
      file->ReleaseBuffer(b);
  }
  file->Blocks = 0;  // as the file truncated
  file->KeepLeftovers();
  EXPECT_EQ(file->BufferCount(), 3u);
  EXPECT_EQ(file->DetachedBufferCount(), 1u);
  EXPECT_EQ(pinned->Data()[0], 3);
  TBuffer* b = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, 1, false, 0, b); }), TOLVAN_FILECORRUPT);
  file->Writes.clear();
  EXPECT_FALSE(file->FlushBuffers(false));
  EXPECT_TRUE(file->Writes.empty());

  const std::vector<TBuffer*> taken = AppendThreeBlocks(*file);
  EXPECT_EQ(taken[0], former[0]);
  EXPECT_EQ(taken[1], former[1]);
  EXPECT_EQ(file->BufferCount(), 4u);
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->Writes, (std::vector<std::pair<int64_t, int32_t>>{{32, 16}}));
  EXPECT_TRUE(file->DropLeftovers());
  EXPECT_EQ(file->BufferCount(), 3u);
  EXPECT_EQ(file->CachedBuffer(4), nullptr);
  file->ReleaseBuffer(pinned);
  EXPECT_EQ(file->DetachedBufferCount(), 0u);
}

// A block taken dirty at once (NewDirtyBlock) leaves the cache as a new
// block that then turns dirty (NewBlock, SetDirty) leaves it: the same
// buffers in the same order of use, the same blocks dirty and pinned, the
// same writes at the next flush, whether the block takes a new buffer, a
// buffer left past the end (one of them changed before) or the clean tail
// of a full cache. The growth check is left out where the caller made it.
TEST_F(BufferedFileTest, BlockTakenDirtyLeavesTheCacheAsANewBlockChanged) {
  struct TCase {
    const char* Name;
    uint32_t MaxBuffers;
    bool Leftovers;
  };
  struct TSeen {
    std::vector<uint32_t> Order;
    // Block, first byte, dirty, pin count of every cached buffer.
    std::vector<std::tuple<uint32_t, uint8_t, bool, uint16_t>> Buffers;
    uint32_t Blocks = 0;
    std::vector<std::pair<int64_t, int32_t>> Writes;
    int GrowthChecks = 0;
  };
  const std::string original = name;
  for (const TCase& c :
       {TCase{"room", 64, false}, TCase{"leftovers", 64, true}, TCase{"full", 4, false}}) {
    SCOPED_TRACE(c.Name);
    auto run = [&](bool dirtyAtOnce) {
      name = Path(dirtyAtOnce ? "dirty.dat" : "plain.dat");
      std::filesystem::copy_file(original, name, std::filesystem::copy_options::overwrite_existing);
      TTestOwner owner;
      auto file = OpenFile(owner);
      file->MaxBuffers = c.MaxBuffers;
      file->ResetLimits();
      auto touch = [&](uint32_t n, bool change) {
        TBuffer* b = nullptr;
        EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
        std::vector<uint8_t> data(TTestFile::kBlock, 0xEE);
        if (change) b->SetData(data.data());
        file->ReleaseBuffer(b);
      };
      for (uint32_t n = 1; n <= 6; ++n) touch(n, n == 2);
      if (c.Leftovers) {
        file->Blocks = 0;  // as the file truncated
        file->KeepLeftovers();
      }
      TBuffer* pinned = nullptr;
      for (int k = 0; k < 4; ++k) {
        TBuffer* b = dirtyAtOnce ? file->NewDirtyBlock(0, k != 1) : file->NewBlock(0);
        std::memset(b->Data(), 0x40 + k, TTestFile::kBlock);
        b->SetDirty(true);
        if (k == 2) {
          pinned = b;
        } else {
          file->ReleaseBuffer(b);
        }
        if (k == 1) touch(1, false);
      }
      TSeen seen;
      seen.Order = file->ChainOrder();
      for (uint32_t n : seen.Order) {
        const TBuffer* b = file->CachedBuffer(n);
        seen.Buffers.emplace_back(n, b->Data()[0], b->Dirty(), b->PinCount());
      }
      seen.Blocks = file->Blocks;
      seen.GrowthChecks = file->GrowthChecks;
      file->ReleaseBuffer(pinned);
      file->Writes.clear();
      file->FlushBuffers(false);
      seen.Writes = file->Writes;
      return seen;
    };
    const TSeen plain = run(false);
    const TSeen dirty = run(true);
    EXPECT_EQ(dirty.Order, plain.Order);
    EXPECT_EQ(dirty.Buffers, plain.Buffers);
    EXPECT_EQ(dirty.Blocks, plain.Blocks);
    EXPECT_EQ(dirty.Writes, plain.Writes);
    EXPECT_FALSE(plain.Writes.empty());
    EXPECT_EQ(plain.GrowthChecks, 4);
    EXPECT_EQ(dirty.GrowthChecks, 3);
  }
  name = original;
}

}  // namespace
}  // namespace tolvan
