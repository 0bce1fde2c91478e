// Start-up on real scratch folders: an empty folder and the same folder
// again, the version stamp in its states, the marker file, the lock file of
// today, of yesterday and of yesterday still held by another process, and
// each failure with its message; the switches as a table.
#include "core/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/controlstring.h"
#include "core/coredata_fixture.h"
#include "core/datafolder_fixture.h"
#include "core/payrecord.h"
#include "core/workqueries.h"
#include "engine/base/helperprocess.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/tables/oldtablewriter.h"
#include "schema/tabledefs.h"
#include "statutory/schedules/pcbschedule.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Only the first line of the message. The engine's text follows after a line break, so the tests
// compare this as a beginning, unlike kNoPcb, which is the whole text.
constexpr const char* kNoFiles = "Unable to open all data files";
constexpr const char* kNoPcb =
    "There are no records in the PCB table. Please contact technical support.";

// One row of the switch table. `name` becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct TSwitchCase {
  const char* name;
  std::vector<std::string> arguments;
  TStartupSwitches expected;
};

// Builds the expected settings; the trailing defaults let a row leave out the switches it does not
// set.
TStartupSwitches Switches(bool fr, int32_t height, int32_t width, bool noeb = false,
                          bool snow = false, bool wlm = false) {
  TStartupSwitches s;
  s.ForceRebuild = fr;
  s.Height = height;
  s.Width = width;
  s.NoExtendedBorders = noeb;
  s.Snow = snow;
  s.Wlm = wlm;
  return s;
}

class SwitchTable : public ::testing::TestWithParam<TSwitchCase> {};

// Compares field by field, so a failure names the switch that went wrong.
TEST_P(SwitchTable, GivesItsSettings) {
  const TStartupSwitches s = ParseStartupSwitches(GetParam().arguments);
  const TStartupSwitches& e = GetParam().expected;
  EXPECT_EQ(s.ForceRebuild, e.ForceRebuild);
  EXPECT_EQ(s.Height, e.Height);
  EXPECT_EQ(s.Width, e.Width);
  EXPECT_EQ(s.NoExtendedBorders, e.NoExtendedBorders);
  EXPECT_EQ(s.Snow, e.Snow);
  EXPECT_EQ(s.Wlm, e.Wlm);
}

