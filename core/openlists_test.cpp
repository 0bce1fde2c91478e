/*
 * Runs OpenTables and OpenQueries against real table files in a scratch folder and checks which
 * components end up open, which rows the fixes leave and which texts were shown. The fixture
 * supplies the modules, the recorded feedback and the folder. Rows are prepared and checked
 * through work queries, so the results are also read independently of the components under test.
 * Two tests remove a data file to force an engine error in the middle of a list.
 */
#include "core/openlists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/coredata_fixture.h"
#include "engine/datasets/tolvanparams.h"

namespace lumen {
namespace {

using OpenListsTest = CoreDataTest;

// Returns the names of the active components, so a test can compare the whole module and also
// notice a table that should have stayed closed.
std::set<std::string> OpenComponents(TdtaMod& mod) {
  std::set<std::string> open;
  for (auto& [name, table] : mod.AllTables()) {
    if (table->Active()) open.insert(name);
  }
  return open;
}

// Reads the values in the order of the component's current index and leaves the cursor past the
// last row; a caller that reads fields afterwards has to go back to a row first.
std::vector<std::string> Column(tolvan::TDataSet& data, const std::string& field) {
  std::vector<std::string> values;
  for (data.First(); !data.Eof(); data.Next())
    values.push_back(data.FieldByName(field)->AsString());
  return values;
}

TEST_F(OpenListsTest, ListsSelectWholeNamesOnly) {
  EXPECT_EQ(NameListText("empdata , payin"), "_empdata_payin_");
  struct TCase {
    const char* list;
    std::set<std::string> open;
  };
  // "emp" is only the start of a name and must open nothing, while "empdata" opens both of its
  // components. Closing with the same list must leave the module fully closed before the next
  // case.
  const TCase cases[] = {
      {"empdata , payin", {"tblEmpdata", "tblEmpdataref", "tblPayin", "tblPayinref"}},
      {"emp", {}},
      {"tp1", {"tblTp1"}},
      {"clmtype2,epfsch19", {"tblClmtype2", "tblEpfsch"}},
  };
  for (const TCase& c : cases) {
    OpenTables(c.list, true, false);
    EXPECT_EQ(OpenComponents(*Mod), c.open) << c.list;
    OpenTables(c.list, false, false);
    EXPECT_EQ(OpenComponents(*Mod), std::set<std::string>{}) << c.list;
  }
  OpenTables("epfsch19", true, false);
  EXPECT_EQ(Mod->tblEpfsch.TableName(), "EPFSCH19.DAT");
  EXPECT_EQ(Mod->tblEpfsch.IndexName(), "fromamt");
}

TEST_F(OpenListsTest, AllOpensEverythingWithProgressAndDefaultRowsOnce) {
  // The superuser is granted every module of the seeded module list, in its order.
  OpenWorkQuery("select module from mdaccess", "MyControl");
  // Two underscores at the start, one from the module list and one put round it when the user row
  // is written; the end gets a second one in the same way.
  std::string everyModule = "__";
  for (gWorkQuery().First(); !gWorkQuery().Eof(); gWorkQuery().Next())
    everyModule += gWorkQuery().FieldByName("module")->AsString() + "_";
  everyModule += "_";
  ASSERT_EQ(everyModule.rfind("__100000_100005_", 0), 0u) << everyModule;
  Shown->Status = "Ready";
  OpenTables("all", true, true);
  std::set<std::string> expected;
  for (auto& [name, table] : Mod->AllTables()) {
    // These four components belong to no entry, so even "all" leaves them closed.
    if (name != "tblCtctrl" && name != "tblSuppdate" && name != "tblAdvance" &&
        name != "tblClaim") {
      expected.insert(name);
    }
  }
  EXPECT_EQ(OpenComponents(*Mod), expected);
  // The last of the three schedules on the shared component is the one that stays open.
  EXPECT_EQ(Mod->tblEpfsch.TableName(), "EPFSCH21.DAT");
  EXPECT_EQ(Mod->tblPayinref.IndexName(), "monthend");

  const std::vector<std::string> progress = Shown->Texts("progress");
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0], "Opening BRANCH.DAT...");
  EXPECT_EQ(progress[1], "Opening CLMTYPE.DAT...");
  // Gives the position of a text among the progress messages, so that the order can be compared
  // without listing every message.
  const auto at = [&](const std::string& text) {
    return std::find(progress.begin(), progress.end(), text) - progress.begin();
  };
  EXPECT_LT(at("Opening EPFSCH.DAT..."), at("Opening EPFSCH19.DAT..."));
  EXPECT_LT(at("Opening EPFSCH21.DAT..."), at("Opening EMPDATA.DAT..."));
  // The reference fix runs after the entry's own progress text and before its tables open, so its
  // message comes directly next.
  EXPECT_EQ(at("Updating EMPDATA.DAT..."), at("Opening EMPDATA.DAT...") + 1);
  EXPECT_EQ(progress.back(), "Opening TP3.DAT...");
  EXPECT_EQ(Shown->Status, "Ready");

