// The buffer cache under pressure, through a real kind (the data file): a
// cache limit far below the file, random reads and writes in every
// direction, and the values read right after each reopening; and the block
// images that hold what the buffers' count limit leaves of the memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

constexpr uint32_t kRecords = 300;
constexpr uint32_t kCacheLimit = 4;
constexpr uint32_t kSeed = 1212;

class DataFileCachePressure : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = kCacheLimit; });
  }

  std::unique_ptr<TDataFile> OpenFile() {
    auto file = std::make_unique<TDataFile>(Engine.Files(), nullptr, Context);
    file->SetFileName(Path("t.dat"));
    file->Open();
    return file;
  }
  static uint32_t Value(const TDataFile& file, const TBuffer& record) {
    return GetLE32(FieldValue(file.Fields()[1], record.Data(), record.Size()));
  }
  static void SetValue(const TDataFile& file, TBuffer& record, uint32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, value);
    PutRawValue(file.Fields()[1], record.Data(), record.Size(), bytes);
    record.SetDirty(true);
  }
  // Writes what is dirty and the header, as a commit does, and closes.
  static void Commit(TDataFile& file) {
    file.FlushBuffers(false);
    file.WriteHeader(false);
    file.Close();
  }
};

TEST_F(DataFileCachePressure, RandomReadsAndWritesKeepEveryValue) {
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 rng(kSeed);
  std::vector<uint32_t> model(kRecords + 1, 0);
  {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.CreateFile();
    file.SetTableInfo(0, 1, 2, 0, 512, 4096, "", false, MD5OfString(""));
    file.SetFieldDescriptors(CharAndIntegerFields());
    for (uint32_t n = 1; n <= kRecords; ++n) {
      TRecord* r = nullptr;
      ASSERT_TRUE(file.AllocRecord(nullptr, r));
      model[n] = n;
      SetValue(file, *r, n);
      file.ReleaseBuffer(r);
      ASSERT_LE(file.BufferCount(), kCacheLimit);
    }
    file.FlushBuffers(false);
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    file.Close();
  }

  std::uniform_int_distribution<uint32_t> record(1, kRecords);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto file = OpenFile();
    ASSERT_EQ(file->CacheLimit(), kCacheLimit);
    // Right after reopening every value is the last one written.
    for (uint32_t n = 1; n <= kRecords; ++n) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
      ASSERT_EQ(Value(*file, *b), model[n]) << "record " << n;
      file->ReleaseBuffer(b);
    }
    for (int step = 0; step < 400; ++step) {
      const uint32_t n = record(rng);
      const int direction = static_cast<int>(rng() % 3);
      const bool readAhead = rng() % 2 == 0;
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, readAhead, direction, b));
      ASSERT_EQ(Value(*file, *b), model[n]) << "record " << n << " at step " << step;
      if (rng() % 2 == 0) {
        model[n] = static_cast<uint32_t>(rng());
        SetValue(*file, *b, model[n]);
      }
      file->ReleaseBuffer(b);
      ASSERT_LE(file->BufferCount(), kCacheLimit);
      if (rng() % 50 == 0) file->FlushBuffers(false);
    }
    Commit(*file);
  }
}

// Every cached record's object comes from the file's object pool, and each
// goes back to it as its buffer leaves for good.
TEST_F(DataFileCachePressure, RecordObjectsComeFromThePoolAndGoBack) {
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.CreateFile();
  file.SetTableInfo(0, 1, 2, 0, 512, 4096, "", false, MD5OfString(""));
  file.SetFieldDescriptors(CharAndIntegerFields());
  for (uint32_t n = 1; n <= 3 * kCacheLimit; ++n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(file.AllocRecord(nullptr, r));
    SetValue(file, *r, n);
    file.ReleaseBuffer(r);
    ASSERT_EQ(file.ObjectPool().SlotsOut(), file.BufferCount()) << n;
  }
  file.FlushBuffers(false);
  file.WriteFieldDescriptors();
  file.WriteHeader(true);
  file.Close();
  EXPECT_EQ(file.ObjectPool().SlotsOut(), 0u);
}

// A count limit of 16 buffers in a megabyte: the rest of the memory holds
// block images.
class DataFileImages : public DataFileCachePressure {
 protected:
  static constexpr uint32_t kImageRecords = 2000;

