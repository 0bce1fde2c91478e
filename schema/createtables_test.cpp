/*
 * Checks that creating a company database's tables gives complete, correctly defined and seeded
 * tables, and that failures, repeated runs and competing workstations do no harm. Each test starts
 * from the fixture's folder, runs the creation procedures or a single creation on it, and then
 * judges the result by reopening the tables or by listing the folder's files. Because work tables
 * have data files too, comparing the list of tables also reveals anything a failed build left
 * behind. Faults are injected by counting file operations and failing them one by one, and a
 * helper process plays the second workstation.
 */
#include "schema/createtables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/base/currency.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/helperprocess.h"
#include "engine/datasets/components_fixture.h"
#include "engine/datasets/field.h"
#include "engine/storage/filefaults.h"
#include "schema/referencerows.h"
#include "schema/schedulestep.h"
#include "statutory/schedules/epfschedule.h"

namespace lumen {
namespace {

using tolvan::Currency;
using tolvan::TTOLVANTable;

class CreateTablesTest : public tolvan::ComponentsTest {
 protected:
  std::string Folder() const { return Dir.Path().string(); }

  // Gives the caller a component of its own, already open; the table stays open for as long as the
  // pointer lives, so tests that delete or recreate a table must let it go first.
  std::unique_ptr<TTOLVANTable> Open(std::string_view name) {
    auto table = std::make_unique<TTOLVANTable>();
    table->SetDatabaseName(Folder());
    table->SetTableName(std::string(name));
    table->Open();
    return table;
  }
  // The component is a temporary that dies at the end of the expression, so counting rows leaves
  // no table open behind it.
  int Rows(std::string_view name) { return Open(name)->RecordCount(); }
  bool Exists(std::string_view name) {
    TTOLVANTable table;
    table.SetDatabaseName(Folder());
    table.SetTableName(std::string(name));
    return table.Exists();
  }
  // Every table file of the folder with its size and last write time.
  std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> Files() const {
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
      const std::string ext = entry.path().extension().string();
      // Other files that may lie in the folder are skipped, so that only changes to table data,
      // indexes and BLOBs count as a difference.
      if (ext == ".dat" || ext == ".idx" || ext == ".blb")
        files[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    }
    return files;
  }
  // The tables of the folder by their data files.
  std::set<std::string> Tables() const {
    // The data file alone decides: a stray index or BLOB file is not a table, while a work table
    // is listed under its work name and so breaks a comparison with the expected names.
    std::set<std::string> tables;
    for (const auto& [file, stamp] : Files())
      if (file.ends_with(".dat")) tables.insert(file.substr(0, file.size() - 4));
    return tables;
  }
  static std::set<std::string> AllNames() {
    std::set<std::string> names;
    for (auto list : {DataTableDefs(), ReferenceTableDefs()})
      for (const TableDef* def : list) names.insert(std::string(def->name));
    return names;
  }
  void CreateAll() {
    CreateDataTables(Folder());
    CreateReferenceTables(Folder());
  }
  // Creates one table of `def` seeded with `rows`.
  bool CreateWith(std::string_view table, const SeedRows& rows) {
    // The name must be in the table lists, since the definition found is dereferenced unchecked.
    // The rows are passed even when there are none, so the column count is checked in that case
    // too.
    TTOLVANTable component;
    return CreateTableIfMissing(component, Folder(), *FindTableDef(table), &rows);
  }
  // Returns the message of what `action` throws, or an empty text when it throws nothing; tests
  // therefore compare with "" to demand success.
  static std::string ErrorText(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }
};

TEST_F(CreateTablesTest, EmptyFolderGetsEveryTableAndASecondRunChangesNothing) {
  CreateAll();
  EXPECT_EQ(Tables(), AllNames());
  EXPECT_EQ(Rows("empdata"), 0);
  EXPECT_EQ(Rows("epfsch21"), kEpfBandCount);
  // Taken before the row counts below, so the later comparison also demands that merely opening
  // each table to count it changes no size or write time.
  const auto before = Files();
  std::map<std::string, int> rows;
  for (const std::string& name : AllNames()) rows[name] = Rows(name);

  CreateAll();
  EXPECT_EQ(Files(), before);
  for (const std::string& name : AllNames()) EXPECT_EQ(Rows(name), rows[name]) << name;
  // One component serves all the definitions, as in the procedures. The existence check comes
  // before the rows are looked at, so passing none makes no difference here.
  TTOLVANTable component;
  for (auto list : {DataTableDefs(), ReferenceTableDefs()})
    for (const TableDef* def : list)
      EXPECT_FALSE(CreateTableIfMissing(component, Folder(), *def, nullptr)) << def->name;
}

// Work tables of creations that died are removed by the next creation; a
// young one may be another workstation's building now and stays, as does a
// table that only looks alike.
TEST_F(CreateTablesTest, LeftoverWorkTablesOfADeadCreationAreRemoved) {
  namespace fs = std::filesystem;
  struct TCase {
    const char* name;
    bool old;
    bool removed;
  };
  // A work name is a listed table, "_w" and eight hexadecimal digits. "empdata_w0000abcd" splits
  // into "empdata" and such a suffix and goes; "notes" is no listed table, "xyz00000" is not
  // hexadecimal, and the third entry is too young.
  const TCase cases[] = {{"empdata_w0000abcd", true, true},
                         {"payin2_w12345678", true, true},
                         {"payin2_w87654321", false, false},
                         {"notes_w0000abcd", true, false},
                         {"empdata_wxyz00000", true, false}};
  for (const TCase& c : cases) {
    TTOLVANTable work;
    work.SetDatabaseName(Folder());
    work.SetTableName(c.name);
    work.FieldDefs().Add("a", tolvan::ftInteger, 0, false);
    work.CreateTable();
    // An hour is well past the ten minutes after which a work table counts as left over. The
    // removal reads the time of the .dat file; the table has no BLOB field, so there is no .blb
    // file to age.
    if (c.old) {
      for (const char* ext : {".dat", ".idx"})
        fs::last_write_time(Dir.File(std::string(c.name) + ext),
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  CreateDataTables(Folder());
  for (const TCase& c : cases) EXPECT_EQ(Exists(c.name), !c.removed) << c.name;
}

TEST_F(CreateTablesTest, DatabaseMayBeNamedByItsComponent) {
  // The component has to live through the call: the name is resolved to its directory through the
  // default session, and without it "MyData" itself would be taken for the folder.
  tolvan::TTOLVANDatabase database;
  database.SetDatabaseName("MyData");
  database.SetDirectory(Folder());
  CreateDataTables("MyData");
  EXPECT_EQ(Tables().size(), DataTableDefs().size());
  EXPECT_TRUE(Exists("tfilelst"));
}

TEST_F(CreateTablesTest, ExistingTableIsLeftAsItIsWhateverItHolds) {
  // Existence is decided by name alone, before the seed columns are compared with the definition,
  // so a one-field "race" is neither refused nor filled.
  TTOLVANTable other;
  other.SetDatabaseName(Folder());
  other.SetTableName("race");
  other.FieldDefs().Add("name", tolvan::ftString, 5, false);
  other.CreateTable();
  CreateReferenceTables(Folder());
  auto race = Open("race");
  EXPECT_EQ(race->FieldCount(), 1);
  EXPECT_EQ(race->RecordCount(), 0);
}

// An append without `record` gets the counter each table was created with
// plus one (the seed rows never pass it); socsch numbers no rows.
struct CounterCase {
  const char* table;
  // The number expected for the next row: "country" is created with its counter at 341, so 342
  // follows, while a table whose counter starts at zero, such as "empdata", gives 1.
  int32_t next;
};

class NextRecord : public CreateTablesTest, public testing::WithParamInterface<CounterCase> {};

TEST_P(NextRecord, FollowsTheCreatedCounter) {
  const CounterCase& c = GetParam();
  CreateAll();
  auto table = Open(c.table);
  // No value is set, so the number read after Post is the one the engine drew from the counter.
  table->Append();
  table->Post();
  EXPECT_EQ(table->FieldByName("record")->AsInteger(), c.next);
}

INSTANTIATE_TEST_SUITE_P(Schema, NextRecord,
                         testing::Values(CounterCase{"country", 342}, CounterCase{"race", 12},
                                         CounterCase{"religion", 14}, CounterCase{"mdaccess", 258},
                                         CounterCase{"ifprefer", 5}, CounterCase{"iftblist", 1127},
                                         CounterCase{"statrule", 20}, CounterCase{"taxallow", 87},
                                         CounterCase{"taxtbl", 12}, CounterCase{"taxtbl2", 12},
                                         CounterCase{"epfctrl", 6}, CounterCase{"epfsch", 403},
                                         CounterCase{"epfsch19", 402}, CounterCase{"epfsch20", 402},
                                         CounterCase{"epfsch21", 403}, CounterCase{"socsch22", 237},
                                         CounterCase{"socsch24", 131}, CounterCase{"empdata", 1},
                                         CounterCase{"payin", 1}, CounterCase{"claim", 1}),
                         [](const testing::TestParamInfo<CounterCase>& info) {
                           // The table name becomes part of the test name, which gtest wants
                           // unique within the suite and made of letters, digits and underscores;
                           // a table can therefore stand only once in the list.
                           return std::string(info.param.table);
                         });

TEST_F(CreateTablesTest, LocaleDescriptionAndEncryptionAreThoseOfTheTableList) {
  // Transcribed from the table lists, apart from the definitions.
  const std::set<std::string> uk = {"advance",  "coname", "date4ot", "empdata",
                                    "leaveadv", "otcalc", "repctrl", "repdata",
                                    "tamtran",  "uleave", "mdaccess"};
  const std::set<std::string> encrypted = {"coname",   "conames", "mnmodcod",
                                           "mnpsmain", "prefer",  "mdaccess"};
  CreateAll();
  // This loop opens the encrypted tables as well, so it has to run while the session still holds
  // the password, before the passwords are removed below.
  for (const std::string& name : AllNames()) {
    auto table = Open(name);
    // 2057 is the Windows locale number of British English; the tables outside the set are
    // expected to carry 0.
    EXPECT_EQ(table->Cursor()->GetLocaleID(), uk.contains(name) ? 2057u : 0u) << name;
    EXPECT_EQ(table->Cursor()->GetTableDescription(), FindTableDef(name)->description) << name;
  }
  tolvan::DefaultSession().RemoveAllPasswords();
  for (const std::string& name : AllNames()) {
    SCOPED_TRACE(name);
    const std::string error = ErrorText([&] { Open(name); });
    if (encrypted.contains(name)) {
      EXPECT_NE(error, "");
    } else {
      EXPECT_EQ(error, "");
    }
  }
  // With the password back, "prefer" opens again, which shows that its refusal came from the
  // missing password and not from a damaged table.
  tolvan::DefaultSession().AddPassword(std::string(kTablePassword));
  EXPECT_EQ(ErrorText([&] { Open("prefer"); }), "");
}

// A row appended with no values: nullptr expects no value.
struct DefaultCase {
  const char* table;
  const char* field;
  // The expected value as text, read according to the field's type: "0.00" as an amount, "2" as an
  // integer, "True" as a flag.
  const char* value;
};

// clang-format off
const DefaultCase kDefaults[] = {
    {"clmtype2", "maxperclaim", "999999"}, {"clmtype2", "maxperday", "999999"},
    {"clmtype2", "maxperweek", "999999"}, {"clmtype2", "maxpermonth", "999999"},
    {"clmtype2", "maxperyear", "999999"}, {"clmtype2", "allow", "True"},
    {"todo", "grace", "7"},
    {"empdata", "eeisyes", "True"}, {"empdata", "epayviabank", "True"},
    {"empdata", "otpayable", "True"}, {"empdata", "hrdfyes", "True"},
    {"empdata", "eresid", "True"}, {"empdata", "esocsorate", "1"}, {"empdata", "epfpart", "A"},
    {"empdata", "ums", "MONTHLY"}, {"empdata", "estatus", "2"}, {"empdata", "ewifecode", "0"},
    {"empdata", "ebankname", "* Enter a bank name"},
    {"empdata", "ebankacno", "* Enter bank a/c no."},
    {"empdata", "ebasic", "0.00"}, {"empdata", "eallow", "0.00"}, {"empdata", "cp38", "0.00"},
    {"empdata", "unitrate", "0.00"},
    {"empdata", "eno", nullptr}, {"empdata", "ename", nullptr}, {"empdata", "ebdate", nullptr},
    {"empdata", "ejoin", nullptr}, {"empdata", "econenddate", nullptr},
    {"empdata", "epcbyes", nullptr}, {"empdata", "eepfyes", nullptr},
    {"empdata", "esocsoyes", nullptr}, {"empdata", "ewifework", nullptr},
    {"empdata", "eomit", nullptr}, {"empdata", "enumchild", nullptr},
    {"empdata", "eloanyearmonth", nullptr}, {"empdata", "eloanmonths", nullptr},
    {"empdata", "eloanrepaidcnt", nullptr},
    {"payin", "qty", "1.00"}, {"payin", "ums", "MONTHLY"}, {"payin", "prevemp", "False"},
    {"payin", "basic", "0.00"}, {"payin", "mtdnet", "0.00"}, {"payin", "xupforbasicamt", "0.00"},
    {"payin", "eeepfrate", "0"}, {"payin", "erepfrate", "0"}, {"payin", "n", "0"},
    {"payin", "xage", "0"},
    {"payin", "monthyear", nullptr}, {"payin", "erecno", nullptr}, {"payin", "eeepf", nullptr},
    {"payin", "erepf", nullptr}, {"payin", "monthend", nullptr}, {"payin", "noformula", nullptr},
    {"payin", "sname", nullptr}, {"payin", "empcat", nullptr}, {"payin", "xpcbcat", nullptr},
    {"payin", "xforepf", nullptr}, {"payin", "otincomerem", nullptr},
    {"payin", "uplvedate2", nullptr},
    {"payin2", "amt", "1.00"},
    {"inctype", "type", "Additional"}, {"inctype", "epfyes", "True"},
    {"inctype", "socsoyes", "True"}, {"inctype", "eisyes", "True"}, {"inctype", "pcbyes", "True"},
    {"inctype", "hrdfyes", "True"}, {"inctype", "mapfield", "otincome"},
    {"otcalc", "hrsworked", "0"}, {"otcalc", "ot30tamt", "0"}, {"otcalc", "ot10d", "0"},
    {"otcalc", "erecno", nullptr}, {"otcalc", "workdate", nullptr}, {"otcalc", "clocks", nullptr},
    {"date4ot", "otrate", "0"}, {"date4ot", "dateworked", nullptr},
    {"tp3", "year", "2022"},
    {"prefer", "comaxpcb", "86085"}, {"prefer", "coeeepf", nullptr},
};
// clang-format on

TEST_F(CreateTablesTest, RowsAppendedWithoutValuesTakeTheFieldDefaults) {
  CreateDataTables(Folder());
  std::map<std::string, std::unique_ptr<TTOLVANTable>> appended;
  for (const DefaultCase& c : kDefaults) {
    SCOPED_TRACE(std::string(c.table) + "." + c.field);
    // The cases of one table share a single appended row: the map yields an empty pointer the
    // first time a table is named, and only then is the table opened and the row posted.
    auto& table = appended[c.table];
    if (!table) {
      table = Open(c.table);
      table->Append();
      table->Post();
    }
    const tolvan::TField& field = *table->FieldByName(c.field);
    // A field without a default must be null, not zero or an empty text, so the comparison by type
    // is skipped for it.
    if (c.value == nullptr) {
      EXPECT_TRUE(field.IsNull());
      continue;
    }
    ASSERT_FALSE(field.IsNull());
    switch (field.DataType()) {
      // Amounts are compared as Currency and not as text, so "1.00" stands for the amount however
      // the field would print it.
      case tolvan::ftBCD: EXPECT_EQ(field.AsCurrency(), Currency::Parse(c.value)); break;
      case tolvan::ftBoolean:
        EXPECT_EQ(field.AsBoolean(), std::string_view(c.value) == "True");
        break;
      case tolvan::ftInteger: EXPECT_EQ(field.AsInteger(), std::stoi(c.value)); break;
      default: EXPECT_EQ(field.AsString(), c.value);
    }
  }
}

// A record-keyed table refuses a second row with the same `record`; an
// identity-keyed one, whose "record" index is not unique, takes it.
struct RepeatCase {
  const char* table;
  bool refused;
};

class RepeatedRecord : public CreateTablesTest, public testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedRecord, IsRefusedOnlyByARecordKeyedTable) {
  const RepeatCase& c = GetParam();
  CreateAll();
  auto table = Open(c.table);
  const int before = table->RecordCount();
  // 900000 lies above the numbers of the seeded rows, so the first call succeeds and the second
  // can only clash with the first.
  const auto add = [&] {
    table->Append();
    table->FieldByName("record")->SetAsInteger(900000);
    table->Post();
  };
  add();
  // Stays 0 when the second row is accepted, which is what the identity-keyed tables are expected
  // to do.
  uint16_t code = 0;
  try {
    add();
  } catch (const tolvan::ETOLVANEngineError& error) {
    code = error.ErrorCode();
  }
  EXPECT_EQ(code, c.refused ? tolvan::TOLVAN_KEYVIOL : 0);
  // A refused Post leaves the table still inserting the row; Cancel gives that row up, so that the
  // count covers stored rows only: one more than before, or two where the repeat was taken.
  if (code != 0) table->Cancel();
  EXPECT_EQ(table->RecordCount(), before + (c.refused ? 1 : 2));
}

INSTANTIATE_TEST_SUITE_P(Schema, RepeatedRecord,
                         testing::Values(RepeatCase{"leaveadv", true}, RepeatCase{"uleave", true},
                                         RepeatCase{"tamtran", true}, RepeatCase{"empdata", true},
                                         RepeatCase{"country", true}, RepeatCase{"epfsch20", true},
                                         RepeatCase{"claim", false}, RepeatCase{"clmtype", false},
                                         RepeatCase{"clmtype2", false},
                                         RepeatCase{"planner", false}, RepeatCase{"todo", false},
                                         RepeatCase{"epfctrl", false},
                                         RepeatCase{"mdaccess", false}),
                         [](const testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.table);
                         });

TEST_F(CreateTablesTest, GeneratedTablesHoldTheGeneratorsRowsInOrder) {
  CreateReferenceTables(Folder());
  auto epfctrl = Open("epfctrl");
  const std::vector<EpfctrlRow> expected = GenerateEpfctrl();
  // Fatal on purpose: the loop below steps through the table once per expected row and would read
  // past its end if the counts differed.
  ASSERT_EQ(epfctrl->RecordCount(), static_cast<int>(expected.size()));
  epfctrl->First();
  for (const EpfctrlRow& row : expected) {
    EXPECT_EQ(epfctrl->FieldByName("record")->AsInteger(), row.record);
    EXPECT_EQ(epfctrl->FieldByName("epfpart")->AsString(), row.epfpart);
    EXPECT_EQ(epfctrl->FieldByName("maxamt")->AsCurrency(), row.maxamt);
    EXPECT_EQ(epfctrl->FieldByName("errate4max")->AsString(), row.errate4max);
    EXPECT_EQ(epfctrl->FieldByName("wagecutoff")->AsString(), row.wagecutoff);
    epfctrl->Next();
  }
  auto epfsch = Open("epfsch");
  // Looks the row up by its key, record 251. The band ends at 5,000.00 and its employer amount of
  // 650 is 13 per cent of that.
  ASSERT_TRUE(epfsch->FindKey({tolvan::TVariant(251)}));
  EXPECT_EQ(epfsch->FieldByName("toamt")->AsCurrency(), Currency::Parse("5000.00"));
  EXPECT_EQ(epfsch->FieldByName("erpa")->AsInteger(), 650);
  auto socsch22 = Open("socsch22");
  EXPECT_EQ(socsch22->RecordCount(), 110);
  // Read from the row on which the table opens: the numbering of this schedule starts at 103 and
  // is taken from the seed rows, not given out afresh from 1.
  EXPECT_EQ(socsch22->FieldByName("record")->AsInteger(), 103);
  EXPECT_EQ(socsch22->FieldByName("fromamt")->AsCurrency(), Currency::Parse("0.01"));
  EXPECT_EQ(socsch22->FieldByName("er")->AsCurrency(), Currency::Parse("0.40"));
  EXPECT_EQ(Rows("socsch"), 90);
  EXPECT_EQ(Rows("socsch24"), 130);
}

// A database of an earlier version (no socsch24, the former seeded cut-off)
// gets the October 2024 schedule and the 5,000.00 cut-off once, by either
// procedure; a cut-off the clerk set, and every other table, stay as they are.
TEST_F(CreateTablesTest, OlderDatabaseGetsTheOctober2024ScheduleAndCutoffOnce) {
  CreateAll();
  // Turns the current database into an older one: without socsch24 the step has work to do again,
  // and the cut-offs are set from the map. `at` throws for an employee part the map lacks, so a
  // new row in epfctrl shows up here.
  const auto makeOld = [&](const std::map<std::string, std::string>& cutoffs) {
    TTOLVANTable socsch24;
    socsch24.SetDatabaseName(Folder());
    socsch24.SetTableName("socsch24");
    if (socsch24.Exists()) socsch24.DeleteTable();
    auto epfctrl = Open("epfctrl");
    for (epfctrl->First(); !epfctrl->Eof(); epfctrl->Next()) {
      epfctrl->Edit();
      epfctrl->FieldByName("wagecutoff")
          ->SetAsString(cutoffs.at(epfctrl->FieldByName("epfpart")->AsString()));
      epfctrl->Post();
    }
  };
  const auto cutoffs = [&] {
    std::map<std::string, std::string> found;
    auto epfctrl = Open("epfctrl");
    for (epfctrl->First(); !epfctrl->Eof(); epfctrl->Next())
      found[epfctrl->FieldByName("epfpart")->AsString()] =
          epfctrl->FieldByName("wagecutoff")->AsString();
    return found;
  };
  // Only the former seeded value, 20000, may be replaced. The 7500 of part C stands for a figure
  // set by the clerk, and the 0 of part E has to survive as well.
  const std::map<std::string, std::string> old = {
      {"A", "20000"}, {"B", "20000"}, {"C", "7500"}, {"D", "20000"}, {"E", "0"}};
  const std::map<std::string, std::string> upgraded = {
      {"A", "5000"}, {"B", "5000"}, {"C", "7500"}, {"D", "5000"}, {"E", "0"}};

  // The same upgrade is reached in two ways: by the step called directly, and by the reference
  // procedure, which runs the step before its own loop. The old state is rebuilt for each.
  for (bool byProcedure : {false, true}) {
    SCOPED_TRACE(byProcedure ? "creation procedure" : "step alone");
    makeOld(old);
    // Taken after the old state was made, so that the edits which prepare the test do not count as
    // changes of the upgrade.
    auto before = Files();
    if (byProcedure) {
      CreateReferenceTables(Folder());
    } else {
      EXPECT_TRUE(ApplySchedule2024Step(Folder()));
    }
    EXPECT_EQ(cutoffs(), upgraded);
    EXPECT_EQ(Rows("socsch24"), 130);
    auto after = Files();
    // The two tables that are meant to change are taken out of both snapshots. Erasing a name that
    // is absent, like socsch24 in `before`, does nothing; what is left must agree in size and
    // write time.
    for (auto* files : {&before, &after}) {
      for (const char* changed : {"epfctrl", "socsch24"})
        for (const char* ext : {".dat", ".idx", ".blb"}) files->erase(changed + std::string(ext));
    }
    EXPECT_EQ(after, before) << "only epfctrl and socsch24 change";
  }

  // Done once: a cut-off of 20000 set afterwards is the clerk's and stays.
  auto epfctrl = Open("epfctrl");
  ASSERT_TRUE(epfctrl->Locate("epfpart", tolvan::TVariant(std::string("A")), {}));
  epfctrl->Edit();
  epfctrl->FieldByName("wagecutoff")->SetAsString("20000");
  epfctrl->Post();
  // Closed before the step runs, so that the step and the procedure after it do not meet a table
  // held open here.
  epfctrl->Close();
  // The cut-off is again the value the step would replace, but socsch24 now exists: the step
  // answers false and the 20000 stays.
  EXPECT_FALSE(ApplySchedule2024Step(Folder()));
  CreateReferenceTables(Folder());
  EXPECT_EQ(cutoffs().at("A"), "20000");
}

// Explicit numbers are kept, lower than the counter or not; the counter
// never goes down; a null cell clears a default and an empty text leaves
// no value.
TEST_F(CreateTablesTest, SeedRowsKeepTheirNumbersAndNullsClearDefaults) {
  // The cells lie flat, three to a row: first 7, "Unknown", 0, then 3, an empty text and a null.
  const char* const raceCells[] = {"7", "Unknown", "0", "3", "", nullptr};
  ASSERT_TRUE(CreateWith("race", SeedRows{"race", 3, raceCells}));
  auto race = Open("race");
  ASSERT_EQ(race->RecordCount(), 2);
  // The rows come back as they were appended, 7 before 3, and are not sorted by `record`.
  race->First();
  EXPECT_EQ(race->FieldByName("record")->AsInteger(), 7);
  EXPECT_EQ(race->FieldByName("brrecno")->AsInteger(), 0);
  race->Next();
  EXPECT_EQ(race->FieldByName("record")->AsInteger(), 3);
  EXPECT_TRUE(race->FieldByName("name")->IsNull());
  EXPECT_TRUE(race->FieldByName("brrecno")->IsNull());
  race->Append();
  race->Post();
  // The seeded numbers 7 and 3 lie below the created counter of 11 and do not pull it down, so the
  // next row gets 12.
  EXPECT_EQ(race->FieldByName("record")->AsInteger(), 12);

  const char* const countryCells[] = {"341", "Unknown or not applicable", "Z!"};
  ASSERT_TRUE(CreateWith("country", SeedRows{"country", 3, countryCells}));
  auto country = Open("country");
  country->Append();
  country->Post();
  // Here the seeded number equals the counter, 341, and the next row simply follows it.
  EXPECT_EQ(country->FieldByName("record")->AsInteger(), 342);
}

// Each cell form stored by its field's type: numbers, money, dates, times,
// dates with times, flags, texts and memos with line breaks.
TEST_F(CreateTablesTest, EachCellFormIsStoredByItsFieldsType) {
  // Cells are matched to fields by position, in the order of the table's definition, so each array
  // must have as many cells as its table has fields; the readable texts below show which form goes
  // where.
  const char* const taxallow[] = {"84",
                                  "COMPDEDN",
                                  "LIFEINSURANCE",
                                  "Life insurance",
                                  "First line\r\nSecond line",
                                  "amtperyear",
                                  "4000.00",
                                  "2022-12-31",
                                  "-3",
                                  "3000.50"};
  // Seconds may be left out of a time: the first stamp has none, the second has 30. "T" is the
  // written form of a true flag, and a whole number may be negative.
  const char* const planner[] = {
      "1", "2024-01-31 09:15", "2024-01-31 17:45:30", "Holiday", "Note", "0", "T", "-16777216"};
  const char* const tamtran[] = {"1", "42", "2024-02-29", "18:30:15", "IN", "1"};
  ASSERT_TRUE(CreateWith("taxallow", SeedRows{"taxallow", 10, taxallow}));
  ASSERT_TRUE(CreateWith("planner", SeedRows{"planner", 8, planner}));
  ASSERT_TRUE(CreateWith("tamtran", SeedRows{"tamtran", 6, tamtran}));

  auto relief = Open("taxallow");
  EXPECT_EQ(relief->FieldByName("fulldesc")->AsString(), "First line\r\nSecond line");
  EXPECT_EQ(relief->FieldByName("limitamt")->AsCurrency(), Currency::Parse("4000"));
  EXPECT_EQ(relief->FieldByName("maxamt")->AsCurrency(), Currency::Parse("3000.5"));
  EXPECT_NEAR(relief->FieldByName("expdate")->AsDateTime(), tolvan::EncodedDate(2022, 12, 31),
              1e-9);
  EXPECT_EQ(relief->FieldByName("grp")->AsInteger(), -3);
  auto item = Open("planner");
  // Dates are numbers of days with the time as a fraction, 09:15 being about 0.3854 of a day. The
  // tolerance of 1e-9 day is under a tenth of a millisecond, enough for rounding and no more.
  EXPECT_NEAR(item->FieldByName("starttime")->AsDateTime(),
              tolvan::EncodedDate(2024, 1, 31) + tolvan::EncodedTime(9, 15), 1e-9);
  EXPECT_NEAR(item->FieldByName("endtime")->AsDateTime(),
              tolvan::EncodedDate(2024, 1, 31) + tolvan::EncodedTime(17, 45, 30), 1e-9);
  EXPECT_TRUE(item->FieldByName("ph")->AsBoolean());
  EXPECT_EQ(item->FieldByName("colour")->AsInteger(), -16777216);
  auto clock = Open("tamtran");
  EXPECT_NEAR(clock->FieldByName("trandate")->AsDateTime(), tolvan::EncodedDate(2024, 2, 29), 1e-9);
  EXPECT_NEAR(clock->FieldByName("trantime")->AsDateTime(), tolvan::EncodedTime(18, 30, 15), 1e-9);
}

// Seed rows that cannot be stored leave no table and no work table behind.
struct BadSeedCase {
  const char* name;
  const char* table;
  // The cells are cut into rows by this width, so six cells with a width of 3 make two rows.
  size_t columns;
  std::vector<const char*> cells;
  const char* error;  // part of the error's text
};

class BadSeeds : public CreateTablesTest, public testing::WithParamInterface<BadSeedCase> {};

TEST_P(BadSeeds, LeaveNoTableBehind) {
  const BadSeedCase& c = GetParam();
  const std::string error = ErrorText([&] { CreateWith(c.table, {c.table, c.columns, c.cells}); });
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
  // Work tables would be listed here too, so an empty set shows that both the table and its
  // half-filled work table are gone.
  EXPECT_TRUE(Tables().empty());
  // The same table is then created with the right width and no rows; success shows that nothing of
  // the failed attempt stands in its way.
  EXPECT_TRUE(CreateWith(c.table, {c.table, FindTableDef(c.table)->fields.size(), {}}));
}

// The first case is refused before any file is made, the others while rows are being appended to
// an existing work table. Rows are counted from 1 in the messages: with three columns the "x" is
// the fourth cell, hence row 2. 2023 is no leap year, so 29 February is refused there.
INSTANTIATE_TEST_SUITE_P(
    Schema, BadSeeds,
    testing::Values(
        BadSeedCase{
            "ColumnsOtherThanFields", "race", 2, {"1", "Malay"}, "Seed rows of table 'race'"},
        BadSeedCase{"UnreadableNumber",
                    "race",
                    3,
                    {"1", "Malay", "0", "x", "Iban", "0"},
                    "Seed value 'x' of field 'record' in row 2 of table 'race'"},
        BadSeedCase{"UnreadableFlag",
                    "iftblist",
                    10,
                    {"1", "p", "t", "", "record", "", "yes", "F", "F", "icNone"},
                    "field 'isprimary'"},
        BadSeedCase{"DayBeyondTheMonth",
                    "tamtran",
                    6,
                    {"1", "42", "2023-02-29", "", "", ""},
                    "field 'trandate'"},
        BadSeedCase{"HourBeyondTheDay",
                    "tamtran",
                    6,
                    {"1", "42", nullptr, "24:00", "", ""},
                    "field 'trantime'"},
        BadSeedCase{
            "RepeatedKey", "country", 3, {"5", "A", "AA", "5", "B", "BB"}, "Duplicate key"}),
    [](const testing::TestParamInfo<BadSeedCase>& info) { return std::string(info.param.name); });

// Every write and rename of one reference table's build made to fail in
// turn: the run reports it and leaves no such table (or, where the failure
// did not stop the build, the whole table); the next run creates it whole.
// The tenth table of the list, a generated one and the encrypted one.
class FailingBuild : public CreateTablesTest, public testing::WithParamInterface<const char*> {};

TEST_P(FailingBuild, LeavesNoHalfTableAndTheNextRunBuildsItWhole) {
  const std::string name = GetParam();
  const int rows = static_cast<int>(ReferenceSeedRows(name).View().RowCount());
  CreateReferenceTables(Folder());
  const std::set<std::string> all = Tables();
  // Takes away just this table, so the next run of the procedure has one table to build and the
  // rest to pass over. The component ends with the call and holds nothing open.
  const auto drop = [&] {
    TTOLVANTable table;
    table.SetDatabaseName(Folder());
    table.SetTableName(name);
    table.DeleteTable();
  };
  for (tolvan::TFileOp op : {tolvan::TFileOp::Write, tolvan::TFileOp::Rename}) {
    drop();
    // The counters are cleared after the drop, so the undisturbed run that follows gives the
    // number of operations of the build alone, without those of the deletion.
    tolvan::TFileFaults::Reset();
    CreateReferenceTables(Folder());
    const int64_t count = tolvan::TFileFaults::Count(op);
    ASSERT_GT(count, 0);
    // Each round fails one operation, the first, then the second and so on up to the count,
    // starting each time from a folder that lacks the table.
    for (int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      drop();
      std::string error;
      {
        // The fault lasts only for this block; the checks and the rebuilding run after it must
        // meet a working file system.
        const tolvan::TFileFaultScope fault(op, n);
        error = ErrorText([&] { CreateReferenceTables(Folder()); });
      }
      std::set<std::string> expected = all;
      // A reported error means the table must be missing; silence means it must be there with all
      // its rows. A work table left over would be an extra name in either case, too young for the
      // next run to sweep away.
      if (!error.empty()) expected.erase(name);
      EXPECT_EQ(Tables(), expected);
      if (error.empty()) {
        EXPECT_EQ(Rows(name), rows);
      }
      CreateReferenceTables(Folder());
      EXPECT_EQ(Tables(), all);
      EXPECT_EQ(Rows(name), rows);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schema, FailingBuild,
                         testing::Values(ReferenceTableDefs()[9]->name.data(), "epfctrl",
                                         "mdaccess"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Another workstation creates the table between this run's existence check
// and its creation: this run takes the table as existing and goes on.
class CreatedMeanwhile : public CreateTablesTest,
                         public testing::WithParamInterface<const char*> {};

TEST_P(CreatedMeanwhile, StopsNothing) {
  const std::string name = GetParam();
  tolvan::THelper other(LUMEN_HELPER_CREATETABLES_HELPER);
  ASSERT_TRUE(other.Started());
  const ReferenceRows rows = ReferenceSeedRows(name);
  const SeedRows view = rows.View();
  TTOLVANTable table;
  // Starts as true, so the check below fails if the call throws before it can assign its answer.
  bool created = true;
  EXPECT_EQ(ErrorText([&] {
              created = CreateTableIfMissing(
                  table, Folder(), *FindTableDef(name), view.columns == 0 ? nullptr : &view,
                  [&](const TableDef&) {
                    // The hook runs after this run has found the table missing. The other process
                    // now creates it; this run still builds its own work table, has its rename
                    // refused, deletes the work table, finds the name taken and answers false.
                    EXPECT_EQ(other.Ask("create " + Folder() + " " + name), "created");
                  });
            }),
            "");
  EXPECT_FALSE(created);
  // Just the one table may remain: the losing run's work table must be gone, and the rows counted
  // next are those the other process stored.
  EXPECT_EQ(Tables(), std::set<std::string>{name});
  EXPECT_EQ(Rows(name), static_cast<int>(view.RowCount()));
  EXPECT_EQ(other.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Schema, CreatedMeanwhile, testing::Values("epfsch", "empdata", "mdaccess"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace lumen
