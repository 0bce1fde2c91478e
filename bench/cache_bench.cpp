// Block reads and writes through the buffer cache of a buffered file
// (sequential with read-ahead, random), and lock/unlock pairs through the
// lock file, per second.
//
// Beside the cache's figures stands the machine's own reference, measured in
// the same run on the same file through a plain descriptor, in batches that
// alternate with batches through the cache (so that both meet the same load
// of a shared machine):
//  - SequentialRead: `read_ns`, read() of the same run size from the page
//    cache, per block; `speed_vs_read` = read_ns / the cache's ns per block
//    (1.0: the cache delivers blocks as fast as read() alone).
//  - RandomRead with fewer buffers than blocks (nearly every read a miss):
//    `pread_ns`, pread() of one block at the same random offsets;
//    `cost_vs_pread` = the cache's ns per block / pread_ns.
//  - CacheHit: random hits among N cached blocks; constant time shows as the
//    same ns for every N.
//  - RandomReadFromImages: random misses of a small cache served from the
//    block images kept beside it (`chunks`: image chunks held).
//  - RandomWrite, SequentialWrite: `reads`, `writes`, the file layer's reads
//    and writes per changed block (each one system call: pread or pwrite).
//  - GrowInTransaction/N: N blocks appended and changed inside one
//    transaction, so that none can leave the cache and it grows to N
//    buffers; a cost per block that stays the same for every N shows the
//    growth is linear.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "bench/pairedpasses.h"
#include "bench/scratchfolder.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/bufferedfile.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/lockfile.h"

namespace {

using namespace tolvan;
namespace fs = std::filesystem;

constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = 20000;

class TBenchFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  uint32_t Blocks = 0;
  uint32_t MaxBuffers = 1024;
  uint32_t BlockSize = kBlock;
  uint64_t CacheMemory = 0;  // beyond the buffers: block images
  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseError(TOLVAN_FILECORRUPT); }
  void IncBlockCount() override { ++Blocks; }
  uint32_t GetMaxBufferCount() const override { return MaxBuffers; }
  uint64_t GetCacheMemory() const override { return CacheMemory; }
  uint32_t GetReadAheadLimit() const override { return MaxBuffers / 2; }
  uint32_t GetBlockSize() const override { return BlockSize; }
  uint32_t GetBufferSize() const override { return BlockSize; }
  bool ReadsIntoBuffers() const override { return true; }
  int64_t GetDataOffset() const override { return 512; }
  uint32_t GetBlockCount() const override { return Blocks; }
  uint32_t GetChangeCount() const override { return 0; }
  uint32_t GetReadAheadCount(TDataCursor*, int) override { return MaxBuffers / 2; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return true; }
  void MarkHeaderDirty() override {}
  bool HeaderChanged() override { return false; }
};

// A file of kBlocks blocks on disk, opened through a cache of `buffers`.
std::unique_ptr<TBenchFile> MakeFile(TOpenFileRegistry& files, const fs::path& dir,
                                     uint32_t buffers) {
  auto file = std::make_unique<TBenchFile>(files, nullptr);
  file->SetFileName((dir / "bench.dat").string());
  file->CreateFile();
  std::vector<uint8_t> content(512 + size_t{kBlocks} * kBlock, 1);
  file->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
  file->Blocks = kBlocks;
  file->MaxBuffers = buffers;
  file->ResetLimits();
  return file;
}

using TClock = std::chrono::steady_clock;

double NsPerItem(TClock::duration elapsed, uint64_t items) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
         static_cast<double>(std::max<uint64_t>(items, 1));
}

// A plain read-only descriptor on the bench file, for the references.
struct TRawFile {
  int Fd;
  explicit TRawFile(const fs::path& dir) : Fd(::open((dir / "bench.dat").c_str(), O_RDONLY)) {}
  ~TRawFile() { ::close(Fd); }
};

struct TTimes {
  double CacheNs = 0;      // per item through the cache
  double ReferenceNs = 0;  // per item through the reference
};

// Alternates batches of `batch` items through the cache and through the
// reference, so that both meet the same load of a shared machine, and
// answers the median batch of each: a batch that lost the processor to
// another program says nothing of either. Each function does the given
// number of items.
template <class FCache, class FReference>
TTimes Interleaved(uint64_t batch, FCache&& cache, FReference&& reference) {
  constexpr int kRounds = 41;
  std::vector<double> cacheNs, referenceNs;
  for (int round = 0; round < kRounds; ++round) {
    TClock::time_point start = TClock::now();
    cache(batch);
    TClock::time_point middle = TClock::now();
    reference(batch);
    cacheNs.push_back(NsPerItem(middle - start, batch));
    referenceNs.push_back(NsPerItem(TClock::now() - middle, batch));
  }
  return {lumenbench::Median(cacheNs), lumenbench::Median(referenceNs)};
}

