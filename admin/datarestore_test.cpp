/*
 * Exercises the restore end to end: back up, change the data, restore, then compare the data
 * folder byte for byte with snapshots taken earlier. The cases cover a plain round trip, damaged
 * archives, tables open in this program or elsewhere, and a helper process killed during the
 * restore. Snapshot and PutBack share a map keyed by lower-case file name, and Archive is the path
 * that Backup writes and the restores read. This process's session drops its connections before a
 * backup or restore, so that its own open table files do not stand in the way.
 */
#include "admin/datarestore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "admin/admin_fixture.h"
#include "admin/databackup.h"
#include "admin/zipwriter_fixture.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "engine/base/helperprocess.h"
#include "engine/datasets/tolvansession.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DataRestoreTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // A fatal failure in the base SetUp returns from that method alone, so it is asked for here
    // before Folder is used.
    if (HasFatalFailure()) return;
    // The archive goes beside the data folder, not into it, so neither the snapshots nor the
    // member list see it. The process id keeps test processes running at the same time apart.
    Archive = (fs::path(Folder).parent_path() / ("backup" + std::to_string(::getpid()) + ".zip"))
                  .string();
  }
  void TearDown() override {
    // With an error code remove does not throw, so a test that made no archive still reaches the
    // base TearDown.
    std::error_code ignored;
    fs::remove(Archive, ignored);
    AdminTest::TearDown();
  }
  // Every file of the data folder and below with its bytes, but the
  // engine's lock file, which the engine rewrites as it pleases.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Folder)) {
      // is_regular_file follows a link to its target, so links need the second test to be left
      // out.
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string name = fs::relative(entry.path(), Folder).string();
      if (name.find(".lck") != std::string::npos || name.find(".LCK") != std::string::npos)
        continue;
      // The engine may give a restored file its name in lower case.
      std::string key = name;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      files[key] = ReadAll(entry.path());
    }
    return files;
  }
  int Backup() {
    tolvan::DefaultSession().DropConnections();
    return TDataBackup().Run(Archive);
  }
  // The restore's refusal; Kind Damaged with an empty cause when it ran.
  ERestoreError Refusal(const std::string& archive) {
    tolvan::DefaultSession().DropConnections();
    try {
      TDataRestore().Run(archive);
    } catch (const ERestoreError& error) {
      // Only a refusal is caught; an exception of another type passes on to the test. Callers also
      // look for a name in the cause, which the empty cause of a restore that ran cannot contain.
      return error;
    }
    return ERestoreError(ERestoreError::TKind::Damaged, "");
  }
  // Writes the files of `files` (a Snapshot) back into the data folder and
  // removes every other file there but the lock file.
  void PutBack(const std::map<std::string, std::string>& files) {
    tolvan::DefaultSession().DropConnections();
    // Starts as the full set and loses each file found on disk; what remains was deleted since the
    // snapshot and is made anew at the end, under its lower-case name.
    std::map<std::string, std::string> missing = files;
    for (const auto& entry : fs::directory_iterator(Folder)) {
      const std::string name = entry.path().filename().string();
      std::string key = name;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Directories are passed over, so subfolders and their files stay as they are.
      if (key.find(".lck") != std::string::npos || entry.is_directory()) continue;
      if (files.count(key) == 0) {
        fs::remove(entry.path());
        continue;
      }
      std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << files.at(key);
      missing.erase(key);
    }
    for (const auto& [name, bytes] : missing) {
      std::ofstream(fs::path(Folder) / name, std::ios::binary) << bytes;
    }
  }
  void ExpectNoWorkFolder() {
    for (const auto& entry : fs::directory_iterator(Folder)) {
      // rfind from position 0 matches only at the start of the name, so npos means the name does
      // not begin with "restore.".
      EXPECT_EQ(entry.path().filename().string().rfind("restore.", 0), std::string::npos)
          << entry.path();
    }
  }

  std::string Archive;
};

