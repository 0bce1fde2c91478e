// The processing walk on a scratch data folder: which rows are removed,
// kept or computed, the counts and messages, progress, and a run stopped by
// an error at one employee.
#include "payroll/monthprocess.h"

#include <gtest/gtest.h>

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "core/payfolder_fixture.h"
#include "core/payrollbusy.h"
#include "engine/storage/filefaults.h"
#include "payroll/payentry.h"

namespace lumen {
namespace {

using tolvan::EncodedDate;

// One line of the fate table: the facts of one employee and the fate his row must get. The name
// becomes part of the test's name, so it has to be unique among the cases and made of letters and
// digits.
struct TFateCase {
  const char* name;
  TEntitlementFacts facts;
  TRowFate fate;
};

class RowFateTest : public ::testing::TestWithParam<TFateCase> {};

TEST_P(RowFateTest, DecidesFromTheEmployeeRecord) {
  // The month is fixed at September 2022, so the dates in the cases sit just inside or just
  // outside 1 and 30 September.
  EXPECT_EQ(RowFate(GetParam().facts, ProcessMonthOf("202209")), GetParam().fate);
}

// Far enough before the tested month that joining never decides a case that uses it.
constexpr TDateTime kJoined = 43831;  // 01/01/2020

// The facts run in the order: found, omitted, branch number, joined, left; a zero leaving date
// stands for an employee still employed. Both ends of the month count as employed: leaving on 1
// September or joining on 30 September still computes, one day further out removes. The last two
// cases fix the precedence: a branch alone keeps the row, but omission wins over the branch.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowFateTest,
    ::testing::Values(
        TFateCase{"Employed", {true, false, 0, kJoined, 0}, TRowFate::Compute},
        TFateCase{"EmployeeMissing", {false, false, 0, 0, 0}, TRowFate::Remove},
        TFateCase{"Omitted", {true, true, 0, kJoined, 0}, TRowFate::Remove},
        TFateCase{"LeftTheDayBefore",
                  {true, false, 0, kJoined, EncodedDate(2022, 8, 31)},
                  TRowFate::Remove},
        TFateCase{"LeftTheFirstDay",
                  {true, false, 0, kJoined, EncodedDate(2022, 9, 1)},
                  TRowFate::Compute},
        TFateCase{
            "JoinedTheLastDay", {true, false, 0, EncodedDate(2022, 9, 30), 0}, TRowFate::Compute},
        TFateCase{
            "JoinedTheDayAfter", {true, false, 0, EncodedDate(2022, 10, 1), 0}, TRowFate::Remove},
        TFateCase{"OfABranch", {true, false, 3, kJoined, 0}, TRowFate::Keep},
        TFateCase{"OfABranchButOmitted", {true, true, 3, kJoined, 0}, TRowFate::Remove}),
    [](const auto& info) { return std::string(info.param.name); });

// February of a leap year shows that the day count comes from the calendar, and the previous
// month's end that the step back lands on 31 January.
TEST(ProcessMonthTest, KnowsItsDays) {
  const TProcessMonth month = ProcessMonthOf("202402");
  EXPECT_EQ(month.daysInMonth, 29);
  EXPECT_EQ(month.monthStart, EncodedDate(2024, 2, 1));
  EXPECT_EQ(month.monthEnd, EncodedDate(2024, 2, 29));
  EXPECT_EQ(month.previousMonthEnd, EncodedDate(2024, 1, 31));
  // A month of 13, a text too short, a letter among the digits and a year of zero must each throw
  // instead of giving a month.
  for (const char* bad : {"202413", "2024", "20240a", "000001"})
    EXPECT_ANY_THROW(ProcessMonthOf(bad)) << bad;
}

// Three table components stay open over a run while the checks read the stored data through SQL.
// RowsPerCommit and OnProgress have to be set before Process is called, and Progress keeps growing
// when a test calls it twice.
class MonthProcessTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    MakeTables({"empdata", "payin", "payin2", "prefer"});
    // The payroll starts out marked for processing. A test that wants to see a run set the mark
    // clears it first.
    Sql("INSERT INTO prefer (coname, needtoproc) VALUES ('SAMPLE', TRUE)");
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    Payin.SetTableName("payin");
    EmpdataRef.SetTableName("empdata");
    Prefer.SetTableName("prefer");
  }
  void TearDown() override {
    // The components are closed before the base class's teardown, the reverse of the order in
    // SetUp.
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer}) table->Close();
    PayFolderTest::TearDown();
  }
  // An employee with an open 202209 row holding one other-income line.
  void Row(const std::string& eno, const std::string& columns = "",
           const std::string& values = "") {
    // The extra columns and values are appended to the lists as they stand, so both must begin
    // with a comma, as in Row("E02", ", eomit", ", TRUE").
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, ejoin" + columns + ") VALUES ('" + eno +
        "', 'WORKER', 'MONTHLY', 3000, '2020-01-01'" + values + ")");
    // Pay rows refer to the employee by record key and not by eno, so the key is read back after
    // the insert.
    const std::string erecno = Value("SELECT record FROM empdata WHERE eno='" + eno + "'");
    Sql("INSERT INTO payin (monthyear, erecno, monthend, bonus) VALUES ('202209', " + erecno +
        ", FALSE, 1)");
    // The highest record is the pay row inserted just before, which ties the line to this
    // employee's row.
    Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" +
        Value("SELECT max(record) FROM payin") + ", 1, 5)");
  }
  std::string Bonus(const std::string& eno) {
    // The inner join gives an empty text once the employee's row is removed, which is how the
    // tests tell removed (empty) from untouched (1) and computed (7).
    return Value("SELECT p.bonus FROM payin p JOIN empdata e ON e.record=p.erecno WHERE e.eno='" +
                 eno + "'");
  }
  // The pay entry's save of a new bonus on the employee's open row, through
  // tables of its own.
  TSaveResult SaveBonus(const std::string& eno, int32_t bonus) {
    tolvan::TTOLVANTable payin, empdata, prefer;
    for (auto [table, name] :
         {std::pair{&payin, "payin"}, {&empdata, "empdata"}, {&prefer, "prefer"}}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
      table->SetTableName(name);
      table->Open();
    }
    const int32_t erecno = std::stoi(Value("SELECT record FROM empdata WHERE eno='" + eno + "'"));
    // A default result comes back when the employee has no pay row, and nothing is edited.
    if (!payin.Locate("erecno", tolvan::TVariant(erecno), 0)) return {};
    payin.Edit();
    payin.FieldByName("bonus")->SetAsCurrency(tolvan::Currency(bonus));
    TPayEntry entry({payin, empdata, prefer}, Data, false);
    const TSaveResult result = entry.Save("WORKER").Save;
    // A refused save can leave the row in edit, so the edit is dropped here before the local
    // tables go out of scope.
    if (payin.State() != tolvan::dsBrowse) payin.Cancel();
    return result;
  }
  TMonthProcessResult Process(const char* failAt = "") {
    // Tests call this more than once on the same components, so only closed tables are opened.
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer})
      if (!table->Active()) table->Open();
    TMonthProcess process(Data, {Payin, EmpdataRef, Prefer}, RowsPerCommit);
    const std::string failing = failAt;
    return process.Run(
        EncodedDate(2022, 9, 1), EncodedDate(2022, 9, 30),
        [&](const TProcessMonth& month, const TPayTables& tables) {
          EXPECT_EQ(month.monthyear, "202209");
          // Thrown before the bonus is set, so the failing employee's row must still hold its old
          // 1 afterwards.
          if (tables.empdataRef.FieldByName("eno")->AsString() == failing)
            throw std::runtime_error("disk full");
          tables.payin.FieldByName("bonus")->SetAsCurrency(tolvan::Currency(int32_t{7}));
        },
        [&](int32_t position, int32_t maximum, const std::string& text) {
          Progress.push_back(std::to_string(position) + "/" + std::to_string(maximum) + " " + text);
          if (OnProgress) OnProgress(position);
        });
  }

  tolvan::TTOLVANTable Payin, EmpdataRef, Prefer;
  std::vector<std::string> Progress;
  std::function<void(int32_t position)> OnProgress;
  int32_t RowsPerCommit = TMonthProcess::kRowsPerCommit;
};

