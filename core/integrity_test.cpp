// The integrity check and the upgrade on a scratch data folder: which files
// take part, which tables are repaired, the message of failed repairs, the
// structure statements on old tables, and the upgrade of old table formats.
#include "core/integrity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/payfolder_fixture.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/oldtablewriter.h"
#include "schema/upgrade.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Builds scratch data folders with sound, old-format, outdated or damaged tables, runs the
// start-up check or the upgrade over them, and judges the outcome through SQL, the files left
// behind and the recorded messages and progress texts. The tests share the fixture's folder, its
// data session and the event list in Shown, which keeps growing until a test clears it. Tests that
// damage, copy or lend out table files close the session first. The helpers below open a table of
// their own on the "Default" session and "MyData", so they report its structure as it stands at
// the call.
class IntegrityTest : public PayFolderTest {
 protected:
  bool HasFile(const std::string& name) const { return fs::exists(Dir.File(name)); }
  std::vector<std::string> Messages() const { return Shown->Texts("message"); }
  // The table's indexes as "name:fields" ("" for the primary key), sorted.
  std::vector<std::string> IndexesOf(const std::string& table) {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName(table);
    t.Open();
    // Loads the definitions from the open table; the count and items read below come from this
    // refresh.
    t.IndexDefs().Update();
    std::vector<std::string> names;
    for (int i = 0; i < t.IndexDefs().Count(); ++i) {
      names.push_back(t.IndexDefs().Items(i)->Name() + ":" + t.IndexDefs().Items(i)->Fields());
    }
    // Sorted here and in DefinedIndexes, so that comparing the two lists ignores the order in
    // which a repair created the indexes.
    std::sort(names.begin(), names.end());
    return names;
  }
  // What IndexesOf should answer for a table that is as defined. The name must belong to a defined
  // table, since the pointer from FindTableDef is used without a check.
  static std::vector<std::string> DefinedIndexes(const std::string& table) {
    std::vector<std::string> names;
    for (const IndexDef& index : FindTableDef(table)->indexes)
      names.push_back(std::string(index.name) + ":" + std::string(index.fields));
    std::sort(names.begin(), names.end());
    return names;
  }
  // The one "repair-..." folder in the data folder, or "".
  std::string RepairFolder() const {
    // Directory order is unspecified, so with several repair folders any of them could be the one
    // returned. Callers must see to it that at most one exists.
    std::string found;
    for (const auto& entry : fs::directory_iterator(Folder)) {
      const std::string name = entry.path().filename().string();
      // With a start position of 0, rfind can match only at the beginning, which makes this a
      // prefix test.
      if (name.rfind("repair-", 0) == 0) found = name;
    }
    return found;
  }
  std::vector<std::string> Progress() const { return Shown->Texts("progress"); }
  bool HasColumn(const std::string& table, const std::string& column) {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName(table);
    t.Open();
    // A column that is absent gives a null pointer here, not an error, so the helper can be used
    // for both outcomes.
    return t.FindField(column) != nullptr;
  }
  // Each column as "name type size", in order.
  std::vector<std::string> Columns(const std::string& table) {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName(table);
    t.Open();
    // The type is written as its number, which is enough because the lists are only compared with
    // each other, before and after a second check.
    std::vector<std::string> columns;
    for (int i = 0; i < t.Fields().Count(); ++i) {
      const tolvan::TField* f = t.Fields()[i];
      columns.push_back(f->FieldName() + " " + std::to_string(f->DataType()) + " " +
                        std::to_string(f->Size()));
    }
    return columns;
  }
};

TEST_F(IntegrityTest, OnlyDataTablesOfOrdinaryNamesTakePart) {
  MakeTables({"empdata", "race"});
  Sql("CREATE TABLE nc1a2b (a INTEGER)");
  Sql("CREATE TABLE version (a INTEGER)");
  Sql("CREATE TABLE uninst (a INTEGER)");
  Sql("CREATE TABLE gemtab (a INTEGER)");
  Sql("CREATE TABLE abcdefghi (a INTEGER)");  // "ABCDEFGHI.DAT": 13 characters
  // The name would qualify, so this file can be left out only because its content is no table the
  // engine reads.
  std::ofstream(Dir.File("notes.dat")) << "a text file given a table's name\n";
  // A directory with a qualifying name: it must fail on not being a regular file.
  fs::create_directory(Dir.File("folder.dat"));
  EXPECT_EQ(IntegrityDataFiles(Folder), (std::vector<std::string>{"EMPDATA.DAT", "RACE.DAT"}));
}