  void SetUp() override {
    TableFilesTest::SetUp();
    Engine.ChangeSettings([](TEngineSettings& s) {
      s.MaxTableDataBufferCount = 16;
      s.MaxTableDataBufferSize = 1 << 20;
    });
    ASSERT_NO_FATAL_FAILURE(WriteNumbered("t.dat", kImageRecords));
  }
  // Writes a file of `count` records, record n holding n.
  void WriteNumbered(const char* name, uint32_t count) {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path(name));
    file.CreateFile();
    file.SetTableInfo(0, 1, 2, 0, 512, 4096, "", false, MD5OfString(""));
    file.SetFieldDescriptors(CharAndIntegerFields());
    for (uint32_t n = 1; n <= count; ++n) {
      TRecord* r = nullptr;
      ASSERT_TRUE(file.AllocRecord(nullptr, r));
      SetValue(file, *r, n);
      file.ReleaseBuffer(r);
    }
    file.FlushBuffers(false);
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    file.Close();
  }
  static uint32_t Read(TDataFile& file, uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, n, false, TBufferedFile::kNoDirection, b));
    const uint32_t value = b ? Value(file, *b) : 0;
    file.ReleaseBuffer(b);
    return value;
  }
  // Reads enough other records that record `n` leaves the buffers.
  static void Evict(TDataFile& file, uint32_t n) {
    for (uint32_t other = 1; other <= 40; ++other) {
      Read(file, n + 100 + other);
    }
    ASSERT_EQ(file.CachedBuffer(n), nullptr);
  }
};

TEST_F(DataFileImages, RecordsPastTheCountLimitAreReadOnce) {
  auto file = OpenFile();
  ASSERT_EQ(file->CacheLimit(), 16u);
  std::vector<uint32_t> order(kImageRecords);
  for (uint32_t i = 0; i < kImageRecords; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(kSeed));
  for (uint32_t n : order) ASSERT_EQ(Read(*file, n), n);
  EXPECT_LE(file->BufferCount(), 16u);
  EXPECT_GT(file->ImageChunkCount(), 0u);
  const int64_t reads = TFileFaults::Count(TFileOp::Read);
  std::reverse(order.begin(), order.end());
  for (uint32_t n : order) ASSERT_EQ(Read(*file, n), n);
  EXPECT_EQ(TFileFaults::Count(TFileOp::Read), reads);
}

// A flush of a changed record, and a write straight through the file (as a
// failed commit's journal puts old bytes back), replace what the images
// held of those bytes.
TEST_F(DataFileImages, WritesReachTheRecordsReadAgain) {
  auto file = OpenFile();
  for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 5, false, TBufferedFile::kNoDirection, b));
  SetValue(*file, *b, 5005);
  file->ReleaseBuffer(b);
  file->FlushBuffers(false);
  Evict(*file, 5);
  EXPECT_EQ(Read(*file, 5), 5005u);

  // Record 7's bytes written in place with record 8's value.
  std::vector<uint8_t> eight(file->GetBlockSize());
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 8, false, TBufferedFile::kNoDirection, b));
  std::copy(b->Data(), b->Data() + eight.size(), eight.begin());
  file->ReleaseBuffer(b);
  Evict(*file, 7);
  {
    TFileAccess access(*file);
    file->Seek(0, file->GetDataOffset() + 6 * int64_t{file->GetBlockSize()});
    file->WriteBuffer(eight.data(), static_cast<int32_t>(eight.size()));
  }
  EXPECT_EQ(Read(*file, 7), 8u);
}

// Another holder's change is seen once the buffers are dropped, as the
// table drops them when the header's change counter moved.
TEST_F(DataFileImages, DroppingTheBuffersDropsTheImages) {
  auto file = OpenFile();
  for (uint32_t n = 1; n <= 100; ++n) ASSERT_EQ(Read(*file, n), n);
  {
    auto other = OpenFile();
    TBuffer* b = nullptr;
    ASSERT_TRUE(other->GetBuffer(nullptr, 0, 9, false, TBufferedFile::kNoDirection, b));
    SetValue(*other, *b, 9009);
    other->ReleaseBuffer(b);
    other->FlushBuffers(false);
    other->Close();
  }
  file->FreeAllBuffers();
  EXPECT_EQ(file->ImageChunkCount(), 0u);
  EXPECT_EQ(Read(*file, 9), 9009u);
}