// Most rows sit next to a near miss. "/h60x" gives 0 and not 60, because one wrong character voids
// the whole number; "/wlm" must not touch the width although it begins with "/w"; and "/h600"
// after "/fr" is no longer read.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SwitchTable,
    ::testing::Values(
        TSwitchCase{"CapitalFr", {"/FR"}, Switches(true, 0, 0)},
        TSwitchCase{"NothingAfterFr", {"/fr", "/h600"}, Switches(true, 0, 0)},
        TSwitchCase{"Height", {"/h600"}, Switches(false, 600, 0)},
        TSwitchCase{"HeightNotANumber", {"/hx"}, Switches(false, 0, 0)},
        TSwitchCase{"HeightHalfANumber", {"/h60x"}, Switches(false, 0, 0)},
        TSwitchCase{"Width", {"/w500"}, Switches(false, 0, 500)},
        TSwitchCase{"SnowAndWlm", {"/snow", "/wlm"}, Switches(false, 0, 0, false, true, true)},
        TSwitchCase{"WlmIsNoWidth", {"/wlm"}, Switches(false, 0, 0, false, false, true)},
        TSwitchCase{"NoExtendedBorders", {"/noeb"}, Switches(false, 0, 0, true)},
        TSwitchCase{"UnknownIgnored", {"home", "/x"}, Switches(false, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixed environment's today, 05/03/2024, at noon local time, moved by
// `days`.
time_t LocalNoon(int days) {
  // tm_mon counts from 0, so 2 is March. Noon keeps the date the same when daylight saving moves
  // the clock by an hour.
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  // mktime carries a day outside the month over: -1 gives 04/03/2024, and -5 would give day 0 of
  // March, which is 29/02/2024.
  t.tm_mday = 5 + days;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Sets the access and the modification time alike; RemoveStaleLockFile looks at the second.
void SetFileTime(const std::string& path, time_t when) {
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// A missing file reads as empty text, so a comparison with the expected bytes fails instead of
// throwing.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary and closes at the end of the statement, so the bytes are in the file
// before the caller goes on.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each test a data folder and a separate program folder with a PCB script. A typical test
// calls Prepared for a folder after one good start, changes rows or files in it, calls Run as the
// next start of the program, and then looks at Messages, the globals, the files and, through Sql,
// the rows. Tests that touch table files first reset Temp and close the default session, so that
// their own session is not working on them.
class Startup : public TDataFolderTest<TFixedEnvironment> {
 protected:
  Startup() : TDataFolderTest("startup") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    Program = ProgramDir.Path().string();
    // Twelve rows are plenty, as OpenAllTables asks only for one or more; the tests count the
    // twelve back to see that the script was used.
    const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
    WriteBytes(ProgramDir.File("pcbtbl.sql"),
               PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 12)));
  }
  void TearDown() override {
    // What was built on the session and the globals goes before the base class takes its own part
    // down.
    FreeWorkQueries();
    Temp.reset();
    Start.reset();
    TDataFolderTest::TearDown();
  }

  // A start in the data folder with `arguments`; the previous run's
  // components go first, as a program ends before the next one starts.
  bool Run(std::vector<std::string> arguments = {}, int32_t inUseWaitMs = kTableInUseWaitMs) {
    FreeWorkQueries();
    Temp.reset();
    Start.reset();
    tolvan::DefaultSession().Close();
    // Fresh globals, as in a new process: no folder, company name or flag of the run before can
    // make this one pass.
    Globals() = TGlobals(Env->Now());
    // Messages and the progress texts then belong to this run alone.
    Shown->Events.clear();
    Start = std::make_unique<TStartup>();
    TStartupInputs inputs;
    inputs.ProgramPath = Program + "/lumen-payroll";
    inputs.DataFolder = Folder;
    inputs.Arguments = std::move(arguments);
    inputs.TableInUseWaitMs = inUseWaitMs;
    // Start stays alive after the return, so a test can ask TablesRebuilt and send its statements
    // through the session this run opened.
    return Start->Run(inputs);
  }
  // The data folder after one successful start, with nothing running.
  void Prepared() {
    // A failure here leaves only this helper; the test that called it still runs on.
    ASSERT_TRUE(Run());
    FreeWorkQueries();
    Start.reset();
    tolvan::DefaultSession().Close();
    // Comes last, since it sets up Temp for the test's own statements after the start's components
    // are gone.
    Unlock();
  }
  // The texts of the message boxes shown, without their icon and buttons.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const std::string& text : Shown->Texts("message")) {
      // A recorded message is icon, buttons and text with a blank between. The inner find gives
      // the first blank and the outer one the second: in "icon buttons text" they are at 4 and 12,
      // so the text begins at 13.
      texts.push_back(text.substr(text.find(' ', text.find(' ') + 1) + 1));
    }
    return texts;
  }
  // The table passwords, for the test's own statements between runs.
  void Unlock() {
    // Cleared so that the registration made for the closed session does not count for the next
    // one.
    Globals().gPasswordsRegistered = false;
    Temp = std::make_unique<TdtaTemp>(Folder);
    Temp->dbaDataBeforeConnect();
  }
  std::string Stamp() { return FileBytes(Folder + "/version.chk"); }
  // The value comes back as text, which is why counts are compared with strings such as "12".
  std::string Sql(const std::string& sql, const std::string& field) {
    return QueryString(sql, field, "Default", "MyData");
  }
  // The start uses a control string only when the company has exactly one row, so a test calls
  // this once on a prepared folder.
  void AddControlString(const std::string& ctrl) {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName("conames");
    t.Open();
    t.Append();
    t.FieldByName("ctrl")->SetAsString(ctrl);
    t.Post();
    t.Close();
  }
  std::string Control(const char* type) {
    TControlSettings s;
    s.sessiontype = type;
    s.remotedb = "paydata";
    s.remotedbctrl = "payctrl";
    s.remoteip = "127.0.0.1:1";  // nobody listens there
    std::string error;
    // The pass phrase must be the one that gPassPhrase holds during Run; with another, each type
    // would end as the unreadable case.
    return BuildControlString(s, "quilty", error);
  }

  // Kept apart from the data folder, as the script belongs to the program; a test can remove it
  // without touching the tables.
  tolvan::ScratchDir ProgramDir{"startupprogram"};
  std::string Program;
  std::unique_ptr<TStartup> Start;
  std::unique_ptr<TdtaTemp> Temp;  // the data folder between runs
};

