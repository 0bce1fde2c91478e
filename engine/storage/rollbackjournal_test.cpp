#include "engine/storage/rollbackjournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

class RollbackJournalTest : public ScratchFilesTest {
 protected:
  RollbackJournalTest() : ScratchFilesTest("rollbackjournal") {}

  TBytes Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& name, const TBytes& bytes) {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static TBytes Pattern(size_t size, uint8_t seed) {
    TBytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  }

  // Opens "t.dat" and "t.idx" (with their first contents) as a table's data
  // and index files.
  void OpenTable() {
    Write("t.dat", DataBefore);
    Write("t.idx", IndexBefore);
    for (auto* file : {&Data, &Index}) {
      *file = std::make_unique<TEngineFile>(files);
    }
    Data->SetFileName(Path("t.dat"));
    Index->SetFileName(Path("t.idx"));
    Data->Open();
    Index->Open();
  }
  std::array<TEngineFile*, TRollbackJournal::kFileCount> Table() {
    return {Data.get(), Index.get(), nullptr};
  }
  static void WriteAt(TEngineFile& file, int64_t offset, const TBytes& bytes) {
    file.Seek(0, offset);
    file.WriteBuffer(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // A change of both files: overwrites, an extension, a cut and an
  // overwrite of bytes written before in the same change.
  void Change() {
    WriteAt(*Data, 10, Pattern(40, 1));
    WriteAt(*Index, 0, Pattern(16, 2));
    WriteAt(*Data, 180, Pattern(100, 3));  // past the end: grows
    WriteAt(*Index, 50, {});               // cut
    WriteAt(*Data, 20, Pattern(8, 4));
  }
  void ExpectBefore() {
    EXPECT_EQ(Read("t.dat"), DataBefore);
    EXPECT_EQ(Read("t.idx"), IndexBefore);
  }

  const TBytes DataBefore = Pattern(200, 11);
  const TBytes IndexBefore = Pattern(120, 77);
  std::unique_ptr<TEngineFile> Data, Index;
  std::string JournalPath() { return Path("t") + TableJournalExtension; }
};

TEST_F(RollbackJournalTest, AJournalLeftBehindPutsTheFilesBackAndGoes) {
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  Change();
  EXPECT_NE(Read("t.dat"), DataBefore);
  journal.Abandon();  // as a killed writer leaves it
  ASSERT_TRUE(TRollbackJournal::Exists(JournalPath()));
  EXPECT_TRUE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  ExpectBefore();
  EXPECT_FALSE(fs::exists(JournalPath()));
}

// A flush announces its scattered runs together (one journal write), then
// writes them and, over runs saved side by side, a range that spans two of
// them: the playback puts every byte back.
TEST_F(RollbackJournalTest, RunsAnnouncedTogetherComeBackWhole) {
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  std::vector<std::pair<int64_t, int32_t>> runs;
  for (int64_t offset = 0; offset + 6 <= 200; offset += 10) runs.emplace_back(offset, 6);
  runs.emplace_back(6, 4);  // joins the runs at 0 and 10
  journal.BeforeWrites(*Data, runs);
  for (const auto& [offset, count] : runs) {
    WriteAt(*Data, offset, Pattern(static_cast<size_t>(count), static_cast<uint8_t>(offset)));
  }
  WriteAt(*Data, 3, Pattern(12, 9));  // within the joined runs 0 .. 16
  WriteAt(*Data, 195, Pattern(20, 5));  // past the end: grows
  journal.Abandon();
  EXPECT_TRUE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  ExpectBefore();
}

TEST_F(RollbackJournalTest, ARetiredChangeStaysAndLeavesAnEmptyJournal) {
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  Change();
  const TBytes after = Read("t.dat");
  journal.Retire();
  // Emptied, kept for the next change: no change is held there.
  ASSERT_TRUE(fs::exists(JournalPath()));
  EXPECT_EQ(fs::file_size(JournalPath()), 0u);
  EXPECT_FALSE(TRollbackJournal::Exists(JournalPath()));
  EXPECT_FALSE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  EXPECT_EQ(Read("t.dat"), after);
}

TEST_F(RollbackJournalTest, TheNextChangeUsesTheEmptiedJournalAgain) {
  // A second change in the kept file, then a kill: only the second change
  // is taken back; nothing of the first change's entries is played.
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  Change();
  journal.Retire();
  const TBytes dataAfterFirst = Read("t.dat");
  const TBytes indexAfterFirst = Read("t.idx");
  const auto inode = [&] {
    struct stat st {};
    ::stat(JournalPath().c_str(), &st);
    return st.st_ino;
  };
  const auto firstFile = inode();
  WriteAt(*Data, 0, Pattern(30, 9));
  WriteAt(*Index, 100, Pattern(50, 8));
  EXPECT_EQ(inode(), firstFile);
  journal.Abandon();
  EXPECT_TRUE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  EXPECT_EQ(Read("t.dat"), dataAfterFirst);
  EXPECT_EQ(Read("t.idx"), indexAfterFirst);
}

TEST_F(RollbackJournalTest, AJournalStillHeldByItsWriterIsLeftAlone) {
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  Change();
  const TBytes after = Read("t.dat");
  EXPECT_FALSE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  EXPECT_EQ(Read("t.dat"), after);
  EXPECT_TRUE(fs::exists(JournalPath()));
  journal.Retire();
}

TEST_F(RollbackJournalTest, AStopBeforeAnyWriteOfTheChangeComesBackWhole) {
  // Every write of the change, journal writes included, is the point where
  // the writer stops in turn: what reached the disk before is put back.
  OpenTable();
  TFileFaults::Reset();
  int64_t writes = 0;
  {
    TRollbackJournal journal;
    journal.Attach(files, JournalPath(), Table());
    Change();
    writes = TFileFaults::Count(TFileOp::Write);
    journal.Retire();
  }
  ASSERT_GE(writes, 10);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("stopped before write " + std::to_string(n));
    Data.reset();
    Index.reset();
    OpenTable();
    {
      TRollbackJournal journal;
      journal.Attach(files, JournalPath(), Table());
      {
        TFileFaultScope fault(TFileOp::Write, n, true);
        EXPECT_EQ(ErrorCodeOf([&] { Change(); }), TOLVAN_WRITEERR);
      }
      journal.Abandon();
    }
    TRollbackJournal::Recover(files, JournalPath(), Table());
    ExpectBefore();
    EXPECT_FALSE(fs::exists(JournalPath()));
  }
}

TEST_F(RollbackJournalTest, ATornOrDamagedJournalIsIgnoredWhenNoWriteHadBegun) {
  OpenTable();
  TBytes whole;
  {
    TRollbackJournal journal;
    journal.Attach(files, JournalPath(), Table());
    Change();
    whole = Read(std::string("t") + TableJournalExtension);
    journal.Retire();
  }
  ASSERT_GT(whole.size(), 100u);
  // The files as they were: a journal cut short at any length, or with any
  // byte flipped, changes nothing and goes.
  auto check = [&](const TBytes& journalBytes) {
    Data.reset();
    Index.reset();
    OpenTable();
    Write(std::string("t") + TableJournalExtension, journalBytes);
    TRollbackJournal::Recover(files, JournalPath(), Table());
    ExpectBefore();
    EXPECT_FALSE(fs::exists(JournalPath()));
  };
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    check(TBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  for (size_t at = 0; at < whole.size(); at += 3) {
    SCOPED_TRACE("flipped byte " + std::to_string(at));
    TBytes flipped = whole;
    flipped[at] ^= 0x40;
    check(flipped);
  }
}

TEST_F(RollbackJournalTest, AGroupDecidesForEveryMember) {
  // Two tables' journals in one group: while the group file exists they are
  // played back; once it is gone (committed) they are stale and only go.
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "not committed");
    Data.reset();
    Index.reset();
    OpenTable();
    auto other = std::make_unique<TEngineFile>(files);
    Write("u.dat", Pattern(64, 5));
    other->SetFileName(Path("u.dat"));
    other->Open();
    const std::string otherJournal = Path("u") + TableJournalExtension;
    TJournalGroup group(files, dir.string() + "/");
    group.Create({JournalPath(), otherJournal}, false);
    TRollbackJournal first, second;
    first.Attach(files, JournalPath(), Table());
    second.Attach(files, otherJournal, {other.get(), nullptr, nullptr});
    first.SetGroup(group.Id(), true);
    second.SetGroup(group.Id(), true);
    Change();
    WriteAt(*other, 0, Pattern(64, 9));
    const TBytes changed = Read("t.dat");
    if (committed) group.Commit(false);
    first.Abandon();
    second.Abandon();
    const std::string groupPath = TJournalGroup::GroupPath(dir.string() + "/", group.Id());
    EXPECT_EQ(fs::exists(groupPath), !committed);
    TRollbackJournal::Recover(files, JournalPath(), Table());
    EXPECT_EQ(Read("t.dat"), committed ? changed : DataBefore);
    // The other member's journal is still there: the group file stays.
    EXPECT_EQ(fs::exists(groupPath), !committed);
    TRollbackJournal::Recover(files, otherJournal, {other.get(), nullptr, nullptr});
    EXPECT_EQ(Read("u.dat"), committed ? Pattern(64, 9) : Pattern(64, 5));
    EXPECT_FALSE(fs::exists(groupPath));
    EXPECT_FALSE(fs::exists(JournalPath()));
    EXPECT_FALSE(fs::exists(otherJournal));
    second.Detach();
  }
}

}  // namespace
}  // namespace tolvan