TEST_F(IntegrityTest, NoTableListedRepairsNothingAndShowsNoMessage) {
  CheckTableIntegrity(true, true);
  EXPECT_TRUE(Messages().empty());
  // The opening progress text comes even when the folder holds nothing to repair.
  EXPECT_EQ(Progress().front(), "Checking Table Integrity ....");
}

TEST_F(IntegrityTest, WithoutForceOnlyATableWhoseIndexFileIsMissingIsRepaired) {
  MakeTables({"empdata", "race"});
  Sql("INSERT INTO empdata (eno, ename) VALUES ('E1', 'SITI')");
  ASSERT_TRUE(HasFile("empdata.idx"));
  CheckTableIntegrity(true, false);
  // Both tables still have their index files, so an unforced check may look at them but must not
  // announce a repair.
  for (const std::string& text : Progress()) EXPECT_EQ(text.find("Repairing"), std::string::npos);

  // Without this the texts of the first run would stand at the front of Progress() and the
  // comparison with the expected list would fail.
  Shown->Events.clear();
  // Lets go of the table files before one of them is deleted underneath the session.
  Data.Close();
  fs::remove(Dir.File("empdata.idx"));
  CheckTableIntegrity(true, false);
  const std::vector<std::string> progress = Progress();
  // The counter "(1/2)" is the table's place among the two listed. RACE.DAT is checked but has no
  // repair line, because its index file is there. The fifth text opens the structure stage, which
  // announces CLMTYPE.DAT although this test made no such table.
  const std::vector<std::string> expected = {
      "Checking Table Integrity ....", "Checking Table Integrity for EMPDATA.DAT ...",
      "Repairing Table EMPDATA.DAT ... (1/2)", "Checking Table Integrity for RACE.DAT ...",
      "Checking Table Structure for CLMTYPE.DAT ...."};
  // An ASSERT, because the slice of five texts below would run past the end of a shorter list.
  ASSERT_GE(progress.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 5), expected);
  EXPECT_EQ(progress.back(), "Checking Table Structure for TP1D.DAT ....");
  EXPECT_TRUE(HasFile("empdata.idx"));
  EXPECT_EQ(IndexesOf("empdata"), DefinedIndexes("empdata"));
  EXPECT_EQ(Value("SELECT ename FROM empdata WHERE eno='E1'"), "SITI");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages().front().find("The indexes of EMPDATA.DAT were re-created"),
            std::string::npos)
      << Messages().front();
}

// Each case damages one table of a folder with 90 pay records and 30 unpaid
// leave rows, then runs the forced check.
struct TDamageCase {
  const char* name;
  const char* table;
  std::function<void(const tolvan::ScratchDir&)> damage;
  // -1 stands for a loss whose size is not fixed beforehand: the count must then lie strictly
  // between zero and the total before the damage.
  int64_t recovered;        // pay records or leave rows after the check
  const char* message;      // the start of the message about the table
  bool keptInRepairFolder;  // the table's files copied aside
  int64_t memos = -1;       // pay records whose memo still reads, -1 not asked
};