TEST_F(Startup, AnEmptyFolderGetsEveryTableTheStampAndTheStatusesInOrder) {
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Start->TablesRebuilt());
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  std::vector<std::string> steps;
  for (const std::string& text : Shown->Texts("progress")) {
    // Other progress texts, such as those of the table check, are recorded too; the beginning and
    // the closing " ..." pick out the steps of Sequence. Either beginning has eight characters or
    // more, so size() - 4 cannot wrap.
    if (text.rfind("Creating ", 0) == 0 || text.rfind("Opening ", 0) == 0) {
      if (text.compare(text.size() - 4, 4, " ...") == 0) steps.push_back(text);
    }
  }
  const std::vector<std::string> expected = {"Creating Tables ...", "Creating Queries ...",
                                             "Creating Temporary Files ...",
                                             "Opening Data Files ...", "Opening Report Files ..."};
  EXPECT_EQ(steps, expected);
  // The table check ran before them.
  const auto events = Shown->Events;
  const auto tables = std::find(events.begin(), events.end(), "progress Creating Tables ...");
  const auto check = std::find_if(events.begin(), events.end(), [](const std::string& e) {
    return e.rfind("progress Checking Table Integrity for EMPDATA.DAT", 0) == 0;
  });
  // When the check never ran, `check` is the end of the list and lies before nothing, so this
  // fails then as well.
  EXPECT_LT(check, tables);
  for (const TableDef* def : DataTableDefs()) {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName(std::string(def->name));
    EXPECT_TRUE(t.Exists()) << def->name;
  }
  EXPECT_EQ(Stamp(), VersionText());
  // The NULs are part of the file: ten characters of text and eleven zero bytes.
  EXPECT_EQ(Stamp().size(), 21u);
  EXPECT_EQ(Globals().gProgramFolder, Program);
  EXPECT_EQ(Globals().gDataFolder, Folder);
  EXPECT_EQ(Globals().gDataFolderVar, Folder);
  // The last day of the month of the fixed today, 05/03/2024.
  EXPECT_EQ(ShortDateText(Globals().gPayrollDate), "31/03/2024");
  EXPECT_EQ(Sql("select count(*) as n from pcbtbl", "n"), "12");
  EXPECT_EQ(Shown->HourglassDepth, 0);
  EXPECT_FALSE(Shown->SplashShown);
}

TEST_F(Startup, TheSameFolderAgainKeepsItsRowsWithoutRebuilding) {
  Prepared();
  ExecSqlOnce("insert into empdata (eno, ename) values ('E1', 'Siti')", "Default", "MyData");
  ASSERT_TRUE(Run());
  // The stamp is right and the table files are there, so the rebuild is passed over; the row below
  // shows that nothing was made anew.
  EXPECT_FALSE(Start->TablesRebuilt());
  EXPECT_EQ(Sql("select ename from empdata where eno='E1'", "ename"), "Siti");
  EXPECT_EQ(Stamp(), VersionText());
}

TEST_F(Startup, ForcedRebuildRunsEvenWithTheRightStamp) {
  Prepared();
  ASSERT_TRUE(Run({"/FR"}));
  EXPECT_TRUE(Start->TablesRebuilt());
  // The forced start removed the stamp first, so finding it here shows that it was written again
  // after the tables opened.
  EXPECT_EQ(Stamp(), VersionText());
}