// Six open rows and one closed one. E01 and E05 are computed; E02 (omitted), E04 (left on 31
// August) and the row of missing employee 99 are removed; E03 belongs to a branch, so it is kept
// and counted in neither number of the message.
TEST_F(MonthProcessTest, RemovesKeepsAndComputesRows) {
  Row("E01");
  Row("E02", ", eomit", ", TRUE");
  Row("E03", ", brrecno", ", 2");
  Row("E04", ", eleft", ", '2022-08-31'");
  Row("E05");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, bonus) VALUES ('202209', 99, FALSE, 1)");
  // A row of a closed month, which the run must pass over: its bonus stays 1 and it does not count
  // in the progress maximum of 6.
  Sql("INSERT INTO payin (monthyear, erecno, monthend, bonus) VALUES ('202208', 1, TRUE, 1)");
  const TMonthProcessResult result = Process();
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(result.message, "Processing completed. 2 employees processed and 3 employees deleted.");
  EXPECT_EQ(Bonus("E01"), "7");
  EXPECT_EQ(Bonus("E05"), "7");
  EXPECT_EQ(Bonus("E03"), "1");
  EXPECT_EQ(Bonus("E02"), "");
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE erecno=99"), "0");
  EXPECT_EQ(Value("SELECT bonus FROM payin WHERE monthend"), "1");
  // Lines of the three kept rows stay; those of removed rows went with them.
  EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "3");
  EXPECT_EQ(Value("SELECT count(*) FROM payin2 WHERE payinrecno NOT IN (SELECT record FROM payin)"),
            "0");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  // The dates given to the run and today's date are read through the component, which has to fetch
  // the record again to be sure of the stored values.
  Prefer.Refresh();
  EXPECT_EQ(Prefer.FieldByName("uplvedate1")->AsDateTime(), EncodedDate(2022, 9, 1));
  EXPECT_EQ(Prefer.FieldByName("procdonedate")->AsDateTime(), Env->Today);
  ASSERT_EQ(Progress.size(), 6u);
  EXPECT_EQ(Progress[0], "1/6 Processing E01... ");
  EXPECT_EQ(Progress[4], "5/6 Processing E05... ");
}

