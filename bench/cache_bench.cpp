// Block reads and writes through the buffer cache of a buffered file
// (sequential with read-ahead, random), and lock/unlock pairs through the
// lock file, per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/bufferedfile.h"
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
  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseError(TOLVAN_FILECORRUPT); }
  void IncBlockCount() override { ++Blocks; }
  uint32_t GetMaxBufferCount() const override { return MaxBuffers; }
  uint32_t GetReadAheadLimit() const override { return MaxBuffers / 2; }
  uint32_t GetBlockSize() const override { return kBlock; }
  uint32_t GetBufferSize() const override { return kBlock; }
  int64_t GetDataOffset() const override { return 512; }
  uint32_t GetBlockCount() const override { return Blocks; }
  uint32_t GetChangeCount() const override { return 0; }
  uint32_t GetReadAheadCount(TDataCursor*, int) override { return MaxBuffers / 2; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return true; }
  void MarkHeaderDirty() override {}
  bool HeaderChanged() override { return false; }
};

struct TBenchFolder {
  fs::path Dir;
  TBenchFolder() {
    char tmpl[] = "/tmp/lumen_cache_bench_XXXXXX";
    Dir = ::mkdtemp(tmpl);
  }
  ~TBenchFolder() { fs::remove_all(Dir); }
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

void SequentialRead(benchmark::State& state) {
  TBenchFolder folder;
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Dir, static_cast<uint32_t>(state.range(0)));
  uint32_t n = 1;
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b);
    benchmark::DoNotOptimize(b->Data()[0]);
    file->ReleaseBuffer(b);
    n = n == kBlocks ? 1 : n + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SequentialRead)->Arg(64)->Arg(1024);

void RandomRead(benchmark::State& state) {
  TBenchFolder folder;
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Dir, static_cast<uint32_t>(state.range(0)));
  std::mt19937 random(42);
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, random() % kBlocks + 1, false, 0, b);
    benchmark::DoNotOptimize(b->Data()[0]);
    file->ReleaseBuffer(b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RandomRead)->Arg(64)->Arg(1024)->Arg(32768);

void RandomWrite(benchmark::State& state) {
  TBenchFolder folder;
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Dir, 1024);
  std::mt19937 random(7);
  std::vector<uint8_t> data(kBlock, 9);
  uint64_t n = 0;
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, random() % kBlocks + 1, false, 0, b);
    b->SetData(data.data());
    file->ReleaseBuffer(b);
    if (++n % 256 == 0) file->FlushBuffers(false);  // a commit every 256 changes
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RandomWrite);

void SequentialWrite(benchmark::State& state) {
  TBenchFolder folder;
  TOpenFileRegistry files;
  auto file = MakeFile(files, folder.Dir, 1024);
  std::vector<uint8_t> data(kBlock, 9);
  uint32_t n = 1;
  for (auto _ : state) {
    TBuffer* b = nullptr;
    file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b);
    b->SetData(data.data());
    file->ReleaseBuffer(b);
    if (n % 256 == 0) file->FlushBuffers(false);
    n = n == kBlocks ? 1 : n + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SequentialWrite);

void LockUnlockPairs(benchmark::State& state) {
  TBenchFolder folder;
  TOpenFileRegistry files;
  TEngineSettings settings;
  TLockLayout layout = ComputeEngineLimits(false).Locks;
  TDataDirectoryLocks locks(files, settings, layout,
                            {folder.Dir.string(), "bench", state.range(0) != 0, {}});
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
