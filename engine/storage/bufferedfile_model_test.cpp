// The buffer cache against a plain model of the file's blocks: seeded random
// reads (with read-ahead either way), changes, appends, flushes, trims and
// discards through a cache of a few buffers, so that victims, make-room
// flushes and runs of every shape occur. What a reader sees and what reaches
// the disk must always be the model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/bufferedfile.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {
namespace {

constexpr uint32_t kBlock = 8;
constexpr int64_t kOffset = 16;

class TModelFile;

// A block whose image the kind refuses (as a damaged, enciphered one would
// be) when its number is the file's FailLoad.
class TModelBuffer : public TBuffer {
 public:
  explicit TModelBuffer(TModelFile& file);
  void LoadFromDisk(uint8_t* image) override {
    Check();
    TBuffer::LoadFromDisk(image);
  }
  void LoadInPlace() override {
    Check();
    TBuffer::LoadInPlace();
  }

 private:
  void Check() const;
  const TModelFile& File_;
};

class TModelFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  uint32_t Blocks = 0;
  uint32_t MaxBuffers = 4;
  uint32_t ReadAhead = 5;
  bool InPlace = false;
  uint32_t FailLoad = 0;  // no block
  uint64_t CacheMemory = 0;
  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TModelBuffer>(*this); }
  bool ReadsIntoBuffers() const override { return InPlace; }
  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseError(TOLVAN_FILECORRUPT); }
  void IncBlockCount() override { ++Blocks; }
  uint32_t GetMaxBufferCount() const override { return MaxBuffers; }
  uint64_t GetCacheMemory() const override { return CacheMemory; }
  uint32_t GetReadAheadLimit() const override { return ReadAhead; }
  uint32_t GetBlockSize() const override { return kBlock; }
  uint32_t GetBufferSize() const override { return kBlock; }
  int64_t GetDataOffset() const override { return kOffset; }
  uint32_t GetBlockCount() const override { return Blocks; }
  uint32_t GetChangeCount() const override { return 0; }
  uint32_t GetReadAheadCount(TDataCursor*, int) override { return ReadAhead; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderDirty() override {}
  bool HeaderChanged() override { return false; }
};

TModelBuffer::TModelBuffer(TModelFile& file) : TBuffer(file), File_(file) {}

void TModelBuffer::Check() const {
  if (BlockNumber() == File_.FailLoad) RaiseError(TOLVAN_FILECORRUPT);
}

// A table held exclusively: blocks appended in the cache may lie past the
// physical end, and read-ahead over them is cut short.
struct TExclusiveOwner : IBufferedFileOwner {
  bool Written = false;
  bool InTransaction() const override { return false; }
  bool IsExclusive() const override { return true; }
  bool FilesWritten() const override { return Written; }
  void MarkFilesWritten() override { Written = true; }
  bool ForceFlush() const override { return false; }
  bool AcquireReadLock(TDataCursor*) override { return true; }
};

struct BufferedFileModelTest : ScratchFilesTest {
  BufferedFileModelTest() : ScratchFilesTest("lumen_cache_model") {}
  // The seeded steps against the model through a cache given `cacheMemory`
  // bytes (0: only the buffers' count).
  void RunModelSteps(uint64_t cacheMemory);
};

using TBlockImage = std::vector<uint8_t>;

// The chain and the buffer list hold the same buffers, each once.
void ExpectConsistent(const TModelFile& file) {
  std::vector<uint32_t> chain = file.ChainOrder();
  ASSERT_EQ(chain.size(), file.BufferCount());
  std::set<uint32_t> seen(chain.begin(), chain.end());
  ASSERT_EQ(seen.size(), chain.size());
  for (uint32_t n : chain) {
    ASSERT_NE(file.CachedBuffer(n), nullptr) << n;
    ASSERT_EQ(file.CachedBuffer(n)->BlockNumber(), n);
    ASSERT_EQ(file.CachedBuffer(n)->PinCount(), 0u) << n;
  }
}

