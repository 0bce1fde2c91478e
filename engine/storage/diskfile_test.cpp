#include "engine/storage/diskfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/storage/filefaults.h"

namespace tolvan {
namespace {

struct DiskFileTest : ::testing::Test {
  ScratchDir scratch{"lumen_diskfile"};
  TPhysicalFile file{scratch.File("pay.dat")};
  uint32_t h = 0;
  void SetUp() override { h = static_cast<uint32_t>(file.CreateFile()); }
  void TearDown() override { TFileFaults::Reset(); }
};

// One step on the file and what it must answer, with the position after it.
struct TStep {
  const char* What;
  enum { Seek, Read, Write } Op;
  int Origin;     // Seek
  int64_t Value;  // Seek offset, or Read/Write count
  int64_t Answer;
  int64_t PositionAfter;
};

// The position is kept by the object; it moves as the descriptor's own would
// under lseek, read and write: reads and writes move it by what they moved,
// a failed seek leaves it where it was.
TEST_F(DiskFileTest, PositionMovesAsTheDescriptorsWould) {
  const TStep steps[] = {
      {"write ten bytes", TStep::Write, 0, 10, 10, 10},
      {"seek back from the current position", TStep::Seek, 1, -4, 6, 6},
      {"read across the end is short", TStep::Read, 0, 8, 4, 10},
      {"read at the end answers nothing", TStep::Read, 0, 8, 0, 10},
      {"seek before the start fails", TStep::Seek, 0, -1, -1, 10},
      {"seek from the current position before the start fails", TStep::Seek, 1, -11, -1, 10},
      {"seek past the largest offset fails", TStep::Seek, 1, INT64_MAX, -1, 10},
      {"seek from the end", TStep::Seek, 2, -3, 7, 7},
      {"write of nothing truncates at the position", TStep::Write, 0, 0, 0, 7},
      {"seek past the end", TStep::Seek, 0, 100, 100, 100},
      {"write past the end grows the file", TStep::Write, 0, 2, 2, 102},
      {"read past the end answers nothing", TStep::Read, 0, 1, 0, 102},
  };
  std::vector<uint8_t> bytes(16, 0x5A);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    int64_t answer = 0;
    switch (step.Op) {
      case TStep::Seek: answer = file.Seek(h, step.Origin, step.Value); break;
      case TStep::Read:
        answer = file.Read(h, bytes.data(), static_cast<int32_t>(step.Value));
        break;
      case TStep::Write:
        answer = file.Write(h, bytes.data(), static_cast<int32_t>(step.Value));
        break;
    }
    EXPECT_EQ(answer, step.Answer);
    EXPECT_EQ(file.Seek(h, 1, 0), step.PositionAfter);
  }
  EXPECT_EQ(file.GetSize(), 102);
  std::vector<uint8_t> content(102);
  file.Seek(h, 0, 0);
  ASSERT_EQ(file.Read(h, content.data(), 102), 102);
  EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.begin() + 7),
            std::vector<uint8_t>(7, 0x5A));
  EXPECT_EQ(std::vector<uint8_t>(content.begin() + 7, content.begin() + 100),
            std::vector<uint8_t>(93, 0));  // the truncated tail and the gap read as zeros
}

TEST_F(DiskFileTest, HandlesShareOnePosition) {
  uint32_t other = static_cast<uint32_t>(file.OpenFile());
  ASSERT_EQ(file.Write(h, "abcdef", 6), 6);
  EXPECT_EQ(file.Seek(other, 1, 0), 6);
  EXPECT_EQ(file.Seek(other, 0, 2), 2);
  char c = 0;
  ASSERT_EQ(file.Read(h, &c, 1), 1);
  EXPECT_EQ(c, 'c');
  // The last handle's close drops the descriptor; a new one starts at 0.
  file.CloseFile(other);
  file.CloseFile(h);
  h = static_cast<uint32_t>(file.OpenFile());
  EXPECT_EQ(file.Seek(h, 1, 0), 0);
  ASSERT_EQ(file.Read(h, &c, 1), 1);
  EXPECT_EQ(c, 'a');
}

TEST_F(DiskFileTest, InjectedFailuresLeaveThePositionAlone) {
  ASSERT_EQ(file.Write(h, "abcdef", 6), 6);
  file.Seek(h, 0, 2);
  char c = 0;
  {
    TFileFaultScope fault(TFileOp::Read, 1);
    EXPECT_EQ(file.Read(h, &c, 1), -1);
  }
  EXPECT_EQ(file.Seek(h, 1, 0), 2);
  {
    TFileFaultScope fault(TFileOp::Write, 1);
    EXPECT_EQ(file.Write(h, "x", 1), -1);
    EXPECT_EQ(file.Write(h, nullptr, 0), 0);  // the second write is not armed
  }
  EXPECT_EQ(file.Seek(h, 1, 0), 2);
  EXPECT_EQ(file.GetSize(), 2);
}

}  // namespace
}  // namespace tolvan