TEST_F(DataRestoreTest, RoundTripRestoresTheMembersAndLeavesTheRest) {
  std::ofstream(fs::path(Folder) / "PAYSLIP.rtm") << "template";
  std::ofstream(fs::path(Folder) / ".hidden.dat") << "hidden";
  std::ofstream(fs::path(Folder) / "nctemp.dat") << "workstation temporary";
  fs::create_directories(fs::path(Folder) / "brnchext");
  std::ofstream(fs::path(Folder) / "brnchext" / "payin.dat") << "branch";
  AddUser("BEFORE");
  const int members = Backup();
  // An independent program tests the archive too, so a fault shared by this program's own zip
  // reading and writing would still show.
  EXPECT_EQ(std::system(("unzip -tq " + Archive + " >/dev/null").c_str()), 0);
  const std::map<std::string, std::string> backedUp = Snapshot();
  EXPECT_EQ(static_cast<size_t>(members), TDataArchive::MembersOf(Folder).size());

  AddUser("AFTER");
  // From here on the folder differs from the backup in rows and in plain files, so restored and
  // untouched files can be told apart by their bytes.
  Sql("delete from claim");
  std::ofstream(fs::path(Folder) / "PAYSLIP.rtm") << "changed template";
  std::ofstream(fs::path(Folder) / ".hidden.dat") << "hidden, changed";
  std::ofstream(fs::path(Folder) / "nctemp.dat") << "workstation temporary, changed";
  const std::map<std::string, std::string> changed = Snapshot();

  tolvan::DefaultSession().DropConnections();
  const std::vector<std::string> restored = TDataRestore().Run(Archive);
  EXPECT_EQ(restored.size(), static_cast<size_t>(members));
  const std::map<std::string, std::string> after = Snapshot();
  for (const auto& [name, bytes] : after) {
    // A file in the data folder itself that fits the masks and starts with neither "." nor "nc"
    // must be as backed up; the rest must keep the later bytes. So ".hidden.dat" fails on its dot,
    // "nctemp.dat" on its prefix and "brnchext/payin.dat" on its slash, and all three are compared
    // with the changed snapshot.
    const bool member = TDataArchive::FitsMasks(name) && name.find('/') == std::string::npos &&
                        name[0] != '.' && name.rfind("nc", 0) != 0;
    const auto& expected = member ? backedUp : changed;
    ASSERT_TRUE(expected.count(name)) << name;
    EXPECT_TRUE(expected.at(name) == bytes) << name;
  }
  // The loop visits just the files still present, so the equal count is what rules out a lost one.
  EXPECT_EQ(after.size(), changed.size());
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='AFTER'"), "0");
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='BEFORE'"), "1");
  ExpectNoWorkFolder();
}

TEST_F(DataRestoreTest, AfterARestoreTheUserIsLoggedOutAndTheRestoredSettingsAreRead) {
  Sql("delete from prefer");
  Sql("insert into prefer (coname, showreset) values ('BACKED UP', true)");
  Backup();
  // The table and the globals both move away from the backed-up values, so the checks below pass
  // only if the restore replaced the data and then read the settings and reset the login.
  Sql("update prefer set coname='CHANGED', showreset=false");
  TGlobals& g = Globals();
  g.gCompanyName = "CHANGED";
  g.gShowReset = false;
  g.gUserRecord = 7;
  g.gUserName = "OLD";
  g.gDataRestored = false;
  tolvan::DefaultSession().DropConnections();
  TDataRestore().Run(Archive);
  EXPECT_EQ(g.gCompanyName, "BACKED UP");
  EXPECT_TRUE(g.gShowReset);
  EXPECT_EQ(g.gUserRecord, 0);
  EXPECT_EQ(g.gUserName, "");
  EXPECT_TRUE(g.gDataRestored);
  EXPECT_TRUE(g.gStatusBarStale);
}

