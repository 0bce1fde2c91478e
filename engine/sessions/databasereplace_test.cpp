// The replace of a folder's tables and templates at once: every file new or
// every file old, never a mix, whatever another process does meanwhile and
// wherever the replacing process dies.
#include "engine/sessions/databasereplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/tables_fixture.h"
#include "engine/tables/tableswapfolder.h"
#include "engine/tables/tableswaphold.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

using TFiles = std::map<std::string, std::string>;

constexpr char kWork[] = "restore.1";
const std::vector<std::string> kNames = {"emp.dat", "emp.idx", "dept.dat", "dept.idx", "pay.rtm"};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) line += " " + name;
  return line;
}

class DatabaseReplaceTest : public TablesTest {
 protected:
  void SetUp() override { Prepare(); }

  // The live folder with its old tables and the work folder with the new
  // files, made anew.
  void Prepare() {
    if (Db) Session->CloseDataDirectory(*Db);
    Db = nullptr;
    for (const auto& entry : fs::directory_iterator(Scratch.Path())) fs::remove_all(entry.path());
    // The new files: made in a folder of their own, then laid into the work
    // folder inside the live one.
    ScratchDir made("lumen_replace_new");
    {
      TDataDirectory& db = Session->OpenDataDirectory("made", made.Path().string(), false);
      Fill(db, "emp", {1, 2, 3, 4, 5});
      Fill(db, "dept", {10, 20});
      Session->CloseDataDirectory(db);
    }
    WriteAll(made.Path() / "pay.rtm", "new template");
    Db = &OpenDatabase(*Session);
    Fill(*Db, "emp", {1, 2, 3});
    Fill(*Db, "dept", {10});
    WriteAll(Scratch.Path() / "pay.rtm", "old template");
    WriteAll(Scratch.Path() / "other.txt", "not replaced");
    fs::create_directory(Scratch.Path() / kWork);
    for (const std::string& name : kNames) {
      fs::copy_file(made.Path() / name, Scratch.Path() / kWork / name);
      New[name] = ReadAll(made.Path() / name);
    }
    Old = Live();
  }

  void Fill(TDataDirectory& db, const std::string& name, const std::vector<int32_t>& values) {
    Create(db, name);
    TDataTable& table = db.OpenTable(name, "", false, false, false, false, false, false);
    for (int32_t value : values) WriteRecord(table, value);
    db.CloseTable(table, false, false, false, false);
  }
  uint32_t Records(const std::string& name) {
    TDataTable& table = Db->OpenTable(name, "", false, false, false, false, false, false);
    table.AcquireReadLock();
    const uint32_t count = table.DataFile().GetRecordCount();
    table.ReleaseReadLock();
    Db->CloseTable(table, false, false, false, false);
    return count;
  }
  // The replaced files as they lie in the live folder.
  TFiles Live() {
    TFiles files;
    for (const std::string& name : kNames) files[name] = ReadAll(Scratch.Path() / name);
    return files;
  }
  bool NoteLeft() { return fs::exists(Scratch.Path() / FolderSwapNoteName(Engine.Settings())); }
  std::vector<std::string> Replace() { return TDatabaseReplace(*Db).Run(kWork, kNames); }

  TDataDirectory* Db = nullptr;
  TFiles Old, New;
};

TEST_F(DatabaseReplaceTest, EveryFileTakesTheNewBytesAndNothingElseChanges) {
  EXPECT_TRUE(Replace().empty());
  EXPECT_EQ(Live(), New);
  EXPECT_EQ(ReadAll(Scratch.Path() / "other.txt"), "not replaced");
  EXPECT_FALSE(fs::exists(Scratch.Path() / kWork));
  EXPECT_FALSE(NoteLeft());
  EXPECT_EQ(Records("emp"), 5u);
  EXPECT_EQ(Records("dept"), 2u);
}

TEST_F(DatabaseReplaceTest, ATableKeptListedHereIsLetGoAndReadAnew) {
  TDataDirectory& kept = OpenDatabase(NewSession(), true);
  TDataTable& table = kept.OpenTable("emp", "", false, false, false, false, false, false);
  kept.CloseTable(table, false, false, false, false);  // closed, still listed
  EXPECT_TRUE(TDatabaseReplace(kept).Run(kWork, kNames).empty());
  TDataTable& again = kept.OpenTable("emp", "", false, false, false, false, false, false);
  again.AcquireReadLock();
  EXPECT_EQ(again.DataFile().GetRecordCount(), 5u);
  again.ReleaseReadLock();
  kept.CloseTable(again, false, false, false, false);
}

