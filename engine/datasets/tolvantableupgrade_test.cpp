// The table component's upgrade of old tables and its deletion, both through
// a closed, exclusive cursor: old files made by the tables' old-format
// writer, upgraded through the component with its events, then read back as
// a dataset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/oldtablewriter.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// String values carry an ending zero byte and memo values don't: "Siti" becomes five bytes as a
// name, while a memo text is as long as its characters.
std::vector<uint8_t> Bytes(const std::string& text, bool zeroEnded) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (zeroEnded) bytes.push_back(0);
  return bytes;
}

// Staff of an old format: eno INTEGER (primary), name STRING(20) with an
// index "byname", note MEMO; records 1..3, record 2 without a note.
TOldFixture OldStaff(uint8_t version, bool encrypted) {
  // Field numbers in the index definitions follow the order of Fields, starting at 1: the primary
  // index is on eno and "byname" on name. LastRecordID has to agree with the records added below.
  TOldFixture t;
  t.Version = version;
  t.Encrypted = encrypted;
  t.Password = encrypted ? "Rahsia9" : "";
  t.Description = "staff";
  t.LastRecordID = 3;
  t.Fields = {OldField("eno", fldINTEGER), OldField("name", fldSTRING, 0, 20),
              OldField("note", fldBLOB, fldstMEMO)};
  t.Primary = {"", {1}, true, false, false};
  t.Secondary = {{"byname", {2}, false, true, false}};
  const char* const names[] = {"Siti", "Ahmad", "Mei Ling"};
  for (uint32_t i = 1; i <= 3; ++i) {
    TOldFixtureRecord r;
    r.RecordID = i;
    std::vector<uint8_t> eno(4);
    PutLE32(eno.data(), i);
    r.Values = {eno, Bytes(names[i - 1], true)};
    // An absent value stands for null, which differs from a memo of zero bytes. Reading it back
    // after the upgrade gives an empty text.
    if (i == 2) {
      r.Values.push_back(std::nullopt);
    } else {
      r.Values.push_back(Bytes("note of " + std::string(names[i - 1]), false));
    }
    t.Records.push_back(std::move(r));
  }
  return t;
}

