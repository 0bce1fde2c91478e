// The browser's data work on a company folder: refusals and their texts,
// the rehire copy and its removal, the monthly-rate repair and the paged
// list through a work table.
#include "hr/masterlist.h"

#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "core/texthelpers.h"
#include "core/workqueries.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {
namespace {

// Helpers that prepare rows and read results back with plain SQL, so that a test checks the stored
// data and not only what the tested function answers.
class MasterListTest : public CoreDataTest {
 protected:
  void Sql(const std::string& text) { OpenWorkQuery(text, "MyData"); }
  std::string Value(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    return query.Eof() ? std::string("<none>") : query.Fields()[0]->AsString();
  }
  int32_t Count(const std::string& where) {
    return std::stoi(Value("select count(*) from empdata where " + where));
  }
  // Quoting lets names such as O'BRIEN through. The record is looked up again by `eno`, so each
  // number should be used once within a test.
  int32_t AddEmployee(const std::string& eno, const std::string& name, int32_t brrecno = 0) {
    Sql("insert into empdata (eno, ename, brrecno) values (" + SqlQuoted(eno) + ", " +
        SqlQuoted(name) + ", " + std::to_string(brrecno) + ")");
    return std::stoi(Value("select record from empdata where eno=" + SqlQuoted(eno)));
  }
  tolvan::TTOLVANDatabase& Data() { return Temp->dbaData; }
};

// Each case names a list by its Tag and a row as the browser would show it. Most of these rows are
// not stored, because the rules read the row passed in and IsRecordInUse gets only its record
// number.
TEST_F(MasterListTest, DeleteRefusalsByListWithTheirTexts) {
  const int32_t used = AddEmployee("E1", "ALI");
  // Each payroll table refers to a different record (used + 100, + 101, + 102), so every table is
  // proved to block a delete by itself. E1 holds religion 7 and race 8, which makes those two in
  // use.
  Sql("insert into tp1 (erecno) values (" + std::to_string(used + 100) +
      ");"
      "insert into tp3 (erecno) values (" +
      std::to_string(used + 101) +
      ");"
      "insert into pcb2 (erecno) values (" +
      std::to_string(used + 102) +
      ");"
      "update empdata set ereligionrecno=7, eracerecno=8 where record=" +
      std::to_string(used));
  struct TCase {
    const char* Name;
    int32_t Tag;
    TMasterRow Row;
    const char* Refusal;
  };
  const std::string inUse = "This %s data cannot be deleted because it is being used";
  auto used_ = [&](const char* entity) {
    std::string text = inUse;
    return text.replace(text.find("%s"), 2, entity);
  };
  // These strings have to outlive the cases, which keep only their c_str() pointers.
  const std::string religionInUse = used_("religion"), employeeInUse = used_("employee"),
                    raceInUse = used_("race");
  const TCase cases[] = {
      {"UnknownRaceAnyCase", 100100, {9, "Unknown", "", 0}, "The name 'UNKNOWN' cannot be deleted"},
      {"UnknownReligion", 100200, {9, "UNKNOWN", "", 0}, "The name 'UNKNOWN' cannot be deleted"},
      {"RaceInUse", 100100, {8, "Malay", "", 0}, raceInUse.c_str()},
      {"ReligionInUse", 100200, {7, "Islam", "", 0}, religionInUse.c_str()},
      {"ReligionFree", 100200, {70, "Hindu", "", 0}, ""},
      {"BranchAll",
       100300,
       {70, "All", "ALL", 0},
       "The branch codes of \"ALL\" and \"MAIN\" cannot be deleted"},
      {"BranchMain",
       100300,
       {70, "Main", "MAIN", 0},
       "The branch codes of \"ALL\" and \"MAIN\" cannot be deleted"},
      {"BranchEmptyCode",
       100300,
       {70, "", "", 0},
       "The branch codes of \"ALL\" and \"MAIN\" cannot be deleted"},
      {"BranchLongerThanMain", 100300, {70, "Main 2", "MAIN2", 0}, ""},
      {"ProgramIncomeType",
       100400,
       {70, "Food", "*FOODALLOW", 0},
       "Program generated income types cannot be deleted"},
      {"OwnIncomeType", 100400, {70, "Bonus", "BONUS", 0}, ""},
      {"EmployeeWithTp1Only", 100000, {used + 100, "A", "", 0}, employeeInUse.c_str()},
      {"EmployeeWithTp3Only", 100000, {used + 101, "A", "", 0}, employeeInUse.c_str()},
      {"EmployeeWithPcb2Only", 100000, {used + 102, "A", "", 0}, employeeInUse.c_str()},
      {"EmployeeFree", 100000, {used, "ALI", "", 0}, ""},
      {"TodoNeverInUse", 100500, {used + 100, "Call", "", 0}, ""},
  };
  // The last case reuses record used + 100, which tp1 refers to: as an employee it is refused, as
  // a to-do item it is not.
  for (const TCase& c : cases) {
    EXPECT_EQ(DeleteRefusal(*FindMasterList(c.Tag), c.Row), c.Refusal) << c.Name;
  }
}

TEST_F(MasterListTest, ChangeRefusalsAndTheDeleteQuestion) {
  const TMasterList& races = *FindMasterList(100100);
  const TMasterList& employees = *FindMasterList(100000);
  const TMasterList& branches = *FindMasterList(100300);
  // The row has no branch, and "unknown" in lower case is still caught by the name rule.
  EXPECT_EQ(ChangeRefusal(races, {3, "unknown", "", 0}), "The name 'UNKNOWN' cannot be changed");
  EXPECT_EQ(ChangeRefusal(races, {3, "Chinese", "", 0}), "");
  EXPECT_EQ(ChangeRefusal(races, {3, "Chinese", "", 2}),
            "Race data from a branch cannot be changed");
  EXPECT_EQ(ChangeRefusal(*FindMasterList(100200), {3, "Islam", "", 2}),
            "Religion data from a branch cannot be changed");
  EXPECT_EQ(ChangeRefusal(employees, {3, "ALI", "", 1}),
            "Employee data from a branch cannot be changed");
  // The row carries a branch record of 2, yet it may be changed, because the branch rule covers
  // only employees, races and religions.
  EXPECT_EQ(ChangeRefusal(branches, {3, "KL", "KL", 2}), "") << "branch rows have no brrecno";

  EXPECT_EQ(DeleteQuestion(employees, {3, "ALI", "", 0}),
            "Are you sure you want to delete this employee data?");
  // The caution line appears because the branch record is 4; with 0, as in the question above, it
  // is left out.
  EXPECT_EQ(DeleteQuestion(races, {3, "Malay", "", 4}),
            "Are you sure you want to delete this race data?\n"
            "(CAUTION! Deleted branch records can be restored by imported data)");
  EXPECT_EQ(DeleteQuestion(*FindMasterList(100500), {3, "Call", "", 0}),
            "Are you sure you want to delete this to-do item data?");
  EXPECT_EQ(DeleteFailedText(*FindMasterList(100400)), "Unable to delete income type data");
  // 100010 is the Change mode of the employee list, not a Tag.
  EXPECT_EQ(FindMasterList(100010), nullptr);
}

// Makes two copies of one employee, saves the first under a real number and drops the second, to
// show that the "*REHIRE" number decides which copy may go.
TEST_F(MasterListTest, RehireCopyTakesTheCounterAndEachCopyIsDroppedOnlyByItsOwner) {
  AddEmployee("E1", "ALI");
  // E2 belongs to branch 3, so that the copy's branch of 0 further down is seen to be a change and
  // not a value it had.
  const int32_t left = AddEmployee("E2", "O'BRIEN", 3);
  Sql("update empdata set eleft='2023-12-31', ebasic=2500, eomit=True where record=" +
      std::to_string(left));
  // Another workstation's add took a number between: the copy still gets
  // a number of its own.
  AddEmployee("E3", "CHAN");
  // The number E3 took, left + 1, is used up although its row is gone, so the first copy must be
  // numbered above it.
  Sql("delete from empdata where eno='E3'");

  const int32_t first = CopyEmployeeForRehire(Data(), left);
  const int32_t second = CopyEmployeeForRehire(Data(), left);
  ASSERT_GT(first, left + 1);
  EXPECT_EQ(second, first + 1);
  // Neither copy may leave its transaction open.
  EXPECT_FALSE(Data().GetInTransaction());
  const std::string copy = "record=" + std::to_string(first);
  EXPECT_EQ(Value("select eno from empdata where " + copy), "*REHIRE");
  EXPECT_EQ(Value("select ename from empdata where " + copy), "O'BRIEN");
  EXPECT_EQ(Value("select ebasic from empdata where " + copy), "2500");
  // The leaving date is copied along, so the copy starts with the old one.
  EXPECT_EQ(Value("select eleft from empdata where " + copy),
            Value("select eleft from empdata where eno='E2'"));
  EXPECT_EQ(Value("select brrecno from empdata where " + copy), "0");
  EXPECT_EQ(Value("select brrecno from empdata where eno='E2'"), "3");

  // The first copy was saved under a number: closing its form drops nothing.
  Sql("update empdata set eno='E9' where " + copy);
  EXPECT_FALSE(DropRehireCopy(Data(), first));
  EXPECT_TRUE(DropRehireCopy(Data(), second));
  // A second drop finds no row and answers false without an error.
  EXPECT_FALSE(DropRehireCopy(Data(), second));
  EXPECT_EQ(Count("eno='*REHIRE'"), 0);
  // The three rows are E1, E2 and the first copy, now E9.
  EXPECT_EQ(Count("record>0"), 3);

  // The insert selects nothing for an unknown record, so the answer is 0 and the count stays at 3.
  EXPECT_EQ(CopyEmployeeForRehire(Data(), 9999), 0) << "the employee is gone";
  EXPECT_EQ(Count("record>0"), 3);
}

// A has a rate of its own, B has 0, C gets null and D is paid daily. Only B and C may be changed.
TEST_F(MasterListTest, MonthlyRateRepairTouchesOnlyRatesNotAboveZero) {
  Sql("insert into empdata (eno, ename, ums, ebasic, monthlyrate) values ('A', 'A', 'MONTHLY', "
      "1000, 1200);"
      "insert into empdata (eno, ename, ums, ebasic, monthlyrate) values ('B', 'B', 'MONTHLY', "
      "2000, 0);"
      "insert into empdata (eno, ename, ums, ebasic, monthlyrate) values ('C', 'C', 'MONTHLY', "
      "3000, -5);"
      "insert into empdata (eno, ename, ums, ebasic, monthlyrate) values ('D', 'D', 'DAILY', "
      "4000, 0)");
  // Replaces the -5 of C with null, so the repair meets a missing rate as well as a zero one.
  Sql("update empdata set monthlyrate=null where eno='C'");
  EXPECT_TRUE(MonthlyRatesNeedRepair(Data())) << "the first row has its rate, a later one not";
  EXPECT_EQ(RepairMonthlyRates(Data()), 2);
  // A keeps 1200 instead of its basic pay of 1000, and D keeps 0 because it is not paid monthly.
  for (auto [eno, rate] : {std::pair{"A", "1200"}, {"B", "2000"}, {"C", "3000"}, {"D", "0"}}) {
    EXPECT_EQ(Value(std::string("select monthlyrate from empdata where eno='") + eno + "'"), rate)
        << eno;
  }
  EXPECT_FALSE(MonthlyRatesNeedRepair(Data()));
}

// The row is deleted twice: the first call counts 1, the second finds nothing and counts 0, which
// is no error and also ends its transaction.
TEST_F(MasterListTest, DeleteListRowCountsTheRowsItDeleted) {
  Sql("insert into todo (\"desc\") values ('Call the bank')");
  const int32_t record = std::stoi(Value("select record from todo"));
  EXPECT_EQ(DeleteListRow(Data(), "todo", record), 1);
  EXPECT_EQ(DeleteListRow(Data(), "todo", record), 0) << "another user deleted it first";
  EXPECT_FALSE(Data().GetInTransaction());
}

// Checks both sides of the page edge: 27 rows fill one page and the 28th opens the next. Row 55 is
// the first of page 3, as 54 / 27 + 1 = 3.
TEST(PageArithmetic, PagesOf27Rows) {
  EXPECT_EQ(PageCount(0), 1);
  EXPECT_EQ(PageCount(27), 1);
  EXPECT_EQ(PageCount(28), 2);
  EXPECT_EQ(PageOfRow(27), 1);
  EXPECT_EQ(PageOfRow(28), 2);
  EXPECT_EQ(PageOfRow(55), 3);
}

TEST_F(MasterListTest, PagedListCountsItsWorkTableAndFiltersByBranch) {
  Sql("insert into branch (code, name) values ('KL', 'Kuala Lumpur');"
      "insert into branch (code, name) values ('PG', 'Penang')");
  const std::string kl = Value("select record from branch where code='KL'");
  const std::string pg = Value("select record from branch where code='PG'");
  // Names run against the numbers: E01 is NAME 28 and E28 is NAME 01, so a list ordered by number
  // would fail the page checks.
  for (int i = 1; i <= 28; ++i) {
    char eno[8], name[16];
    std::snprintf(eno, sizeof eno, "E%02d", i);
    std::snprintf(name, sizeof name, "NAME %02d", 29 - i);
    // E01 to E03 belong to KL, E04 and E05 to PG, and the other 23 to no branch. O'B below makes
    // 24 without a branch and 29 in all.
    AddEmployee(eno, name, i <= 3 ? std::stoi(kl) : i <= 5 ? std::stoi(pg) : 0);
  }
  AddEmployee("O'B", "ZZ LAST");
  TEmployeePages pages(Data(), "nc1f.dat");
  // The branch code is ignored while branches are not in use, so all 29 employees are listed on
  // two pages.
  EXPECT_EQ(pages.Build(false, "KL"), 2);
  EXPECT_EQ(pages.Rows(), 29);
  EXPECT_EQ(pages.FindPage("E28"), 1) << "name order: E28 is NAME 01";
  // E01 is 28th by name, the first row of page 2.
  EXPECT_EQ(pages.FindPage("E01"), 2);
  EXPECT_EQ(pages.FindPage("O'B"), 2) << "a quote in the typed number";
  EXPECT_EQ(pages.FindPage("NOPE"), 0);

  tolvan::TTOLVANQuery list;
  list.SetSessionName("Default");
  list.SetDatabaseName("MyData");
  pages.LoadPage(list, 2);
  // Page 2 asks for rows 28 to 54, but only E01 and O'B are left.
  EXPECT_EQ(list.RecordCount(), 2);
  EXPECT_EQ(list.FieldByName("eno")->AsString(), "E01");
  EXPECT_EQ(list.FieldByName("status")->AsString(), "A");
  EXPECT_EQ(list.FieldByName("ums")->AsString(), "MONTHLY");
  list.Close();

  EXPECT_EQ(pages.Build(true, "ALL"), 2);
  EXPECT_EQ(pages.Rows(), 29);
  // The 27 rows are the 3 of KL and the 24 without a branch, which just fill one page; the 29 rows
  // of empdata would need two.
  EXPECT_EQ(pages.Build(true, "KL"), 1) << "the work table is counted, not empdata";
  EXPECT_EQ(pages.Rows(), 24 + 3);
  EXPECT_EQ(pages.FindPage("E04"), 0) << "a Penang employee";
  EXPECT_EQ(pages.Build(true, "MAIN"), 1);
  // MAIN leaves out both branches, so 29 - 3 - 2 = 24 rows remain.
  EXPECT_EQ(pages.Rows(), 24);
}

}  // namespace
}  // namespace lumen
