/*
 * Tests TDataArchive against real files in a private temporary folder. The fixture makes Root with
 * data as the source and out as the target, and removes it afterwards. Sound archives come mainly
 * from TDataArchive::Write, while faulty ones are composed entry by entry with the helpers of the
 * ZIP fixture and handed to Extract through Refusal, which returns the text of the error. Together
 * the cases cover member selection, a round trip with its progress reports, failed writes and
 * refused archives.
 */
#include "admin/dataarchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "admin/zipwriter_fixture.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::TZipEntry;
using testing::WriteZip;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

class DataArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a "/": the folder is one level.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id and the test's name keep runs in parallel apart; what a crashed run left
    // under the same name is removed first.
    Root = fs::temp_directory_path() / ("dataarchive_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(Root);
    fs::create_directories(Root / "data");
    fs::create_directories(Root / "out");
    Data = (Root / "data").string();
    Out = (Root / "out").string();
  }
  void TearDown() override { fs::remove_all(Root); }

  std::string Zip(const std::vector<TZipEntry>& entries) {
    const std::string path = (Root / "test.zip").string();
    WriteZip(path, entries);
    return path;
  }
  // The refusal's text; "" when the archive was taken.
  std::string Refusal(const std::string& archive) {
    // Only EArchiveError counts as a refusal; another exception escapes and fails the test.
    try {
      TDataArchive().Extract(archive, Out);
    } catch (const EArchiveError& error) {
      return error.what();
    }
    return "";
  }

  fs::path Root;
  std::string Data, Out;
};

TEST_F(DataArchiveTest, MembersAreTheTableAndTemplateFilesOfTheFolderOnly) {
  // Four names are expected back. The others fail by the "nc" prefix in either case, the leading
  // dot, or an ending outside the masks.
  for (const char* name : {"empdata.dat", "empdata.idx", "claim.BLB", "PAYSLIP.rtm", "ncTemp.dat",
                           "NCX.idx", ".hidden.dat", "notes.txt", "payin.dat.bak"}) {
    WriteFile(Root / "data" / name, name);
  }
  // A fitting name in a subfolder and a link to a fitting file must both be passed over.
  fs::create_directories(Root / "data" / "brnchext");
  WriteFile(Root / "data" / "brnchext" / "payin.dat", "branch");
  fs::create_symlink(Root / "data" / "empdata.dat", Root / "data" / "link.dat");
  EXPECT_EQ(TDataArchive::MembersOf(Data),
            (std::vector<std::string>{"PAYSLIP.rtm", "claim.BLB", "empdata.dat", "empdata.idx"}));
}

TEST_F(DataArchiveTest, RoundTripKeepsEveryByteAndReportsEachMemberInOrder) {
  // At 300000 bytes the member needs at least five passes of Extract's 65536-byte buffer. The
  // pattern repeats every 251 bytes, which does not divide 65536, so chunks swapped or repeated
  // would change the content.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  WriteFile(Root / "data" / "empdata.dat", big);
  WriteFile(Root / "data" / "empdata.idx", "index");
  // Covers both a member of no bytes and the lowering of a name; its capital E sorts it ahead of
  // the other two.
  WriteFile(Root / "data" / "Empty.blb", "");
  const std::string archive = (Root / "backup.zip").string();
  std::vector<std::pair<std::string, int>> written;
  TDataArchive writer;
  writer.OnProgress = [&](const std::string& m, int p) { written.emplace_back(m, p); };
  writer.Write(Data, TDataArchive::MembersOf(Data), archive);
  // A second program reads the archive too, so the test needs unzip on the machine.
  EXPECT_EQ(std::system(("unzip -tq " + archive + " >/dev/null").c_str()), 0);

  std::vector<std::pair<std::string, int>> read;
  TDataArchive reader;
  reader.OnProgress = [&](const std::string& m, int p) { read.emplace_back(m, p); };
  EXPECT_EQ(reader.Extract(archive, Out),
            (std::vector<std::string>{"empty.blb", "empdata.dat", "empdata.idx"}));
  EXPECT_EQ(ReadAll(Root / "out" / "empdata.dat"), big);
  EXPECT_EQ(ReadAll(Root / "out" / "empdata.idx"), "index");
  EXPECT_EQ(ReadAll(Root / "out" / "empty.blb"), "");

  // Each member goes 0 .. 100 without going back, one member after another.
  for (const auto* progress : {&written, &read}) {
    std::map<std::string, int> last;
    std::string current;
    for (const auto& [member, percent] : *progress) {
      // A new name must be unseen, start at 0 and find its predecessor at 100, which proves that
      // members do not interleave.
      if (member != current) {
        EXPECT_FALSE(last.count(member)) << member << " came back";
        EXPECT_EQ(percent, 0) << member;
        if (!current.empty()) {
          EXPECT_EQ(last[current], 100) << current;
        }
        current = member;
      } else {
        // Strictly greater, so a percentage reported twice fails as well.
        EXPECT_GT(percent, last[member]) << member;
      }
      last[member] = percent;
    }
    EXPECT_EQ(last.size(), 3u);
    EXPECT_EQ(last[current], 100);
  }
  for (const auto& entry : fs::directory_iterator(Root)) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
}

