// The server configuration's checks and changes.
#include "server/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/os.h"
#include "server/config_fixture.h"

namespace tolvan {
namespace {

// One state of the two address lists, the client address tried against it and whether it must be
// let in.
struct AddressCase {
  std::vector<std::string> Allowed;
  std::vector<std::string> Blocked;
  std::string Address;
  bool Expected;
};

class AddressTest : public ConfigTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, AllowedAndNotBlocked) {
  const AddressCase& c = GetParam();
  auto config = MakeConfiguration();
  TConfigSettings settings;
  // The current settings are read first because SetSettings replaces all of them; only the two
  // lists are meant to differ.
  config->GetSettings(settings);
  settings.AllowedAddresses = c.Allowed;
  settings.BlockedAddresses = c.Blocked;
  config->SetSettings(settings);
  EXPECT_EQ(config->IsAddressAllowed(c.Address), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, AddressTest,
                         ::testing::Values(AddressCase{{}, {}, "10.0.0.1", false},
                                           AddressCase{
                                               {"*"}, {"192.168.1.*"}, "192.168.1.7", false},
                                           AddressCase{{"*"}, {"192.168.1.*"}, "10.0.0.1", true},
                                           AddressCase{{"HOST*"}, {}, "host1", true},
                                           AddressCase{{"10.*"}, {}, "11.0.0.1", false},
                                           AddressCase{{"10.*", "*"}, {"*"}, "10.0.0.1", false}),
                         [](const auto& info) { return CaseName(info.index, info.param.Address); });

TEST_F(ConfigTest, LoginNamesIgnoreCaseAndPasswordsDoNot) {
  auto config = MakeConfiguration();
  // The fixture has no file yet, so loading gives the defaults, and with them the administrator
  // that the checks below log in as.
  config->LoadFromFile();
  EXPECT_TRUE(config->CheckLogin("admin", "KTMarsh"));
  EXPECT_FALSE(config->CheckLogin("Admin", "ktmarsh"));
  EXPECT_FALSE(config->CheckLogin("nobody", "KTMarsh"));
  EXPECT_TRUE(config->IsAdminUser("ADMIN"));
}

TEST_F(ConfigTest, UserConnectionLimits) {
  auto config = MakeConfiguration();
  ASSERT_TRUE(config->AddUser("one", "p", "", false, 1));
  ASSERT_TRUE(config->AddUser("none", "p", "", false, 0));
  EXPECT_TRUE(config->AddUserConnection("one"));
  // The limit of 1 is used up by the line before. Once that connection is removed the next one
  // succeeds, and under the name in capitals it counts for the same user.
  EXPECT_FALSE(config->AddUserConnection("one"));
  config->RemoveUserConnection("one");
  EXPECT_TRUE(config->AddUserConnection("ONE"));
  EXPECT_FALSE(config->AddUserConnection("none"));
  // The refused connection was never counted, so this removal meets a count of 0, which must stay
  // 0 rather than drop below it or wrap.
  config->RemoveUserConnection("none");
  TConfigUser none;
  ASSERT_TRUE(config->GetUser("none", none));
  EXPECT_EQ(none.ConnectionCount, 0);
  config->RemoveUserConnection("unknown");
  EXPECT_FALSE(config->AddUserConnection("unknown"));
}

TEST_F(ConfigTest, FirstMatchingPatternInListOrderGivesTheRights) {
  auto config = MakeConfiguration();
  // Set to true beforehand, so that the check below proves that a successful AddDatabase clears
  // it.
  bool folderFailed = true;
  ASSERT_TRUE(config->AddDatabase("Pay", "", "", folderFailed));
  EXPECT_FALSE(folderFailed);
  ASSERT_TRUE(config->AddDatabase("Other", "", "", folderFailed));
  ASSERT_TRUE(config->AddDatabaseUser("Pay", "*", 1));
  // The entry for bob comes after "*" and so is not reached: he gets the 1 of the first match, not
  // the full rights of the second.
  ASSERT_TRUE(config->AddDatabaseUser("Pay", "bob", TConfiguration::AllRights()));
  ASSERT_TRUE(config->AddUser("root", "p", "", true, 5));
  EXPECT_EQ(config->GetDatabaseRights("bob", "pay"), 1u);
  EXPECT_EQ(config->GetDatabaseRights("bob", "Other"), 0u);
  // Other has no patterns at all, so these rights come from the administrator flag alone; 2047 has
  // the lowest eleven bits set.
  EXPECT_EQ(config->GetDatabaseRights("root", "Other"), 2047u);
  EXPECT_EQ(config->GetDatabaseRights("bob", "missing"), 0u);
  std::string path;
  EXPECT_TRUE(config->GetDatabasePath("bob", "Pay", path));
  EXPECT_FALSE(config->GetDatabasePath("bob", "Other", path));
  EXPECT_TRUE(config->GetDatabasePath("root", "Other", path));
  std::vector<std::string> names;
  config->GetDatabaseNames("bob", true, names);
  EXPECT_EQ(names, std::vector<std::string>{"Pay"});
  names.clear();
  config->GetDatabaseNames("root", true, names);
  // Names come out in alphabetical order, not in the order of adding, where Pay was first.
  EXPECT_EQ(names, (std::vector<std::string>{"Other", "Pay"}));
  names.clear();
  config->GetDatabaseNames("bob", false, names);
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(ConfigTest, ProcedureRights) {
  auto config = MakeConfiguration();
  ASSERT_TRUE(config->AddProcedure("Close", "month close"));
  ASSERT_TRUE(config->AddProcedureUser("close", "b*", 1));
  // Patterns are compared without regard to case, so B* is already present. Were it to replace b*,
  // its rights of 0 would take bob's permission away and the check for him below would fail.
  ASSERT_FALSE(config->AddProcedureUser("close", "B*", 0));
  ASSERT_TRUE(config->AddUser("root", "p", "", true, 5));
  EXPECT_TRUE(config->CanExecuteProcedure("bob", "Close"));
  EXPECT_FALSE(config->CanExecuteProcedure("carol", "Close"));
  EXPECT_TRUE(config->CanExecuteProcedure("root", "Close"));
  EXPECT_FALSE(config->CanExecuteProcedure("root", "missing"));
  std::vector<std::string> names;
  config->GetProcedureNames("carol", true, names);
  EXPECT_TRUE(names.empty());
}

TEST_F(ConfigTest, DatabaseFolders) {
  auto config = MakeConfiguration();
  bool folderFailed = false;
  const std::string made = Dir.File("a/b/c");
  EXPECT_TRUE(config->AddDatabase("Made", "", made, folderFailed));
  EXPECT_FALSE(folderFailed);
  EXPECT_TRUE(std::filesystem::is_directory(made));
  std::string description, path;
  ASSERT_TRUE(config->GetDatabase("made", description, path));
  EXPECT_EQ(path, made);
  // A plain file stands where a folder would be needed, so plain/sub can neither exist nor be
  // created.
  WriteFileBytes(Dir.File("plain"), {1});
  EXPECT_FALSE(config->AddDatabase("Bad", "", Dir.File("plain/sub"), folderFailed));
  EXPECT_TRUE(folderFailed);
  EXPECT_FALSE(config->GetDatabase("Bad", description, path));
  // The name is tested before the folder: a name already present is reported as such, with
  // folderFailed back to false from the call above, though this folder could not be made either.
  EXPECT_FALSE(config->AddDatabase("MADE", "", Dir.File("plain/sub"), folderFailed));
  EXPECT_FALSE(folderFailed);
  EXPECT_FALSE(config->ModifyDatabase("Made", "", Dir.File("plain/sub"), folderFailed));
  EXPECT_TRUE(folderFailed);
  EXPECT_FALSE(config->ModifyDatabase("Unknown", "", "", folderFailed));
  EXPECT_FALSE(folderFailed);
}

TEST_F(ConfigTest, EventsKeepTheirLastRun) {
  auto config = MakeConfiguration();
  TConfigEvent daily;
  daily.RunType = 2;
  daily.StartTime = 22.0 / 24;
  daily.LastRun = 12345;  // not taken from the request
  ASSERT_TRUE(config->AddEvent("Daily", daily));
  TConfigEvent got;
  ASSERT_TRUE(config->GetEvent("daily", got));
  EXPECT_EQ(got.LastRun, 0);
  const double today = 46000;
  // 01:00 lies before the 22:00 start, so PendingRun becomes the start of yesterday's window,
  // 46000 - 1 + 22/24, about 45999.917. SetEventLastRun then copies it to LastRun, where the check
  // below finds it.
  ASSERT_TRUE(config->SetEventRunning("Daily", true, today + 1.0 / 24));
  ASSERT_TRUE(config->SetEventLastRun("Daily"));
  daily.Description = "changed";
  // The request still carries LastRun 12345; ModifyEvent must keep the stored value and the
  // running state instead.
  ASSERT_TRUE(config->ModifyEvent("Daily", daily));
  ASSERT_TRUE(config->GetEvent("daily", got));
  EXPECT_EQ(got.Description, "changed");
  EXPECT_DOUBLE_EQ(got.LastRun, today - 1 + 22.0 / 24);
  EXPECT_TRUE(got.Running);
  EXPECT_FALSE(config->SetEventRunning("missing", true, today));
}

TEST_F(ConfigTest, PendingRunByRunType) {
  struct Case {
    uint8_t RunType;
    double StartTime;
    double Now;
    double Pending;
  };
  const double day = 46000;
  // At 01:00 a 22:00 window is yesterday's, at 23:00 it is today's, and at exactly the start time
  // (12:00 in the third case) today's has begun. Run type 1 ignores StartTime and takes the moment
  // itself.
  const Case cases[] = {{2, 22.0 / 24, day + 1.0 / 24, day - 1 + 22.0 / 24},
                        {2, 22.0 / 24, day + 23.0 / 24, day + 22.0 / 24},
                        {3, 0.5, day + 0.5, day + 0.5},
                        {1, 22.0 / 24, day + 1.0 / 24, day + 1.0 / 24}};
  auto config = MakeConfiguration();
  for (const Case& c : cases) {
    TConfigEvent event;
    event.RunType = c.RunType;
    event.StartTime = c.StartTime;
    config->DeleteEvent("e");
    ASSERT_TRUE(config->AddEvent("e", event));
    ASSERT_TRUE(config->SetEventRunning("e", true, c.Now));
    TConfigEvent got;
    ASSERT_TRUE(config->GetEvent("e", got));
    EXPECT_DOUBLE_EQ(got.PendingRun, c.Pending) << int(c.RunType) << " " << c.Now;
  }
}

TEST_F(ConfigTest, SetDefaultsKeepsAnExistingAdmin) {
  auto config = MakeConfiguration();
  // Differs from the default administrator's name only in case, so SetDefaults must take it as
  // present and leave its password alone.
  ASSERT_TRUE(config->AddUser("ADMIN", "mine", "", true, 2));
  TConfigSettings settings;
  config->GetSettings(settings);
  settings.AllowedAddresses = {"*"};
  config->SetSettings(settings);
  config->SetDefaults();
  EXPECT_TRUE(config->CheckLogin("admin", "mine"));
  config->GetSettings(settings);
  // SetDefaults appends its "*" without looking for one already there, hence two.
  EXPECT_EQ(settings.AllowedAddresses, (std::vector<std::string>{"*", "*"}));
}

TEST_F(ConfigTest, TempFolderIsMadeOrFallsBack) {
  auto config = MakeConfiguration();
  TConfigSettings settings;
  config->GetSettings(settings);
  settings.TempFolder = "";
  config->SetSettings(settings);
  config->CheckTempFolder();
  config->GetSettings(settings);
  EXPECT_EQ(settings.TempFolder, GetOSTempFolder());
  settings.TempFolder = Dir.File("tmp/sessions");
  config->SetSettings(settings);
  config->CheckTempFolder();
  EXPECT_TRUE(std::filesystem::is_directory(Dir.File("tmp/sessions")));
}

TEST_F(ConfigTest, DeadSessionCheckIntervalIsAtLeastOneSecond) {
  auto config = MakeConfiguration();
  TConfigSettings settings;
  config->GetSettings(settings);
  settings.DeadSessionCheckInterval = 0;
  config->SetSettings(settings);
  config->GetSettings(settings);
  EXPECT_EQ(settings.DeadSessionCheckInterval, 1);
  // The same limit on the way in from a file: the bytes are built directly from the data, so that
  // the 0 does not meet the correction in SetSettings first.
  TConfigData data = SampleConfig();
  data.Settings.DeadSessionCheckInterval = 0;
  WriteFileBytes(FileName, FileOf(data, kConfigFileVersion));
  auto loaded = MakeConfiguration();
  loaded->LoadFromFile();
  loaded->GetSettings(settings);
  EXPECT_EQ(settings.DeadSessionCheckInterval, 1);
}

TEST_F(ConfigTest, UnknownAndPresentNamesChangeNothing) {
  auto config = MakeConfiguration();
  ASSERT_TRUE(config->AddUser("bob", "p", "", false, 1));
  bool flag = false;
  ASSERT_TRUE(config->AddDatabase("Pay", "", "", flag));
  // Taken after the two changes that succeed; each refused call below must leave the file byte for
  // byte like this.
  const std::vector<uint8_t> file = ReadFileBytes(FileName);
  const std::vector<std::function<bool()>> refused = {
      [&] { return config->AddUser("BOB", "p", "", false, 1); },
      [&] { return config->ModifyUser("carol", "p", "", false, 1); },
      [&] { return config->DeleteUser("carol"); },
      [&] { return config->SetUserPassword("carol", "x"); },
      [&] { return config->AddDatabase("pay", "", "", flag); },
      [&] { return config->DeleteDatabase("other"); },
      [&] { return config->AddDatabaseUser("other", "*", 1); },
      [&] { return config->ModifyDatabaseUser("pay", "nobody", 1); },
      [&] { return config->DeleteDatabaseUser("pay", "nobody"); },
      [&] { return config->ModifyProcedure("none", ""); },
      [&] { return config->DeleteProcedure("none"); },
      [&] { return config->AddProcedureUser("none", "*", 1); },
      [&] { return config->ModifyEvent("none", TConfigEvent{}); },
      [&] { return config->DeleteEvent("none"); },
      [&] { return config->SetEventLastRun("none"); },
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_FALSE(refused[i]()) << i;
    EXPECT_EQ(ReadFileBytes(FileName), file) << i;
  }
}

TEST_F(ConfigTest, TextsAreCutTo255CharactersInMemoryAndFileAlike) {
  auto config = MakeConfiguration();
  const std::string longText(300, 'n');
  ASSERT_TRUE(config->AddUser(longText, longText, longText, false, 1));
  TConfigSettings settings;
  config->GetSettings(settings);
  settings.AllowedAddresses = {longText};
  config->SetSettings(settings);
  auto reloaded = MakeConfiguration();
  reloaded->LoadFromFile();
  // Checks the configuration that took the long texts and the one that read them back. If the cut
  // from 300 to 255 characters were made only while writing, the first would still hold the long
  // texts and the two would differ after a restart.
  for (TConfiguration* c : {config.get(), reloaded.get()}) {
    const TConfigData data = c->Snapshot();
    // Loading an existing file adds no default administrator, so the one user is the one added
    // above.
    ASSERT_EQ(data.Users.size(), 1u);
    EXPECT_EQ(data.Users.begin()->first, longText.substr(0, 255));
    EXPECT_EQ(data.Users.begin()->second.Password, longText.substr(0, 255));
    EXPECT_EQ(data.Settings.AllowedAddresses, std::vector<std::string>{longText.substr(0, 255)});
  }
}

}  // namespace
}  // namespace tolvan