// Changes to every record, in random order, through a cache of 16 buffers:
// with memory for images, the changed records past the buffers wait in
// their images (nothing is written until the flush) and are read back from
// there; the file written is byte for byte the one a cache without images
// writes, flushing whenever its buffers are all changed.
TEST_F(DataFileImages, ChangesPastTheCountLimitWaitForTheFlush) {
  TFileFaults::Reset();  // counts the writes
  const std::vector<uint8_t> original = ReadAll("t.dat");
  std::vector<uint32_t> order(kImageRecords);
  for (uint32_t i = 0; i < kImageRecords; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(kSeed));
  struct TCase {
    const char* Name;
    int32_t Memory;
    bool Parks;
  };
  std::vector<std::vector<uint8_t>> written;
  for (const TCase& c : {TCase{"images", 1 << 20, true}, TCase{"buffers only", 8192, false}}) {
    SCOPED_TRACE(c.Name);
    WriteAll("t.dat", original);
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferSize = c.Memory; });
    auto file = OpenFile();
    for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n);
    const int64_t writes = TFileFaults::Count(TFileOp::Write);
    for (uint32_t n : order) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, TBufferedFile::kNoDirection, b));
      SetValue(*file, *b, n + 5000);
      file->ReleaseBuffer(b);
      ASSERT_LE(file->BufferCount(), 16u);
    }
    EXPECT_EQ(TFileFaults::Count(TFileOp::Write) == writes, c.Parks);
    EXPECT_EQ(file->ParkedBlockCount(), c.Parks ? kImageRecords - 16 : 0u);
    std::reverse(order.begin(), order.end());
    for (uint32_t n : order) ASSERT_EQ(Read(*file, n), n + 5000) << "record " << n;
    Commit(*file);
    written.push_back(ReadAll("t.dat"));
    file = OpenFile();
    for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n + 5000);
  }
  EXPECT_TRUE(written[0] == written[1]) << "the files written differ";
}

// A file larger than its images, changed and then appended to in random
// order: once every slot holds parked records, the parked records of some
// chunks are written to free their slots. Every value read is the last
// written, and the file is byte for byte the one of a cache without images.
TEST_F(DataFileImages, ChangesBeyondTheImagesFreeChunksOfThem) {
  constexpr uint32_t kRecords = 10000;
  constexpr uint32_t kAppended = 2000;
  constexpr int32_t kSmallImages = 300 << 10;
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferSize = kSmallImages; });
  ASSERT_NO_FATAL_FAILURE(WriteNumbered("c.dat", kRecords));
  const std::vector<uint8_t> original = ReadAll("c.dat");
  std::vector<uint32_t> order(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(kSeed));
  struct TCase {
    const char* Name;
    int32_t Memory;
  };
  std::vector<std::vector<uint8_t>> written;
  for (const TCase& c : {TCase{"images", kSmallImages}, TCase{"buffers only", 8192}}) {
    SCOPED_TRACE(c.Name);
    WriteAll("c.dat", original);
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferSize = c.Memory; });
    auto file = std::make_unique<TDataFile>(Engine.Files(), nullptr, Context);
    file->SetFileName(Path("c.dat"));
    file->Open();
    for (uint32_t n : order) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, TBufferedFile::kNoDirection, b));
      ASSERT_EQ(Value(*file, *b), n);
      SetValue(*file, *b, n + 5000);
      file->ReleaseBuffer(b);
      ASSERT_LE(file->BufferCount(), 16u);
    }
    for (uint32_t n = kRecords + 1; n <= kRecords + kAppended; ++n) {
      TRecord* r = nullptr;
      ASSERT_TRUE(file->AllocRecord(nullptr, r));
      SetValue(*file, *r, n + 5000);
      file->ReleaseBuffer(r);
    }
    for (uint32_t n = 1; n <= kRecords + kAppended; ++n) {
      ASSERT_EQ(Read(*file, n), n + 5000) << "record " << n;
    }
    Commit(*file);
    written.push_back(ReadAll("c.dat"));
  }
  EXPECT_TRUE(written[0] == written[1]) << "the files written differ";
}

