/*
 * Checks in-memory files through their handle interface: writes over page edges, truncation by a
 * write of zero bytes, short reads and writes too large to hold. A second part exercises region
 * locks, which belong to the base class and are tried on an in-memory file because it needs no
 * disk. Expected capacities are multiples of the 65536-byte page.
 */
#include "engine/storage/memoryfile.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvan {
namespace {

// Each test gets a fresh file with one open handle. Both helpers move that handle's position, so
// the order of calls matters to any later relative seek.
struct MemoryFileTest : ::testing::Test {
  TMemoryFile file{"mem/test.dat"};
  uint32_t h = 0;
  void SetUp() override { h = static_cast<uint32_t>(file.CreateFile()); }
  void WriteAt(int64_t at, const std::vector<uint8_t>& bytes) {
    file.Seek(h, 0, at);
    // An assertion that fails here leaves only this helper; the test itself goes on.
    ASSERT_EQ(file.Write(h, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  }
  std::vector<uint8_t> ReadAt(int64_t at, int32_t count) {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    file.Seek(h, 0, at);
    // Cuts the result to the bytes actually read, so a short read shows in its size.
    out.resize(static_cast<size_t>(file.Read(h, out.data(), count)));
    return out;
  }
};

TEST_F(MemoryFileTest, WriteAcrossPageBoundary) {
  std::vector<uint8_t> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  WriteAt(65530, bytes);
  // The write ends at 65550, with 6 bytes in page 0 and 14 in page 1, hence two pages.
  EXPECT_EQ(file.Capacity(), 131072);
  EXPECT_EQ(file.GetSize(), 65550);
  EXPECT_EQ(ReadAt(65530, 20), bytes);
  EXPECT_EQ(ReadAt(0, 4), std::vector<uint8_t>(4, 0));
}

TEST_F(MemoryFileTest, TruncationKeepsPagesButZeroesTheTail) {
  WriteAt(0, std::vector<uint8_t>(200000, 0xAB));
  // 200000 bytes fill three pages and 3392 bytes of a fourth.
  EXPECT_EQ(file.Capacity(), 4 * 65536);
  file.Seek(h, 0, 70000);
  // The buffer may be null, since a count of 0 only sets the size to the handle's position.
  EXPECT_EQ(file.Write(h, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 70000);
  EXPECT_EQ(file.Capacity(), 4 * 65536);
  // Growing again past the truncation must not bring the old bytes back.
  WriteAt(150000, {1});
  // Covers 70000 up to 149999, the byte just before the one written.
  EXPECT_EQ(ReadAt(70000, 80000), std::vector<uint8_t>(80000, 0));
  EXPECT_EQ(ReadAt(69999, 1), std::vector<uint8_t>{0xAB});

  file.Seek(h, 0, 0);
  EXPECT_EQ(file.Write(h, nullptr, 0), 0);
  EXPECT_EQ(file.Capacity(), 0);
  EXPECT_EQ(file.GetSize(), 0);
}

TEST_F(MemoryFileTest, ReadsStopAtTheEnd) {
  WriteAt(0, std::vector<uint8_t>(100, 7));
  EXPECT_TRUE(ReadAt(100, 10).empty());
  EXPECT_EQ(ReadAt(60, 100).size(), 40u);
  // The preceding read left the handle at the end, so moving by 0 from the current position gives
  // 100.
  EXPECT_EQ(file.Seek(h, 1, 0), 100);
  EXPECT_EQ(file.Seek(h, 2, -8), 92);
  // Unknown handles do nothing.
  uint8_t b = 0;
  EXPECT_EQ(file.Read(h + 99, &b, 1), 0);
  EXPECT_EQ(file.Seek(h + 99, 0, 5), 0);
}

TEST_F(MemoryFileTest, HugeOrOverflowingWritesFailCleanly) {
  uint8_t b = 1;
  file.Seek(h, 0, INT64_MAX);
  // The end offset would overflow, which is caught before any page is requested.
  EXPECT_EQ(file.Write(h, &b, 1), -1);
  file.Seek(h, 0, TMemoryFile::kMaxSize);
  // Here the end is one byte past the largest size, and SetCapacity refuses it.
  EXPECT_EQ(file.Write(h, &b, 1), -1);
  EXPECT_EQ(file.GetSize(), 0);
}

// Regions are half-open: [100, 110) and [110, 115) touch without overlapping, while 90 + 11
// reaches byte 100 and collides.
TEST(RangeLocks, OverlapRules) {
  TMemoryFile file("mem/locks.dat");
  EXPECT_TRUE(file.LockRegion(100, 10));
  EXPECT_TRUE(file.LockRegion(110, 5));
  EXPECT_FALSE(file.LockRegion(105, 1));
  EXPECT_FALSE(file.LockRegion(90, 11));
  EXPECT_FALSE(file.LockRegion(114, 1));
  EXPECT_TRUE(file.LockRegion(90, 10));
  EXPECT_TRUE(file.UnlockRegion(100, 1));  // the length is not compared
  // Unlocking goes by the start offset, and no lock starts at 101.
  EXPECT_FALSE(file.UnlockRegion(101, 9));
  EXPECT_TRUE(file.LockRegion(105, 1));
  EXPECT_FALSE(file.LockRegion(-1, 1));
  // The end of this region would overflow, so it is refused like a negative start or an empty
  // length.
  EXPECT_FALSE(file.LockRegion(INT64_MAX, 2));
  EXPECT_FALSE(file.LockRegion(0, 0));
}

}  // namespace
}  // namespace tolvan