// Pay rows in an order of their own against their employees', rows whose
// employee is gone, and (moved) rows whose keys are out of their stored
// order: each row is computed with its own employee, or removed without one.
struct TWalkCase {
  const char* name;
  std::vector<int> employees;  // per pay row: employee 1..5, 0 for one that does not exist
  bool moveFirstRow = false;   // the first row deleted and written again as the last key
};

class MonthProcessWalkTest : public MonthProcessTest,
                             public ::testing::WithParamInterface<TWalkCase> {};

TEST_P(MonthProcessWalkTest, EachRowMeetsItsOwnEmployee) {
  // Employee n of a case has his record key at position n - 1.
  std::vector<std::string> erecnos;
  for (const char* eno : {"E01", "E02", "E03", "E04", "E05"}) {
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, ejoin) VALUES ('" + std::string(eno) +
        "', 'WORKER', 'MONTHLY', 3000, '2020-01-01')");
    erecnos.push_back(Value("SELECT record FROM empdata WHERE eno='" + std::string(eno) + "'"));
  }
  int missing = 0;
  for (const int employee : GetParam().employees) {
    // Employee 0 becomes key 99, which none of the five employees has.
    const std::string erecno = employee == 0 ? "99" : erecnos[static_cast<size_t>(employee - 1)];
    missing += employee == 0 ? 1 : 0;
    Sql("INSERT INTO payin (monthyear, erecno, monthend, bonus) VALUES ('202209', " + erecno +
        ", FALSE, 1)");
  }
  if (GetParam().moveFirstRow) {
    // Deleting the lowest key and writing the same erecno again gives that row the highest key.
    // For {0, 2, 3} the row without an employee then comes last by key, and the result must still
    // be 2 processed and 1 deleted.
    const std::string first = Value("SELECT min(record) FROM payin");
    const std::string erecno = Value("SELECT erecno FROM payin WHERE record=" + first);
    Sql("DELETE FROM payin WHERE record=" + first);
    Sql("INSERT INTO payin (monthyear, erecno, monthend, bonus) VALUES ('202209', " + erecno +
        ", FALSE, 1)");
  }
  for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer}) table->Open();
  TMonthProcess process(Data, {Payin, EmpdataRef, Prefer});
  // A multiset, since one employee may have two rows: {2, 2, 3} must meet employee 2 twice.
  std::multiset<std::string> met;
  const TMonthProcessResult result =
      process.Run(EncodedDate(2022, 9, 1), EncodedDate(2022, 9, 30),
                  [&](const TProcessMonth&, const TPayTables& tables) {
                    const std::string row = tables.payin.FieldByName("erecno")->AsString();
                    // The employee table must stand on the employee of the current pay row,
                    // whatever order the two tables are in.
                    EXPECT_EQ(tables.empdataRef.FieldByName("record")->AsString(), row);
                    met.insert(row);
                    tables.payin.FieldByName("bonus")->SetAsCurrency(tolvan::Currency(int32_t{7}));
                  });
  ASSERT_TRUE(result.done) << result.message;
  const auto rows = static_cast<int32_t>(GetParam().employees.size());
  EXPECT_EQ(result.processed, rows - missing);
  EXPECT_EQ(result.deleted, missing);
  std::multiset<std::string> expected;
  for (const int employee : GetParam().employees)
    if (employee != 0) expected.insert(erecnos[static_cast<size_t>(employee - 1)]);
  // Comparing the contents without their order shows that no row was skipped or computed twice,
  // yet leaves the walk free to choose its order.
  EXPECT_EQ(met, expected);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus<>7"), "0");
}

