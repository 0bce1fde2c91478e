// The configuration file: the bytes a save writes, the three generations the
// reader accepts, refusal of damaged files, and saves that fail part way.
#include "server/configfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/base/errorcodes.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/filefaults.h"
#include "server/config_fixture.h"

namespace tolvan {
namespace {

// Makes `config` hold the sample through its own operations, so that the
// file is written by the save of a change.
void FillThroughOperations(TConfiguration& config) {
  const TConfigData sample = SampleConfig();
  config.SetSettings(sample.Settings);
  for (const auto& [name, user] : sample.Users) {
    ASSERT_TRUE(config.AddUser(name, user.Password, user.Description, user.IsAdmin,
                               user.MaxUserConnections));
  }
  for (const auto& [name, database] : sample.Databases) {
    // The empty folder passed next is accepted as it is, so no directory is made and the stored
    // Path stays empty whatever the sample holds. The golden test clears Path in its expected data
    // for this reason.
    bool folderFailed = true;
    ASSERT_TRUE(config.AddDatabase(name, database.Description, "", folderFailed));
    for (const auto& [pattern, rights] : database.Users) {
      ASSERT_TRUE(config.AddDatabaseUser(name, pattern, rights));
    }
  }
  for (const auto& [name, procedure] : sample.Procedures) {
    ASSERT_TRUE(config.AddProcedure(name, procedure.Description));
    for (const auto& [pattern, rights] : procedure.Users) {
      ASSERT_TRUE(config.AddProcedureUser(name, pattern, rights));
    }
  }
  for (const auto& [name, event] : sample.Events) ASSERT_TRUE(config.AddEvent(name, event));
}

// Only the nine permission bits are returned. ASSERT cannot be used in a function that returns a
// value, so a failed stat is recorded and the zeroed struct gives mode 0.
uint32_t ModeOf(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
  return st.st_mode & 0777;
}

TEST_F(ConfigTest, SaveWritesTheGoldenFileAndKeepsThePreviousAsBackup) {
  auto config = MakeConfiguration();
  config->LoadFromFile();
  // The load found no file and took the defaults, which include this user. It has to go first,
  // since AddUser refuses a name that is already there and the sample brings its own.
  ASSERT_TRUE(config->DeleteUser("Admin"));
  FillThroughOperations(*config);
  ASSERT_TRUE(config->SetUserPassword("Admin", "Root!"));
  const std::vector<uint8_t> written = ReadFileBytes(FileName);
  const std::string golden = std::string(LUMEN_SERVER_TESTDATA) + "/sample42600.scf";
  // With a variable that begins with 1, the run first stores its own bytes as the golden file, so
  // the next comparison passes by construction; the later one against FileOf still checks the
  // content.
  if (const char* update = std::getenv("LUMEN_UPDATE_GOLDEN"); update && *update == '1') {
    WriteFileBytes(golden, written);
  }
  EXPECT_EQ(written, ReadFileBytes(golden));
  // The full names are not set by any request, so the sample's stay out.
  TConfigData expected = SampleConfig();
  for (auto& [name, user] : expected.Users) user.FullName.clear();
  expected.Databases.begin()->second.Path.clear();
  expected.Events.begin()->second.LastRun = 0;  // a new event has never run
  // A second check that does not depend on the golden file: the same data encoded directly must
  // give the same bytes, so the order and number of the saves may not show in the file.
  EXPECT_EQ(written, FileOf(expected, kConfigFileVersion));
  EXPECT_EQ(ModeOf(FileName), 0600u);
  EXPECT_EQ(ModeOf(BackupName), 0600u);

  ASSERT_TRUE(config->DeleteEvent("Nightly"));
  EXPECT_EQ(ReadFileBytes(BackupName), written);
  EXPECT_NE(ReadFileBytes(FileName), written);
  // Nothing but the file and its backup is left in the folder.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

// The saved interval takes four bytes: its value in two, then copies of the first two day flags,
// and after them come the seven flags in full. Interval 5 with days 1,0,1,1,1,1,1 gives 5,0 then
// 1,0 then the seven, eleven bytes in all.
TEST_F(ConfigTest, EventIntervalRepeatsTheSundayAndMondayFlags) {
  TConfigData data;
  TConfigEvent event;
  event.Interval = 5;
  event.Days = {1, 0, 1, 1, 1, 1, 1};
  data.Events.emplace("e", event);
  const std::vector<uint8_t> image = EncodeConfigImage(data, kConfigFileVersion);
  // From the end: LastRun 8, Months 12, DayOfWeek 1, DayOfMonth 1, Days 7.
  const size_t interval = image.size() - 8 - 12 - 1 - 1 - 7 - 4;
  const std::vector<uint8_t> got(image.begin() + interval, image.begin() + interval + 11);
  EXPECT_EQ(got, (std::vector<uint8_t>{5, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
}

// One file version with what a file of that version can carry. Where a flag is false the reader
// has to supply a default: no procedures, a limit of 100 connections, an empty description.
struct GenerationCase {
  int64_t Version;
  bool Procedures;
  bool UserLimits;
  bool DatabaseDescriptions;
};

class ConfigGenerationTest : public ConfigTest,
                             public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(ConfigGenerationTest, ReadsWhatTheVersionHolds) {
  const GenerationCase& c = GetParam();
  WriteFileBytes(FileName, FileOf(SampleConfig(), c.Version));
  auto config = MakeConfiguration();
  config->LoadFromFile();
  EXPECT_TRUE(Records.empty());
  EXPECT_FALSE(config->Modified());
  const TConfigData got = config->Snapshot();
  const TConfigData want = SampleConfig();
  EXPECT_EQ(got.Settings.AllowedAddresses, want.Settings.AllowedAddresses);
  EXPECT_EQ(got.Settings.TempFolder, want.Settings.TempFolder);
  EXPECT_EQ(got.Settings.DeadSessionLifetime, 3600);
  ASSERT_EQ(got.Users.size(), 2u);
  EXPECT_EQ(got.Users.at("BOB").FullName, "Bob Clerk");
  EXPECT_EQ(got.Users.at("bob").MaxUserConnections, c.UserLimits ? 7 : 100);
  ASSERT_EQ(got.Databases.size(), 1u);
  EXPECT_EQ(got.Databases.at("payroll").Description, c.DatabaseDescriptions ? "company data" : "");
  EXPECT_EQ(got.Databases.at("payroll").Users.at("BOB"), 2047u);
  EXPECT_EQ(got.Procedures.size(), c.Procedures ? 1u : 0u);
  if (c.Procedures) {
    // Procedures and their descriptions start at different versions: 40800 to 42200 give the
    // procedure with an empty text, and of the cases below only 42600 gives "month end".
    EXPECT_EQ(got.Procedures.at("monthend").Description, c.Version >= 42300 ? "month end" : "");
  }
  ASSERT_EQ(got.Events.size(), 1u);
  const TConfigEvent& event = got.Events.at("nightly");
  EXPECT_EQ(event.Interval, 5);
  EXPECT_EQ(event.Days, want.Events.at("Nightly").Days);
  EXPECT_EQ(event.Months, want.Events.at("Nightly").Months);
  EXPECT_EQ(event.LastRun, 46100.75);
  EXPECT_EQ(event.DayOfMonth, 32);
}

INSTANTIATE_TEST_SUITE_P(Versions, ConfigGenerationTest,
                         ::testing::Values(GenerationCase{40000, false, false, false},
                                           GenerationCase{40400, false, false, false},
                                           GenerationCase{40800, true, false, false},
                                           GenerationCase{40900, true, true, false},
                                           GenerationCase{42100, true, true, false},
                                           GenerationCase{42200, true, true, true},
                                           GenerationCase{42600, true, true, true}),
                         [](const auto& info) {
                           return CaseName(info.index, std::to_string(info.param.Version));
                         });

// The oldest layout, written field by field: addresses, login flag and numbers, then users, then
// databases. It ends there, since this layout has no procedures or events.
std::vector<uint8_t> OldGenerationFile() {
  OldConfigWriter w(39000);
  w.Count(1);
  w.Text("192.168.*");
  w.Count(0);
  w.U8(1);
  for (uint16_t v : {20, 90, 0, 600, 3}) w.U16(v);
  w.Text("/var/tmp/old/");
  w.Count(1);
  for (const char* t : {"Carol", "Carol Tan", "pw", "old user"}) w.Text(t);
  w.U8(1);
  w.Count(1);
  w.Text("Data");
  w.Text("/srv/data");
  w.Count(2);
  w.Text("*");
  w.U8(0x81);
  w.Text("carol");
  w.U8(0x07);
  return w.Out;
}

TEST_F(ConfigTest, OldestGenerationReadsPlainWithScrambledTexts) {
  WriteFileBytes(FileName, OldGenerationFile());
  auto config = MakeConfiguration();
  config->LoadFromFile();
  const TConfigData got = config->Snapshot();
  EXPECT_EQ(got.Settings.AllowedAddresses, std::vector<std::string>{"192.168.*"});
  EXPECT_TRUE(got.Settings.LoginsDenied);
  EXPECT_EQ(got.Settings.MaxConnections, 20);
  EXPECT_EQ(got.Settings.ConnectionTimeout, 90);
  EXPECT_EQ(got.Settings.DeadSessionCheckInterval, 1);  // 0 would spin the timer
  EXPECT_EQ(got.Settings.MaxDeadSessions, 3);
  EXPECT_EQ(got.Settings.TempFolder, "/var/tmp/old/");
  const TConfigUser& carol = got.Users.at("carol");
  EXPECT_EQ(carol.FullName, "Carol Tan");
  EXPECT_EQ(carol.Password, "pw");
  EXPECT_TRUE(carol.IsAdmin);
  EXPECT_EQ(carol.MaxUserConnections, 100);
  const TConfigDatabase& data = got.Databases.at("data");
  EXPECT_EQ(data.Path, "/srv/data");
  EXPECT_EQ(data.Description, "");
  // 0x81 must widen to 0x81: read as a signed byte it would turn into 0xFFFFFF81 and grant further
  // rights.
  EXPECT_EQ(data.Users.at("*"), 0x81u);
  EXPECT_EQ(data.Users.at("CAROL"), 7u);
  EXPECT_TRUE(got.Procedures.empty());
  EXPECT_TRUE(got.Events.empty());
}

TEST_F(ConfigTest, MissingFileGivesTheDefaultsAndWritesNothing) {
  auto config = MakeConfiguration();
  config->LoadFromFile();
  // Has nothing to do: taking the defaults does not mark the configuration as modified, so no file
  // appears until the first real change.
  config->SaveToFile();
  EXPECT_FALSE(std::filesystem::exists(FileName));
  EXPECT_TRUE(Records.empty());
  EXPECT_TRUE(config->CheckLogin("admin", "KTMarsh"));
  EXPECT_TRUE(config->IsAddressAllowed("203.0.113.9"));
}

TEST_F(ConfigTest, DuplicateNamesInAnyCaseKeepTheFirst) {
  TConfigData data;
  TConfigUser first, second;
  first.FullName = "first";
  second.FullName = "second";
  data.Users.emplace("Bob", first);
  // The list cannot hold two names that differ only in case, so the image is made with "cat" and
  // then patched to "BOB". Both have three bytes, so the lengths stored in the image stay right.
  data.Users.emplace("cat", second);
  std::vector<uint8_t> image = EncodeConfigImage(data, kConfigFileVersion);
  const std::string cat = "cat";
  auto at = std::search(image.begin(), image.end(), cat.begin(), cat.end());
  ASSERT_NE(at, image.end());
  std::copy_n("BOB", 3, at);
  WriteFileBytes(FileName, Wrap(image, kConfigFileVersion));
  auto config = MakeConfiguration();
  config->LoadFromFile();
  const TConfigData got = config->Snapshot();
  ASSERT_EQ(got.Users.size(), 1u);
  EXPECT_EQ(got.Users.begin()->first, "Bob");
  EXPECT_EQ(got.Users.begin()->second.FullName, "first");
}

// SetPassword compares without case and returns early when the text equals the current password.
// If it made a new key from the capitals, the digest would differ and this file would be refused.
TEST_F(ConfigTest, DefaultPasswordInCapitalsKeepsTheDefaultKey) {
  WriteFileBytes(FileName, FileOf(SampleConfig(), kConfigFileVersion));
  auto config = MakeConfiguration();
  config->SetPassword("QUARTERLAMP");
  config->LoadFromFile();
  EXPECT_TRUE(config->CheckLogin("bob", "Secret1"));
}

TEST_F(ConfigTest, OwnPasswordReadsItsOwnFile) {
  WriteFileBytes(FileName, FileOf(SampleConfig(), kConfigFileVersion, "another one"));
  auto config = MakeConfiguration();
  config->SetPassword("another one");
  config->LoadFromFile();
  EXPECT_TRUE(config->CheckLogin("bob", "Secret1"));
}

// Damaged files: the start is refused naming the file, one error record is
// logged, the file stays as it was and nothing of it is taken.
void ExpectRefused(ConfigTest& test, TConfiguration& config, const std::string& fileName,
                   const std::vector<uint8_t>& bytes, std::vector<std::string>& records,
                   const std::string& label) {
  records.clear();
  WriteFileBytes(fileName, bytes);
  try {
    config.LoadFromFile();
    ADD_FAILURE() << label << ": accepted";
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(GetErrorCode(error), TOLVAN_BADSIGNATURE) << label;
    EXPECT_NE(std::string(error.what()).find(fileName), std::string::npos) << label;
  }
  ASSERT_EQ(records.size(), 1u) << label;
  EXPECT_NE(records[0].find("Configuration file corrupted or invalid"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(fileName), bytes) << label;
  // Holds only if this configuration has never loaded anything, since a refused load keeps the
  // earlier data. Callers therefore pass a fresh one, and may use it again for further refused
  // files.
  EXPECT_TRUE(config.Snapshot().Users.empty()) << label;
  (void)test;
}

TEST_F(ConfigTest, EveryPrefixOfAGoodFileIsRefused) {
  auto config = MakeConfiguration();
  for (const auto& good : {FileOf(SampleConfig(), kConfigFileVersion), OldGenerationFile()}) {
    // Starts at 0, an existing file of no bytes. That is not the same as a missing file, which
    // would be accepted and give the defaults.
    for (size_t cut = 0; cut < good.size(); ++cut) {
      ExpectRefused(*this, *config, FileName, {good.begin(), good.begin() + cut}, Records,
                    "prefix " + std::to_string(cut));
    }
  }
}

// Images that claim more than they hold, each wrapped as a good file.
struct DamagedImageCase {
  const char* Name;
  // A function, so the image is built when its test runs and not when the cases are registered.
  std::function<std::vector<uint8_t>()> Image;
};

class ConfigDamageTest : public ConfigTest,
                         public ::testing::WithParamInterface<DamagedImageCase> {};

// Wrap puts the image into a sound outer file, so the refusal has to come from reading the image
// itself.
TEST_P(ConfigDamageTest, IsRefused) {
  auto config = MakeConfiguration();
  ExpectRefused(*this, *config, FileName, Wrap(GetParam().Image(), kConfigFileVersion), Records,
                GetParam().Name);
}

// The image opens with a 32-bit little-endian count. It is overwritten in place and the entries
// stay as they are, so 1000 sends the reader after entries that are not there; -1 is stored as
// 0xFFFFFFFF.
std::vector<uint8_t> WithFirstCount(int32_t count) {
  std::vector<uint8_t> image = EncodeConfigImage(SampleConfig(), kConfigFileVersion);
  PutLE32(image.data(), static_cast<uint32_t>(count));
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ConfigDamageTest,
    ::testing::Values(DamagedImageCase{"count_past_the_end", [] { return WithFirstCount(1000); }},
                      DamagedImageCase{"count_of_2_pow_31_less_1",
                                       [] { return WithFirstCount(0x7FFFFFFF); }},
                      DamagedImageCase{"negative_count", [] { return WithFirstCount(-1); }},
                      DamagedImageCase{"text_of_256",
                                       [] {
                                         // The length of the first text lies at offset 4 and its
                                         // bytes begin at 8. The length claims one byte more than
                                         // the limit of 255, and the inserted bytes keep the text
                                         // from running past the end.
                                         std::vector<uint8_t> image = WithFirstCount(1);
                                         PutLE32(image.data() + 4, 256);
                                         image.insert(image.begin() + 8, 250, 'x');
                                         return image;
                                       }},
                      DamagedImageCase{"image_cut_in_the_events",
                                       [] {
                                         std::vector<uint8_t> image =
                                             EncodeConfigImage(SampleConfig(), kConfigFileVersion);
                                         // The image ends with an event's 12 month bytes and the 8
                                         // bytes of LastRun, so cutting 9 takes LastRun and the
                                         // last month.
                                         image.resize(image.size() - 9);
                                         return image;
                                       }},
                      DamagedImageCase{"empty_image", [] { return std::vector<uint8_t>(); }}),
    [](const auto& info) { return CaseName(info.index, info.param.Name); });

TEST_F(ConfigTest, FileUnderAnotherPasswordIsRefused) {
  auto config = MakeConfiguration();
  ExpectRefused(*this, *config, FileName, FileOf(SampleConfig(), kConfigFileVersion, "not ours"),
                Records, "another password");
}

TEST_F(ConfigTest, NegativeVersionIsRefused) {
  std::vector<uint8_t> file = FileOf(SampleConfig(), kConfigFileVersion);
  PutLE64(file.data(), static_cast<uint64_t>(-5));
  auto config = MakeConfiguration();
  ExpectRefused(*this, *config, FileName, file, Records, "negative version");
}

// A save that fails at any write, flush or rename refuses the change: the
// operation raises the file error, the file, its backup and the memory are
// as before, and no temporary file is left.
TEST_F(ConfigTest, SaveFailingAtEachStepChangesNothing) {
  auto config = MakeConfiguration();
  WriteFileBytes(FileName, FileOf(SampleConfig(), kConfigFileVersion));
  config->LoadFromFile();
  ASSERT_TRUE(config->AddUser("first", "p", "", false, 1));  // makes the backup
  const std::vector<uint8_t> file = ReadFileBytes(FileName);
  const std::vector<uint8_t> backup = ReadFileBytes(BackupName);
  const TConfigData before = config->Snapshot();
  auto change = [&] { return config->AddUser("second", "p", "d", false, 3); };
  auto users = [](const TConfigData& d) {
    std::vector<std::string> names;
    for (const auto& entry : d.Users) names.push_back(entry.first);
    return names;
  };

  for (TFileOp op : {TFileOp::Write, TFileOp::Flush, TFileOp::Rename}) {
    TFileFaults::Reset();
    // A save without a fault is run first to learn how many operations of this kind it takes, so
    // the loop below can hit every one.
    ASSERT_TRUE(change());
    const int64_t count = TFileFaults::Count(op);
    EXPECT_GE(count, 2) << int(op);  // the backup's and the file's
    // Takes the user out of memory again. This too is a save, which changes both files on disk,
    // hence their restoring next.
    ASSERT_TRUE(config->DeleteUser("second"));
    // Put the fixture's file and backup back.
    WriteFileBytes(FileName, file);
    WriteFileBytes(BackupName, backup);
    for (int64_t n = 1; n <= count; ++n) {
      {
        TFileFaultScope fault(op, n);
        try {
          change();
          ADD_FAILURE() << int(op) << " #" << n << ": saved";
        } catch (const ETOLVANEngineError& error) {
          // The backup is replaced before the file, so the first operation belongs to the backup
          // and the later ones to the file. The error names whichever was being written.
          const std::string target = n == 1 ? BackupName : FileName;
          EXPECT_EQ(error.Context().Table, target) << int(op) << " #" << n;
        }
      }
      EXPECT_EQ(ReadFileBytes(FileName), file) << int(op) << " #" << n;
      // Once the backup's own replacement is through, it is a copy of the current file, although
      // the file then failed to change. With two operations, n = 1 leaves the old backup and n = 2
      // the copy.
      EXPECT_EQ(ReadFileBytes(BackupName), n == 1 ? backup : file) << int(op) << " #" << n;
      EXPECT_EQ(users(config->Snapshot()), users(before)) << int(op) << " #" << n;
      size_t entries = 0;
      for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
        (void)entry;
        ++entries;
      }
      EXPECT_EQ(entries, 2u) << int(op) << " #" << n;
      WriteFileBytes(BackupName, backup);
    }
  }
  ASSERT_TRUE(change());
  EXPECT_EQ(ReadFileBytes(BackupName), file);
}

// A process killed at any write, flush or rename of a save leaves the old
// file, which loads; one that completes the save leaves the new one.
TEST_F(ConfigTest, KilledSaveLeavesTheOldOrTheNewFile) {
  WriteFileBytes(FileName, FileOf(SampleConfig(), kConfigFileVersion));
  const std::vector<uint8_t> old = ReadFileBytes(FileName);
  for (const char* op : {"write", "flush", "rename"}) {
    for (int n = 1; n <= 3; ++n) {
      WriteFileBytes(FileName, old);
      std::filesystem::remove(BackupName);
      // A separate process, because a kill runs no catch block or destructor, unlike a fault that
      // is thrown.
      THelper helper(LUMEN_HELPER_CONFIG_HELPER);
      ASSERT_TRUE(helper.Started());
      ASSERT_EQ(helper.Ask("load " + FileName), "ok");
      ASSERT_EQ(helper.Ask(std::string("killat ") + op + " " + std::to_string(n)), "ok");
      const std::string reply = helper.Ask("adduser carol");
      auto config = MakeConfiguration();
      config->LoadFromFile();
      TConfigUser carol;
      // A kill at n = 1 hits the backup's replacement, at n = 2 the file's; in both the file must
      // still be the old one. Temporary files are not looked for, since a killed process cannot
      // remove them.
      if (reply == "eof") {
        EXPECT_EQ(ReadFileBytes(FileName), old) << op << " " << n;
        EXPECT_FALSE(config->GetUser("carol", carol)) << op << " " << n;
      } else {
        // Past the last operation of its kind: the save completed.
        EXPECT_EQ(reply, "ok") << op << " " << n;
        // One save has two operations of each kind, so only the third is never reached.
        EXPECT_EQ(n, 3) << op;
        EXPECT_TRUE(config->GetUser("carol", carol)) << op << " " << n;
        EXPECT_EQ(ReadFileBytes(BackupName), old) << op;
        EXPECT_EQ(helper.Quit(), 0);
      }
    }
  }
}

TEST(ConfigBackupNameTest, ReplacesTheConfigurationExtensionOnly) {
  struct Case {
    const char* File;
    const char* Backup;
  };
  // The extension is compared without case and written in small letters. Any other ending is kept
  // and .scb added, and a dot in a folder name, as in lumen.d, does not count as an extension.
  for (Case c :
       {Case{"/etc/lumen/dbsrvr.scf", "/etc/lumen/dbsrvr.scb"},
        Case{"/etc/lumen/DBSRVR.SCF", "/etc/lumen/DBSRVR.scb"},
        Case{"/etc/lumen/server.cfg", "/etc/lumen/server.cfg.scb"},
        Case{"/etc/lumen.d/server", "/etc/lumen.d/server.scb"}, Case{"dbsrvr.scf", "dbsrvr.scb"}}) {
    EXPECT_EQ(ConfigBackupName(c.File), c.Backup) << c.File;
  }
}

}  // namespace
}  // namespace tolvan
