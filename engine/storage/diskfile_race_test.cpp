// Positioned reads of a disk file racing writes and detaches: they take no
// lock when nothing is changing (diskfile.h), and must still never answer a
// write half done nor another file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/openfiles.h"

namespace tolvan {
namespace {

// Blocks of many pages: the kernel copies a read page by page, so a read
// that overlapped a write of the same block could come half old, half new.
constexpr int32_t kBlock = 64 * 1024;
constexpr int kBlocks = 4;

// Whether every byte of `bytes` is the first.
bool Uniform(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [&](uint8_t b) { return b == bytes[0]; });
}

struct DiskFileRaceTest : ::testing::Test {
  ScratchDir scratch{"lumen_diskrace"};
  TOpenFileRegistry files;

  std::unique_ptr<TEngineFile> Created(const std::string& name, uint8_t fill) {
    auto file = std::make_unique<TEngineFile>(files);
    file->SetFileName(scratch.File(name));
    file->CreateFile();
    const std::vector<uint8_t> bytes(size_t{kBlock} * kBlocks, fill);
    file->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return file;
  }
};

// A positioned read answers a block as it was before a write of it or after,
// never a mixture: one thread rewrites whole blocks with one byte value each
// through its handle while another reads them, alone and scattered over
// uneven parts across two blocks, through its own.
TEST_F(DiskFileRaceTest, ReadsNeverSeeAWriteHalfDone) {
  auto writer = Created("pay.dat", 0);
  writer->Open();  // shared, as the create held it exclusively
  TEngineFile reader(files);
  reader.SetFileName(scratch.File("pay.dat"));
  reader.Open();

  std::atomic<bool> done{false};
  std::thread writing([&] {
    std::vector<uint8_t> pattern(kBlock);
    for (uint8_t value = 1; !done.load(); ++value) {
      std::fill(pattern.begin(), pattern.end(), value);
      for (int block = 0; block < kBlocks; ++block) {
        TFileAccess access(*writer);
        writer->Seek(0, int64_t{block} * kBlock);
        writer->WriteBuffer(pattern.data(), kBlock);
      }
    }
  });

  std::vector<uint8_t> one(kBlock);
  std::vector<uint8_t> two(size_t{kBlock} * 2);
  int mixed = 0;
  for (int i = 0; i < 3000; ++i) {
    const int block = i % kBlocks;
    if (i % 2 == 0) {
      ASSERT_EQ(reader.ReadBufferAt(int64_t{block} * kBlock, one.data(), kBlock), kBlock);
      if (!Uniform(one.data(), one.size())) ++mixed;
    } else {
      const int first = std::min(block, kBlocks - 2);
      iovec parts[] = {{two.data(), 1000},
                       {two.data() + 1000, size_t{kBlock} * 2 - 1005},
                       {two.data() + size_t{kBlock} * 2 - 5, 5}};
      ASSERT_EQ(reader.ReadPartsAt(int64_t{first} * kBlock, parts, 3), kBlock * 2);
      if (!Uniform(two.data(), kBlock) || !Uniform(two.data() + kBlock, kBlock)) ++mixed;
    }
  }
  done = true;
  writing.join();
  EXPECT_EQ(mixed, 0);
}

// A read racing the engine's deactivation answers the detached file's own
// bytes or the detach error (11014), never another file's: the descriptor's
// number, closed by the detach, is taken at once by the next file opened.
TEST_F(DiskFileRaceTest, ReadRacingADetachAnswersTheFileOrTheDetach) {
  int foreign = 0;
  int otherErrors = 0;
  for (int round = 0; round < 200; ++round) {
    auto file = Created("emp.dat", 'A');
    std::atomic<int> reads{0};
    std::thread reading([&] {
      std::vector<uint8_t> bytes(kBlock);
      for (int i = 0;; ++i) {
        std::fill(bytes.begin(), bytes.end(), 0);
        const int64_t offset = int64_t{i % kBlocks} * kBlock;
        const uint16_t code = ErrorCodeOf([&] {
          if (i % 2 == 0) {
            file->ReadBufferAt(offset, bytes.data(), kBlock);
          } else {
            iovec parts[] = {{bytes.data(), 7}, {bytes.data() + 7, size_t{kBlock} - 7}};
            if (file->ReadPartsAt(offset, parts, 2) != kBlock) bytes[0] = 0;
          }
        });
        reads.fetch_add(1);
        if (code == TOLVAN_OSEBADF) return;
        if (code != 0) {
          ++otherErrors;
          return;
        }
        if (bytes[0] != 'A' || !Uniform(bytes.data(), bytes.size())) ++foreign;
      }
    });
    while (reads.load() < round % 8) std::this_thread::yield();
    files.Clear();
    auto other = Created("new.dat", 'B');
    reading.join();
  }
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(otherErrors, 0);
}

// The same at the level of the disk file, many times over: its last handle's
// close drops the descriptor, and another file opened at once takes the
// number, while a reader goes on reading the first at full speed. Each read
// answers the first file's bytes or fails, never the other file's.
TEST_F(DiskFileRaceTest, ReadRacingTheReuseOfTheDescriptorNeverAnswersTheOtherFile) {
  auto make = [&](const std::string& name, uint8_t fill) {
    Created(name, fill);
    files.Clear();
    return std::make_unique<TPhysicalFile>(scratch.File(name));
  };
  auto first = make("first.dat", 'A');
  auto second = make("second.dat", 'B');
  std::atomic<bool> done{false};
  std::atomic<int> foreign{0};
  std::atomic<int> answered{0};
  std::thread reading([&] {
    std::vector<uint8_t> bytes(4096);
    while (!done.load()) {
      std::fill(bytes.begin(), bytes.end(), 0);
      if (first->ReadAt(0, 4096, bytes.data(), 4096) != 4096) continue;
      answered.fetch_add(1);
      if (bytes[0] != 'A' || !Uniform(bytes.data(), bytes.size())) foreign.fetch_add(1);
    }
  });
  for (int round = 0; round < 20000; ++round) {
    const auto mine = static_cast<uint32_t>(first->OpenFile());
    std::this_thread::yield();
    first->CloseFile(mine);  // the last handle: the descriptor goes
    const auto theirs = static_cast<uint32_t>(second->OpenFile());
    second->CloseFile(theirs);
  }
  done = true;
  reading.join();
  EXPECT_EQ(foreign.load(), 0);
  EXPECT_GT(answered.load(), 0);
}

}  // namespace
}  // namespace tolvan
