/*
 * Checks the file helpers against real files in scratch folders and against fixed times and draws.
 * The name builders run as tables of cases, one test for each row, while the other helpers get
 * tests that set up a folder, call the helper once or more and look at what is left. QueuedRandom
 * stands in for the environment, so the temporary names come out the same on each run.
 */
#include "core/filehelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/environment.h"
#include "engine/base/os.h"
#include "engine/base/testsupport.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Draws the queued numbers in turn, then repeats the last one.
class QueuedRandom : public IEnvironment {
 public:
  // Needs at least one draw, because Random takes the last valid index from the size minus one.
  explicit QueuedRandom(std::vector<int32_t> draws) : Draws_(std::move(draws)) {}
  TDateTime Now() const override { return 0; }
  int32_t Random(int32_t range) override {
    // Kept so that a test can check the range asked for; the queued value is returned without
    // being fitted to it.
    LastRange = range;
    const int32_t value = Draws_[std::min(Next_, Draws_.size() - 1)];
    ++Next_;
    return value;
  }
  std::string WorkstationAddress() const override { return ""; }
  std::string ComputerName() const override { return ""; }
  int32_t LastRange = 0;

 private:
  std::vector<int32_t> Draws_;
  size_t Next_ = 0;
};

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

struct TZipCase {
  const char* name;
  const char* input;
  int hour, minute, second;
  const char* expected;
};

class TimestampedZipNameTest : public ::testing::TestWithParam<TZipCase> {};

TEST_P(TimestampedZipNameTest, Names) {
  const TZipCase& c = GetParam();
  // The 999 milliseconds show that seconds are cut, not rounded: 23:59:59.999 must stay 235959 and
  // not move into the next day.
  const TDateTime now =
      tolvan::EncodedDate(2024, 3, 5) + tolvan::EncodedTime(c.hour, c.minute, c.second, 999);
  EXPECT_EQ(TimestampedZipName(c.input, now), c.expected);
}

// The first field of each case becomes the test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimestampedZipNameTest,
    ::testing::Values(TZipCase{"Plain", "PAYBACK", 14, 30, 12, "PAYBACK_20240305_143012.ZIP"},
                      TZipCase{"FolderDropped", "/data/co/PAYBACK", 14, 30, 12,
                               "PAYBACK_20240305_143012.ZIP"},
                      TZipCase{"Midnight", "b", 0, 0, 0, "b_20240305_000000.ZIP"},
                      TZipCase{"LastSecond", "b", 23, 59, 59, "b_20240305_235959.ZIP"}),
    [](const ::testing::TestParamInfo<TZipCase>& info) { return info.param.name; });

TEST(MakeTempFileNameTest, TakesAFreeNameAndLeavesNoFile) {
  tolvan::ScratchDir dir;
  const std::string folder = dir.Path().string();
  Touch(dir.File("ncAB.tmp"));  // taken: the next draw is used
  // Each draw is one below the number in the name: 0xAA gives the taken "ncAB.tmp", then 0x11
  // gives "nc12.tmp".
  QueuedRandom random({0xAB - 1, 0x12 - 1});
  EXPECT_EQ(MakeTempFileName(folder, "nc", true, random), "nc12.tmp");
  EXPECT_EQ(random.LastRange, 0xFFFF);
  EXPECT_FALSE(fs::exists(dir.File("nc12.tmp")));

  // The highest draw for a range of 0xFFFF must still fit in four hex digits.
  QueuedRandom top({0xFFFE});
  EXPECT_EQ(MakeTempFileName(folder, "nc", false, top), folder + "/ncFFFF.tmp");
}

TEST(MakeTempFileNameTest, UnwritableOrMissingFolderGivesEmpty) {
  tolvan::ScratchDir dir;
  // The draw of 5 repeats, so each attempt in this test asks for "nc6.tmp".
  QueuedRandom random({5});
  EXPECT_EQ(MakeTempFileName(dir.File("missing"), "nc", true, random), "");
  Touch(dir.File("plainfile"));
  EXPECT_EQ(MakeTempFileName(dir.File("plainfile"), "nc", true, random), "") << "not a folder";
  // Every draw taken: gives up instead of looping.
  Touch(dir.File("nc6.tmp"));
  // The folder is writable here, so the empty answer comes from using up the attempts and not from
  // a failed creation.
  EXPECT_EQ(MakeTempFileName(dir.Path().string(), "nc", true, random), "");
}

