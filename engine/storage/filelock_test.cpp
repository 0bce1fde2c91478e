#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/lockfile.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// The helper process of the lock tests.
class TLockHelper : public THelper {
 public:
  TLockHelper() : THelper(LUMEN_HELPER_FILELOCK_HELPER) {}
};

struct FileLockTest : ScratchFilesTest {
  FileLockTest() : ScratchFilesTest("lumen_locks") {}
  void MakeFile(const std::string& name) const { std::ofstream(Path(name)) << "data"; }
};

const std::string kInUse = "err " + std::to_string(TOLVAN_OSEACCES);

TEST_F(FileLockTest, SecondProcessIsRefusedWhatTheFirstHolds) {
  MakeFile("a.dat");
  TEngineFile file(files);
  file.SetFileName(Path("a.dat"));
  file.Open();
  ASSERT_TRUE(file.SetRegionLock(true, 4294967294, 1));

  TLockHelper other;
  EXPECT_EQ(other.Ask("open " + Path("a.dat") + " 1"), kInUse);
  EXPECT_EQ(other.Ask("delete " + Path("a.dat")), kInUse);
  EXPECT_EQ(other.Ask("rename " + Path("a.dat") + " " + Path("b.dat")), kInUse);
  EXPECT_TRUE(fs::exists(Path("a.dat")));
  EXPECT_EQ(other.Ask("open " + Path("a.dat") + " 0"), "ok");
  EXPECT_EQ(other.Ask("lock 4294967294 1"), "no");
  EXPECT_EQ(other.Ask("lock 4294967293 1"), "ok");

  // Our exclusive create cannot empty the file the other process has open.
  file.Close();
  TEngineFile again(files);
  again.SetFileName(Path("a.dat"));
  EXPECT_THROW(again.CreateFile(), ETOLVANEngineError);
  EXPECT_EQ(fs::file_size(Path("a.dat")), 4u);
}

// A file held exclusively keeps its ranges in the process's own list (no
// other process can open it to meet them): they still exclude each other
// within the process and are let go as usual; opened shared again, its
// ranges are the operating system's again.
TEST_F(FileLockTest, AnExclusiveHolderKeepsItsRangesToItself) {
  MakeFile("a.dat");
  TEngineFile file(files);
  file.SetFileName(Path("a.dat"));
  file.Exclusive = true;
  file.Open();
  ASSERT_TRUE(file.SetRegionLock(true, 4294967294, 1));
  ASSERT_TRUE(file.SetRegionLock(true, 4294967293, 1));
  EXPECT_FALSE(file.SetRegionLock(true, 4294967294, 1));
  TLockHelper other;
  EXPECT_EQ(other.Ask("open " + Path("a.dat") + " 0"), kInUse);
  EXPECT_TRUE(file.ReleaseRegions(4294967293, 2));
  EXPECT_TRUE(file.SetRegionLock(true, 4294967294, 1));
  EXPECT_TRUE(file.SetRegionLock(false, 4294967294, 1));
  EXPECT_TRUE(file.SetRegionLock(true, 4294967294, 1));

  file.Close();
  file.Exclusive = false;
  file.Open();
  ASSERT_TRUE(file.SetRegionLock(true, 4294967294, 1));
  EXPECT_EQ(other.Ask("open " + Path("a.dat") + " 0"), "ok");
  EXPECT_EQ(other.Ask("lock 4294967294 1"), "no");
  EXPECT_EQ(other.Ask("lock 4294967293 1"), "ok");
}