TEST_F(IntegrityTest, DamagedTablesAreKeptAsideRepairedAndTheirLossesReported) {
  const TDamageCase cases[] = {
      {"truncated data file", "payin",
       [](const tolvan::ScratchDir& dir) {
         // Cuts the tail off, keeping two thirds of the bytes, so that some records survive and
         // some are lost. The index file stays, which is why the check has to be forced to take
         // this table.
         fs::resize_file(dir.File("payin.dat"), fs::file_size(dir.File("payin.dat")) * 2 / 3);
       },
       -1, "PAYIN.DAT was repaired: ", true},
      {"pay index file removed", "payin",
       [](const tolvan::ScratchDir& dir) { fs::remove(dir.File("payin.idx")); }, 90,
       "The indexes of PAYIN.DAT were re-created (primary key, monthyear, erecno, monthend, "
       "monthsname, "
       "erecnomonend)",
       true, 90},
      {"pay BLOB file removed", "payin",
       [](const tolvan::ScratchDir& dir) { fs::remove(dir.File("payin.blb")); }, 90,
       "PAYIN.BLB was missing: an empty one was made, so the memo fields of PAYIN.DAT are empty.",
       true, 0},
      {"a bit flipped in a pay record", "payin",
       [](const tolvan::ScratchDir& dir) {
         // Opening for both reading and writing keeps the existing content; output mode alone
         // would empty the file.
         std::fstream f(dir.File("payin.dat"), std::ios::in | std::ios::out | std::ios::binary);
         const auto at = static_cast<std::streamoff>(fs::file_size(dir.File("payin.dat")) - 300);
         char c = 0;
         f.seekg(at);
         f.read(&c, 1);
         // Exclusive-or with 0x10 changes exactly one bit, whatever the byte held, so the file
         // keeps its size and the case still expects 90 records.
         c = static_cast<char>(c ^ 0x10);
         // Reading moved the position on by one byte, so it must be set back to overwrite the same
         // byte. A file stream also needs a seek between a read and a following write.
         f.seekp(at);
         f.write(&c, 1);
       },
       90, "PAYIN.DAT has damaged records: ", true},
      {"truncated reference table", "country",
       [](const tolvan::ScratchDir& dir) {
         fs::resize_file(dir.File("country.dat"), fs::file_size(dir.File("country.dat")) * 2 / 3);
       },
       -1, "COUNTRY.DAT was repaired: ", true},
      {"leave index file removed", "uleave",
       [](const tolvan::ScratchDir& dir) { fs::remove(dir.File("uleave.idx")); }, 30,
       "The indexes of ULEAVE.DAT were re-created (primary key, datetaken, erecno)", true},
  };
  MakeTables({"payin", "uleave", "country"});
  // Every record carries the same memo text, so counting that text afterwards tells how many memos
  // survived: 90 when only the index file was lost, 0 when the BLOB file had to be made anew.
  for (int i = 0; i < 90; ++i) {
    Sql("INSERT INTO payin (monthyear, erecno, basic, xforepf) VALUES ('202403', " +
        std::to_string(i) + ", 1500.00, 'basic 1500')");
  }
  for (int i = 0; i < 30; ++i)
    Sql("INSERT INTO uleave (erecno) VALUES (" + std::to_string(i) + ")");
  // Counted before any damage and keyed by table, so the cases on payin share one entry. It spares
  // the test a fixed number for country, which it does not fill itself.
  std::map<std::string, int64_t> totals;
  for (const TDamageCase& c : cases)
    totals[c.table] = std::stoll(Value(std::string("SELECT count(*) FROM ") + c.table));
  // Closed before copying, so that the pristine copy is taken from files this session no longer
  // holds open.
  Data.Close();
  const tolvan::ScratchDir pristine("damagepristine");
  fs::copy(Folder, pristine.Path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Data.Close();
    // Empties the folder before restoring it, which also removes the repair folder of the previous
    // case. Otherwise RepairFolder could return that older one.
    for (const auto& entry : fs::directory_iterator(Folder)) fs::remove_all(entry.path());
    fs::copy(pristine.Path(), Folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    c.damage(Dir);
    Shown->Events.clear();
    // Forced, because several cases leave the index file in place and an unforced check would pass
    // them by.
    CheckTableIntegrity(false, true);

    const std::string count = Value(std::string("SELECT count(*) FROM ") + c.table);
    const int64_t rows = std::stoll(count);
    if (c.recovered >= 0) {
      EXPECT_EQ(rows, c.recovered);
    } else {
      // Losing nothing would mean the cut went unnoticed, and keeping nothing would mean the
      // repair gave up the readable part; both bounds are therefore strict.
      EXPECT_GT(rows, 0);
      EXPECT_LT(rows, totals[c.table]);
    }
    EXPECT_EQ(IndexesOf(c.table), DefinedIndexes(c.table));
    if (c.memos >= 0) {
      EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE xforepf = 'basic 1500'"),
                std::to_string(c.memos));
    }
    std::string shown;
    // The recorded text has figures such as "2 0 " before the message, so the expected wording is
    // searched for at any position.
    for (const std::string& text : Messages())
      if (text.find(c.message) != std::string::npos) shown = text;
    ASSERT_FALSE(shown.empty()) << (Messages().empty() ? "no message" : Messages().front());
    // The loss reported must match the rows really gone: if 58 of 90 remained, the text would have
    // to say "32 of 90 records could not be recovered". The folder name is checked up to its date,
    // with the time left open.
    if (c.recovered < 0) {
      EXPECT_NE(shown.find(std::to_string(totals[c.table] - rows) + " of " +
                           std::to_string(totals[c.table]) +
                           " records could not be recovered. The damaged files are kept in "
                           "repair-20240305-"),
                std::string::npos)
          << shown;
    }
    const std::string folder = RepairFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(HasFile(folder + "/" + c.table + ".dat"), c.keptInRepairFolder);
    // Shows that the copy was taken before the repair changed the file. A truncated table must be
    // kept at its cut size, using the same integer arithmetic as the damage: 1000 bytes give 1000
    // * 2 / 3 = 666. For the other cases the factor is 3 / 3, the full size.
    EXPECT_EQ(fs::file_size(Dir.File(folder + "/" + c.table + ".dat")),
              fs::file_size(pristine.File(std::string(c.table) + ".dat")) *
                  (c.recovered < 0 ? 2 : 3) / 3);
  }
}