TEST_F(DataRestoreTest, DamagedArchivesAreRefusedAndChangeNothing) {
  Backup();
  // The members of the sound backup, to build damaged ones from.
  std::vector<testing::TZipEntry> sound;
  for (const std::string& name : TDataArchive::MembersOf(Folder)) {
    sound.push_back(testing::Entry(name, ReadAll(fs::path(Folder) / name)));
  }
  auto without = [&](const std::string& name) {
    std::vector<testing::TZipEntry> entries;
    for (const auto& e : sound) {
      if (e.Name != name) entries.push_back(e);
    }
    return entries;
  };
  // Flips bits in at most 64 bytes from position at, stopping at the end of the data: a member of
  // 40 bytes changes in bytes 0 to 39, one of 200 in bytes 0 to 63. XOR with a value other than
  // zero changes every byte it touches.
  auto damaged = [&](const std::string& name, size_t at) {
    std::vector<testing::TZipEntry> entries = sound;
    for (auto& e : entries) {
      if (e.Name == name) {
        for (size_t i = at; i < std::min(e.Data.size(), at + 64); ++i) e.Data[i] ^= 0x5a;
      }
    }
    return entries;
  };
  const std::string whole = ReadAll(Archive);
  const std::string cut = Archive + ".cut";
  // Of 900 bytes the first 600 stay. A zip keeps its central directory at the end, so the cut
  // takes that away.
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  const std::string crc = Archive + ".crc";
  {
    auto entries = sound;
    for (auto& e : entries) {
      if (e.Name == "empdata.dat") e = e.WithCrc(0xdeadbeef);
    }
    testing::WriteZip(crc, entries);
  }
  const std::string noIndex = Archive + ".noidx";
  // The table's data file stays in the archive without its index file, and a table must have both.
  testing::WriteZip(noIndex, without("payin.idx"));
  const std::string broken = Archive + ".broken";
  testing::WriteZip(broken, damaged("claim.dat", 0));
  const std::string outside = Archive + ".outside";
  {
    auto entries = sound;
    // This member's path leads out of the folder it is extracted into.
    entries.push_back(testing::Entry("../payin.dat", "x"));
    testing::WriteZip(outside, entries);
  }

  const std::map<std::string, std::string> before = Snapshot();
  // Each archive is paired with text its cause must contain, so a refusal for some other reason
  // does not pass as the expected one.
  const std::pair<std::string, std::string> cases[] = {
      {cut, "The archive"},        {crc, "\"empdata.dat\""},      {noIndex, "The table payin"},
      {broken, "The table claim"}, {outside, "\"../payin.dat\""},
  };
  for (const auto& [archive, named] : cases) {
    const ERestoreError refusal = Refusal(archive);
    EXPECT_EQ(refusal.Kind, ERestoreError::TKind::Damaged) << archive;
    EXPECT_NE(std::string(refusal.what()).find(named), std::string::npos)
        << archive << ": " << refusal.what();
    // One snapshot serves all the cases, because none of them may change the folder for the next.
    EXPECT_TRUE(Snapshot() == before) << archive;
    ExpectNoWorkFolder();
    fs::remove(archive);
  }
}

// The program runs: its work-table pool holds tfilelst open, as after
// start-up. The restore lets that claim go for the swap and takes it back.
TEST_F(DataRestoreTest, ARestoreWhileThisProgramRunsPutsTheRowsBackAndKeepsItsWorkTables) {
  ASSERT_TRUE(TempTablePool("start"));
  // The key and the table list are kept from before the restore; finding both unchanged afterwards
  // shows that the pool took back the same work tables instead of making others.
  const std::string key = TempTablePoolKey();
  const auto tables = Globals().gTempTables;
  ASSERT_FALSE(key.empty());
  AddUser("BEFORE");
  Backup();
  AddUser("AFTER");
  tolvan::DefaultSession().DropConnections();
  EXPECT_NO_THROW(TDataRestore().Run(Archive));
  EXPECT_TRUE(Globals().gDataRestored);
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='AFTER'"), "0");
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='BEFORE'"), "1");
  EXPECT_EQ(TempTablePoolKey(), key);
  EXPECT_EQ(Globals().gTempTables, tables);
  TempTablePool("end");
}