TEST_F(DatabaseReplaceTest, ATableOpenInThisProcessOrAnotherRefusesAndNothingChanges) {
  {
    TDataTable& open = Db->OpenTable("dept", "", false, false, false, false, false, false);
    EXPECT_EQ(Replace(), std::vector<std::string>{"dept"});
    Db->CloseTable(open, false, false, false, false);
  }
  EXPECT_EQ(Live(), Old);
  THelper helper(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Ask("open " + Dir), "ok");
  ASSERT_EQ(helper.Ask("table emp"), "ok");
  EXPECT_EQ(Replace(), std::vector<std::string>{"emp"});
  EXPECT_EQ(Live(), Old);
  EXPECT_FALSE(NoteLeft());
  EXPECT_TRUE(fs::exists(Scratch.Path() / kWork / "emp.dat"));  // the caller's to remove
  ASSERT_EQ(helper.Ask("close"), "ok");
  EXPECT_TRUE(Replace().empty());
  EXPECT_EQ(Live(), New);
}

TEST_F(DatabaseReplaceTest, TheHoldRefusesEveryOpenWith11013UntilLetGo) {
  THelper holder(LUMEN_HELPER_DATABASEREPLACE_HELPER);
  THelper opener(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_TRUE(holder.Started() && opener.Started());
  ASSERT_EQ(holder.Ask("open " + Dir), "ok");
  ASSERT_EQ(opener.Ask("open " + Dir), "ok");
  ASSERT_EQ(holder.Ask("hold"), "ok");
  EXPECT_EQ(opener.Ask("table emp"), "err 11013");
  try {
    Records("dept");
    ADD_FAILURE() << "opened under the hold";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_OSEACCES);
  }
  // A second hold waits in vain for the first.
  EXPECT_FALSE(TDatabaseHold(*Db).Take());
  ASSERT_EQ(holder.Ask("release"), "ok");
  EXPECT_EQ(opener.Ask("table emp"), "ok");
  EXPECT_EQ(opener.Ask("count"), "3");
  EXPECT_EQ(opener.Ask("close"), "ok");
  // Opens under way keep the hold out; the hold keeps later opens out.
  THoldByteLock opening;
  ASSERT_TRUE(opening.Take(*Db, false));
  EXPECT_EQ(holder.Ask("hold"), "no");
  opening.Release();
  EXPECT_EQ(holder.Ask("hold"), "ok");
}

TEST_F(DatabaseReplaceTest, AnotherProcessOpeningInALoopSeesTheOldTableOr11013ThenTheNew) {
  THelper opener(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_TRUE(opener.Started());
  ASSERT_EQ(opener.Ask("open " + Dir), "ok");
  std::vector<std::string> busy{"emp"};
  std::thread replacing([&] {
    // Refused while the opener happens to have the table open.
    while (!busy.empty()) busy = TDatabaseReplace(OpenDatabase(NewSession())).Run(kWork, kNames);
  });
  std::vector<std::string> seen;
  for (int i = 0; i < 100000; ++i) {
    std::string answer = opener.Ask("table emp");
    if (answer == "ok") {
      answer = opener.Ask("count");
      ASSERT_EQ(opener.Ask("close"), "ok");
    }
    if (seen.empty() || seen.back() != answer) seen.push_back(answer);
    if (answer == "5") break;
  }
  replacing.join();
  // Old rows, possibly refusals while held, then the new rows: nothing else.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "5") << Joined(seen);
  for (const std::string& answer : seen) {
    EXPECT_TRUE(answer == "3" || answer == "5" || answer == "err 11013") << Joined(seen);
  }
  EXPECT_EQ(Live(), New);
}

TEST_F(DatabaseReplaceTest, ADamagedNoteIsRefusedAtEveryOpenAndLeftAlone) {
  const fs::path note = Scratch.Path() / FolderSwapNoteName(Engine.Settings());
  WriteAll(note, "LFSWAPN1 and then nothing that adds up");
  for (const char* table : {"emp", "dept"}) {
    try {
      Records(table);
      ADD_FAILURE() << table << " opened";
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_BADSIGNATURE) << table;
    }
  }
  EXPECT_EQ(ReadAll(note), "LFSWAPN1 and then nothing that adds up");
  EXPECT_EQ(Live(), Old);
}