// Small records under a count limit raised far past the memory, as under one
// of 16: the buffers take at most an eighth of the memory and the images the
// rest, so the changed records past the buffers park in their images, and
// the file written is byte for byte the one the small limit writes.
TEST_F(DataFileImages, ARaisedCountLimitLeavesTheImagesTheirMemory) {
  std::vector<uint32_t> order(kImageRecords);
  std::iota(order.begin(), order.end(), 1u);
  std::shuffle(order.begin(), order.end(), std::mt19937(kSeed));
  const std::vector<uint8_t> original = ReadAll("t.dat");
  std::vector<std::vector<uint8_t>> written;
  for (const int32_t count : {16, 1 << 24}) {
    SCOPED_TRACE("count limit " + std::to_string(count));
    WriteAll("t.dat", original);
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferCount = count; });
    auto file = OpenFile();
    const uint32_t limit = file->CacheLimit();
    ASSERT_LE(uint64_t{limit} * file->GetBufferSize(), (1u << 20) / 8);
    for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n);
    EXPECT_GT(file->ImageChunkCount(), 0u);
    for (uint32_t n : order) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, TBufferedFile::kNoDirection, b));
      SetValue(*file, *b, n + 9000);
      file->ReleaseBuffer(b);
      ASSERT_LE(file->BufferCount(), limit);
    }
    EXPECT_EQ(file->ParkedBlockCount(), kImageRecords - limit);
    for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n + 9000);
    Commit(*file);
    written.push_back(ReadAll("t.dat"));
  }
  EXPECT_TRUE(written[0] == written[1]) << "the files written differ";
}

// Under a count limit raised far past the memory: the buffers of a file whose
// records all fit the memory take it whole once a scan fills them, so that
// reading the file again reads nothing from disk; once the file outgrows the
// memory, the buffers go back to their share and the images take the rest.
TEST_F(DataFileImages, AScannedFileThatFitsTheMemoryStaysInItsBuffers) {
  constexpr uint32_t kMemory = 1 << 20;
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 1 << 24; });
  auto file = OpenFile();
  const uint32_t share = file->CacheLimit();
  const uint32_t whole = TBufferedFile::BufferCountFor(kMemory, 1 << 24, file->GetBufferSize());
  ASSERT_LT(share, kImageRecords);
  ASSERT_LT(kImageRecords, whole);
  for (uint32_t n = 1; n <= kImageRecords; ++n) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
    ASSERT_EQ(Value(*file, *b), n);
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(file->BufferCount(), kImageRecords);
  EXPECT_LE(file->CacheLimit(), whole);
  EXPECT_EQ(file->ImageChunkCount(), 0u);
  const int64_t reads = TFileFaults::Count(TFileOp::Read);
  for (uint32_t n = kImageRecords; n >= 1; --n) ASSERT_EQ(Read(*file, n), n);
  EXPECT_EQ(TFileFaults::Count(TFileOp::Read), reads);

  // Records appended until the file no longer fits, written; the next miss
  // (the record read least recently) finds the file too large.
  for (uint32_t n = kImageRecords + 1; n <= whole + 1; ++n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(file->AllocRecord(nullptr, r));
    SetValue(*file, *r, n);
    file->ReleaseBuffer(r);
    ASSERT_LE(file->BufferCount(), whole);
  }
  file->FlushBuffers(false);
  ASSERT_EQ(file->CachedBuffer(kImageRecords), nullptr);
  ASSERT_EQ(Read(*file, kImageRecords), kImageRecords);
  EXPECT_EQ(file->CacheLimit(), share);
  EXPECT_LE(file->BufferCount(), share);
  EXPECT_GT(file->ImageChunkCount(), 0u);
  for (uint32_t n = 1; n <= whole + 1; n += 97) ASSERT_EQ(Read(*file, n), n);
}