TEST_F(IntegrityTest, RepairAndAlterProgressMoveTheGaugeWhichEndsAtZero) {
  MakeTables({"empdata"});
  // A to-do table with nothing but its key, so the structure statements have real work and move
  // the gauge as well as the repair.
  Sql("CREATE TABLE todo (record AUTOINC, PRIMARY KEY (record))");
  Sql("INSERT INTO empdata (eno, ename) VALUES ('E1', 'SITI')");
  std::vector<uint16_t> all;
  CheckTableIntegrity(true, true, [&](uint16_t percent) { all.push_back(percent); });
  ASSERT_FALSE(all.empty());
  EXPECT_GT(*std::max_element(all.begin(), all.end()), 0);
  // The last call must put the gauge back to zero, or it would stay at the percentage of the final
  // statement.
  EXPECT_EQ(all.back(), 0);
  EXPECT_TRUE(HasColumn("todo", "grace"));
  // The old to-do table gains the index its definition has.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"2 0 The indexes of TODO.DAT were re-created "
                                                  "(record). The files as they were are kept in "
                                                  "repair-20240305-000000."}));
}

TEST_F(IntegrityTest, AForcedCheckThatChangesNothingKeepsNoCopies) {
  MakeTables({"empdata", "payin"});
  Data.Close();
  CheckTableIntegrity(false, true);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  // The check copies tables before repairing them, so an empty answer here means that no folder of
  // needless copies remains when the tables prove sound.
  EXPECT_EQ(RepairFolder(), "");
}

TEST_F(IntegrityTest, TablesAnotherProcessHoldsAreNamedInOneMessage) {
  MakeTables({"empdata", "payin", "race"});
  Sql("CREATE TABLE todo (record AUTOINC, PRIMARY KEY (record))");
  Data.Close();
  // A separate process is needed to stand for another workstation, as the tables must be held by
  // something outside this program's own sessions.
  tolvan::THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  ASSERT_EQ(other.Ask("table empdata"), "ok");
  ASSERT_EQ(other.Ask("table payin"), "ok");
  ASSERT_EQ(other.Ask("table todo"), "ok");
  // The structure statements pass over the held tables that are as defined
  // and stop, after their wait, at the old one with the clerk's message.
  try {
    // A wait of 300 ms in place of the default 5000 keeps the test short while still going through
    // the retry path.
    CheckTableIntegrity(false, true, {}, 300);
    ADD_FAILURE() << "no error";
  } catch (const ETableInUse& busy) {
    EXPECT_STREQ(busy.what(),
                 "TODO.DAT is in use by another workstation. Start the program again when the "
                 "others have finished starting.");
  }
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "3 0 EMPDATA.DAT, PAYIN.DAT, TODO.DAT could not be repaired. This "
                            "could be due to another user having the file opened."}));
  // The check was called with showProgress false, so not even the opening text may appear.
  EXPECT_TRUE(Progress().empty());
  EXPECT_FALSE(HasColumn("todo", "grace"));
  other.Ask("quit");
}