  // MAIN is added first, yet ALL is read first: the index is on the name, and "All Branches" sorts
  // before "Main Branch".
  EXPECT_EQ(Column(Mod->tblBranch, "code"), (std::vector<std::string>{"ALL", "MAIN"}));
  EXPECT_EQ(Column(Mod->tblMnmodcod, "modcode"), std::vector<std::string>{"999999"});
  EXPECT_EQ(Column(Mod->tblInctype, "code"),
            (std::vector<std::string>{"*ALLOW", "*BASIC", "*BONUS", "*COMM", "*FOODALL", "*OT",
                                      "*OTINC"}));
  ASSERT_EQ(Column(Mod->tblMnpsmain, "name"), std::vector<std::string>{"a"});
  // Column left the cursor past the end, so the checks below need the row to be current again.
  Mod->tblMnpsmain.First();
  EXPECT_EQ(Mod->tblMnpsmain.FieldByName("password")->AsString(), "a");
  EXPECT_TRUE(Mod->tblMnpsmain.FieldByName("superuser")->AsBoolean());
  EXPECT_EQ(Mod->tblMnpsmain.FieldByName("modules")->AsString(), everyModule);

  ASSERT_EQ(Mod->tblPrefer.RecordCount(), 1);
  tolvan::TDataSet& prefer = Mod->tblPrefer;
  // The amount comes from the table's defaults. Since it is not NULL, the later fill with 21000
  // and its lower rates must not touch it.
  EXPECT_EQ(prefer.FieldByName("comaxpcb")->AsInteger(), 86085);
  EXPECT_EQ(prefer.FieldByName("comaxpcbrate")->AsFloat(), 28);
  EXPECT_EQ(prefer.FieldByName("conresidrate")->AsFloat(), 30);
  EXPECT_FALSE(prefer.FieldByName("useepf20")->AsBoolean()) << "employee EPF at 11%";
  EXPECT_FALSE(prefer.FieldByName("foodb4salary")->AsBoolean()) << "overtime not deducted again";
  EXPECT_EQ(prefer.FieldByName("mcleave3")->AsInteger(), 22);
  EXPECT_EQ(prefer.FieldByName("anleave1")->AsInteger(), 8);
  EXPECT_FALSE(prefer.FieldByName("usealtepf")->AsBoolean());
  EXPECT_EQ(prefer.FieldByName("coeeepf9")->AsInteger(), 9);
  EXPECT_EQ(prefer.FieldByName("coepfmax")->AsInteger(), 20000);
  EXPECT_EQ(prefer.FieldByName("allowdate1")->AsFloat(), EncodeDate(2024, 1, 1));
  EXPECT_EQ(prefer.FieldByName("allowdate2")->AsFloat(), EncodeDate(2024, 12, 31));

  // Again: nothing more is added.
  OpenTables("all", false, false);
  // The rows exist now, so the second opening must find them and leave the counts unchanged.
  OpenTables("all", true, false);
  EXPECT_EQ(Mod->tblBranch.RecordCount(), 2);
  EXPECT_EQ(Mod->tblMnmodcod.RecordCount(), 1);
  EXPECT_EQ(Mod->tblInctype.RecordCount(), 7);
  EXPECT_EQ(Mod->tblMnpsmain.RecordCount(), 1);
  EXPECT_EQ(Mod->tblPrefer.RecordCount(), 1);
  // The country standing for unknown stays.
  EXPECT_TRUE(Mod->tblCountry.Locate("code", tolvan::TVariant("Z!"), 0));
}