// Files of a table lost from a folder that was in use: the ordinary start
// finds them missing, takes the check's path, and tells what it did.
TEST_F(Startup, ALostDataOrBlobFileIsNamedAndTheStartGoesOn) {
  // Each case removes one file of the same table and tells what the start must say, which
  // remaining file it must keep and how many rows are left.
  struct TCase {
    const char* name;
    const char* removed;
    const char* message;   // the start of the one message
    const char* keptFile;  // in the repair folder
    const char* payRows;   // after the start
  };
  // Losing the BLOB file costs only the memo fields, so the one row is still counted; losing the
  // data file costs the rows, so the count is 0.
  const TCase cases[] = {
      {"BLOB file lost", "payin.blb",
       "PAYIN.BLB was missing: an empty one was made, so the memo fields of PAYIN.DAT are empty.",
       "payin.dat", "1"},
      {"data file lost", "payin.dat",
       "PAYIN.DAT was missing: a new empty table is made. PAYIN.BLB, PAYIN.IDX of the lost table "
       "are kept in repair-",
       "payin.idx", "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that a repair folder of the case before cannot satisfy the search
    // below.
    for (const auto& entry : fs::directory_iterator(Folder)) fs::remove_all(entry.path());
    Prepared();
    ExecSqlOnce("insert into payin (erecno, basic, xforepf) values (7, 1001.50, 'note')", "Default",
                "MyData");
    Temp.reset();
    tolvan::DefaultSession().Close();
    fs::remove(Folder + "/" + c.removed);
    ASSERT_TRUE(Run()) << (Messages().empty() ? "" : Messages().front());
    EXPECT_TRUE(Start->TablesRebuilt());
    ASSERT_EQ(Messages().size(), 1u);
    // Only the beginning is compared, because the name of the repair folder further on is not
    // fixed.
    EXPECT_EQ(Messages().front().rfind(c.message, 0), 0u) << Messages().front();
    EXPECT_EQ(Sql("select count(*) as n from payin", "n"), c.payRows);
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(Folder)) {
      if (entry.path().filename().string().rfind("repair-", 0) == 0)
        kept = kept || fs::exists(entry.path() / c.keptFile);
    }
    EXPECT_TRUE(kept);
    EXPECT_FALSE(fs::exists(Folder + "/ERROR.LST"));
  }
}

TEST_F(Startup, ATableOfAnOlderFormatIsUpgradedBeforeTheCheck) {
  Prepared();
  tolvan::TOldFixture old;
  old.Version = 3;
  old.LastRecordID = 1;
  old.Fields = {tolvan::OldField("eno", tolvan::fldINTEGER)};
  old.Primary = {"", {1}, true, false, false};
  tolvan::TOldFixtureRecord row;
  row.RecordID = 1;
  std::vector<uint8_t> eno(4);
  // The integer field is four bytes with the lowest first: 42 is stored as 2A 00 00 00.
  tolvan::PutLE32(eno.data(), 42);
  row.Values = {eno};
  old.Records = {row};
  const tolvan::TOldFiles files = tolvan::MakeOldTable(old);
  // Takes the place of the table that the first start made under the same name, the index file
  // included.
  tolvan::WriteOldFile(Folder + "/staff.dat", files.Data);
  tolvan::WriteOldFile(Folder + "/staff.idx", files.Index);
  // The stamp is right and no file is missing, so only the switch leads to the path where
  // UpgradeTables runs.
  ASSERT_TRUE(Run({"/fr"}));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(Sql("select eno from staff", "eno"), "42");
  EXPECT_FALSE(fs::exists(Folder + "/ERROR.LST"));
}

// A truncated pay table: the ordinary start stops with the plain message
// that points to /fr, and the start with /fr repairs the table, says what
// was lost and goes on.
TEST_F(Startup, ATruncatedTableStopsTheOrdinaryStartAndSlashFrRepairsIt) {
  Prepared();
  for (int i = 0; i < 60; ++i) {
    ExecSqlOnce("insert into payin (erecno, basic) values (" + std::to_string(i) + ", 1001.50)",
                "Default", "MyData");
  }
  Temp.reset();
  tolvan::DefaultSession().Close();
  // Keeps the first two thirds: a file of 9000 bytes would become 6000.
  fs::resize_file(Folder + "/payin.dat", fs::file_size(Folder + "/payin.dat") * 2 / 3);
  // The files are all there and the stamp is right, so this start skips the check and meets the
  // damage only when it opens the tables.
  EXPECT_FALSE(Run());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages().front().find("Start the program with /fr to check and repair the tables."),
            std::string::npos)
      << Messages().front();
  ASSERT_TRUE(Run({"/fr"})) << (Messages().empty() ? "" : Messages().front());
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().front().rfind("PAYIN.DAT was repaired: ", 0), 0u) << Messages().front();
  EXPECT_FALSE(fs::exists(Folder + "/ERROR.LST"));
}