// Another workstation starting at the same time has every table open: a
// folder whose tables are as defined needs none of them to itself.
TEST_F(IntegrityTest, TablesAsDefinedAreLeftAloneWhileAnotherProcessHoldsThem) {
  CreateDataTables("MyData");
  CreateReferenceTables("MyData");
  tolvan::TTOLVANTable pcb;
  pcb.SetSessionName("Default");
  CreateTableIfMissing(pcb, "MyData", *FindTableDef("pcbtbl"), nullptr);
  Data.Close();
  tolvan::THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  // Several statements may concern one table; insert() reports true just for the first, so the
  // other process is asked to open each table once.
  std::set<std::string> held;
  // (The driver has no table password: it holds the plain tables.)
  for (const StructureStatement& statement : StructureStatements()) {
    if (FindTableDef(statement.table)->encrypted) continue;
    if (held.insert(std::string(statement.table)).second) {
      EXPECT_EQ(other.Ask("table " + std::string(statement.table)), "ok") << statement.table;
    }
  }
  // Compared after the check: an unchanged write time shows that the data file was not rewritten,
  // which a matching structure alone would not.
  const auto before = fs::last_write_time(Dir.File("payin.dat"));
  // With a wait of 0 a statement gets no later chance, so one that needed a held table to itself
  // would end the check with ETableInUse.
  EXPECT_NO_THROW(CheckTableIntegrity(false, false, {}, 0));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(fs::last_write_time(Dir.File("payin.dat")), before);
  other.Ask("quit");
}

TEST_F(IntegrityTest, OldTablesGetEveryColumnWithItsDefaultAndASecondRunChangesNothing) {
  // Four columns of the present definition; the rest must be added by the check and filled with
  // their defaults in the two rows below.
  Sql("CREATE TABLE payin (record AUTOINC, monthyear VARCHAR(6), erecno INTEGER, basic "
      "DECIMAL(12,2), PRIMARY KEY (record))");
  Sql("INSERT INTO payin (monthyear, erecno, basic) VALUES ('202403', 7, 1500.00)");
  Sql("INSERT INTO payin (monthyear, erecno, basic) VALUES ('202403', 8, 0)");
  CheckTableIntegrity(false, false);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE qty <> 1"), "0");
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE ums <> 'MONTHLY'"), "0");
  // A record paid one unit of its basic: totals keep the basic.
  EXPECT_EQ(Value("SELECT unitamt FROM payin WHERE erecno=7"), "1500");
  EXPECT_EQ(Value("SELECT unitamt FROM payin WHERE erecno=8"), "0");
  EXPECT_EQ(Value("SELECT basic FROM payin WHERE erecno=7"), "1500");
  EXPECT_TRUE(HasColumn("payin", "xupforbasic"));
  EXPECT_TRUE(HasColumn("payin", "uplvedate2"));

  const std::vector<std::string> columns = Columns("payin");
  // A record with its own unit amount, written after the upgrade, keeps it.
  Sql("UPDATE payin SET unitamt = 0 WHERE erecno=7");
  // Record 7 now has a unit amount of 0 beside a basic of 1500. If the second check repeated the
  // step that fills unitamt from basic, the amount would return to 1500.
  CheckTableIntegrity(false, false);
  EXPECT_EQ(Columns("payin"), columns);
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "2");
  EXPECT_EQ(Value("SELECT unitamt FROM payin WHERE erecno=7"), "0");
  EXPECT_EQ(Value("SELECT basic FROM payin WHERE erecno=7"), "1500");
}