// Block n gets random contents through the cache (read with or without
// read-ahead first), and so does the model.
void ChangeBlock(TModelFile& file, std::vector<TBlockImage>& model, uint32_t n,
                 std::mt19937& random) {
  TBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, random() % 2 == 0, TBufferedFile::kForward, b));
  TBlockImage data(kBlock);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  b->SetData(data.data());
  model[n - 1] = data;
  file.ReleaseBuffer(b);
}

// What the file copies of the disk's bytes from memory, for ranges over the
// header and the blocks of every alignment and length, is what the disk
// holds there.
// `copies` counts the ranges copied.
void ExpectDiskBytesFromMemory(TModelFile& file, std::mt19937& random, int& copies) {
  const int64_t end = kOffset + int64_t{file.Blocks} * kBlock;
  for (int probe = 0; probe < 4; ++probe) {
    const auto offset = static_cast<int64_t>(random() % static_cast<uint64_t>(end));
    const auto count = static_cast<int32_t>(random() % (4 * kBlock) + 1);
    std::vector<uint8_t> copied(static_cast<size_t>(count)), read(copied.size());
    if (!file.CopyDiskBytes(offset, copied.data(), count)) continue;
    ++copies;
    ASSERT_EQ(file.ReadBufferAt(offset, read.data(), count, true), count) << offset;
    ASSERT_EQ(copied, read) << "offset " << offset << " count " << count;
  }
}

void BufferedFileModelTest::RunModelSteps(uint64_t cacheMemory) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string name = Path("model" + std::to_string(seed) + ".dat");
    std::vector<TBlockImage> model;
    TExclusiveOwner owner;
    TModelFile file(files, &owner);
    file.CacheMemory = cacheMemory;
    file.SetFileName(name);
    file.CreateFile();
    {
      std::vector<uint8_t> start(kOffset + 30 * kBlock);
      for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(random());
      file.WriteBuffer(start.data(), static_cast<int32_t>(start.size()));
      for (uint32_t n = 0; n < 30; ++n) {
        model.emplace_back(start.begin() + kOffset + n * kBlock,
                           start.begin() + kOffset + (n + 1) * kBlock);
      }
      file.Blocks = 30;
      file.ResetLimits();
    }
    auto onDisk = [&]() {
      std::vector<TBlockImage> blocks(model.size(), TBlockImage(kBlock));
      for (uint32_t n = 0; n < model.size(); ++n) {
        file.ReadBufferAt(kOffset + int64_t{n} * kBlock, blocks[n].data(), kBlock);
      }
      return blocks;
    };

    bool parked = false;
    int copies = 0;
    for (int step = 0; step < 3000; ++step) {
      const uint32_t count = file.Blocks;
      const uint32_t n = static_cast<uint32_t>(random() % count) + 1;
      const uint32_t what = random() % 100;
      if (what < 45) {  // read, with or without read-ahead
        bool ahead = random() % 2 == 0;
        int direction = static_cast<int>(random() % 3);
        TBuffer* b = nullptr;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, ahead, direction, b));
        ASSERT_EQ(b->BlockNumber(), n);
        ASSERT_EQ(TBlockImage(b->Data(), b->Data() + kBlock), model[n - 1]) << "block " << n;
        file.ReleaseBuffer(b);
      } else if (what < 80) {  // change a block
        ASSERT_NO_FATAL_FAILURE(ChangeBlock(file, model, n, random));
      } else if (what < 86) {  // append a block (its caller always fills it)
        TBuffer* b = file.NewBlock(0);
        TBlockImage data(kBlock, static_cast<uint8_t>(random()));
        b->SetData(data.data());
        model.push_back(data);
        file.ReleaseBuffer(b);
      } else if (what < 93) {  // a commit: everything reaches the disk
        file.FlushBuffers(false);
        ASSERT_EQ(onDisk(), model);
      } else if (what < 97) {  // a new cache size, then trimmed to it
        file.MaxBuffers = static_cast<uint32_t>(random() % 8) + 1;
        file.ReadAhead = static_cast<uint32_t>(random() % 6) + 1;
        file.TrimBuffers();
        file.ResetLimits();
        ASSERT_LE(file.BufferCount(), file.MaxBuffers);  // nothing pinned, dirty ones written
      } else {                                           // a discard after a commit
        file.FlushBuffers(false);
        file.FreeAllBuffers();
        ASSERT_EQ(file.BufferCount(), 0u);
      }
      ExpectConsistent(file);
      ASSERT_NO_FATAL_FAILURE(ExpectDiskBytesFromMemory(file, random, copies));
      parked = parked || file.ParkedBlockCount() > 0;
    }
    EXPECT_EQ(parked, cacheMemory > 0);
    EXPECT_EQ(copies > 0, cacheMemory > 0);
    file.FlushBuffers(false);
    EXPECT_EQ(file.ParkedBlockCount(), 0u);
    EXPECT_EQ(onDisk(), model);
    file.Close();
  }
}