TEST(EnsureDataFolderCurrentTest, ChangesOnlyWhenDifferentAndReportsFailure) {
  tolvan::ScratchDir dir;
  // The current folder belongs to the whole process, so it is put back at the end for whatever
  // runs next.
  const std::string saved = tolvan::GetOSCurrentFolder();
  // The system reports the current folder with links resolved; without canonical, a scratch path
  // through a link would fail the text comparison.
  const std::string folder = fs::canonical(dir.Path()).string();
  fs::create_directory(folder + "/Data");
  EnsureDataFolderCurrent(folder + "/Data");
  EXPECT_EQ(tolvan::GetOSCurrentFolder(), folder + "/Data");
  // Another case is another folder here, never the same one.
  EXPECT_THROW(EnsureDataFolderCurrent(folder + "/DATA"), EInOutError);
  // A failed change must leave the process where it was.
  EXPECT_EQ(tolvan::GetOSCurrentFolder(), folder + "/Data");
  ASSERT_EQ(::chdir(saved.c_str()), 0);
}

struct TOutputCase {
  const char* name;
  const char* input;
  int kind;
  const char* expected;
};

class ReportOutputFileNameTest : public ::testing::TestWithParam<TOutputCase> {};

TEST_P(ReportOutputFileNameTest, Names) {
  EXPECT_EQ(ReportOutputFileName(GetParam().input, GetParam().kind), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportOutputFileNameTest,
                         ::testing::Values(TOutputCase{"TwoDotsPdf", "a.b.rtm", 1, "A.B.PDF"},
                                           TOutputCase{"TwoDotsXlsx", "a.b.rtm", 2, "A.B.XLSX"},
                                           TOutputCase{"NoDot", "payslip", 1, "PAYSLIP.PDF"},
                                           TOutputCase{"OtherKindIsPdf", "x.rtm", 0, "X.PDF"},
                                           TOutputCase{"FolderKept", "/home/Clerk/rep.v1/pay.rtm",
                                                       2, "/home/Clerk/rep.v1/PAY.XLSX"}),
                         [](const ::testing::TestParamInfo<TOutputCase>& info) {
                           return info.param.name;
                         });

// The iterator does not follow links to folders by default, so "linkdir" is listed by name without
// what lies behind it.
std::set<std::string> TreeOf(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.insert(entry.path().lexically_relative(root).string());
  }
  return names;
}

// The mode changes below make "sub/nc1.dat" read-only and take write permission from "sub/deeper",
// so emptying that folder depends on the helper opening it up first. Both links point outside the
// tree: "nc5.dat" fits the mask and must go as a link, while "linkdir" must stay unentered.
TEST(DeleteFolderFilesTest, RecursiveMaskKeepsOthersAndNeverFollowsLinks) {
  tolvan::ScratchDir dir;
  tolvan::ScratchDir outside;
  const fs::path root = dir.Path();
  fs::create_directories(root / "sub" / "deeper");
  fs::create_directories(root / "keep");
  Touch(dir.File("NC12.DAT"));
  Touch(dir.File("nc7.dat"));
  Touch(dir.File("nc7.idx"));
  Touch(dir.File("empdata.dat"));
  Touch(dir.File("sub/nc1.dat"));
  Touch(dir.File("sub/deeper/nc2.dat"));
  Touch(dir.File("keep/nc3.dat"));
  Touch(dir.File("keep/readme.txt"));
  ::chmod(dir.File("sub/nc1.dat").c_str(), 0444);
  ::chmod(dir.File("sub/deeper").c_str(), 0555);
  Touch(outside.File("nc9.dat"));
  fs::create_directory_symlink(outside.Path(), root / "linkdir");
  fs::create_symlink(outside.File("nc9.dat"), root / "nc5.dat");

  // The trailing "/" also covers a folder given with its separator.
  DeleteFolderFiles(root.string() + "/", "nc*.dat", true);

  // "sub" and "sub/deeper" are gone because they became empty; "keep" lost "nc3.dat" but stays for
  // "readme.txt".
  EXPECT_EQ(TreeOf(root), (std::set<std::string>{"empdata.dat", "keep", "keep/readme.txt",
                                                 "linkdir", "nc7.idx"}));
  EXPECT_TRUE(fs::exists(outside.File("nc9.dat"))) << "what a link points to stays";
}

TEST(DeleteFolderFilesTest, WithoutRecurseOnlyTheFolder) {
  tolvan::ScratchDir dir;
  fs::create_directory(dir.Path() / "sub");
  Touch(dir.File("nc1.tmp"));
  Touch(dir.File("sub/nc2.tmp"));
  // "sub/nc2.tmp" fits the mask as well, so only the missing recursion saves it. The upper-case
  // mask must still match "nc1.tmp".
  DeleteFolderFiles(dir.Path().string(), "NC?.TMP", false);
  EXPECT_EQ(TreeOf(dir.Path()), (std::set<std::string>{"sub", "sub/nc2.tmp"}));
}

}  // namespace
}  // namespace lumen