// A folder of an earlier version: the check gives it the SOCSO and EIS
// schedule of October 2024 and the EPF bonus cut-off of 5,000.00, and
// nothing else; a folder without the company's schedules gets no table.
TEST_F(IntegrityTest, OlderFolderGetsTheOctober2024ScheduleAndTheFiveThousandCutoff) {
  // The folder is still empty here, so the once-only steps must not create a schedule table on
  // their own.
  CheckTableIntegrity(false, false);
  EXPECT_FALSE(HasFile("socsch24.dat"));

  MakeTables({"epfctrl", "socsch", "socsch22"});
  Sql("UPDATE epfctrl SET wagecutoff='20000'");
  // Gives one part a cut-off other than 20000, to show that the step replaces the old value and
  // leaves a differing one: four rows become 5000 and part C keeps 7500.
  Sql("UPDATE epfctrl SET wagecutoff='7500' WHERE epfpart='C'");
  CheckTableIntegrity(false, false);
  EXPECT_EQ(Value("SELECT count(*) FROM socsch24"), "130");
  EXPECT_EQ(Value("SELECT count(*) FROM socsch24 WHERE toamt=6000 AND er=104.15"), "1");
  EXPECT_EQ(Value("SELECT count(*) FROM epfctrl WHERE wagecutoff='5000'"), "4");
  EXPECT_EQ(Value("SELECT wagecutoff FROM epfctrl WHERE epfpart='C'"), "7500");
  // The earlier schedule keeps its rows; the new one is added as a table beside it.
  EXPECT_EQ(Value("SELECT count(*) FROM socsch22"), "110");

  // Once only: a cut-off set afterwards stays.
  Sql("UPDATE epfctrl SET wagecutoff='20000' WHERE epfpart='A'");
  // The first check marked the step as done in the data. Without that mark this run would turn
  // part A's 20000 into 5000 again.
  CheckTableIntegrity(false, false);
  EXPECT_EQ(Value("SELECT wagecutoff FROM epfctrl WHERE epfpart='A'"), "20000");
}

TEST_F(IntegrityTest, OldTaxTableGetsRecordNumbersInSalfromOrderAndItsBandsAreFound) {
  std::string columns =
      "salfrom INTEGER, salto INTEGER, cat1 DECIMAL(12,2), cat2k DECIMAL(12,2), "
      "cat3k DECIMAL(12,2)";
  Sql("CREATE TABLE pcbtbl (" + columns + ")");
  Sql("CREATE INDEX salfrom ON pcbtbl (salfrom)");
  // The rows go in as 2001, 1996, 2006, so numbering them in order of entry would give 2001 the
  // number 1, and the expectations below would fail.
  Sql("INSERT INTO pcbtbl (salfrom, salto, cat1, cat2k, cat3k) VALUES (2001, 2005, 30, 20, 30)");
  Sql("INSERT INTO pcbtbl (salfrom, salto, cat1, cat2k, cat3k) VALUES (1996, 2000, 25, 15, 25)");
  Sql("INSERT INTO pcbtbl (salfrom, salto, cat1, cat2k, cat3k) VALUES (2006, 2010, 35, 25, 35)");
  CheckTableIntegrity(false, false);
  EXPECT_EQ(Value("SELECT salfrom FROM pcbtbl WHERE record=1"), "1996");
  EXPECT_EQ(Value("SELECT salfrom FROM pcbtbl WHERE record=2"), "2001");
  EXPECT_EQ(Value("SELECT salfrom FROM pcbtbl WHERE record=3"), "2006");
  EXPECT_EQ(Value("SELECT count(*) FROM pcbtbl WHERE record IS NULL"), "0");
  // The lookup of the calculators: the band by salfrom, read by record.
  const std::string band =
      Value("SELECT record, salfrom FROM pcbtbl WHERE salfrom<=2003 ORDER BY salfrom DESC TOP 1");
  // For 2003 the bands from 1996 and 2001 qualify; descending order with TOP 1 picks 2001, which
  // is record 2 with cat1 30. The query's first column, the record number, is what the second
  // lookup uses.
  EXPECT_EQ(Value("SELECT cat1 FROM pcbtbl WHERE record=" + band), "30");
  // A new band follows the numbered ones.
  Sql("INSERT INTO pcbtbl (salfrom, salto) VALUES (2011, 2015)");
  EXPECT_EQ(Value("SELECT record FROM pcbtbl WHERE salfrom=2011"), "4");
  // A further call finds no row without a number and answers 0, so numbering can be repeated
  // without changing anything.
  EXPECT_EQ(NumberPcbRecords("MyData"), 0);
}