// A file larger than the buffers could ever hold but not than the images,
// scanned over and over in both directions: once a pass has read each run,
// the passes after it read their runs from the images, not the file, with
// every value as on disk; a change flushed is read in the next pass.
TEST_F(DataFileImages, AFileThatFitsTheImagesIsScannedFromThem) {
  constexpr uint32_t kMemory = 1 << 20;
  constexpr uint32_t kRecords = 12000;
  TFileFaults::Reset();  // counts the reads
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 1 << 24; });
  ASSERT_NO_FATAL_FAILURE(WriteNumbered("s.dat", kRecords));
  auto file = std::make_unique<TDataFile>(Engine.Files(), nullptr, Context);
  file->SetFileName(Path("s.dat"));
  file->Open();
  ASSERT_LT(TBufferedFile::BufferCountFor(kMemory, 1 << 24, file->GetBufferSize()), kRecords);
  // A scan's cursor: every read asks for a run as long as the file allows.
  struct TScanRuns : IReadAheadSource {
    uint32_t GetReadAheadCount() const override { return UINT32_MAX; }
  } runs;
  TReadAheadScope scan(*file, &runs);
  auto pass = [&](bool forward, uint32_t changed) {
    for (uint32_t i = 0; i < kRecords; ++i) {
      const uint32_t n = forward ? i + 1 : kRecords - i;
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true,
                                  forward ? TBufferedFile::kForward : TBufferedFile::kBackward, b));
      ASSERT_EQ(Value(*file, *b), n == changed ? n + 5000 : n) << "record " << n;
      file->ReleaseBuffer(b);
    }
  };
  ASSERT_NO_FATAL_FAILURE(pass(true, 0));
  const int64_t firstPass = TFileFaults::Count(TFileOp::Read);
  ASSERT_NO_FATAL_FAILURE(pass(true, 0));
  ASSERT_GT(file->ImageChunkCount(), 0u);
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const int64_t reads = TFileFaults::Count(TFileOp::Read);
    ASSERT_NO_FATAL_FAILURE(pass(forward, 0));
    // Only a run meeting an end of the file may still read from it.
    EXPECT_LT(4 * (TFileFaults::Count(TFileOp::Read) - reads), firstPass);
  }
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 5000, false, TBufferedFile::kNoDirection, b));
  SetValue(*file, *b, 10000);
  file->ReleaseBuffer(b);
  file->FlushBuffers(false);
  ASSERT_NO_FATAL_FAILURE(pass(true, 5000));
  ASSERT_NO_FATAL_FAILURE(pass(false, 5000));
}

// A flush whose write fails leaves the parked records of the failed run
// changed in buffers (the disk may hold them or not); the next flush writes
// every change.
TEST_F(DataFileImages, AFailedFlushKeepsTheParkedChanges) {
  auto file = OpenFile();
  for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n);
  for (uint32_t n = 1; n <= kImageRecords; n += 2) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, TBufferedFile::kNoDirection, b));
    SetValue(*file, *b, n + 7000);
    file->ReleaseBuffer(b);
  }
  const uint32_t parked = file->ParkedBlockCount();
  ASSERT_GT(parked, 0u);
  {
    TFileFaultScope fault(TFileOp::Write, 3);
    EXPECT_THROW(file->FlushBuffers(false), ETOLVANEngineError);
  }
  EXPECT_LT(file->ParkedBlockCount(), parked);
  EXPECT_GT(file->BufferCount(), 16u) << "the failed run's parked records are back in buffers";
  for (uint32_t n = 1; n <= kImageRecords; ++n) {
    ASSERT_EQ(Read(*file, n), n % 2 == 1 ? n + 7000 : n) << "record " << n;
  }
  Commit(*file);
  file = OpenFile();
  for (uint32_t n = 1; n <= kImageRecords; ++n) {
    ASSERT_EQ(Read(*file, n), n % 2 == 1 ? n + 7000 : n) << "record " << n;
  }
}

// Inside a transaction nothing is parked or written: the cache grows past
// its count with the changed records, and a rollback (dropping the buffers)
// leaves every record as it was on disk.
TEST_F(DataFileImages, ARollbackDropsEveryChangedRecord) {
  struct TTransactionOwner : IBufferedFileOwner {
    bool InTransaction() const override { return true; }
    bool IsExclusive() const override { return true; }
    bool FilesWritten() const override { return false; }
    void MarkFilesWritten() override {}
    bool ForceFlush() const override { return false; }
    bool AcquireReadLock(TDataCursor*) override { return true; }
  } owner;
  TFileFaults::Reset();  // counts the writes
  auto file = OpenFile();
  file->SetOwner(&owner);
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  for (uint32_t n = 1; n <= kImageRecords; ++n) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
    SetValue(*file, *b, n + 9000);
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(TFileFaults::Count(TFileOp::Write), writes);
  EXPECT_EQ(file->ParkedBlockCount(), 0u);
  EXPECT_EQ(file->BufferCount(), kImageRecords);
  file->FreeAllBuffers();
  file->SetOwner(nullptr);
  for (uint32_t n = 1; n <= kImageRecords; ++n) ASSERT_EQ(Read(*file, n), n) << "record " << n;
}

}  // namespace
}  // namespace tolvan