TEST_F(BufferedFileModelTest, ReadersAndTheDiskSeeTheModel) { RunModelSteps(0); }

// The same with memory for block images beyond the buffers: changed blocks
// of a cache whose buffers are all dirty wait in their images, are read
// back from there and reach the disk with the next flush.
TEST_F(BufferedFileModelTest, ParkedBlocksKeepTheModel) { RunModelSteps(uint64_t{1} << 20); }

// Scans in both directions through a cache of a few groups of 16 buffers,
// read into the buffers in place or through one image: runs then take whole
// groups of old blocks' buffers for whole groups of new blocks, among
// changes, single reads, commits, read failures and blocks whose image is
// refused. What a reader sees must be the model's, a failed read leaves the
// cache consistent, and the disk ends as the model.
TEST_F(BufferedFileModelTest, ScansReuseWholeGroupsOfBuffers) {
  constexpr uint32_t kBlocks = 300;
  for (bool inPlace : {true, false}) {
    for (uint32_t seed : {11u, 12u}) {
      SCOPED_TRACE(std::string(inPlace ? "in place" : "through an image") + ", seed " +
                   std::to_string(seed));
      std::mt19937 random(seed);
      const std::string name = Path("scan" + std::to_string(seed) + (inPlace ? "p" : "i"));
      std::vector<TBlockImage> model;
      TExclusiveOwner owner;
      TModelFile file(files, &owner);
      file.InPlace = inPlace;
      file.SetFileName(name);
      file.CreateFile();
      std::vector<uint8_t> start(kOffset + kBlocks * kBlock);
      for (uint8_t& byte : start) byte = static_cast<uint8_t>(random());
      file.WriteBuffer(start.data(), static_cast<int32_t>(start.size()));
      for (uint32_t n = 0; n < kBlocks; ++n) {
        model.emplace_back(start.begin() + kOffset + n * kBlock,
                           start.begin() + kOffset + (n + 1) * kBlock);
      }
      file.Blocks = kBlocks;
      file.MaxBuffers = 64;
      file.ReadAhead = 32;
      file.ResetLimits();
      auto read = [&](uint32_t n, bool ahead, int direction) {
        TBuffer* b = nullptr;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, ahead, direction, b));
        ASSERT_EQ(b->BlockNumber(), n);
        ASSERT_EQ(TBlockImage(b->Data(), b->Data() + kBlock), model[n - 1]) << "block " << n;
        file.ReleaseBuffer(b);
      };

      for (int step = 0; step < 400; ++step) {
        const uint32_t n = static_cast<uint32_t>(random() % kBlocks) + 1;
        const uint32_t what = random() % 100;
        if (what < 45) {  // a scan of up to 150 blocks
          const bool forward = random() % 2 == 0;
          const uint32_t length = static_cast<uint32_t>(random() % 150) + 1;
          for (uint32_t i = 0; i < length; ++i) {
            if (forward ? n + i > kBlocks : i >= n) break;
            read(forward ? n + i : n - i, true,
                 forward ? TBufferedFile::kForward : TBufferedFile::kBackward);
          }
        } else if (what < 65) {  // change a block
          ASSERT_NO_FATAL_FAILURE(ChangeBlock(file, model, n, random));
        } else if (what < 72) {  // a single read
          read(n, false, 0);
        } else if (what < 80) {  // the run's read fails
          if (file.CachedBuffer(n)) continue;
          TFileFaultScope fault(TFileOp::Read, 1);
          TBuffer* b = nullptr;
          EXPECT_EQ(
              ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b); }),
              TOLVAN_READERR);
          EXPECT_EQ(file.CachedBuffer(n), nullptr);
        } else if (what < 88) {  // a block of the run is refused as it loads
          if (file.CachedBuffer(n)) continue;
          const bool forward = random() % 2 == 0;
          const uint32_t far = forward ? std::min(kBlocks, n + 10) : (n > 10 ? n - 10 : 1);
          file.FailLoad = far;
          TBuffer* b = nullptr;
          const int direction = forward ? TBufferedFile::kForward : TBufferedFile::kBackward;
          const uint16_t code =
              ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, n, true, direction, b); });
          file.FailLoad = 0;
          // Refused when the run reached that block (it may end short).
          if (code != 0) {
            EXPECT_EQ(code, TOLVAN_FILECORRUPT);
            EXPECT_EQ(file.CachedBuffer(far), nullptr);
            EXPECT_EQ(file.CachedBuffer(n), nullptr);
          } else {
            ASSERT_EQ(TBlockImage(b->Data(), b->Data() + kBlock), model[n - 1]);
            file.ReleaseBuffer(b);
          }
        } else if (what < 95) {  // a commit
          file.FlushBuffers(false);
        } else {  // another cache size
          file.MaxBuffers = 32 + static_cast<uint32_t>(random() % 64);
          file.ReadAhead = 16 + static_cast<uint32_t>(random() % 32);
          file.TrimBuffers();
          file.ResetLimits();
        }
        ExpectConsistent(file);
        // Every cached block holds the model's contents.
        for (uint32_t block : file.ChainOrder()) {
          const TBuffer* b = file.CachedBuffer(block);
          ASSERT_EQ(TBlockImage(b->Data(), b->Data() + kBlock), model[block - 1]) << block;
        }
      }
      file.FlushBuffers(false);
      std::vector<TBlockImage> disk(kBlocks, TBlockImage(kBlock));
      for (uint32_t n = 0; n < kBlocks; ++n) {
        file.ReadBufferAt(kOffset + int64_t{n} * kBlock, disk[n].data(), kBlock);
      }
      EXPECT_EQ(disk, model);
      file.Close();
    }
  }
}