// One bit changed on disk in the company's settings record, which every
// start reads: the ordinary start does not take it as data but stops with
// the plain message naming the table and pointing to /fr, which reports the
// damaged record and goes on.
TEST_F(Startup, AFlippedBitInARecordStopsTheOrdinaryStartNamingItsTable) {
  Prepared();
  Temp.reset();
  tolvan::DefaultSession().Close();
  {
    const std::string file = Folder + "/prefer.dat";
    // The block ends before Run is called, which closes the stream and puts the changed byte in
    // the file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // The last byte but one, counted from the end so that it falls in the record and not in the
    // header.
    const auto at = static_cast<std::streamoff>(fs::file_size(file) - 2);
    char c = 0;
    f.seekg(at);
    f.read(&c, 1);
    // Exclusive-or with 1 turns the lowest bit over, 0x41 into 0x40 for example. The file keeps
    // its size, so its length gives no hint of the damage.
    c = static_cast<char>(c ^ 0x01);
    // A file stream needs a seek between reading and writing, and the read has moved the position
    // on by one.
    f.seekp(at);
    f.write(&c, 1);
    ASSERT_TRUE(f.good());
  }
  EXPECT_FALSE(Run());
  ASSERT_EQ(Messages().size(), 1u);
  const std::string message = Messages().front();
  EXPECT_NE(message.find("8962"), std::string::npos) << message;
  EXPECT_NE(message.find("'prefer'"), std::string::npos) << message;
  EXPECT_NE(message.find("Start the program with /fr to check and repair the tables."),
            std::string::npos)
      << message;
  EXPECT_FALSE(fs::exists(Folder + "/ERROR.LST"));
  ASSERT_TRUE(Run({"/fr"})) << (Messages().empty() ? "" : Messages().front());
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().front().rfind("PREFER.DAT has damaged records: ", 0), 0u)
      << Messages().front();
  EXPECT_FALSE(fs::exists(Folder + "/ERROR.LST"));
}

TEST_F(Startup, AMissingIndexFileIsFoundOnAnOrdinaryStartAndItsIndexesComeBack) {
  Prepared();
  ExecSqlOnce("insert into uleave (erecno) values (7)", "Default", "MyData");
  Temp.reset();
  tolvan::DefaultSession().Close();
  fs::remove(Folder + "/uleave.idx");
  ASSERT_TRUE(Run()) << (Messages().empty() ? "" : Messages().front());
  // The missing file alone sends the start to the table check, although the stamp is right.
  EXPECT_TRUE(Start->TablesRebuilt());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages().front().rfind("The indexes of ULEAVE.DAT were re-created (primary key, ", 0),
            0u)
      << Messages().front();
  EXPECT_EQ(Sql("select count(*) as n from uleave where erecno=7", "n"), "1");
  // The primary key is unique again: a second row of the same record fails.
  const std::string record = Sql("select record from uleave", "record");
  EXPECT_ANY_THROW(ExecSqlOnce("insert into uleave (record, erecno) values (" + record + ", 8)",
                               "Default", "MyData"));
}