TEST_F(IntegrityTest, FailingStatementReachesTheCallerAndLaterOnesDoNotRun) {
  // A tax table without cat2k: its redefinition fails.
  Sql("CREATE TABLE pcbtbl (salfrom INTEGER, salto INTEGER, cat1 DECIMAL(12,2))");
  // Its statement comes after the one for pcbtbl, so the absence of grace below proves that the
  // check stopped at the failure.
  Sql("CREATE TABLE todo (record AUTOINC, PRIMARY KEY (record))");
  EXPECT_ANY_THROW(CheckTableIntegrity(true, false));
  EXPECT_FALSE(HasColumn("todo", "grace"));
  // The last text names the table whose statement failed, as no later statement was announced.
  EXPECT_EQ(Progress().back(), "Checking Table Structure for PCBTBL.DAT ....");
}

// A table of an old format: eno INTEGER (primary), one record of 42.
void WriteOldTable(const tolvan::ScratchDir& dir, const std::string& name) {
  tolvan::TOldFixture old;
  old.Version = 3;
  old.LastRecordID = 1;
  old.Fields = {tolvan::OldField("eno", tolvan::fldINTEGER)};
  // The key's field list counts from 1, so {1} is eno, the table's sole field.
  old.Primary = {"", {1}, true, false, false};
  tolvan::TOldFixtureRecord row;
  row.RecordID = 1;
  // The value is stored as four bytes, lowest first: 42 becomes 2A 00 00 00.
  std::vector<uint8_t> eno(4);
  tolvan::PutLE32(eno.data(), 42);
  row.Values = {eno};
  old.Records = {row};
  const tolvan::TOldFiles files = tolvan::MakeOldTable(old);
  tolvan::WriteOldFile(dir.File(name + ".dat"), files.Data);
  tolvan::WriteOldFile(dir.File(name + ".idx"), files.Index);
}

TEST_F(IntegrityTest, UpgradeConvertsAnOldFormatTableAndLeavesACurrentOne) {
  MakeTables({"race"});
  WriteOldTable(Dir, "staff");
  Data.Close();
  // Taken after the session is closed, so that the later comparison reflects what the upgrade did
  // and not a late write by this test.
  const auto raceBefore = fs::last_write_time(Dir.File("race.dat"));

  UpgradeTables();
  EXPECT_EQ(Value("SELECT eno FROM staff"), "42");
  EXPECT_EQ(fs::last_write_time(Dir.File("race.dat")), raceBefore);
  EXPECT_EQ(Shown->Texts("pleasewait"),
            (std::vector<std::string>{"Upgrading tables...Please Wait", "closed"}));
  EXPECT_TRUE(Globals().gMessageDone);
}

TEST_F(IntegrityTest, PleaseWaitClosesAfterAFailedUpgrade) {
  WriteOldTable(Dir, "staff");
  // Cleared first, so that the true value expected below can only have been set during the failed
  // upgrade.
  Globals().gMessageDone = false;
  {
    // Listing the tables writes the lock file; the upgrade alone renames.
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Rename, 1, true);
    EXPECT_ANY_THROW(UpgradeTables());
  }
  EXPECT_TRUE(Globals().gMessageDone);
  EXPECT_EQ(Shown->Events.back(), "pleasewait closed");
  // The old table is still there to be upgraded by the next start.
  UpgradeTables();
  // The failed rename must have left the old files usable, since this value can only come from
  // converting them in the second run.
  EXPECT_EQ(Value("SELECT eno FROM staff"), "42");
}

TEST_F(IntegrityTest, EmptyFolderUpgradesNothing) {
  UpgradeTables();
  // With no table to treat, the please-wait window is not even opened, so there is no closing
  // event either.
  EXPECT_TRUE(Shown->Events.empty());
}

}  // namespace
}  // namespace lumen
