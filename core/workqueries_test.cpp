/*
 * Runs the work-query helpers against the fixture's database and folder, and checks both their
 * answers and the state they leave behind. Rows are mostly put in with OpenWorkQuery and read back
 * with QueryInt or QueryString, which use queries of their own and so do not disturb the shared
 * result being checked. Other tests look at whether a query or table is open, which index and row
 * it stands on, and which files remain.
 */
#include "core/workqueries.h"

#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {
namespace {

using WorkQueriesTest = CoreDataTest;

TEST_F(WorkQueriesTest, ScriptAnswersTheRowsOfAllItsStatements) {
  // race comes with its seed rows; the update renames them too.
  const int32_t seeded = QueryInt("select count(*) as n from race", "n", "Default", "MyData");
  ASSERT_GT(seeded, 0);
  // The answer is the sum over the script: one row for each insert, then the update over the
  // seeded rows and the two new ones. With 3 seeded rows that is 1 + 1 + 5 = 7.
  EXPECT_EQ(OpenWorkQuery("insert into race (name) values ('A');"
                          "insert into race (name) values ('B');"
                          "update race set name='C'",
                          "MyData"),
            1 + 1 + seeded + 2);
  EXPECT_EQ(QueryString("select name from race", "name", "Default", "MyData"), "C");
  EXPECT_EQ(QueryInt("select record from race where name='none'", "record", "Default", "MyData"),
            0);
  EXPECT_EQ(QueryString("select name from race where name='none'", "name", "Default", "MyData"),
            "");
  // The second work query is its own: a result in one stays open.
  OpenWorkQuery("select name from race", "MyData");
  OpenWorkQuery2("select count(*) as n from race", "MyData");
  // Still open although the other shared query has run a statement since.
  EXPECT_TRUE(gWorkQuery().Active());
  EXPECT_EQ(gWorkQuery2().FieldByName("n")->AsInteger(), seeded + 2);
  // Another database closes and switches the query.
  OpenWorkQuery("select count(*) as n from mdaccess", "MyControl");
  EXPECT_EQ(gWorkQuery().DatabaseName(), "MyControl");
  ExecSqlOnce("delete from race", "Default", "MyData");
  EXPECT_EQ(QueryInt("select count(*) as n from race", "n", "Default", "MyData"), 0);
  // One pair, from ExecSqlOnce; the statements run through the other helpers leave the hourglass
  // alone.
  EXPECT_EQ(Shown->Texts("hourglass"), (std::vector<std::string>{"on", "off"}));
}

TEST_F(WorkQueriesTest, QueryIntCheckedRunsOnlyWhenTheFieldIsNamed) {
  OpenWorkQuery("insert into payin (monthyear, monthend) values ('202403', False)", "MyData");
  // nCount stands between blanks, so the statement runs. The database argument names no real
  // database and does no harm, as the work query goes to "MyData".
  EXPECT_EQ(QueryIntChecked("select count(record) as nCount from payin where not monthend ",
                            "nCount", "ignored"),
            1);
  // A marker text that was never run: if the next call ran anything, it would replace this text.
  gWorkQuery().SetSQLText("select 1 as marker from payin");
  EXPECT_EQ(QueryIntChecked("select count(record) as nRows from payin", "nCount", "MyData"), 0);
  EXPECT_FALSE(gWorkQuery().Active());
  EXPECT_EQ(gWorkQuery().SQL().Text().find("marker") != std::string::npos, true)
      << "nothing was run";
}

TEST_F(WorkQueriesTest, RecordInUseByTable) {
  // Record numbers differ from column to column, so a hit shows which reference was found: 21
  // occurs just in claim, 22 in clmtype2, 23 in eaben, and so on.
  OpenWorkQuery(
      "insert into empdata (eno, brrecno, eracerecno, ereligionrecno) values ('E1', 4, 51, 61);"
      "insert into mnpsmain (name, brlist) values ('u', '_1_3_');"
      "insert into claim (erecno, clmrecno) values (21, 32);"
      "insert into clmtype2 (erecno, clmrecno) values (22, 31);"
      "insert into eaben (erecno) values (23);"
      "insert into leaveadv (erecno) values (24);"
      "insert into payin (erecno) values (25);"
      "insert into payin2 (increcno) values (41);"
      "insert into tp1d (allowrecno) values (71);"
      "insert into tp1 (erecno) values (27);"
      "insert into tp3 (erecno) values (28);"
      "insert into pcb2 (erecno) values (29)",
      "MyData");
  struct TCase {
    const char* table;
    int32_t record;
    bool inUse;
  };
  // Branch 4 is found through empdata, 1 and 3 through the list "_1_3_"; 13 must not match that
  // list by its digits. Clmtype 22 and race 61 exist as numbers, but in columns that refer to
  // something else. "Branch" shows that the table name is case-sensitive.
  const TCase cases[] = {
      {"branch", 4, true},     {"branch", 3, true},    {"branch", 1, true},
      {"branch", 13, false},   {"empdata", 21, true},  {"empdata", 22, true},
      {"empdata", 23, true},   {"empdata", 24, true},  {"empdata", 25, true},
      {"empdata", 26, false},  {"empdata", 27, true},  {"empdata", 28, true},
      {"empdata", 29, true},   {"clmtype", 31, true},  {"clmtype", 32, true},
      {"clmtype", 22, false},  {"inctype", 41, true},  {"race", 51, true},
      {"race", 61, false},     {"religion", 61, true}, {"taxallow", 71, true},
      {"taxallow", 41, false}, {"Branch", 4, false},   {"country", 4, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsRecordInUse(c.record, c.table), c.inUse) << c.table << " " << c.record;
    // The shared query is closed after a hit and after a miss alike.
    EXPECT_FALSE(gWorkQuery().Active());
  }
}

TEST_F(WorkQueriesTest, LookupPutsTheTableBackAlsoWhenFindKeyRaises) {
  OpenWorkQuery(
      "insert into race (name) values ('Malay');"
      "insert into race (name) values ('Chinese');"
      "insert into race (name) values ('Indian')",
      "MyData");
  tolvan::TTOLVANTable& race = Mod->tblRace;
  const int32_t indian =
      QueryInt("select record from race where name='Indian'", "record", "Default", "MyData");
  // The table is closed at this point, so the lookup has to open it and close it again.
  EXPECT_EQ(LookupTableText(tolvan::TVariant("Indian"), race, "name", "record", false),
            std::to_string(indian));
  EXPECT_FALSE(race.Active()) << "closed again";
  // No row has this name, so the answer is the missing value 0.
  EXPECT_EQ(LookupTableFloat(tolvan::TVariant("Thai"), race, "name", "record", false), 0);

  race.Open();
  race.SetIndexName("record");
  // Puts the table on Indian, the row inserted last, so that the lookup of Chinese below has to
  // move away from it.
  race.Last();
  EXPECT_EQ(LookupTableText(tolvan::TVariant("Chinese"), race, "name", "name", true), "Chinese");
  EXPECT_EQ(race.IndexName(), "record");
  EXPECT_EQ(race.FieldByName("name")->AsString(), "Indian") << "position put back";

  // The unknown index raises inside the lookup; the checks below show that the open table kept its
  // index and row.
  EXPECT_ANY_THROW(LookupTableText(tolvan::TVariant("x"), race, "nosuchindex", "name", true));
  EXPECT_TRUE(race.Active());
  EXPECT_EQ(race.IndexName(), "record");
  EXPECT_EQ(race.FieldByName("name")->AsString(), "Indian");
  race.Close();
  // The same error on a closed table: it was opened for the lookup and must end closed.
  EXPECT_ANY_THROW(LookupTableText(tolvan::TVariant("x"), race, "nosuchindex", "name", true));
  EXPECT_FALSE(race.Active());
}

TEST_F(WorkQueriesTest, DeleteTableFilesRemovesFourFilesInTheCurrentFolder) {
  // The last two names must survive: nc1.txt has another extension, and nc10.dat merely begins
  // with the same letters.
  for (const char* name : {"nc1.tmp", "nc1.dat", "nc1.idx", "nc1.blb", "nc1.txt", "nc10.dat"}) {
    std::ofstream(Dir.File(name)) << "x";
  }
  // The folder part is dropped, so this deletes the nc1 files of the current folder and touches
  // nothing in /elsewhere.
  DeleteTableFiles("/elsewhere/nc1.dat");
  // No such files exist; the call must simply return.
  DeleteTableFiles("missing");
  for (const char* gone : {"nc1.tmp", "nc1.dat", "nc1.idx", "nc1.blb"}) {
    EXPECT_FALSE(std::filesystem::exists(Dir.File(gone))) << gone;
  }
  EXPECT_TRUE(std::filesystem::exists(Dir.File("nc1.txt")));
  EXPECT_TRUE(std::filesystem::exists(Dir.File("nc10.dat")));
}

TEST_F(WorkQueriesTest, PostQueryAndFlushEditsWhenNeeded) {
  OpenWorkQuery("insert into race (name) values ('Malay')", "MyData");
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  // Asks for a result that can be edited, which the Edit calls below depend on.
  query.SetRequestLive(true);
  query.SetSQLText("select * from race");
  query.Open();
  PostQueryAndFlush(query);  // browsing: edits, posts unchanged
  query.Edit();
  query.FieldByName("name")->SetAsString("Melayu");
  // The query is already in edit state, so the new name has to be posted as it stands.
  PostQueryAndFlush(query);
  query.Close();
  // Read through a separate query, so the value comes from the table and not from the edited
  // query's own row.
  EXPECT_EQ(QueryString("select name from race", "name", "Default", "MyData"), "Melayu");
}

}  // namespace
}  // namespace lumen