// The cases make the employee keys rise, fall, jump, repeat and miss. MissingEmployees, for one,
// has five rows of which 3 are processed and 2 deleted.
INSTANTIATE_TEST_SUITE_P(
    Orders, MonthProcessWalkTest,
    ::testing::Values(TWalkCase{"InStep", {1, 2, 3, 4, 5}}, TWalkCase{"Reversed", {5, 4, 3, 2, 1}},
                      TWalkCase{"Shuffled", {3, 1, 4, 2, 5}},
                      TWalkCase{"SkippingEmployees", {1, 3, 5}},
                      TWalkCase{"SameEmployeeTwice", {2, 2, 3}},
                      TWalkCase{"MissingEmployees", {1, 0, 2, 0, 3}},
                      TWalkCase{"MissingFirstAndAfterTheLast", {0, 4, 5, 0, 1}},
                      TWalkCase{"RowKeysOutOfStoredOrder", {1, 2, 3, 4}, true},
                      TWalkCase{"MovedRowOfAMissingEmployee", {0, 2, 3}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonthProcessTest, OneOfEachIsCountedSingular) {
  Row("E01");
  Row("E02", ", eomit", ", TRUE");
  EXPECT_EQ(Process().message,
            "Processing completed. 1 employee processed and 1 employee deleted.");
}

TEST_F(MonthProcessTest, AnErrorStopsAtTheEmployeeAndARerunFinishes) {
  for (const char* eno : {"E01", "E02", "E03", "E04"}) Row(eno);
  // Cleared first, so that a True after the stop can only have been set by the run itself.
  Sql("UPDATE prefer SET needtoproc=FALSE");
  try {
    Process("E03");
    FAIL() << "no error";
  } catch (const EProcessingStopped& stopped) {
    EXPECT_STREQ(stopped.what(), "Processing stopped at employee E03: disk full");
  }
  EXPECT_EQ(Bonus("E01"), "7");
  EXPECT_EQ(Bonus("E02"), "7");
  EXPECT_EQ(Bonus("E03"), "1");
  EXPECT_EQ(Bonus("E04"), "1");
  // The edit of the failing row was given up, so the same components can be used for the rerun.
  EXPECT_EQ(Payin.State(), tolvan::dsBrowse);
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  // A stopped run leaves no processing date, since the payroll is not done.
  EXPECT_EQ(Value("SELECT count(*) FROM prefer WHERE procdonedate IS NULL"), "1");
  EXPECT_TRUE(Process().done);
  EXPECT_EQ(Bonus("E04"), "7");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
}

// More rows than one transaction takes: an error keeps every row before
// it, across the groups already committed; a failing write leaves whole
// rows (new or as they were) and the payroll marked for processing.
TEST_F(MonthProcessTest, ManyRowsStopWholeAtAnErrorOrAFailingWrite) {
  RowsPerCommit = 3;
  for (const char* eno : {"E01", "E02", "E03", "E04", "E05", "E06", "E07", "E08", "E09"})
    Row(eno, std::string(eno) == "E04" ? ", eomit" : "", std::string(eno) == "E04" ? ", TRUE" : "");
  // E04 is removed and E08 fails, so E01, E02, E03, E05, E06 and E07 are stored: 6 rows with 7. Of
  // nine lines, only that of E04 has gone, leaving 8.
  EXPECT_THROW(Process("E08"), EProcessingStopped);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus=7"), "6");
  EXPECT_EQ(Bonus("E07"), "7");
  EXPECT_EQ(Bonus("E08"), "1");
  EXPECT_EQ(Bonus("E04"), "");
  EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "8");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  int failures = 0;
  // Round n makes the n-th write fail. The rounds go on until a run ends with no failure, which
  // means n has passed its last write.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    Sql("UPDATE payin SET bonus=1");
    Sql("UPDATE prefer SET needtoproc=FALSE");
    try {
      // The fault ends with the try block, so the checks and the rerun in the handler work with
      // normal writes.
      tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, n);
      Process();
    } catch (const std::exception&) {
      ++failures;
      EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus<>1 AND bonus<>7"), "0");
      EXPECT_EQ(Value("SELECT count(*) FROM payin"), "8");
      EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "8");
      // Rows done and rows left: marked for processing.
      if (Value("SELECT count(*) FROM payin WHERE bonus=1") != "0" &&
          Value("SELECT count(*) FROM payin WHERE bonus=7") != "0") {
        EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
      }
      ASSERT_TRUE(Process().done);
      EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus=7"), "8");
      continue;
    }
    break;
  }
  // Guards the loop itself: if the faults never struck, the first run would succeed and the checks
  // above would not have run.
  EXPECT_GT(failures, 2);
}

