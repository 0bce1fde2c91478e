#include "engine/storage/rollbackjournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/openfiles_fixture.h"
#include "engine/storage/writejournal.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

class RollbackJournalTest : public ScratchFilesTest {
 protected:
  RollbackJournalTest() : ScratchFilesTest("rollbackjournal") {}

  // The writes `change` makes under a journal, journal writes included: each
  // is then the point where a writer stops in turn.
  int64_t WritesOf(const std::function<void()>& change) {
    TFileFaults::Reset();
    TRollbackJournal journal;
    journal.Attach(files, JournalPath(), Table());
    change();
    const int64_t writes = TFileFaults::Count(TFileOp::Write);
    journal.Retire();
    return writes;
  }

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
  // The journal Change() writes, as it was before the change retired.
  TBytes JournalOfChange() {
    TRollbackJournal journal;
    journal.Attach(files, JournalPath(), Table());
    Change();
    TBytes bytes = Read(std::string("t") + TableJournalExtension);
    journal.Retire();
    return bytes;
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
  WriteAt(*Data, 3, Pattern(12, 9));    // within the joined runs 0 .. 16
  WriteAt(*Data, 195, Pattern(20, 5));  // past the end: grows
  journal.Abandon();
  EXPECT_TRUE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  ExpectBefore();
}

TEST_F(RollbackJournalTest, ARetiredChangeStaysAndLeavesAJournalHoldingNoChange) {
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  Change();
  const TBytes after = Read("t.dat");
  const TBytes written = Read(std::string("t") + TableJournalExtension);
  journal.Retire();
  // Its header made void, its entries kept for the next change to write
  // over: no change is held there.
  ASSERT_TRUE(fs::exists(JournalPath()));
  const TBytes retired = Read(std::string("t") + TableJournalExtension);
  ASSERT_EQ(retired.size(), written.size());
  EXPECT_EQ(TBytes(retired.begin(), retired.begin() + 24), TBytes(24, 0));
  EXPECT_TRUE(std::equal(retired.begin() + 24, retired.end(), written.begin() + 24));
  EXPECT_FALSE(TRollbackJournal::Exists(JournalPath()));
  EXPECT_TRUE(TRollbackJournal::IsRetired(JournalPath()));
  EXPECT_FALSE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  EXPECT_EQ(Read("t.dat"), after);
  EXPECT_FALSE(fs::exists(JournalPath()));
}

// What a look at a journal's path tells, from the journal's bytes (none:
// no file).
TEST_F(RollbackJournalTest, OnlyAJournalWhoseHeaderPassesItsChecksHoldsAChange) {
  OpenTable();
  const TBytes whole = JournalOfChange();
  TBytes voided = whole;
  std::fill(voided.begin(), voided.begin() + 24, 0);
  TBytes otherStamp = whole;
  otherStamp[16] ^= 1;  // the header's checksum no longer matches
  struct TLookCase {
    const char* Name;
    std::optional<TBytes> Bytes;
    bool Holding;
    bool Retired;
  };
  const TLookCase cases[] = {
      {"Missing", std::nullopt, false, false},
      {"Empty", TBytes{}, false, true},
      {"HeaderCutShort", TBytes(whole.begin(), whole.begin() + 23), false, true},
      {"HeaderOnly", TBytes(whole.begin(), whole.begin() + 24), true, false},
      {"Whole", whole, true, false},
      {"HeaderVoid", voided, false, true},
      {"HeaderDamaged", otherStamp, false, true},
  };
  for (const TLookCase& look : cases) {
    SCOPED_TRACE(look.Name);
    fs::remove(JournalPath());
    if (look.Bytes) Write(std::string("t") + TableJournalExtension, *look.Bytes);
    EXPECT_EQ(TRollbackJournal::Exists(JournalPath()), look.Holding);
    EXPECT_EQ(TRollbackJournal::IsRetired(JournalPath()), look.Retired);
  }
  fs::remove(JournalPath());
  fs::create_directory(JournalPath());
  EXPECT_FALSE(TRollbackJournal::Exists(JournalPath()));
  EXPECT_FALSE(TRollbackJournal::IsRetired(JournalPath()));
  fs::remove(JournalPath());
}

// A change whose header and first entries are byte for byte those of the
// retired change it writes over (the same writes from the same files),
// stopped before its last writes: the entries of the earlier change lying
// past it are not played back, though they would pass their checksums had
// the headers been alike.
TEST_F(RollbackJournalTest, EntriesOfAnEarlierChangePastTheNewOnesAreNotPlayed) {
  OpenTable();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  const auto first = [&] {
    WriteAt(*Data, 10, Pattern(40, 1));
    WriteAt(*Index, 0, Pattern(16, 2));
  };
  first();
  WriteAt(*Data, 100, Pattern(30, 3));
  WriteAt(*Index, 50, {});
  journal.Retire();
  // The files as they were, the same first writes again, and bytes written
  // after the kill where the earlier change wrote last (by a later change
  // that needed no journal, as far as this one knows).
  Write("t.dat", DataBefore);
  Write("t.idx", IndexBefore);
  first();
  journal.Abandon();
  const TBytes later = Pattern(30, 40);
  {
    std::fstream out(Path("t.dat"), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(100);
    out.write(reinterpret_cast<const char*>(later.data()),
              static_cast<std::streamsize>(later.size()));
  }
  ASSERT_GT(fs::file_size(JournalPath()), 200u);
  EXPECT_TRUE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  TBytes expected = DataBefore;
  std::copy(later.begin(), later.end(), expected.begin() + 100);
  EXPECT_EQ(Read("t.dat"), expected);
  EXPECT_EQ(Read("t.idx"), IndexBefore);
}

// A retired journal keeps its bytes up to 8 MiB; a change that grew it
// past that leaves it cut to length 0, and the next change starts over.
TEST_F(RollbackJournalTest, ALongRetiredJournalIsCut) {
  const size_t big = (size_t{8} << 20) + 4096;
  Write("t.dat", Pattern(big, 5));
  Write("t.idx", IndexBefore);
  Data = std::make_unique<TEngineFile>(files);
  Index = std::make_unique<TEngineFile>(files);
  Data->SetFileName(Path("t.dat"));
  Index->SetFileName(Path("t.idx"));
  Data->Open();
  Index->Open();
  TRollbackJournal journal;
  journal.Attach(files, JournalPath(), Table());
  WriteAt(*Data, 0, Pattern(big, 6));
  journal.Retire();
  EXPECT_EQ(fs::file_size(JournalPath()), 0u);
  EXPECT_TRUE(TRollbackJournal::IsRetired(JournalPath()));
  WriteAt(*Data, 0, Pattern(100, 7));
  journal.Abandon();
  EXPECT_TRUE(TRollbackJournal::Recover(files, JournalPath(), Table()));
  EXPECT_EQ(Read("t.dat"), Pattern(big, 6));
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
  const int64_t writes = WritesOf([&] { Change(); });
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
  const TBytes whole = JournalOfChange();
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

// ---- The entries a run of writes leaves ------------------------------------

// One step of a change: writes of one file (count 0: a cut), made one by
// one, or first told together as a flush tells its runs; and the entries
// the step adds to the journal, in order: {file, offset, length}, length
// -1 for the file's first size (offset: that size). Their old bytes are the
// file's bytes before the step.
struct TNoteStep {
  int File;
  std::vector<std::pair<int64_t, int32_t>> Writes;
  bool Announced;
  std::vector<std::array<int64_t, 3>> Entries;
};

struct TNoteCase {
  const char* Name;
  std::vector<TNoteStep> Steps;
};

const TNoteCase kNoteCases[] = {
    {"AdjacentInOrder",
     {{0, {{0, 10}}, false, {{0, 200, -1}, {0, 0, 10}}},
      {0, {{10, 10}}, false, {{0, 10, 10}}},
      {0, {{20, 10}}, false, {{0, 20, 10}}}}},
    {"OutOfOrderAndRepeated",
     {{0, {{50, 10}}, false, {{0, 200, -1}, {0, 50, 10}}},
      {0, {{20, 10}}, false, {{0, 20, 10}}},
      {0, {{50, 10}}, false, {}},
      {0, {{25, 10}}, false, {{0, 25, 10}}},
      {0, {{22, 6}}, false, {}},
      {0, {{45, 30}}, false, {{0, 45, 30}}}}},
    {"PastTheEndAndCuts",
     {{0, {{190, 20}}, false, {{0, 200, -1}, {0, 190, 10}}},
      {0, {{205, 5}}, false, {}},
      {0, {{100, 0}}, false, {{0, 100, 100}}},
      {0, {{150, 10}}, false, {}},
      {1, {{60, 0}}, false, {{1, 120, -1}, {1, 60, 60}}},
      {1, {{130, 8}}, false, {}},
      {1, {{10, 4}}, false, {{1, 10, 4}}}}},
    {"BothFilesInterleaved",
     {{1, {{0, 16}}, false, {{1, 120, -1}, {1, 0, 16}}},
      {0, {{40, 8}}, false, {{0, 200, -1}, {0, 40, 8}}},
      {1, {{16, 16}}, false, {{1, 16, 16}}},
      {0, {{48, 8}}, false, {{0, 48, 8}}},
      {1, {{8, 16}}, false, {}}}},
    {"FlushOfRunsAdjacentAndNot",
     {{0,
       {{0, 8}, {8, 24}, {64, 16}, {180, 40}, {240, 16}},
       true,
       {{0, 200, -1}, {0, 0, 8}, {0, 8, 24}, {0, 64, 16}, {0, 180, 20}}},
      {0, {{0, 8}, {70, 20}, {100, 10}}, true, {{0, 70, 20}, {0, 100, 10}}},
      {0, {{104, 4}}, false, {}}}},
    {"FlushOfRepeatedAndOverlappingRanges",
     {{1,
       {{40, 10}, {40, 10}, {45, 10}, {20, 30}},
       true,
       {{1, 120, -1}, {1, 40, 10}, {1, 45, 10}, {1, 20, 30}}},
      {1, {{30, 4}}, false, {}}}},
    {"AFlushAfterACut",
     {{0, {{100, 0}}, false, {{0, 200, -1}, {0, 100, 100}}},
      {0, {{90, 5}, {98, 10}, {150, 10}}, true, {{0, 90, 5}, {0, 98, 2}}},
      {0, {{92, 20}}, false, {{0, 92, 20}}}}},
    {"SinglesThenAFlushOverThem",
     {{0, {{30, 10}}, false, {{0, 200, -1}, {0, 30, 10}}},
      {0, {{30, 10}, {20, 30}, {195, 10}}, true, {{0, 20, 30}, {0, 195, 5}}},
      {1, {{100, 30}, {0, 0}}, true, {{1, 120, -1}, {1, 100, 20}, {1, 0, 120}}}}},
};

class RollbackJournalNotesTest : public RollbackJournalTest,
                                 public testing::WithParamInterface<TNoteCase> {
 protected:
  // The journal the expected entries make, built from its format, with the
  // change's stamp (0: as journals were written before stamps).
  TBytes ExpectedJournal(const std::vector<std::pair<TNoteStep, std::array<TBytes, 2>>>& steps,
                         uint32_t stamp) {
    TBytes journal(24, 0);
    std::memcpy(journal.data(), "LTJRNL01", 8);
    PutLE32(journal.data() + 16, stamp);
    auto crc = static_cast<uint32_t>(::crc32(0, journal.data(), 20));
    PutLE32(journal.data() + 20, crc);
    for (const auto& [step, before] : steps) {
      for (const auto& [file, at, length] : step.Entries) {
        TBytes entry(16, 0);
        entry[0] = length < 0 ? 1 : 2;
        entry[1] = static_cast<uint8_t>(file);
        PutLE32(entry.data() + 4, static_cast<uint32_t>(std::max<int64_t>(length, 0)));
        PutLE64(entry.data() + 8, static_cast<uint64_t>(at));
        const TBytes& content = before[static_cast<size_t>(file)];
        if (length > 0) {
          entry.insert(entry.end(), content.begin() + at, content.begin() + at + length);
        }
        crc = static_cast<uint32_t>(::crc32(crc, entry.data(), static_cast<uInt>(entry.size())));
        entry.resize(entry.size() + 4);
        PutLE32(entry.data() + entry.size() - 4, crc);
        journal.insert(journal.end(), entry.begin(), entry.end());
      }
    }
    return journal;
  }
};

// The journal holds, in the order made, the first size of each file and the
// old bytes of each range written for the first time in the change (within
// the first size), whether or not a write journal records the same writes;
// that write journal, given the old bytes the flushes read, takes every
// file back whole.
TEST_P(RollbackJournalNotesTest, EachRangeIsSavedOnceWithTheBytesItHadFirst) {
  const TNoteCase& note = GetParam();
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "recorded by a write journal" : "alone");
    Data.reset();
    Index.reset();
    OpenTable();
    TRollbackJournal journal;
    journal.Attach(files, JournalPath(), Table());
    TWriteJournal writes;
    if (recorded) {
      writes.Attach(*Data);
      writes.Attach(*Index);
    }
    std::vector<std::pair<TNoteStep, std::array<TBytes, 2>>> steps;
    uint8_t seed = 1;
    for (const TNoteStep& step : note.Steps) {
      steps.push_back({step, {Read("t.dat"), Read("t.idx")}});
      TEngineFile& file = step.File == 0 ? *Data : *Index;
      if (step.Announced) journal.BeforeWrites(file, step.Writes);
      for (const auto& [offset, count] : step.Writes) {
        WriteAt(file, offset, Pattern(static_cast<size_t>(count), seed++));
      }
    }
    const TBytes written = Read(std::string("t") + TableJournalExtension);
    ASSERT_GE(written.size(), 24u);
    const uint32_t stamp = GetLE32(written.data() + 16);
    EXPECT_NE(stamp, 0u);
    EXPECT_EQ(written, ExpectedJournal(steps, stamp));
    if (recorded) {
      writes.Undo();
      ExpectBefore();
      writes.DetachAll();
    }
    journal.Abandon();
    // Played back as written, or as a journal written before stamps holds
    // the same change.
    if (!recorded) Write(std::string("t") + TableJournalExtension, ExpectedJournal(steps, 0));
    TRollbackJournal::Recover(files, JournalPath(), Table());
    ExpectBefore();
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RollbackJournalNotesTest, testing::ValuesIn(kNoteCases),
                         [](const testing::TestParamInfo<TNoteCase>& info) {
                           return std::string(info.param.Name);
                         });

// A flush recorded by a write journal (as a commit's is), stopped before
// each of its writes in turn, journal writes included: the write journal's
// undo and the rollback journal's playback each put both files back.
TEST_F(RollbackJournalTest, AStopAtAnyWriteOfARecordedFlushIsTakenBack) {
  const auto flush = [&] {
    const std::vector<std::pair<int64_t, int32_t>> runs{{0, 8},    {8, 24},   {64, 16},
                                                        {150, 30}, {180, 40}, {240, 16}};
    uint8_t seed = 3;
    for (TEngineFile* file : {Data.get(), Index.get()}) {
      auto& journal = *static_cast<TRollbackJournal*>(file->WriteGuard());
      journal.BeforeWrites(*file, runs);
      for (const auto& [offset, count] : runs) {
        WriteAt(*file, offset, Pattern(static_cast<size_t>(count), seed++));
      }
      WriteAt(*file, 20, Pattern(50, seed++));
      WriteAt(*file, 100, {});
      WriteAt(*file, 64, Pattern(16, seed++));
    }
  };
  OpenTable();
  const int64_t count = WritesOf(flush);
  ASSERT_GE(count, 20);
  for (const bool undo : {false, true}) {
    for (int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE(std::string(undo ? "undone, " : "") + "stopped before write " +
                   std::to_string(n));
      Data.reset();
      Index.reset();
      OpenTable();
      TRollbackJournal journal;
      journal.Attach(files, JournalPath(), Table());
      TWriteJournal writes;
      writes.Attach(*Data);
      writes.Attach(*Index);
      {
        TFileFaultScope fault(TFileOp::Write, n, true);
        EXPECT_EQ(ErrorCodeOf([&] { flush(); }), TOLVAN_WRITEERR);
      }
      if (undo) {
        writes.Undo();
        ExpectBefore();
      }
      writes.DetachAll();
      journal.Abandon();
      TRollbackJournal::Recover(files, JournalPath(), Table());
      ExpectBefore();
      EXPECT_FALSE(fs::exists(JournalPath()));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tolvan
