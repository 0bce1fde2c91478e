// The injected failures of the file layer: when counting starts, and which
// operations an armed kind fails.
#include "engine/storage/filefaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/base/helperprocess.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {
namespace {

struct FileFaultsTest : ScratchFilesTest {
  FileFaultsTest() : ScratchFilesTest("lumen_faults") {}
  void TearDown() override {
    TFileFaults::Reset();
    ScratchFilesTest::TearDown();
  }
};

// A process that never resets or arms pays nothing for the faults: its
// reads are not counted. Its first Reset starts the count, which then goes
// on. Seen in a fresh process, since this one may have counted already.
TEST_F(FileFaultsTest, CountingStartsWithTheFirstReset) {
  std::ofstream(Path("a.dat")) << "data";
  THelper other(LUMEN_HELPER_FILELOCK_HELPER);
  ASSERT_EQ(other.Ask("open " + Path("a.dat") + " 0"), "ok");
  EXPECT_EQ(other.Ask("reads"), "0");
  EXPECT_EQ(other.Ask("reads"), "0");
  EXPECT_EQ(other.Ask("resetfaults"), "ok");
  EXPECT_EQ(other.Ask("reads"), "1");
  EXPECT_EQ(other.Ask("reads"), "2");
  EXPECT_EQ(other.Quit(), 0);
}

// Each kind counts and fails on its own: the n-th operation of the armed
// kind fails (and, when sticky, every later one), the others pass.
TEST_F(FileFaultsTest, ArmedKindFailsItsNthOperationOnly) {
  TMemoryFile file("faults.mem");
  const auto h = static_cast<uint32_t>(file.CreateFile());
  ASSERT_EQ(file.Write(h, "abcdef", 6), 6);
  const struct {
    const char* Name;
    bool Sticky;
    bool Fails[4];  // the 1st to 4th read
  } cases[] = {
      {"the second read fails", false, {false, true, false, false}},
      {"the second and every later read fail", true, {false, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileFaults::Reset();
    TFileFaultScope fault(TFileOp::Read, 2, c.Sticky);
    for (int i = 0; i < 4; ++i) {
      char byte = 0;
      EXPECT_EQ(file.Seek(h, 0, i), i);
      EXPECT_EQ(file.Read(h, &byte, 1), c.Fails[i] ? -1 : 1) << "read " << i + 1;
      EXPECT_EQ(file.Write(h, "x", 1), 1);  // writes are not armed
    }
    EXPECT_EQ(TFileFaults::Count(TFileOp::Read), 4);
    EXPECT_EQ(TFileFaults::Count(TFileOp::Write), 4);
  }
}

}  // namespace
}  // namespace tolvan