// Another workstation holds the supervisor's row in "Change user": a start
// leaves the row alone when it is as the last start left it, and when it
// lacks a module the start goes on and a later start grants it.
TEST_F(Startup, ASupervisorRowHeldElsewhereStopsNoStart) {
  struct TCase {
    const char* name;
    const char* modulesBefore;  // null: as the last start left them
  };
  const TCase cases[] = {{"row as left", nullptr}, {"row lacking modules", "__"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared();
    // Read before the case changes it, as the value that the last start must bring back.
    const std::string granted = Sql("select modules from mnpsmain where superuser", "modules");
    if (c.modulesBefore != nullptr) {
      ExecSqlOnce(
          std::string("update mnpsmain set modules='") + c.modulesBefore + "' where superuser",
          "Default", "MyData");
    }
    Temp.reset();
    tolvan::DefaultSession().Close();
    {
      // A second session in this process plays the other workstation. Run closes only the default
      // session, so this one keeps its hold throughout, and it needs the table password for
      // itself.
      tolvan::TTOLVANSession holder;
      holder.SetSessionName("Holder");
      holder.Open();
      holder.AddPassword(std::string(kTablePassword));
      tolvan::TTOLVANTable users;
      users.SetSessionName("Holder");
      users.SetDatabaseName(Folder);
      users.SetTableName("mnpsmain");
      users.Open();
      ASSERT_TRUE(users.Locate("superuser", tolvan::TVariant(true), 0));
      // Edit holds the row until Cancel, which gives it up without writing, so the row is held for
      // the whole of the start between them.
      users.Edit();
      EXPECT_TRUE(Run()) << (Messages().empty() ? "" : Messages().front());
      EXPECT_TRUE(Messages().empty());
      users.Cancel();
      users.Close();
    }
    FreeWorkQueries();
    Start.reset();
    tolvan::DefaultSession().Close();
    ASSERT_TRUE(Run());
    // With the row free again, both cases end with the same modules: unchanged in the first,
    // granted anew in the second.
    EXPECT_EQ(Sql("select modules from mnpsmain where superuser", "modules"), granted);
  }
}

TEST_F(Startup, ATableToUpgradeThatAnotherWorkstationHoldsStopsWithThePlainMessage) {
  Prepared();
  // Without this column the table no longer has the program's structure, so the rebuild has to
  // alter it and needs it free.
  ExecSqlOnce("alter table todo drop grace", "Default", "MyData");
  Temp.reset();
  tolvan::DefaultSession().Close();
  // Without the stamp the next start takes the rebuild path, where a held table gives the plain
  // message.
  fs::remove(Folder + "/version.chk");
  tolvan::THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  ASSERT_EQ(other.Ask("table todo"), "ok");
  // Waits 200 ms for the table instead of the default time, as the other process will not let go.
  EXPECT_FALSE(Run({}, 200));
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "TODO.DAT is in use by another workstation. Start the program again "
                            "when the others have finished starting."}));
  EXPECT_FALSE(Shown->SplashShown);
  other.Ask("quit");
  ASSERT_TRUE(Run());
  // The two counts agree only when the column is back and each row has 7 in it.
  EXPECT_EQ(Sql("select count(*) as n from todo where grace=7", "n"),
            Sql("select count(*) as n from todo", "n"));
}

// `stamp` is a std::string because it contains NULs, at which a plain character pointer would end.
struct TStampCase {
  const char* name;
  std::string stamp;  // written before the start
  bool rebuilds;
};

// Startup is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class StampTable : public Startup, public ::testing::WithParamInterface<TStampCase> {};