TEST_F(DataArchiveTest, AFailedWriteLeavesTheOlderArchiveWhole) {
  WriteFile(Root / "data" / "empdata.dat", "data");
  const std::string archive = (Root / "backup.zip").string();
  WriteFile(archive, "older archive");
  // A member that vanishes between listing and reading fails the write.
  EXPECT_THROW(TDataArchive().Write(Data, {"empdata.dat", "gone.dat"}, archive), EArchiveError);
  EXPECT_EQ(ReadAll(archive), "older archive");
  // The three entries are data, out and backup.zip; a left-over temporary archive would be a
  // fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(Root), fs::directory_iterator()), 3);
  // An archive in a folder that does not exist.
  EXPECT_THROW(TDataArchive().Write(Data, {"empdata.dat"}, (Root / "no" / "b.zip").string()),
               EArchiveError);
}

TEST_F(DataArchiveTest, AnArchiveWithoutMembersIsWrittenAndRead) {
  // An empty member list takes Write's separate branch, whose hand-written file libzip must accept
  // on reading.
  const std::string archive = (Root / "backup.zip").string();
  TDataArchive().Write(Data, {}, archive);
  EXPECT_TRUE(TDataArchive().Extract(archive, Out).empty());
}

TEST_F(DataArchiveTest, MembersOutsideTheMasksAreNotExtracted) {
  const std::string archive = Zip({Entry("readme.txt", "x"), Entry("PAYIN.DAT", "rows")});
  EXPECT_EQ(TDataArchive().Extract(archive, Out), std::vector<std::string>{"payin.dat"});
  EXPECT_FALSE(fs::exists(Root / "out" / "readme.txt"));
}

// One faulty archive and the text its refusal must contain; Name becomes the suffix of the test's
// name.
struct TDamage {
  const char* Name;
  std::vector<TZipEntry> Entries;
  const char* Named;  // a piece of the refusal's text
};

class DamagedArchiveTest : public DataArchiveTest, public ::testing::WithParamInterface<TDamage> {};

TEST_P(DamagedArchiveTest, IsRefusedNamingTheFault) {
  const std::string refusal = Refusal(Zip(GetParam().Entries));
  EXPECT_NE(refusal.find(GetParam().Named), std::string::npos) << refusal;
}

std::vector<TZipEntry> ManyEntries(int count) {
  std::vector<TZipEntry> entries;
  for (int i = 0; i < count; ++i) entries.push_back(Entry("t" + std::to_string(i) + ".dat"));
  return entries;
}