// The swap itself, without the replace's checks, meeting a live file that
// this process holds open.
TEST_F(DatabaseReplaceTest, ASwapRefusedBeforeAnyFileMovedIsAbandonedWhole) {
  TDataTable& open = Db->OpenTable("emp", "", false, false, false, false, false, false);
  TFolderFileSwap swap(*Db, kWork);
  for (const std::string& name : kNames) swap.Add(name, name);  // emp.dat first
  try {
    swap.Run();
    ADD_FAILURE() << "swapped";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_OSEACCES);
  }
  EXPECT_FALSE(swap.Committed());
  Db->CloseTable(open, false, false, false, false);
  EXPECT_FALSE(NoteLeft());
  EXPECT_EQ(Live(), Old);
  EXPECT_TRUE(fs::exists(Scratch.Path() / kWork / "emp.dat"));
}

TEST_F(DatabaseReplaceTest, ASwapRefusedHalfwayIsFinishedByTheNextOpen) {
  TDataTable& open = Db->OpenTable("dept", "", false, false, false, false, false, false);
  TFolderFileSwap swap(*Db, kWork);
  for (const std::string& name : kNames) swap.Add(name, name);  // emp's files move first
  EXPECT_ANY_THROW(swap.Run());
  EXPECT_TRUE(swap.Committed());
  EXPECT_TRUE(NoteLeft());
  Db->CloseTable(open, false, false, false, false);
  EXPECT_EQ(Records("dept"), 2u);
  EXPECT_EQ(Live(), New);
  EXPECT_FALSE(NoteLeft());
  EXPECT_FALSE(fs::exists(Scratch.Path() / kWork));
}

// The replacing process killed somewhere: the next open in the folder
// finds all the old files or all the new ones, and no note left.
class DatabaseReplaceKillTest : public DatabaseReplaceTest {
 protected:
  // Kills a replacing helper as `arm` sets it up; answers its last answer.
  std::string KilledReplace(const std::string& arm) {
    THelper helper(LUMEN_HELPER_DATABASEREPLACE_HELPER);
    EXPECT_TRUE(helper.Started());
    EXPECT_EQ(helper.Ask("open " + Dir), "ok");
    EXPECT_EQ(helper.Ask(arm), "ok");
    const std::string answer = helper.Ask("replace " + std::string(kWork) + Joined(kNames));
    helper.Kill();
    return answer;
  }
  // The open of either table finishes a swap left behind, for all files.
  void ExpectOldOrNew(const std::string& context, bool deptFirst) {
    const uint32_t first = Records(deptFirst ? "dept" : "emp");
    const TFiles live = Live();
    EXPECT_TRUE(live == Old || live == New) << context;
    EXPECT_FALSE(NoteLeft()) << context;
    EXPECT_EQ(first, deptFirst ? (live == New ? 2u : 1u) : (live == New ? 5u : 3u)) << context;
    EXPECT_EQ(Records("emp"), live == New ? 5u : 3u) << context;
    EXPECT_EQ(Records("dept"), live == New ? 2u : 1u) << context;
  }
};

// Every rename (the note's, each live file aside, each new file in) and
// every flush (the note's) of a replace, in turn.
TEST_F(DatabaseReplaceKillTest, KilledBeforeEachRenameAndFlush) {
  TFileFaults::Reset();
  ASSERT_TRUE(Replace().empty());
  const int64_t renames = TFileFaults::Count(TFileOp::Rename);
  const int64_t flushes = TFileFaults::Count(TFileOp::Flush);
  ASSERT_GE(renames, 1 + 2 * static_cast<int64_t>(kNames.size()));
  ASSERT_GE(flushes, 1);
  bool sawOld = false, sawNew = false;
  for (const auto& [op, count] : {std::pair{"rename", renames}, std::pair{"flush", flushes}}) {
    for (int64_t n = 1; n <= count + 1; ++n) {
      Prepare();  // old files and the work folder again
      const std::string context = std::string("killed before ") + op + " " + std::to_string(n);
      const std::string answer =
          KilledReplace(std::string("killat ") + op + " " + std::to_string(n));
      EXPECT_EQ(answer, n <= count ? "eof" : "ok") << context;
      ExpectOldOrNew(context, n % 2 == 1);
      (Live() == New ? sawNew : sawOld) = true;
      if (HasFailure()) return;
    }
  }
  EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(DatabaseReplaceKillTest, KilledAfterSeededRandomDelays) {
  std::mt19937 random(49);
  for (int round = 0; round < 12; ++round) {
    Prepare();
    const int micros = std::uniform_int_distribution<int>(0, 20000)(random);
    const std::string context = "killed after " + std::to_string(micros) + " us";
    KilledReplace("dieafter " + std::to_string(micros));
    ExpectOldOrNew(context, round % 2 == 1);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tolvan