TEST_F(DataRestoreTest, ATableOpenElsewhereStopsTheWholeRestore) {
  const int32_t user = AddUser("HELD");
  Backup();
  AddUser("LATER");
  THolder holder;
  Hold(holder, "mnpsmain", user);
  // Taken with the holder already in place, so whatever the hold itself changed in the folder is
  // not blamed on the restore.
  const std::map<std::string, std::string> before = Snapshot();
  Globals().gUserRecord = 7;
  const ERestoreError refusal = Refusal(Archive);
  EXPECT_EQ(refusal.Kind, ERestoreError::TKind::InUse) << refusal.what();
  // Only mnpsmain is held, so the count of busy tables must be exactly one.
  EXPECT_EQ(refusal.InUse, 1);
  EXPECT_EQ(Globals().gUserRecord, 7);  // nothing restored: the login stands
  EXPECT_FALSE(Globals().gDataRestored);
  EXPECT_NE(std::string(refusal.what()).find("mnpsmain"), std::string::npos) << refusal.what();
  EXPECT_TRUE(Snapshot() == before);
  ExpectNoWorkFolder();
}

TEST_F(DataRestoreTest, AWorkstationOpeningATableInALoopIsRefusedThenSeesTheRestoredRows) {
  AddUser("KEPT");
  const std::string before = Value("select count(*) from mnpsmain");
  Backup();
  AddUser("LATER");
  // One user more than in the backup: if the backup holds 2 rows, before is "2" and later is "3",
  // so each answer tells which data the opener saw.
  const std::string later = Value("select count(*) from mnpsmain");
  tolvan::DefaultSession().DropConnections();
  THolder opener;
  ASSERT_TRUE(opener.Process.Started());
  bool restored = false;
  // The restore runs in a second thread while this one keeps the helper process opening the table,
  // so that the two really meet.
  std::thread restoring([&] {
    // Refused while the opener happens to have the table open.
    for (int attempt = 0; attempt < 20 && !restored; ++attempt) {
      try {
        TDataRestore().Run(Archive);
        restored = true;
      } catch (const ERestoreError& error) {
        // A refusal for any other reason ends the attempts with restored still false, which fails
        // the test after the join.
        if (error.Kind != ERestoreError::TKind::InUse) return;
      }
    }
  });
  std::vector<std::string> seen;
  // Ends at the first answer with the restored count; the bound stops the loop if the restore
  // never gets through. Repeated answers are stored once, which keeps the failure text short.
  for (int i = 0; i < 200000 && (seen.empty() || seen.back() != before); ++i) {
    const std::string answer = opener.Process.Ask("count " + Folder + " mnpsmain");
    if (seen.empty() || seen.back() != answer) seen.push_back(answer);
  }
  // The join comes before the assertion: leaving the test with a thread still joinable would end
  // the whole process, and restored may be read only once the thread has finished with it.
  restoring.join();
  ASSERT_TRUE(restored);
  std::string all;
  for (const std::string& answer : seen) all += " [" + answer + "]";
  // The later rows, refusals while the data is held, then the restored rows.
  EXPECT_EQ(seen.back(), before) << all;
  for (const std::string& answer : seen) {
    EXPECT_TRUE(answer == later || answer == before || answer == "err 11013") << all;
  }
}