// The cache's sequential reads: GetBuffer of the next block with forward
// read-ahead, from the first block to the last and round again.
struct TCacheSequence {
  TBenchFile& File;
  uint32_t N = 1;
  void operator()(uint64_t items) {
    for (uint64_t i = 0; i < items; ++i) {
      TBuffer* b = nullptr;
      File.GetBuffer(nullptr, 0, N, true, TBufferedFile::kForward, b);
      benchmark::DoNotOptimize(b->Data()[0]);
      File.ReleaseBuffer(b);
      N = N == kBlocks ? 1 : N + 1;
    }
  }
};

// The reference: read() of `Run` blocks at a time over the same file,
// touching one byte of each block as the cache's reader does. It reads half
// the file away from the cache's reader: reading the blocks the cache has
// just read (or the reverse) would find them in the processor's caches and
// time the other's work rather than the machine's.
struct TReadSequence {
  TRawFile Raw;
  uint32_t Run;
  std::vector<uint8_t> Buffer;
  uint32_t N;
  TReadSequence(const fs::path& dir, uint32_t run, uint32_t start)
      : Raw(dir), Run(run), Buffer(size_t{run} * kBlock), N(start) {
    ::lseek(Raw.Fd, 512 + off_t{N - 1} * kBlock, SEEK_SET);
  }
  void operator()(uint64_t items) {
    for (uint64_t done = 0; done < items;) {
      uint32_t count = std::min(Run, kBlocks - N + 1);
      if (::read(Raw.Fd, Buffer.data(), size_t{count} * kBlock) != ssize_t{count} * kBlock) return;
      // One byte of every block, as the cache's reader touches.
      for (uint32_t k = 0; k < count; ++k) benchmark::DoNotOptimize(Buffer[size_t{k} * kBlock]);
      done += count;
      N += count;
      if (N > kBlocks) {
        N = 1;
        ::lseek(Raw.Fd, 512, SEEK_SET);
      }
    }
  }
};

// The cache's random reads of the blocks `seed` draws.
struct TCacheRandom {
  TBenchFile& File;
  std::mt19937 Random;
  void operator()(uint64_t items) {
    for (uint64_t i = 0; i < items; ++i) {
      TBuffer* b = nullptr;
      File.GetBuffer(nullptr, 0, Random() % kBlocks + 1, false, 0, b);
      benchmark::DoNotOptimize(b->Data()[0]);
      File.ReleaseBuffer(b);
    }
  }
};

// The reference: pread() of one block at the offsets of the same draws.
struct TPreadRandom {
  TRawFile Raw;
  std::mt19937 Random;
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(kBlock);
  void operator()(uint64_t items) {
    for (uint64_t i = 0; i < items; ++i) {
      off_t at = 512 + static_cast<off_t>(Random() % kBlocks) * kBlock;
      if (::pread(Raw.Fd, Buffer.data(), kBlock, at) != kBlock) return;
      benchmark::DoNotOptimize(Buffer[0]);
    }
  }
};

void SequentialRead(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Path(), static_cast<uint32_t>(state.range(0)));
  TCacheSequence cache{*file};
  for (auto _ : state) cache(1);
  state.SetItemsProcessed(state.iterations());
  const uint32_t run = file->GetReadAheadLimit();
  const uint32_t across = (cache.N - 1 + kBlocks / 2) % kBlocks + 1;
  TTimes times = Interleaved(8 * run, cache, TReadSequence(folder.Path(), run, across));
  state.counters["read_ns"] = times.ReferenceNs;
  state.counters["speed_vs_read"] = times.ReferenceNs / times.CacheNs;
}
BENCHMARK(SequentialRead)->Arg(64)->Arg(1024);

void RandomRead(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Path(), static_cast<uint32_t>(state.range(0)));
  TCacheRandom cache{*file, std::mt19937(42)};
  for (auto _ : state) cache(1);
  if (file->GetMaxBufferCount() < kBlocks) {
    TTimes times = Interleaved(512, cache, TPreadRandom{TRawFile(folder.Path()), std::mt19937(42)});
    state.counters["pread_ns"] = times.ReferenceNs;
    state.counters["cost_vs_pread"] = times.CacheNs / times.ReferenceNs;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RandomRead)->Arg(64)->Arg(1024)->Arg(32768);

// Random reads through 64 buffers with memory for the images of every block
// beside them: once each chunk has been read, every miss is copied from its
// image.
void RandomReadFromImages(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Path(), 64);
  file->CacheMemory = uint64_t{kBlocks} * kBlock * 2;
  file->ResetLimits();
  TCacheRandom cache{*file, std::mt19937(42)};
  cache(4 * kBlocks);  // every chunk read
  for (auto _ : state) cache(1);
  state.counters["chunks"] = static_cast<double>(file->ImageChunkCount());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RandomReadFromImages);