class TableComponentUpgradeTest : public TableComponentTest {
 protected:
  // The default session is shared by the tests, so the handler and the passwords would otherwise
  // reach the next test and open an encrypted table that should be refused. This comes before the
  // base class takes its own things down.
  void TearDown() override {
    DefaultSession().OnPassword = nullptr;
    if (DefaultSession().Active()) DefaultSession().RemoveAllPasswords();
    TableComponentTest::TearDown();
  }
  std::string Path(const std::string& file) const { return (Dir.Path() / file).string(); }
  // Writes the three files of one table and returns their bytes, so that a test can compare them
  // with what is on disk after an upgrade or a refusal.
  TOldFiles WriteOldStaff(uint8_t version, bool encrypted) {
    const TOldFiles files = MakeOldTable(OldStaff(version, encrypted));
    WriteOldFile(Path("staff.dat"), files.Data);
    WriteOldFile(Path("staff.idx"), files.Index);
    WriteOldFile(Path("staff.blb"), files.Blob);
    return files;
  }
  // A file that can't be opened gives an empty vector, so comparing with the old bytes also fails
  // when the file is gone.
  std::vector<uint8_t> FileBytes(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The session answers a password request with the old tables' password.
  static void AnswerPasswords() {
    // Adding the password is not enough by itself: the handler also tells the session to go on, so
    // that the new password gets tried.
    DefaultSession().OnPassword = [](TTOLVANSession& sender, bool& continueAsking) {
      sender.AddPassword("Rahsia9");
      continueAsking = true;
    };
  }
  // The upgraded staff read through the component in the order of "byname".
  static void ExpectStaff(TTOLVANTable& staff) {
    // The index is chosen before opening, and it has a different order from the primary key: by
    // name the records are 2, 3, 1. A lost or unsorted index would show in all three value lists.
    staff.SetIndexName("byname");
    staff.Open();
    EXPECT_EQ(Values(staff, "name"), (std::vector<std::string>{"Ahmad", "Mei Ling", "Siti"}));
    EXPECT_EQ(Values(staff, "eno"), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(Values(staff, "note"),
              (std::vector<std::string>{"", "note of Mei Ling", "note of Siti"}));
    // An assertion, because the next line reads the second definition. The primary index takes
    // position 0 and "byname" follows it.
    ASSERT_EQ(staff.IndexDefs().Count(), 2);
    EXPECT_EQ(staff.IndexDefs().Items(1)->Name(), "byname");
    staff.Close();
  }
};

struct TOldFormatCase {
  const char* Name;
  uint8_t Version;
  bool Encrypted;
  const char* VersionText;
};

class TableComponentUpgradeFormatTest : public TableComponentUpgradeTest,
                                        public testing::WithParamInterface<TOldFormatCase> {};

// Runs one upgrade per old format with both events connected. It checks the log, the progress
// steps, the version afterwards, the kept copies of the old files and finally the records
// themselves.
TEST_P(TableComponentUpgradeFormatTest, OldTableIsUpgradedWithItsEventsAndKeepsItsRecords) {
  const TOldFormatCase& c = GetParam();
  const TOldFiles files = WriteOldStaff(c.Version, c.Encrypted);
  // The handler is set before the upgrade, since that is when the password is asked for;
  // unencrypted formats run without one.
  if (c.Encrypted) AnswerPasswords();
  TTOLVANTable& staff = Table("staff");

  std::vector<std::string> log;
  std::vector<std::string> steps;
  staff.OnUpgradeLog = [&](TComponent& sender, const std::string& line) {
    EXPECT_EQ(&sender, &staff);
    log.push_back(line);
  };
  staff.OnUpgradeProgress = [&](TComponent& sender, const std::string& step, uint16_t percent) {
    EXPECT_EQ(&sender, &staff);
    EXPECT_LE(percent, 100);
    // Progress repeats a step with rising percentages, so a step is recorded when it differs from
    // the one before. A step that came back later would be listed again.
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  };
  staff.UpgradeTable();
  EXPECT_EQ(staff.Database(), nullptr);  // the use of the database is given back
  // Stops the test before front and back are read from an empty log; a completed upgrade logs at
  // least its start and its end.
  ASSERT_GE(log.size(), 2u);
  // rfind with position 0 finds the text just at the very start, so 0 means "begins with". The
  // time that ends the line is left out of the comparison.
  EXPECT_EQ(log.front().rfind("Upgrade of table staff to version 4.00 started at ", 0), 0u);
  EXPECT_EQ(log.back().rfind("Upgrade of table staff to version 4.00 completed at ", 0), 0u);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "Upgrading records for staff"), steps.end());
  EXPECT_EQ(staff.GetVersion(), "4.00");
  // The old data and index files stay beside the new ones under the extensions dup and iup, byte
  // for byte as they were.
  EXPECT_EQ(FileBytes("staff.dup"), files.Data);
  EXPECT_EQ(FileBytes("staff.iup"), files.Index);
  ExpectStaff(staff);
}

INSTANTIATE_TEST_SUITE_P(Formats, TableComponentUpgradeFormatTest,
                         testing::Values(TOldFormatCase{"Version0", 0, false, "1.00"},
                                         TOldFormatCase{"Version3", 3, false, "1.08"},
                                         TOldFormatCase{"Version4Encrypted", 4, true, "2.00"},
                                         TOldFormatCase{"Version5", 5, false, "3.00"}),
                         [](const testing::TestParamInfo<TOldFormatCase>& info) {
                           return info.param.Name;
                         });

// The structure upgrade names tables by their data files.
TEST_F(TableComponentUpgradeTest, UpgradeWithoutEventsOfATableNamedByItsFile) {
  WriteOldStaff(3, false);
  TTOLVANTable& staff = Table("staff.dat");
  EXPECT_EQ(staff.GetVersion(), "1.08");
  // With neither event connected the upgrade must still run through, and a name given with its
  // extension must lead to the same files as the bare name.
  staff.UpgradeTable();
  EXPECT_EQ(staff.GetVersion(), "4.00");
  ExpectStaff(staff);
}

TEST_F(TableComponentUpgradeTest, CurrentTableIsLeftAloneAndLogged) {
  TTOLVANTable& emp = Employees();
  const std::vector<uint8_t> before = FileBytes("emp.dat");
  std::vector<std::string> log;
  emp.OnUpgradeLog = [&](TComponent&, const std::string& line) { log.push_back(line); };
  emp.UpgradeTable();
  // The whole log is compared, so this one line has to be the only one: neither a start nor a
  // completion is logged.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "emp is already at the highest table version of 4.00, upgrade aborted"}));
  EXPECT_EQ(FileBytes("emp.dat"), before);
  // No copy of the data file either, which shows the upgrade stopped before it began to replace
  // anything.
  EXPECT_FALSE(fs::exists(Path("emp.dup")));
}