TEST_F(MonthProcessTest, ARunOfAnotherWorkstationIsRefused) {
  Row("E01");
  Row("E02", ", eomit", ", TRUE");
  tolvan::TTOLVANTable other;
  other.SetSessionName("Default");
  other.SetDatabaseName("MyData");
  other.SetTableName("payin");
  other.Open();
  // Semaphore 2 of payin is the one a run needs, so holding it here stands for a run elsewhere.
  // The refusal comes back as a result and not as an exception, and the omitted E02 must still
  // have its row.
  ASSERT_TRUE(other.LockSemaphore(2));
  const TMonthProcessResult refused = Process();
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.message, "Another workstation is running the payroll. Please try again later.");
  EXPECT_EQ(Bonus("E01"), "1");
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "2");
  other.UnlockSemaphore(2);
  EXPECT_TRUE(Process().done);
  EXPECT_EQ(Bonus("E01"), "7");
  other.Close();
}

// A clerk's save between two commit groups, through components of its own
// as another workstation's would be: it must never end stored but marked
// processed. The run holds the semaphore, so the save is refused.
TEST_F(MonthProcessTest, ASaveBetweenCommitGroupsIsNeverLeftMarkedProcessed) {
  for (const char* eno : {"E01", "E02", "E03"}) Row(eno);
  // With one row per commit, E01 is already stored when the progress reaches position 2, which is
  // where the save is tried.
  RowsPerCommit = 1;
  TSaveResult saved;
  OnProgress = [&](int32_t position) {
    if (position == 2) saved = SaveBonus("E01", 500);
  };
  ASSERT_TRUE(Process().done);
  EXPECT_EQ(saved.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(saved.Error, kProcessingInProgressText);
  const bool marked = Value("SELECT needtoproc FROM prefer") == "True";
  // The rule to keep: either the payroll is marked for processing or the computed bonus still
  // stands.
  EXPECT_TRUE(marked || Bonus("E01") == "7") << Bonus("E01");
  // Once the run is over the same save goes through and marks the payroll.
  EXPECT_EQ(SaveBonus("E01", 500).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
}

TEST_F(MonthProcessTest, WithoutAnOpenPayrollNothingIsDone) {
  // The only row is of a closed month, so the run must refuse and leave both the mark and the
  // processing date as they were.
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202208', 1, TRUE)");
  const TMonthProcessResult result = Process();
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.message, "There is no open payroll to process");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  EXPECT_EQ(Value("SELECT count(*) FROM prefer WHERE procdonedate IS NULL"), "1");
}

}  // namespace
}  // namespace lumen