// Bytes locked in one step are held one by one: another descriptor finds
// each locked, and a byte let go alone free while its neighbours stay
// locked. A span that meets a byte this process holds is refused whole.
TEST_F(FileLockTest, BytesLockedInOneStepAreReleasedOneByOne) {
  MakeFile("a.dat");
  TEngineFile file(files);
  file.SetFileName(Path("a.dat"));
  file.Open();
  const int64_t first = 4294967200;
  ASSERT_TRUE(file.SetRegionLock(true, first + 9, 1));
  const int fd = ::open(Path("a.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file.LockBytes(first, 10));
  EXPECT_FALSE(RangeLockedElsewhere(fd, first, 9));
  ASSERT_TRUE(file.LockBytes(first, 9));
  EXPECT_TRUE(file.SetRegionLock(false, first + 4, 1));
  EXPECT_FALSE(file.SetRegionLock(true, first + 3, 1));
  for (int64_t byte = first; byte < first + 10; ++byte) {
    EXPECT_EQ(RangeLockedElsewhere(fd, byte, 1), byte != first + 4) << byte - first;
  }
  // The run's tail with the byte held before it, in one release.
  EXPECT_TRUE(file.ReleaseRegions(first + 5, 5));
  EXPECT_FALSE(RangeLockedElsewhere(fd, first + 4, 6));
  EXPECT_TRUE(RangeLockedElsewhere(fd, first, 4));
  ::close(fd);
}

// A list of held ranges goes with as few system unlocks as the ranges this
// process keeps between them allow: another descriptor then finds exactly
// the listed bytes free, and every byte kept between or beside them, a
// single byte or a longer range, still locked, as does this process. A
// listed range that is not held stops the list there: the ranges before it
// are free, it and those after it stay as they were.
TEST_F(FileLockTest, AListOfRangesReleasesExactlyItsBytes) {
  using TRange = TBaseFile::TByteRange;
  struct Case {
    const char* Name;
    std::vector<TRange> Listed;
    std::vector<TRange> Kept;  // held and not listed
    std::vector<TRange> Free;  // listed but not held
    size_t Released;
  };
  const std::vector<Case> cases = {
      {"gaps holding nothing", {{0, 1}, {3, 2}, {9, 1}}, {}, {}, 3},
      {"a byte kept in a gap", {{0, 1}, {3, 2}, {9, 1}}, {{6, 1}}, {}, 3},
      {"a range kept in a gap", {{0, 1}, {3, 2}, {9, 1}}, {{5, 3}}, {}, 3},
      {"bytes kept beside each", {{1, 1}, {3, 2}, {8, 1}}, {{0, 1}, {2, 1}, {7, 1}, {9, 1}}, {}, 3},
      {"one range not held", {{0, 1}, {3, 2}, {9, 1}}, {{6, 1}}, {{3, 2}}, 1},
  };
  const int64_t first = 4294967200;
  const auto shifted = [&](TRange range) { return TRange{first + range.Offset, range.Length}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = std::string(c.Name) + ".dat";
    MakeFile(name);
    TEngineFile file(files);
    file.SetFileName(Path(name));
    file.Open();
    const auto listed = [&](const std::vector<TRange>& ranges, int64_t byte) {
      return std::any_of(ranges.begin(), ranges.end(), [&](TRange range) {
        return byte >= first + range.Offset && byte < first + range.Offset + range.Length;
      });
    };
    std::vector<TRange> ranges;
    for (TRange range : c.Listed) {
      ranges.push_back(shifted(range));
      if (!listed(c.Free, ranges.back().Offset)) {
        ASSERT_TRUE(file.LockBytes(ranges.back().Offset, range.Length));
      }
    }
    for (TRange range : c.Kept)
      ASSERT_TRUE(file.SetRegionLock(true, first + range.Offset, range.Length));
    const int fd = ::open(Path(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file.ReleaseRegionList(ranges), c.Released);
    for (int64_t byte = first - 1; byte < first + 11; ++byte) {
      const bool gone = std::any_of(ranges.begin(), ranges.begin() + c.Released, [&](TRange range) {
        return byte >= range.Offset && byte < range.Offset + range.Length;
      });
      const bool held =
          !gone && !listed(c.Free, byte) && (listed(c.Listed, byte) || listed(c.Kept, byte));
      EXPECT_EQ(RangeLockedElsewhere(fd, byte, 1), held) << byte - first;
      EXPECT_EQ(file.RegionLocked(byte, 1), held) << byte - first;
    }
    ::close(fd);
  }
}

// Steps of two handles of one process on one file, each answered as the
// lock map allows, and afterwards exactly the bytes the steps left held
// locked for another descriptor and for this process: ranges overlapping a
// held one are refused whichever handle asks, neighbours are admitted, bytes
// taken out of order go in any order, and a release of a range never taken
// (or not from its start) is refused and leaves everything as it was.
TEST_F(FileLockTest, TwoHandlesStepsLeaveExactlyTheHeldBytesLocked) {
  enum TOp { kLock, kBytes, kUnlock, kRelease };
  struct TStep {
    int Handle;  // 0 or 1
    TOp Op;
    int64_t Offset, Length;
    bool Answer;
  };
  struct Case {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<int64_t> Held;  // offsets from the window's first byte
  };
  const std::vector<Case> cases = {
      {"overlapping",
       {{0, kLock, 10, 5, true},
        {0, kLock, 12, 3, false},
        {1, kLock, 8, 3, false},
        {1, kBytes, 14, 2, false},
        {1, kLock, 14, 1, false}},
       {10, 11, 12, 13, 14}},
      {"adjacent",
       {{0, kLock, 10, 2, true},
        {1, kLock, 12, 1, true},
        {0, kBytes, 7, 3, true},
        {1, kLock, 13, 4, true}},
       {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"out of order",
       {{0, kLock, 20, 1, true},
        {1, kLock, 10, 1, true},
        {0, kLock, 15, 1, true},
        {1, kLock, 12, 1, true},
        {0, kUnlock, 15, 1, true},
        {0, kUnlock, 10, 1, true},
        {1, kLock, 11, 1, true},
        {0, kRelease, 11, 2, true}},
       {20}},
      {"never taken",
       {{0, kLock, 10, 4, true},
        {0, kUnlock, 30, 1, false},
        {1, kUnlock, 11, 1, false},
        {0, kRelease, 10, 5, false},
        {1, kRelease, 9, 5, false}},
       {10, 11, 12, 13}},
      {"the other handle's",
       {{0, kBytes, 10, 5, true},
        {1, kLock, 12, 1, false},
        {1, kUnlock, 12, 1, true},
        {1, kLock, 12, 1, true},
        {0, kRelease, 13, 2, true}},
       {10, 11, 12}},
  };
  const int64_t first = 4294967000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = std::string(c.Name) + ".dat";
    MakeFile(name);
    TEngineFile one(files), two(files);
    for (TEngineFile* handle : {&one, &two}) {
      handle->SetFileName(Path(name));
      handle->Open();
    }
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const TStep& step = c.Steps[i];
      TEngineFile& file = step.Handle == 0 ? one : two;
      const int64_t offset = first + step.Offset;
      bool answer = false;
      switch (step.Op) {
        case kLock: answer = file.SetRegionLock(true, offset, step.Length); break;
        case kBytes: answer = file.LockBytes(offset, step.Length); break;
        case kUnlock: answer = file.SetRegionLock(false, offset, step.Length); break;
        case kRelease: answer = file.ReleaseRegions(offset, step.Length); break;
      }
      EXPECT_EQ(answer, step.Answer) << "step " << i;
    }
    const int fd = ::open(Path(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int64_t byte = 0; byte < 32; ++byte) {
      const bool held = std::find(c.Held.begin(), c.Held.end(), byte) != c.Held.end();
      EXPECT_EQ(RangeLockedElsewhere(fd, first + byte, 1), held) << byte;
      EXPECT_EQ(one.RegionLocked(first + byte, 1), held) << byte;
      EXPECT_EQ(two.RegionLocked(first + byte, 1), held) << byte;
    }
    ::close(fd);
  }
}

TEST_F(FileLockTest, LocksVanishWhenTheHolderIsKilled) {
  MakeFile("a.dat");
  TLockHelper other;
  ASSERT_EQ(other.Ask("open " + Path("a.dat") + " 1"), "ok");
  TEngineFile file(files);
  file.SetFileName(Path("a.dat"));
  EXPECT_THROW(file.Open(), ETOLVANEngineError);
  other.Kill();
  file.Open();
  EXPECT_TRUE(file.SetRegionLock(true, 100, 10));
}

TEST_F(FileLockTest, HolderOfARangeBlocksAnotherProcessUntilKilled) {
  MakeFile("a.dat");
  TLockHelper other;
  ASSERT_EQ(other.Ask("open " + Path("a.dat") + " 0"), "ok");
  ASSERT_EQ(other.Ask("lock 1000 10"), "ok");
  TEngineFile file(files);
  file.SetFileName(Path("a.dat"));
  file.Open();
  EXPECT_FALSE(file.SetRegionLock(true, 1005, 1));
  other.Kill();
  EXPECT_TRUE(file.SetRegionLock(true, 1005, 1));
}

// A span the system refuses (another process holds a byte of it) leaves
// the process's list as it was: the byte held beside it stays held, and
// every other byte of the span can be taken at once.
TEST_F(FileLockTest, ASpanTheSystemRefusesLeavesTheListAsItWas) {
  MakeFile("a.dat");
  TLockHelper other;
  ASSERT_EQ(other.Ask("open " + Path("a.dat") + " 0"), "ok");
  ASSERT_EQ(other.Ask("lock 1005 1"), "ok");
  TEngineFile file(files);
  file.SetFileName(Path("a.dat"));
  file.Open();
  ASSERT_TRUE(file.LockBytes(999, 1));
  EXPECT_FALSE(file.LockBytes(1000, 10));
  EXPECT_FALSE(file.SetRegionLock(true, 1000, 10));
  EXPECT_TRUE(file.RegionLocked(999, 1));
  EXPECT_TRUE(file.SetRegionLock(true, 1000, 5));
  EXPECT_TRUE(file.LockBytes(1006, 4));
  EXPECT_TRUE(file.ReleaseRegions(999, 1));
  EXPECT_TRUE(file.SetRegionLock(false, 1000, 5));
  EXPECT_FALSE(file.RegionLocked(999, 6));
  EXPECT_TRUE(file.RegionLocked(1005, 1));
}

TEST_F(FileLockTest, TwoReadersCoexistAWriterWaitsForBoth) {
  TLockHelper one, two;
  ASSERT_EQ(one.Ask("dir " + dir.string()), "ok");
  ASSERT_EQ(two.Ask("dir " + dir.string()), "ok");
  EXPECT_EQ(one.Ask("read emp"), "ok");
  EXPECT_EQ(two.Ask("read emp"), "ok");

  TEngineSettings settings;
  TLockLayout layout = ComputeEngineLimits(false).Locks;
  TDataDirectoryLocks locks(files, settings, layout, {dir.string(), dir.string(), false, {}});
  locks.OpenLockFile();
  TDataTableLocks* emp = locks.GetTableLocks("EMP");
  auto writer = std::async(std::launch::async, [&] { return emp->WriteLock(false); });
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(one.Ask("unread emp"), "ok");
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(two.Ask("unread emp"), "ok");
  writer.get();
  EXPECT_EQ(emp->Locks(), TDataTableLocks::kWrite);
  // The whole slot area is held: a reader elsewhere is refused.
  EXPECT_EQ(one.Ask("read emp"), "err " + std::to_string(TOLVAN_READLOCK));
  emp->WriteUnlock(false);
  EXPECT_EQ(one.Ask("read emp"), "ok");
}

// A folder on a read-only medium: locking is turned off and every lock call
// succeeds at once, whether or not the lock file is already there. The
// helper sees the folder through a read-only bind mount of its own, which
// binds root as well.
TEST_F(FileLockTest, ReadOnlyMediumDisablesLocking) {
  for (bool withLockFile : {false, true}) {
    fs::remove(dir / "tolvan.lck");
    if (withLockFile) {
      TEngineSettings settings;
      TLockLayout layout = ComputeEngineLimits(false).Locks;
      TDataDirectoryLocks(files, settings, layout, {dir.string(), "db", false, {}}).OpenLockFile();
      ASSERT_TRUE(fs::exists(dir / "tolvan.lck"));
    }
    TLockHelper other;
    const std::string readOnly = other.Ask("readonly " + dir.string());
    if (readOnly != "ok") GTEST_SKIP() << "no private read-only mount here: " << readOnly;
    EXPECT_EQ(other.Ask("dir " + dir.string()), "ok") << withLockFile;
    EXPECT_EQ(other.Ask("disabled"), "yes") << withLockFile;
    EXPECT_EQ(other.Ask("write emp"), "ok");
    EXPECT_EQ(other.Ask("read emp"), "ok");
    EXPECT_EQ(other.Ask("unwrite emp"), "ok");
    EXPECT_EQ(fs::exists(dir / "tolvan.lck"), withLockFile);
    // A table file there opens read-only, and says the medium forced it.
    MakeFile("a.dat");
    EXPECT_EQ(other.Ask("open " + Path("a.dat") + " 0"), "ok");
    EXPECT_EQ(other.Ask("mode"), "1 1");
  }
}

// Closes and reopens inside access scopes, copies and deactivations on many
// threads at once, in the helper so that a deadlock can be killed: it must
// neither hang, nor end a copy short as if done, nor upset a sanitizer.
TEST_F(FileLockTest, FileLayerHoldsUnderContention) {
  TLockHelper helper;
  EXPECT_EQ(helper.AskWithin("stress " + dir.string() + " 500", std::chrono::seconds(30)), "ok");
  EXPECT_EQ(helper.Quit(), 0);
}

}  // namespace
}  // namespace tolvan