TEST_F(TableComponentUpgradeTest, UpgradeNeedsAClosedTableAndATableName) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  EXPECT_NE(
      ErrorOf([&] { emp.UpgradeTable(); }).find("Cannot perform this operation on an open dataset"),
      std::string::npos);
  emp.Close();
  // An empty name is refused with an error of its own, before a file is looked for.
  EXPECT_NE(ErrorOf([&] { Table("").UpgradeTable(); }).find("Missing table name"),
            std::string::npos);
}

TEST_F(TableComponentUpgradeTest, EncryptedTableWithoutItsPasswordIsRefusedAndLeftAlone) {
  const TOldFiles files = WriteOldStaff(4, true);
  TTOLVANTable& staff = Table("staff");
  // No password handler is set and the session holds no password, so the upgrade ends in missing
  // rights, after which the use of the database must be given back.
  EXPECT_EQ(EngineCodeOf([&] { staff.UpgradeTable(); }), TOLVAN_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(staff.Database(), nullptr);
  EXPECT_EQ(FileBytes("staff.dat"), files.Data);
  EXPECT_EQ(FileBytes("staff.idx"), files.Index);
  // Reading the version needs no password: the refused table still reports its old one.
  EXPECT_EQ(staff.GetVersion(), "2.00");
}

TEST_F(TableComponentUpgradeTest, FailedWriteLeavesTheOldTableAndCanBeRepeated) {
  const TOldFiles files = WriteOldStaff(3, false);
  TTOLVANTable& staff = Table("staff");
  {
    // Fails the first write of the upgrade. The scope ends before the retry, which then runs with
    // the same component on the same files.
    const TFileFaultScope fault(TFileOp::Write, 1);
    EXPECT_NE(EngineCodeOf([&] { staff.UpgradeTable(); }), 0);
  }
  EXPECT_EQ(staff.Database(), nullptr);
  EXPECT_EQ(FileBytes("staff.dat"), files.Data);
  EXPECT_EQ(FileBytes("staff.idx"), files.Index);
  EXPECT_EQ(FileBytes("staff.blb"), files.Blob);
  staff.UpgradeTable();
  ExpectStaff(staff);
}

TEST_F(TableComponentUpgradeTest, FileThatIsNoTableOrNoFileHasNoVersionAndIsNotDeleted) {
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the table component looks at the file.
  std::ofstream(Path("notes.dat")) << "not a table at all, only some text of a clerk";
  TTOLVANTable& notes = Table("notes");
  EXPECT_EQ(EngineCodeOf([&] { notes.GetVersion(); }), TOLVAN_BADSIGNATURE);
  // Deletion checks the signature first. A file with the right name that is no table is therefore
  // reported and kept.
  EXPECT_EQ(EngineCodeOf([&] { notes.DeleteTable(); }), TOLVAN_BADSIGNATURE);
  EXPECT_TRUE(fs::exists(Path("notes.dat")));
  EXPECT_EQ(notes.Database(), nullptr);
  TTOLVANTable& missing = Table("missing");
  // A missing file gives the "no such file" error instead of passing quietly as already deleted.
  EXPECT_EQ(EngineCodeOf([&] { missing.DeleteTable(); }), TOLVAN_OSENOENT);
  EXPECT_EQ(missing.Database(), nullptr);
}

TEST_F(TableComponentUpgradeTest, DeleteOfAnEncryptedTableNeedsItsPassword) {
  TTOLVANTable& secret = Table("secret");
  secret.FieldDefs().Add("eno", ftString, 10, true);
  secret.CreateTable(0, 1, 0, true, "Rahsia9");
  // Forgets whatever the session holds after the creation, so the deletion has to ask. It fails
  // while nobody answers and succeeds once the handler does.
  DefaultSession().RemoveAllPasswords();
  EXPECT_EQ(EngineCodeOf([&] { secret.DeleteTable(); }), TOLVAN_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(secret.Exists());
  AnswerPasswords();
  secret.DeleteTable();
  EXPECT_FALSE(secret.Exists());
}

}  // namespace
}  // namespace tolvan