// A restoring workstation killed somewhere: every table opens, and the
// members are all as backed up or all as they were; the other files stay.
TEST_F(DataRestoreTest, AKilledRestoreLeavesAllTheOldFilesOrAllTheNew) {
  AddUser("BEFORE");
  Backup();
  const std::map<std::string, std::string> backedUp = Snapshot();
  AddUser("AFTER");
  const std::map<std::string, std::string> changed = Snapshot();
  const std::vector<std::string> members = TDataArchive::MembersOf(Folder);
  const std::string differing = "mnpsmain.dat";  // the user added after the backup
  ASSERT_NE(backedUp.at(differing), changed.at(differing));
  // The restore's renames in this process: the swap note's, each live file
  // aside, each restored file in.
  tolvan::DefaultSession().DropConnections();
  // The counter starts afresh so that it covers the renames of this one restore.
  tolvan::TFileFaults::Reset();
  const auto started = std::chrono::steady_clock::now();
  TDataRestore().Run(Archive);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  const int64_t renames = tolvan::TFileFaults::Count(tolvan::TFileOp::Rename);
  const int64_t count = static_cast<int64_t>(members.size());
  // With 10 members there are 21 renames: number 1 is the note's, 2 to 11 move the live files
  // aside and 12 to 21 bring the restored ones in. The kill points below rest on this order, so a
  // change in the swap must fail here first.
  ASSERT_EQ(renames, 1 + 2 * count);

  std::vector<std::string> arms = {
      "killat rename 1",                             // before the note
      "killat rename 2",                             // after it
      "killat rename " + std::to_string(count + 2),  // before the first comes in
      "killat rename " + std::to_string(renames)};   // before the last comes in
  // The seed is fixed, yet the delays still scale with the measured time. A restore that took 1000
  // microseconds gives delays from 0 to 1300, so a kill may also come after the end.
  std::mt19937 random(49);
  for (int round = 0; round < 2; ++round) {
    arms.push_back("dieafter " + std::to_string(std::uniform_int_distribution<long long>(
                                     0, took * 13 / 10)(random)));
  }
  bool sawOld = false, sawNew = false;
  for (const std::string& arm : arms) {
    // Each round starts from the same changed files, whatever the round before left behind.
    PutBack(changed);
    {
      tolvan::THelper helper(LUMEN_HELPER_DATARESTORE_HELPER);
      ASSERT_TRUE(helper.Started());
      ASSERT_EQ(helper.Ask("folder " + Folder), "ok");
      ASSERT_EQ(helper.Ask(arm), "ok");
      const std::string answer = helper.Ask("restore " + Archive);
      // A kill at a rename must strike before the reply, so the pipe ends. A timed kill may come
      // too late, and then any answer will do.
      if (arm.rfind("killat", 0) == 0) {
        EXPECT_EQ(answer, "eof") << arm;
      }
      // Also ends a helper that outlived its restore, so that it holds no table when this process
      // opens them.
      helper.Kill();
    }
    tolvan::DefaultSession().DropConnections();
    // The tables are opened before the snapshot is taken, because the next open is what finishes a
    // committed swap. The length test keeps size() - 4 from wrapping round on short names.
    for (const std::string& member : members) {
      if (member.size() > 4 && member.compare(member.size() - 4, 4, ".dat") == 0) {
        EXPECT_NO_THROW(Value("select count(*) from \"" + member + "\"")) << arm << member;
      }
    }
    const std::map<std::string, std::string> after = Snapshot();
    // One file that differs between the two states decides which one this round ended in; all the
    // other members must then agree with it, so a mixture fails.
    const bool isNew = after.count(differing) && after.at(differing) == backedUp.at(differing);
    for (const std::string& member : members) {
      const auto& expected = isNew ? backedUp : changed;
      EXPECT_TRUE(after.count(member) && after.at(member) == expected.at(member))
          << arm << ": " << member << (isNew ? " not new" : " not old");
    }
    for (const auto& [name, bytes] : changed) {
      if (std::find(members.begin(), members.end(), name) == members.end()) {
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << arm << ": " << name;
      }
    }
    EXPECT_FALSE(fs::exists(fs::path(Folder) / "tolvan.fsn")) << arm;
    (isNew ? sawNew : sawOld) = true;
    if (HasFailure()) return;
  }
  // Both outcomes must have occurred, or the kill points lay on one side of the commit and proved
  // nothing about the other.
  EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(DataRestoreTest, ABackupWhileAnotherWorkstationPostsHoldsWholeTransactions) {
  tolvan::THelper poster(LUMEN_HELPER_POSTER_HELPER);
  ASSERT_TRUE(poster.Started());
  ASSERT_EQ(poster.Ask("post " + Folder), "ok");
  ::usleep(200000);
  // The pause before gives the poster time to commit something, and it is stopped only after the
  // backup, so the two overlap.
  Backup();
  const int committed = std::stoi(poster.Ask("stop"));
  EXPECT_GT(committed, 0);
  poster.Ask("quit");
  // The restore verifies every table of the archive before it takes it.
  tolvan::DefaultSession().DropConnections();
  TDataRestore().Run(Archive);
  const int rows = std::stoi(Value("select count(*) from adddedn"));
  // The poster writes three rows in each transaction, so a remainder would mean that the backup
  // caught part of one.
  EXPECT_EQ(rows % 3, 0) << rows;
  // Transactions committed after the backup are not in it: with 4 committed there may be 12 rows
  // or fewer.
  EXPECT_LE(rows, committed * 3);
}

}  // namespace
}  // namespace lumen