TEST_P(StampTable, RebuildsUnlessItIsThisVersion) {
  Prepared();
  const std::string path = Folder + "/version.chk";
  WriteBytes(path, GetParam().stamp);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Start->TablesRebuilt(), GetParam().rebuilds);
  std::string expected = VersionText();
  // What lies after the first 21 bytes must survive: the thirty-byte case expects the version text
  // followed by "TAIL12345".
  if (GetParam().stamp.size() > expected.size()) expected += GetParam().stamp.substr(21);
  EXPECT_EQ(Stamp(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, StampTable,
    ::testing::Values(
        TStampCase{"ThisVersion", std::string("2024.2.05 ") + std::string(11, '\0'), false},
        TStampCase{"AnotherVersion", std::string("2023.1.07 ") + std::string(11, '\0'), true},
        TStampCase{"FiveBytes", "2024.", true},
        TStampCase{"ThirtyBytesKeepsItsTail",
                   std::string("2022.9.99 ") + std::string(11, '\0') + "TAIL12345", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder stamped with this version that lacks what a once-only step adds
// (the October 2024 SOCSO schedule) gets it at start, rather than failing to
// open its tables.
TEST_F(Startup, AFolderOfThisVersionWithoutTheNewScheduleGetsIt) {
  Prepared();
  for (const auto& entry : fs::directory_iterator(Folder)) {
    // Compares the name without its extension, so the table's data file goes together with its
    // companions.
    if (entry.path().stem() == "socsch24") fs::remove(entry.path());
  }
  ASSERT_FALSE(fs::exists(Folder + "/socsch24.dat"));
  ASSERT_TRUE(Run());
  // False shows that the table came from the steps that run on every start and not from a rebuild.
  EXPECT_FALSE(Start->TablesRebuilt());
  EXPECT_TRUE(fs::exists(Folder + "/socsch24.dat"));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Startup, TheMarkerFileIgnoresTheStampAndUsesTempdir) {
  Prepared();
  ::unlink((Folder + "/version.chk").c_str());
  // Only the presence of the marker counts, so it may be empty. The stamp is gone, and without the
  // marker this start would rebuild.
  WriteBytes(Folder + "/sch", "");
  ASSERT_TRUE(Run());
  EXPECT_FALSE(Start->TablesRebuilt());
  EXPECT_EQ(Globals().gPrivateFolder, Folder + "/tempdir");
  EXPECT_TRUE(fs::is_directory(Folder + "/tempdir"));
}

TEST_F(Startup, ATempdirThatCannotBeMadeIsReportedAndStartUpGoesOn) {
  Prepared();
  WriteBytes(Folder + "/sch", "");
  // A plain file of this name is no folder, and mkdir fails on it; the start then falls back to
  // the system's folder for work files.
  WriteBytes(Folder + "/tempdir", "a file in the way");
  EXPECT_TRUE(Run());
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().front(), "Unable to create temporary directory " + Folder + "/tempdir");
}

TEST_F(Startup, LockFilesOfTodayStayThoseOfYesterdayGoUnlessInUse) {
  Prepared();
  const std::string lock = Folder + "/tolvan.lck";
  WriteBytes(lock, std::string(64, '\0'));
  SetFileTime(lock, LocalNoon(0));
  EXPECT_EQ(RemoveStaleLockFile(Folder, Env->Now()), TLockFileOutcome::KeptToday);
  EXPECT_TRUE(fs::exists(lock));

  SetFileTime(lock, LocalNoon(-1));
  EXPECT_EQ(RemoveStaleLockFile(Folder, Env->Now()), TLockFileOutcome::Deleted);
  EXPECT_FALSE(fs::exists(lock));

  // Another workstation works in the folder: its lock file is open there.
  tolvan::THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  ASSERT_EQ(other.Ask("table empdata"), "ok");
  ASSERT_TRUE(fs::exists(lock));
  // Dated yesterday, so only the other process's hold on it can keep the file.
  SetFileTime(lock, LocalNoon(-1));
  EXPECT_EQ(RemoveStaleLockFile(Folder, Env->Now()), TLockFileOutcome::InUse);
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(RemoveStaleLockFile(Folder + "/none", Env->Now()), TLockFileOutcome::None);
}

TEST_F(Startup, AFailingWorkTablePoolStops) {
  Prepared();
  Env->Address = "";
  EXPECT_FALSE(Run());
  ASSERT_EQ(Messages().size(), 1u);
  // The whole message without a second line: here the pool returned false and threw nothing, so
  // there is no reason to add.
  EXPECT_EQ(Messages().front(), "Unable to create temporary files");
  EXPECT_EQ(Shown->HourglassDepth, 0);
}

TEST_F(Startup, ATableHeldByAnotherProgramStopsWithTheEngineText) {
  Prepared();
  tolvan::THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  // The stamp is right, so the start goes straight to opening the tables and shows the engine's
  // text there; the plain message about another workstation belongs to the rebuild path.
  ASSERT_EQ(other.Ask("exclusive empdata"), "ok");
  EXPECT_FALSE(Run());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages().front().rfind(std::string(kNoFiles) + "\n", 0), 0u) << Messages().front();
  // After the line break there must be at least five characters of the engine's text.
  EXPECT_GT(Messages().front().size(), std::string(kNoFiles).size() + 5);
}

TEST_F(Startup, WithoutTheScriptAFirstStartStopsWithoutStamp) {
  fs::remove(Program + "/pcbtbl.sql");
  EXPECT_FALSE(Run());
  ASSERT_EQ(Messages().size(), 1u);
  // The missing script does not stop the rebuild itself. The start stops afterwards, when the
  // tables are opened, which is before the stamp is written.
  EXPECT_EQ(Messages().front().rfind(std::string(kNoFiles) + "\n", 0), 0u) << Messages().front();
  EXPECT_FALSE(fs::exists(Folder + "/version.chk"));
}

TEST_F(Startup, AnEmptyPcbTableStopsWithoutStampAndTheNextStartBuildsIt) {
  Prepared();
  ExecSqlOnce("delete from pcbtbl", "Default", "MyData");
  // The table opens but has no rows, so OpenAllTables removes the stamp that was right until then;
  // this sends the second start to build the table from the script.
  EXPECT_FALSE(Run());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages().front(), kNoPcb);
  EXPECT_FALSE(fs::exists(Folder + "/version.chk"));
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Start->TablesRebuilt());
  EXPECT_EQ(Sql("select count(*) as n from pcbtbl", "n"), "12");
  EXPECT_EQ(Stamp(), VersionText());
}