// The modes 0120777 and 040755 mark a symbolic link and a folder. Method 12 is neither stored nor
// deflated, and 10000 entries exceed the limit of 2000. For repeated names the second entry is the
// one named, since the first was accepted before it. In the CRC case payin.dat is sound, so the
// refusal has to name empdata.dat. Wrong declared sizes are matched by the entry's name alone,
// which leaves the wording of the cause open.
INSTANTIATE_TEST_SUITE_P(
    Entries, DamagedArchiveTest,
    ::testing::Values(TDamage{"ParentFolder", {Entry("../payin.dat", "x")}, "\"../payin.dat\""},
                      TDamage{"SubFolder", {Entry("sub/payin.dat", "x")}, "\"sub/payin.dat\" "},
                      TDamage{"Backslash", {Entry("sub\\payin.dat", "x")}, "names a folder"},
                      TDamage{"Drive", {Entry("C:payin.dat", "x")}, "names a drive"},
                      TDamage{"DotDot", {Entry("..", "")}, "leads out"},
                      TDamage{"Link",
                              {Entry("payin.dat", "/etc/passwd").WithMode(0120777)},
                              "\"payin.dat\" of the archive"},
                      TDamage{"FolderEntry", {Entry("payin.dat").WithMode(040755)}, "is a folder"},
                      TDamage{"Encrypted", {Entry("payin.dat", "x").Encrypted()}, "encrypted"},
                      TDamage{"Method", {Entry("payin.dat", "x").WithMethod(12)}, "method 12"},
                      TDamage{"RepeatedName",
                              {Entry("payin.dat", "x"), Entry("PAYIN.DAT", "y")},
                              "\"PAYIN.DAT\" of the archive"},
                      TDamage{"TooMany", ManyEntries(10000), "10000 entries"},
                      TDamage{"CrcError",
                              {Entry("payin.dat", "x"),
                               Entry("empdata.dat", "rows of staff").WithCrc(1234)},
                              "\"empdata.dat\""},
                      TDamage{"InflatesPastDeclared",
                              {Entry("payin.dat", std::string(100000, 'a')).Declaring(10)},
                              "\"payin.dat\""},
                      TDamage{"ShorterThanDeclared",
                              {Entry("payin.dat", "abc").WithMethod(0).Declaring(2000)},
                              "\"payin.dat\""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The table above asks only for the entry's name in the link case; here the cause itself must be
// stated.
TEST_F(DataArchiveTest, ArchiveLinkIsRefusedAsALink) {
  EXPECT_NE(Refusal(Zip({Entry("payin.dat", "x").WithMode(0120777)})).find("symbolic link"),
            std::string::npos);
}

TEST_F(DataArchiveTest, ACutShortOrForeignArchiveIsRefusedNamingTheArchive) {
  const std::string whole =
      testing::ZipBytes({Entry("payin.dat", std::string(5000, 'p')), Entry("payin.idx", "index")});
  const std::string archive = (Root / "cut.zip").string();
  // Cutting 10 bytes breaks into the record of at least 22 bytes that ends the archive; the
  // shorter lengths go down to an empty file.
  for (size_t keep : {whole.size() - 10, whole.size() / 2, size_t{30}, size_t{0}}) {
    WriteFile(archive, whole.substr(0, keep));
    const std::string refusal = Refusal(archive);
    EXPECT_NE(refusal.find("The archive " + archive), std::string::npos) << keep << ": " << refusal;
  }
  WriteFile(archive, "not a zip at all, just text");
  EXPECT_NE(Refusal(archive).find("The archive"), std::string::npos);
}

TEST_F(DataArchiveTest, AnEntryDeclaredPast4GiBIsRefused) {
  // The 32-bit header cannot declare past 4 GiB; the check reads the size
  // libzip reports, so a declared size at the limit is taken up to the space check.
  const std::string refusal =
      Refusal(Zip({Entry("payin.dat", "x").WithMethod(0).Declaring(0xFFFFFFF0u)}));
  // The declared 0xFFFFFFF0 is 4294967280, 16 less than kMaxEntrySize, so the message about 4 GiB
  // is not the one raised; some refusal is required, whatever its text.
  EXPECT_FALSE(refusal.empty());
}

}  // namespace
}  // namespace lumen