// The order of the most-recently-used chain against a plain model of its
// rules: a hit moves to the head; a block read takes a new buffer below the
// limit, else the least recently used clean unpinned one (after a commit
// when every one is dirty); read-ahead takes only such buffers and ends at
// the first block that finds none; a run's blocks enter from its far end to
// the block asked for, and its blocks cached already keep their places.
// Scans both ways, changes and jumps, in place and through an image, so
// that every way a run takes its buffers is compared.
TEST_F(BufferedFileModelTest, ChainOrderFollowsTheRecentUseRules) {
  constexpr uint32_t kBlocks = 400;
  for (bool inPlace : {true, false}) {
    for (uint32_t limit : {8u, 48u}) {
      SCOPED_TRACE(std::string(inPlace ? "in place" : "through an image") + ", " +
                   std::to_string(limit) + " buffers");
      std::mt19937 random(limit + (inPlace ? 1 : 0));
      TExclusiveOwner owner;
      TModelFile file(files, &owner);
      file.InPlace = inPlace;
      file.SetFileName(Path("chain" + std::to_string(limit) + (inPlace ? "p" : "i")));
      file.CreateFile();
      std::vector<uint8_t> start(kOffset + kBlocks * kBlock, 7);
      file.WriteBuffer(start.data(), static_cast<int32_t>(start.size()));
      file.Blocks = kBlocks;
      file.MaxBuffers = limit;
      file.ReadAhead = limit / 2;
      file.ResetLimits();

      std::vector<uint32_t> chain;  // most recent first
      std::set<uint32_t> dirty;
      auto cached = [&](uint32_t n) {
        return std::find(chain.begin(), chain.end(), n) != chain.end();
      };
      auto toHead = [&](uint32_t n) {
        chain.erase(std::find(chain.begin(), chain.end(), n));
        chain.insert(chain.begin(), n);
      };
      // The least recently used clean buffer among those not yet taken.
      auto victim = [&](const std::set<uint32_t>& taken) -> int64_t {
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
          if (dirty.count(*at) == 0 && taken.count(*at) == 0) return *at;
        }
        return -1;
      };
      auto modelRead = [&](uint32_t n, bool ahead, int direction) {
        if (cached(n)) return toHead(n);
        uint32_t count = 1;
        if (ahead && direction != 0) {
          count =
              std::min(file.ReadAhead, direction == TBufferedFile::kForward ? kBlocks - n + 1 : n);
        }
        auto at = [&](uint32_t d) { return direction == TBufferedFile::kBackward ? n - d : n + d; };
        // The block asked for takes a buffer first: a new one, the least
        // recently used clean one (a block of the run among them), or that
        // after a commit.
        std::set<uint32_t> taken;
        size_t size = chain.size();
        if (size < limit) {
          ++size;
        } else {
          int64_t v = victim(taken);
          if (v < 0) {
            dirty.clear();
            v = victim(taken);
          }
          chain.erase(std::find(chain.begin(), chain.end(), static_cast<uint32_t>(v)));
        }
        // The run's blocks cached then keep their buffers and places.
        std::set<uint32_t> kept;
        for (uint32_t d = 1; d < count; ++d) {
          if (cached(at(d))) kept.insert(at(d));
        }
        taken = kept;
        uint32_t length = 1;
        for (; length < count; ++length) {
          if (kept.count(at(length))) continue;
          if (size < limit) {
            ++size;
            continue;
          }
          const int64_t v = victim(taken);
          if (v < 0) break;
          taken.insert(static_cast<uint32_t>(v));
        }
        for (uint32_t v : taken) {
          if (!kept.count(v)) chain.erase(std::find(chain.begin(), chain.end(), v));
        }
        for (uint32_t d = length; d-- > 0;) {
          if (!kept.count(at(d))) chain.insert(chain.begin(), at(d));
        }
      };
      auto read = [&](uint32_t n, bool ahead, int direction) {
        TBuffer* b = nullptr;
        const std::vector<uint32_t> before = chain;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, ahead, direction, b));
        file.ReleaseBuffer(b);
        modelRead(n, ahead, direction);
        ASSERT_EQ(file.ChainOrder(), chain)
            << "after block " << n << " ahead " << ahead << " direction " << direction << " before "
            << ::testing::PrintToString(before) << " dirty " << ::testing::PrintToString(dirty);
      };

      for (int step = 0; step < 300; ++step) {
        const uint32_t n = static_cast<uint32_t>(random() % kBlocks) + 1;
        const uint32_t what = random() % 100;
        if (what < 50) {  // a scan
          const bool forward = random() % 2 == 0;
          const uint32_t length = static_cast<uint32_t>(random() % (3 * limit)) + 1;
          for (uint32_t i = 0; i < length && (forward ? n + i <= kBlocks : i < n); ++i) {
            ASSERT_NO_FATAL_FAILURE(
                read(forward ? n + i : n - i, true,
                     forward ? TBufferedFile::kForward : TBufferedFile::kBackward));
          }
        } else if (what < 75) {  // a change
          ASSERT_NO_FATAL_FAILURE(read(n, false, 0));
          TBuffer* b = nullptr;
          ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, b));
          b->SetDirty(true);
          file.ReleaseBuffer(b);
          dirty.insert(n);
        } else if (what < 90) {  // a single read
          ASSERT_NO_FATAL_FAILURE(read(n, false, 0));
        } else {  // a commit
          file.FlushBuffers(false);
          dirty.clear();
        }
      }
      file.Close();
    }
  }
}

}  // namespace
}  // namespace tolvan