TEST_F(Startup, AnUnwritableDataFolderStopsBeforeAnythingIsWritten) {
  // Set up by hand, because Run always uses the scratch folder. /proc takes no new files even from
  // the superuser, so the result does not depend on who runs the tests.
  Start = std::make_unique<TStartup>();
  TStartupInputs inputs;
  inputs.ProgramPath = Program + "/lumen-payroll";
  inputs.DataFolder = "/proc";
  EXPECT_FALSE(FolderIsWritable("/proc"));
  EXPECT_TRUE(FolderIsWritable(Folder));
  EXPECT_FALSE(Start->Run(inputs));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages().front(),
            "The data folder /proc cannot be written to. Start the program in a folder where you "
            "may create files.");
  EXPECT_EQ(Shown->HourglassDepth, 0);
}

struct TControlCase {
  const char* name;
  const char* sessionType;  // null: a control string that does not decipher
  bool nodb;
  bool goesOn;
  const char* message;  // null: none
};

class ControlTable : public Startup, public ::testing::WithParamInterface<TControlCase> {};

TEST_P(ControlTable, DecidesLocalOrStops) {
  Prepared();
  const TControlCase& c = GetParam();
  // A null type stores a text that does not decipher, so the start warns and stays on the local
  // data.
  AddControlString(c.sessionType ? Control(c.sessionType) : "bm90IGEgY29udHJvbCBzdHJpbmc=");
  if (c.nodb) WriteBytes(Folder + "/nodb", "");
  EXPECT_EQ(Run(), c.goesOn);
  if (!c.message) {
    EXPECT_TRUE(Messages().empty());
    return;
  }
  ASSERT_EQ(Messages().size(), 1u);
  std::string expected = c.message;
  // Eight is the length of the placeholder. A message in the table has to contain it: otherwise
  // find gives npos and replace throws.
  expected.replace(expected.find("<folder>"), 8, Folder);
  EXPECT_EQ(Messages().front(), expected);
}

// Only a capital R without the file nodb tries the server, and it is the only row that stops,
// since the connection is refused. The unreadable string is the one case that shows a message and
// still goes on.
INSTANTIATE_TEST_SUITE_P(
    ControlStrings, ControlTable,
    ::testing::Values(
        TControlCase{"Remote", "R", false, false,
                     "The database server at 127.0.0.1:1 cannot be used:\nTOLVAN Engine Error # "
                     "11280 A connection to the database server at '127.0.0.1' cannot be "
                     "established\nTo use the data in <folder>, create an empty file nodb there."},
        TControlCase{"LowerCaseIsLocal", "r", false, true, nullptr},
        TControlCase{"RemoteWithNodb", "R", true, true, nullptr},
        TControlCase{"Local", "L", false, true, nullptr},
        TControlCase{"Unreadable", nullptr, false, true,
                     "The connection settings of this company cannot be read; the data in "
                     "<folder> is used."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, BranchSupportAndTheCompanyNameAreKnownBeforeTheLogin) {
  Prepared();
  // Run begins with fresh globals, so the values checked below can only have been read from this
  // row during the start.
  ExecSqlOnce("update prefer set branchyes=true, coname='KEDAI MAJU SDN BHD'", "Default", "MyData");
  ASSERT_TRUE(Run());
  EXPECT_TRUE(Globals().gBranchSupport);
  EXPECT_EQ(Globals().gCompanyName, "KEDAI MAJU SDN BHD");
}

}  // namespace
}  // namespace lumen