TEST_F(OpenListsTest, IncomeTypeRenamedAndEmployeeReferencesFixedOncePerRun) {
  OpenWorkQuery("insert into inctype (code, name) values ('*FODOALLOW', 'Food')", "MyData");
  OpenWorkQuery(
      "insert into race (name) values ('Malay');"
      "insert into race (name) values ('Unknown');"
      "insert into religion (name) values ('Unknown');"
      "insert into country (code, name) values ('Z!', 'Unknown')",
      "MyData");
  const int32_t race =
      QueryInt("select record from race where name='Unknown'", "record", "Default", "MyData");
  const int32_t country =
      QueryInt("select record from country where code='Z!'", "record", "Default", "MyData");
  ASSERT_GT(race, 0);
  ASSERT_GT(country, 0);
  // Only the race is 0 here. Religion 5 and country 7 are already set and must survive the fix,
  // although a row for unknown exists for both.
  OpenWorkQuery(
      "insert into empdata (eno, eracerecno, ereligionrecno, ecountryrecno, brrecno) "
      "values ('E1', 0, 5, 7, 0)",
      "MyData");
  Globals().gBranchSupport = true;
  OpenTables("empdata, inctype", true, false);
  // The table was not empty, so the code is corrected and the default income types are not added.
  EXPECT_EQ(Column(Mod->tblInctype, "code"), std::vector<std::string>{"*FOODALLOW"});
  EXPECT_EQ(QueryInt("select eracerecno from empdata", "eracerecno", "Default", "MyData"), race);
  EXPECT_EQ(QueryInt("select ereligionrecno from empdata", "ereligionrecno", "Default", "MyData"),
            5);
  EXPECT_EQ(QueryInt("select ecountryrecno from empdata", "ecountryrecno", "Default", "MyData"), 7);
  EXPECT_EQ(QueryInt("select brrecno from empdata", "brrecno", "Default", "MyData"), 0)
      << "own employees keep brrecno 0, branch support or not";
  // Added after the first opening marked the fixes as done, so this employee's race must still be
  // 0 after the tables are opened again.
  OpenWorkQuery("insert into empdata (eno, eracerecno) values ('E2', 0)", "MyData");
  OpenTables("empdata", false, false);
  OpenTables("empdata", true, false);
  EXPECT_EQ(
      QueryInt("select eracerecno from empdata where eno='E2'", "eracerecno", "Default", "MyData"),
      0)
      << "once per run";
}

TEST_F(OpenListsTest, Er13FilledWhenTheLastRowLacksIt) {
  OpenWorkQuery("update epfsch19 set er13=0", "MyData");
  // One row for each band of the fill: below 1, between 1 and 5000, and from 5000 up. The row at
  // 99999 is also the last one by fromamt, and its zero er13 starts the fill.
  OpenWorkQuery(
      "insert into epfsch19 (fromamt, toamt, er, er13) values (0, 0.99, 0, 0);"
      "insert into epfsch19 (fromamt, toamt, er, er13) values (1000.01, 1020, 120, 0);"
      "insert into epfsch19 (fromamt, toamt, er, er13) values (99999, 99999.99, 777.6, 0)",
      "MyControl");
  OpenTables("epfsch19", true, false);
  const auto er13Of = [&](double from) {
    return QueryInt("select er13 from epfsch19 where fromamt=" + std::to_string(from), "er13",
                    "Default", "MyControl");
  };
  EXPECT_EQ(er13Of(0), 0);
  EXPECT_EQ(er13Of(1000.01), 133);  // 1020 x 0.13 = 132.6, rounded up
  EXPECT_EQ(er13Of(99999), 777);
}

TEST_F(OpenListsTest, EngineErrorStopsTheList) {
  std::filesystem::remove(Dir.File("race.dat"));
  Shown->Status = "Ready";
  // The entries run as branch, race, religion, so the missing file leaves the first open and the
  // last never reached.
  EXPECT_ANY_THROW(OpenTables("branch, race, religion", true, true));
  EXPECT_TRUE(Mod->tblBranch.Active());
  EXPECT_FALSE(Mod->tblReligion.Active());
  EXPECT_EQ(Shown->Status, "Opening RACE.DAT...") << "the last progress text stays";
}

TEST_F(OpenListsTest, QueriesByListAndTheirOneMessage) {
  ASSERT_TRUE(OpenQueries("race, religion", true));
  EXPECT_TRUE(Qry->qryRace.Active());
  EXPECT_TRUE(Qry->qryReligion.Active());
  EXPECT_FALSE(Qry->qryBranch.Active());
  // Both names lead to the same query; the parameter shows which text it was opened with.
  for (const char* kind : {"tp1", "taxex"}) {
    ASSERT_TRUE(OpenQueries(kind, true));
    EXPECT_TRUE(Qry->qryTp1.Active());
    EXPECT_EQ(Qry->qryTp1.ParamByName("cType")->AsString(), kind);
  }
  ASSERT_TRUE(OpenQueries("race, religion, tp1", false));
  EXPECT_FALSE(Qry->qryRace.Active());

  std::filesystem::remove(Dir.File("todo.dat"));
  EXPECT_FALSE(OpenQueries("branch, todo", true));
  EXPECT_TRUE(Qry->qryBranch.Active()) << "handled before the error";
  EXPECT_EQ(Shown->Texts("message"),
            std::vector<std::string>{
                "3 0 There was a problem opening a query. Please inform technical support."});
}

}  // namespace
}  // namespace lumen