// Random reads among the first `blocks` blocks, all cached beforehand.
void CacheHit(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Path(), kBlocks);
  const auto blocks = static_cast<uint32_t>(state.range(0));
  for (uint32_t n = 1; n <= blocks; ++n) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, n, false, 0, b);
    file->ReleaseBuffer(b);
  }
  std::mt19937 random(42);
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, random() % blocks + 1, false, 0, b);
    benchmark::DoNotOptimize(b->Data()[0]);
    file->ReleaseBuffer(b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CacheHit)->Arg(64)->Arg(1024)->Arg(16384);

// The file layer's reads and writes since `TFileFaults::Reset`, per item.
void CountFileCalls(benchmark::State& state) {
  double items = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["reads"] = static_cast<double>(TFileFaults::Count(TFileOp::Read)) / items;
  state.counters["writes"] = static_cast<double>(TFileFaults::Count(TFileOp::Write)) / items;
}

void RandomWrite(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Path(), 1024);
  std::mt19937 random(7);
  std::vector<uint8_t> data(kBlock, 9);
  uint64_t n = 0;
  TFileFaults::Reset();
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, random() % kBlocks + 1, false, 0, b);
    b->SetData(data.data());
    file->ReleaseBuffer(b);
    if (++n % 256 == 0) file->FlushBuffers(false);  // a commit every 256 changes
  }
  CountFileCalls(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RandomWrite);

void SequentialWrite(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Path(), 1024);
  std::vector<uint8_t> data(kBlock, 9);
  uint32_t n = 1;
  TFileFaults::Reset();
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b);
    b->SetData(data.data());
    file->ReleaseBuffer(b);
    if (n % 256 == 0) file->FlushBuffers(false);
    n = n == kBlocks ? 1 : n + 1;
  }
  CountFileCalls(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SequentialWrite);

// The table of a file that stays inside one transaction: dirty buffers
// cannot be written until its end.
class TTransactionOwner : public IBufferedFileOwner {
 public:
  bool InTransaction() const override { return true; }
  bool IsExclusive() const override { return true; }
  bool FilesWritten() const override { return Written_; }
  void MarkFilesWritten() override { Written_ = true; }
  bool ForceFlush() const override { return false; }
  bool AcquireReadLock(TDataCursor*) override { return true; }

 private:
  bool Written_ = false;
};

// Appends `state.range(0)` blocks of 128 bytes (the size of a small record)
// to an empty file in one transaction, each changed as an append does. Each
// round starts from a file just opened, whose cache has allocated nothing
// yet; opening it and the rollback that drops the blocks are not timed. One
// untimed round comes first, and the heap keeps what it frees: otherwise the
// system's first touch of fresh memory (page faults, many times the cache's
// own work on a loaded machine) would be timed in every round.
void GrowInTransaction(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  TTransactionOwner owner;
  const auto blocks = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> data(128, 9);
  std::unique_ptr<TBenchFile> file;
  auto open = [&] {
    file = std::make_unique<TBenchFile>(files, &owner);
    file->BlockSize = static_cast<uint32_t>(data.size());
    file->SetFileName((folder.Path() / "bench.dat").string());
    file->CreateFile();
    file->ResetLimits();
  };
  auto grow = [&] {
    for (uint32_t n = 0; n < blocks; ++n) {
      TBuffer* b = file->NewBlock(0);
      b->SetData(data.data());
      file->ReleaseBuffer(b);
    }
  };
  auto close = [&] {
    file->Close();
    file.reset();
  };
  open();
  grow();
  close();
  for (auto _ : state) {
    state.PauseTiming();
    open();
    state.ResumeTiming();
    grow();
    state.PauseTiming();
    close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(GrowInTransaction)
    ->RangeMultiplier(8)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMillisecond);

void LockUnlockPairs(benchmark::State& state) {
  lumenbench::TScratchFolder folder("lumen_cache_bench");
  TOpenFileRegistry files;
  TEngineSettings settings;
  TLockLayout layout = ComputeEngineLimits(false).Locks;
  TDataDirectoryLocks locks(files, settings, layout,
                            {folder.Path().string(), "bench", state.range(0) != 0, {}});
  locks.OpenLockFile();
  TDataTableLocks* table = locks.GetTableLocks("bench");
  for (auto _ : state) {
    table->ReadLock();
    table->ReadUnlock();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LockUnlockPairs)->Arg(0)->Arg(1);  // 0 disk lock file, 1 in memory

}  // namespace
