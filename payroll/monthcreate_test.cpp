// Creating a month's payroll on a scratch data folder: who gets a row, the
// row's amounts, the refusals and the all-or-nothing replacement of the
// open payroll.
#include "payroll/monthcreate.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/payfolder_fixture.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Tests seed empdata, payin, payin2, prefer and leaveadv through Sql(), call Create() to run
// TMonthCreate over the four table objects, then read the stored result back with Value() or
// Cell().
class MonthCreateTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    MakeTables({"empdata", "payin", "payin2", "prefer", "leaveadv"});
    // needtoproc starts FALSE, so a True read later must come from a run, and the refusal and
    // failure tests can check that it is still False. There is one prefer row because the tests
    // read the table without a WHERE.
    Sql("INSERT INTO prefer (coname, needtoproc, uplvebymonth, lastday4unpaid) VALUES "
        "('SAMPLE', FALSE, FALSE, 0)");
    // The table objects are only bound to session, database and table here. Create() opens them,
    // so a test can insert its rows first.
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Employees, &Prefer}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    Payin.SetTableName("payin");
    EmpdataRef.SetTableName("empdata");
    Employees.SetTableName("empdata");
    Prefer.SetTableName("prefer");
    // Matches the default month of Create(). Tests that check for an untouched processing date
    // move it to 31 August first, so that a change to September would show.
    Globals().gPayrollDate = tolvan::EncodedDate(2022, 9, 30);
  }
  void TearDown() override {
    // Closed before the base fixture tears down, the reverse of the order in SetUp.
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Employees, &Prefer}) table->Close();
    PayFolderTest::TearDown();
  }
  // An employee paid monthly from 2020 unless `columns` say otherwise.
  void Employee(const std::string& eno, const std::string& columns = "",
                const std::string& values = "") {
    // `columns` and `values` are spliced in as they are, so both must start with a comma and list
    // their items in the same order. A column already in the fixed list then appears twice, and
    // the cases count on the later value winning: JoinedThe16th gives ejoin as 2020-01-01 and
    // again as 2022-09-16, and expects pay from the 16th.
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, eallow, monthlyrate, ejoin, eeepfrate, "
        "erepfrate" +
        columns + ") VALUES ('" + eno + "', 'WORKER " + eno +
        "', 'MONTHLY', 3000.00, 200.00, 3000.00, '2020-01-01', 11, 13" + values + ")");
  }
  // The employee's record number, which payin and leaveadv hold in erecno. It must be asked for
  // after Employee() has inserted the row, since std::stoi throws on an empty text.
  int32_t Record(const std::string& eno) {
    return std::stoi(Value("SELECT record FROM empdata WHERE eno='" + eno + "'"));
  }
  // The unpaid-leave period stays 1 to 30 September 2022 whatever `yearMonth` is passed.
  TMonthCreateResult Create(int32_t yearMonth = 202209) {
    // Tables already open are left alone, so a test can call Create() again after a refusal or a
    // failure.
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Employees, &Prefer})
      if (!table->Active()) table->Open();
    // The walk follows this index, which is why progress comes in employee number order and not in
    // the order of insertion.
    Employees.SetIndexName("eno");
    TMonthCreate create(Data, {Payin, EmpdataRef, Prefer}, Employees);
    return create.Run(
        {yearMonth, tolvan::EncodedDate(2022, 9, 1), tolvan::EncodedDate(2022, 9, 30)},
        [&](int32_t position, int32_t maximum, const std::string& text) {
          // Progress is never cleared, so after a second Create() in one test it holds the lines
          // of both runs.
          Progress.push_back(std::to_string(position) + "/" + std::to_string(maximum) + " " + text);
        });
  }
  // Reads one column of the employee's 202209 row as text. The result is "" when there is no such
  // row, which the row cases use as their expected value. Amounts come back without trailing
  // zeros, so 3000.00 reads "3000".
  std::string Cell(const std::string& eno, const std::string& column) {
    return Value("SELECT " + column +
                 " FROM payin WHERE monthyear='202209' AND erecno=" + std::to_string(Record(eno)));
  }

  // EmpdataRef and Employees are two objects over the same empdata table. The eno index is set on
  // Employees alone, which is passed separately as the list to walk, while EmpdataRef goes in with
  // the pay tables.
  tolvan::TTOLVANTable Payin, EmpdataRef, Employees, Prefer;
  std::vector<std::string> Progress;
};

// Who gets a row, and the prorated pay of those who do.
struct TRowCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  const char* columns;
  const char* values;
  const char* basic;  // "" for no row
  const char* allow;
  const char* unitamt;
};

class MonthCreateRowTest : public MonthCreateTest,
                           public ::testing::WithParamInterface<TRowCase> {};

TEST_P(MonthCreateRowTest, GivesARowToWhoIsEmployedInTheMonth) {
  const TRowCase& c = GetParam();
  Employee("E01", c.columns, c.values);
  const TMonthCreateResult result = Create();
  ASSERT_TRUE(result.done) << result.message;
  // An empty expected basic stands for "no row". The run still completes in that case, with a
  // count of 0, because skipping an employee is not a refusal.
  const bool row = *c.basic != '\0';
  EXPECT_EQ(result.created, row ? 1 : 0);
  EXPECT_EQ(result.message, row ? "Processing completed. 1 record created."
                                : "Processing completed. 0 records created.");
  EXPECT_EQ(Cell("E01", "basic"), c.basic);
  EXPECT_EQ(Cell("E01", "allow"), c.allow);
  EXPECT_EQ(Cell("E01", "unitamt"), c.unitamt);
  if (row) {
    EXPECT_EQ(Cell("E01", "monthend"), "False");
    // Without loan, CP38, advance or unpaid leave nothing is taken off at creation. The eeepfrate
    // of 11 that Employee() sets does not lower the net pay here.
    EXPECT_EQ(Cell("E01", "nettpay"), Cell("E01", "ttlincome"));
  }
}

// Pay is prorated by calendar days with both ends counted: joining on the 16th leaves 15 of 30
// days, so 3000 becomes 1500 and 200 becomes 100, and leaving on the 10th gives 200 x 10 / 30 =
// 66.67. Joining on the 30th or leaving on the 1st still earns one day, 100 and 6.67, while one
// day further out gives no row. A daily rate stays 120.50 whatever the join date, though the
// allowance beside it is halved.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthCreateRowTest,
    ::testing::Values(
        TRowCase{"MonthlyWholeMonth", "", "", "3000", "200", "3000"},
        TRowCase{"JoinedThe16th", ", ejoin", ", '2022-09-16'", "1500", "100", "1500"},
        TRowCase{"LeftThe10th", ", eleft", ", '2022-09-10'", "1000", "66.67", "1000"},
        TRowCase{"JoinedTheLastDay", ", ejoin", ", '2022-09-30'", "100", "6.67", "100"},
        TRowCase{"JoinedTheDayAfter", ", ejoin", ", '2022-10-01'", "", "", ""},
        TRowCase{"LeftTheFirstDay", ", eleft", ", '2022-09-01'", "100", "6.67", "100"},
        TRowCase{"LeftTheDayBefore", ", eleft", ", '2022-08-31'", "", "", ""},
        TRowCase{"LeavesInALaterMonth", ", eleft", ", '2022-11-15'", "3000", "200", "3000"},
        TRowCase{"Daily", ", ums, dailyrate, ejoin", ", 'DAILY', 120.50, '2022-09-16'", "120.5",
                 "100", "120.5"},
        TRowCase{"Omitted", ", eomit", ", TRUE", "", "", ""},
        TRowCase{"OfABranch", ", brrecno", ", 2", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Loan instalment, CP38, advance and unpaid leave of the month.
struct TDeductionCase {
  const char* name;
  const char* columns;
  const char* values;
  bool byMonth;  // prefer.uplvebymonth
  const char* loanrepay;
  const char* cp38;
  // Anything but "0" makes the test insert two advances of 125.25, so "250.5" is the one other
  // value that can match.
  const char* advance;
  // Both input and expectation: the test inserts this many days of unpaid leave and expects the
  // same number in the row. "0" inserts no leave at all.
  const char* unpaidday;
  const char* unpaid;
};

class MonthCreateDeductionTest : public MonthCreateTest,
                                 public ::testing::WithParamInterface<TDeductionCase> {};

TEST_P(MonthCreateDeductionTest, TakesTheMonthsDeductions) {
  const TDeductionCase& c = GetParam();
  Employee("E01", c.columns, c.values);
  const std::string erecno = std::to_string(Record("E01"));
  if (std::string(c.unpaidday) != "0") {
    // Unpaid days in the period, and a day and an advance outside it.
    Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" + erecno +
        ", '2022-09-12', 'UP', " + c.unpaidday + ", 0)");
    // One day before the period starts. If it were counted, unpaidday would be 4 too high.
    Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" + erecno +
        ", '2022-08-31', 'UP', 4, 0)");
    // One day after the period ends. The cases with unpaid days expect an advance of "0", so a
    // counted 999 would show.
    Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" + erecno +
        ", '2022-10-01', 'AV', 0, 999)");
  }
  if (std::string(c.advance) != "0") {
    // The advances fall on the first and last day of the period, so the total of 250.50 is reached
    // only if both ends are included.
    for (const char* day : {"2022-09-01", "2022-09-30"})
      Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" +
          erecno + ", '" + day + "', 'AV', 0, 125.25)");
  }
  // Chooses the divisor of the daily rate for unpaid leave: 26 when FALSE, the days of the month
  // when TRUE.
  Sql(std::string("UPDATE prefer SET uplvebymonth=") + (c.byMonth ? "TRUE" : "FALSE"));
  ASSERT_TRUE(Create().done);
  EXPECT_EQ(Cell("E01", "loanrepay"), c.loanrepay);
  EXPECT_EQ(Cell("E01", "cp38"), c.cp38);
  EXPECT_EQ(Cell("E01", "advance"), c.advance);
  EXPECT_EQ(Cell("E01", "unpaidday"), c.unpaidday);
  EXPECT_EQ(Cell("E01", "unpaid"), c.unpaid);
  // Added up from the expected values and not from the row, so a wrong cell cannot cancel out in
  // the total. Currency keeps the sum exact and makes the comparison independent of how an amount
  // is written.
  const Currency deductions = Currency::Parse(c.loanrepay) + Currency::Parse(c.cp38) +
                              Currency::Parse(c.advance) + Currency::Parse(c.unpaid);
  EXPECT_EQ(Currency::Parse(Cell("E01", "ttldeduct")), deductions);
  EXPECT_EQ(Currency::Parse(Cell("E01", "nettpay")),
            Currency::Parse(Cell("E01", "ttlincome")) - deductions);
}

// A loan takes the smaller of instalment and balance: 1000 - 900 leaves 100, below the 150 due.
// CP38 goes by the month of its last date, not the day: 50 before that month, 30 within it,
// nothing after it or without a date. The daily rate is rounded before it is multiplied: 1,550 /
// 30 x 2 would be 103.33 if rounded once at the end, against the 103.34 expected. Halves round up,
// 178.845 to 178.85.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthCreateDeductionTest,
    ::testing::Values(
        TDeductionCase{"LoanBalanceBelowInstalment",
                       ", eloanyearmonth, eloanamt, eloanrepaid, eloanmonth",
                       ", 202209, 1000, 900, 150", false, "100", "0", "0", "0", "0"},
        TDeductionCase{"LoanInstalment", ", eloanyearmonth, eloanamt, eloanrepaid, eloanmonth",
                       ", 202201, 1000, 0, 150", false, "150", "0", "0", "0", "0"},
        TDeductionCase{"LoanNotStarted", ", eloanyearmonth, eloanamt, eloanrepaid, eloanmonth",
                       ", 202210, 1000, 0, 150", false, "0", "0", "0", "0", "0"},
        TDeductionCase{"LoanRepaid", ", eloanyearmonth, eloanamt, eloanrepaid, eloanmonth",
                       ", 202201, 1000, 1000, 150", false, "0", "0", "0", "0", "0"},
        TDeductionCase{"Cp38BeforeItsLastMonth", ", cp38, cp38lastdate, cp38lastamt",
                       ", 50, '2022-12-31', 30", false, "0", "50", "0", "0", "0"},
        TDeductionCase{"Cp38InItsLastMonth", ", cp38, cp38lastdate, cp38lastamt",
                       ", 50, '2022-09-30', 30", false, "0", "30", "0", "0", "0"},
        TDeductionCase{"Cp38LastDateMidMonth", ", cp38, cp38lastdate, cp38lastamt",
                       ", 50, '2022-09-15', 30", false, "0", "30", "0", "0", "0"},
        TDeductionCase{"Cp38AfterItsLastMonth", ", cp38, cp38lastdate, cp38lastamt",
                       ", 50, '2022-08-31', 30", false, "0", "0", "0", "0", "0"},
        TDeductionCase{"Cp38WithoutLastDate", ", cp38", ", 50", false, "0", "0", "0", "0", "0"},
        TDeductionCase{"AdvancesOfTheMonth", "", "", false, "0", "0", "250.5", "0", "0"},
        // R2(3100 / 26) = 119.23; x 1.5 = 178.845.
        TDeductionCase{"UnpaidByWorkingDays", ", ebasic", ", 3100", false, "0", "0", "0", "1.5",
                       "178.85"},
        // R2(3100 / 30) = 103.33; x 1.5 = 154.995.
        TDeductionCase{"UnpaidByDaysInMonth", ", ebasic", ", 3100", true, "0", "0", "0", "1.5",
                       "155"},
        // From the prorated basic: 1,550.00 / 30 = 51.67 x 2.
        TDeductionCase{"UnpaidOfAProratedBasic", ", ebasic, ejoin", ", 3100, '2022-09-16'", true,
                       "0", "0", "0", "2", "103.34"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run fills one row after another: each row gets its own amounts, also
// when they equal those of the row before.
TEST_F(MonthCreateTest, EmployeesWithTheSameAmountsEachHaveThemInTheirRow) {
  for (const char* eno : {"E01", "E02", "E03"}) {
    Employee(eno,
             ", eloanyearmonth, eloanamt, eloanrepaid, eloanmonth, cp38, cp38lastdate, "
             "cp38lastamt",
             ", 202201, 1000, 0, 150, 50, '2022-12-31', 30");
    Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" +
        std::to_string(Record(eno)) + ", '2022-09-12', 'UP', 2, 0)");
    Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" +
        std::to_string(Record(eno)) + ", '2022-09-13', 'AV', 0, 125.25)");
  }
  ASSERT_EQ(Create().created, 3);
  for (const char* eno : {"E01", "E02", "E03"}) {
    // Names the employee in a failure message, as the checks are the same for all three.
    SCOPED_TRACE(eno);
    EXPECT_EQ(Cell(eno, "loanrepay"), "150");
    EXPECT_EQ(Cell(eno, "cp38"), "50");
    EXPECT_EQ(Cell(eno, "advance"), "125.25");
    EXPECT_EQ(Cell(eno, "unpaidday"), "2");
    // R2(3000 / 26) = 115.38 x 2.
    EXPECT_EQ(Cell(eno, "unpaid"), "230.76");
    EXPECT_EQ(Cell(eno, "ttlincome"), "3200");
    // 150 + 50 + 125.25 + 230.76 = 556.01, and 3200 - 556.01 leaves the 2643.99 below.
    EXPECT_EQ(Cell(eno, "ttldeduct"), "556.01");
    EXPECT_EQ(Cell(eno, "nettpay"), "2643.99");
  }
}

// monthend decides what is replaced, not the month: the open 202208 row goes although a different
// month is created, and the archived 202207 row stays.
TEST_F(MonthCreateTest, ReplacesTheOpenPayrollWithItsLinesAndKeepsTheArchive) {
  Employee("E01");
  Employee("E02", ", eomit", ", TRUE");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202207', 1, TRUE, 20)");
  // payin2 lines hang on the record number of their pay row, so both numbers are read before the
  // run removes the open row.
  const std::string open = Value("SELECT record FROM payin WHERE monthyear='202208'");
  const std::string archived = Value("SELECT record FROM payin WHERE monthyear='202207'");
  Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" + open + ", 1, 5)");
  Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" + archived + ", 1, 6)");
  const TMonthCreateResult result = Create();
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202208'"), "0");
  EXPECT_EQ(Value("SELECT basic FROM payin WHERE monthyear='202207'"), "20");
  // One row for two employees, since E02 is omitted.
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "1");
  EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "1");
  // The line left is the archived row's 6. The 5 went with the open row, so no line is left
  // pointing at a deleted pay row.
  EXPECT_EQ(Value("SELECT amt FROM payin2"), "6");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  // Rereads the record, so that the dates checked below are the stored ones.
  Prefer.Refresh();
  EXPECT_EQ(Prefer.FieldByName("uplvedate1")->AsDateTime(), tolvan::EncodedDate(2022, 9, 1));
  EXPECT_EQ(Prefer.FieldByName("uplvedate2")->AsDateTime(), tolvan::EncodedDate(2022, 9, 30));
  EXPECT_EQ(Globals().gPayrollDate, tolvan::EncodedDate(2022, 9, 30));
}

TEST_F(MonthCreateTest, CountsEveryRowCreatedAndShowsEachEmployee) {
  // Walked in employee number order, the omitted one included.
  for (const char* eno : {"E03", "E01", "E04", "E02"}) Employee(eno);
  Sql("UPDATE empdata SET eomit=TRUE WHERE eno='E04'");
  const TMonthCreateResult result = Create();
  EXPECT_EQ(result.created, 3);
  EXPECT_EQ(result.message, "Processing completed. 3 records created.");
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209' AND NOT monthend"), "3");
  // Position and maximum count the employees walked, not the rows created: E04 is omitted and
  // still shown as 4/4, though only 3 rows result.
  EXPECT_EQ(Progress, (std::vector<std::string>{
                          "1/4 Creating number E01 ... ", "2/4 Creating number E02 ... ",
                          "3/4 Creating number E03 ... ", "4/4 Creating number E04 ... "}));
}

TEST_F(MonthCreateTest, AnArchivedMonthIsRefusedAndNothingChanges) {
  Employee("E01");
  // Employee 9 does not exist in this test. One archived row of the month is enough for a refusal,
  // whoever it belongs to.
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202209', 9, TRUE, 20)");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
  Globals().gPayrollDate = tolvan::EncodedDate(2022, 8, 31);
  const TMonthCreateResult result = Create();
  EXPECT_FALSE(result.done);
  // Run has its own wording for this refusal, different from the one CheckYearMonth returns for an
  // archived month.
  EXPECT_EQ(result.message, "Payroll for year/month already archived");
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "2");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  EXPECT_EQ(Globals().gPayrollDate, tolvan::EncodedDate(2022, 8, 31));
}

// An empty message means that the month is accepted.
struct TCheckCase {
  const char* name;
  int32_t yearMonth;
  const char* message;
};

class MonthCreateCheckTest : public MonthCreateTest,
                             public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(MonthCreateCheckTest, NamesWhatIsWrongWithTheMonth) {
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202208', 1, TRUE)");
  // An open row of the month itself is no obstacle: 202209 is still accepted, as an open payroll
  // may be created anew.
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202209', 1, FALSE)");
  TMonthCreate create(Data, {Payin, EmpdataRef, Prefer}, Employees);
  EXPECT_EQ(create.CheckYearMonth(GetParam().yearMonth), GetParam().message);
}

// 202208 is archived and also differs from the processing date. It gets the archived message, so
// that check takes precedence over the comparison of months.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthCreateCheckTest,
    ::testing::Values(
        TCheckCase{"MonthOfTheProcessingDate", 202209, ""},
        TCheckCase{"Archived", 202208, "Year/month selected has already been archived"},
        TCheckCase{"OtherMonth", 202210,
                   "The year/month is not the same as the processing date's year/month"},
        // Month 21 rolls into September of the next year.
        TCheckCase{"RolledOver", 202121, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonthCreateTest, AFailureLeavesTheOpenPayrollAsItWas) {
  Employee("E01");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
  // Without leaveadv the run ends in an exception, unlike the refusals, which return a result with
  // done false.
  Sql("DROP TABLE leaveadv");
  Globals().gPayrollDate = tolvan::EncodedDate(2022, 8, 31);
  EXPECT_ANY_THROW(Create());
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "1");
  EXPECT_EQ(Value("SELECT basic FROM payin WHERE monthyear='202208'"), "10");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  EXPECT_EQ(Globals().gPayrollDate, tolvan::EncodedDate(2022, 8, 31));
  // A failed run must not leave payin in an insert or edit state, because the caller goes on using
  // the same table object.
  EXPECT_EQ(Payin.State(), tolvan::dsBrowse);
}

// Fails the first write of a run, then the second, and so on until a run has no write left to
// fail. Each failed round must leave the data as it was, which also lets the next round start from
// the same state without seeding it again.
TEST_F(MonthCreateTest, AFailingWriteAnywhereChangesNothing) {
  for (const char* eno : {"E01", "E02", "E03"}) Employee(eno);
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
  Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" +
      Value("SELECT record FROM payin") + ", 1, 5)");
  // The run that completes in the end creates 202209 with this August date. Matching the month
  // against the processing date is left to CheckYearMonth, and Run does not insist on it.
  Globals().gPayrollDate = tolvan::EncodedDate(2022, 8, 31);
  const auto unchanged = [&] {
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202208'"), "1");
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "0");
    EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "1");
    EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
    EXPECT_EQ(Globals().gPayrollDate, tolvan::EncodedDate(2022, 8, 31));
  };
  for (int64_t n = 1;; ++n) {
    {
      // Lets n - 1 file writes through and fails the n-th. The scope is set up anew in each round,
      // so the count starts again with each run.
      tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, n);
      try {
        Create();
      } catch (const std::exception&) {
        SCOPED_TRACE("write " + std::to_string(n));
        unchanged();
        // Stops at the first round that changed something. Later rounds would start from altered
        // data and bury the write that matters under follow-on failures.
        if (HasFailure()) return;
        continue;
      }
    }
    // No write left to fail: the run completed.
    EXPECT_GT(n, 1);
    // The first complete run still replaces the whole open payroll after all the failed ones.
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "3");
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202208'"), "0");
    break;
  }
}

TEST_F(MonthCreateTest, ARunOfAnotherWorkstationIsRefused) {
  Employee("E01");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
  // A second table object on the same payin table plays the other workstation within this process.
  tolvan::TTOLVANTable other;
  other.SetSessionName("Default");
  other.SetDatabaseName("MyData");
  other.SetTableName("payin");
  other.Open();
  // The number must be the one a run locks on payin, or Create() would not be refused.
  ASSERT_TRUE(other.LockSemaphore(2));
  const TMonthCreateResult refused = Create();
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.message, "Another workstation is running the payroll. Please try again later.");
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202208'"), "1");
  other.UnlockSemaphore(2);
  // The refused run must have left nothing behind that stops a retry on the same open tables.
  EXPECT_TRUE(Create().done);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "1");
  other.Close();
}

TEST_F(MonthCreateTest, ASecondWorkstationsRunBlocksUntilItEnds) {
  Employee("E01");
  // The lock must end with its holder both ways: when the helper quits in order and when it is
  // killed with no chance to release anything.
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    // The first round ends with a 202209 row, so each round puts back a single open row of August.
    Sql("DELETE FROM payin");
    Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
    tolvan::THelper other(LUMEN_HELPER_RUNLOCK_HELPER);
    // Waiting for "held" ensures that the other process has the lock before Create() tries for it.
    // Without the answer the two would race.
    ASSERT_EQ(other.AskWithin("lock " + Folder, std::chrono::seconds(60)), "held");
    EXPECT_EQ(Create().message,
              "Another workstation is running the payroll. Please try again later.");
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "0");
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202208'"), "1");
    if (killed) {
      other.Kill();
    } else {
      EXPECT_EQ(other.Quit(), 0);
    }
    EXPECT_TRUE(Create().done);
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "1");
  }
}

TEST_F(MonthCreateTest, AWorkstationKilledWhileCreatingChangesNothing) {
  for (const char* eno : {"E01", "E02", "E03", "E04"}) Employee(eno);
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic) VALUES ('202208', 1, FALSE, 10)");
  Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" +
      Value("SELECT record FROM payin") + ", 1, 5)");
  // Closed here and again at the end of each round, so that a helper starts while this process has
  // Data closed.
  Data.Close();
  // First, third and last of the four employees, so the kill comes at the start of the walk, in
  // the middle and at its end.
  for (const int stopAt : {1, 3, 4}) {
    SCOPED_TRACE("killed at employee " + std::to_string(stopAt));
    tolvan::THelper other(LUMEN_HELPER_MONTHCREATE_HELPER);
    // The answer "stopped" means the helper is waiting at that employee with the run unfinished,
    // so the kill hits at a known point.
    ASSERT_EQ(other.AskWithin("create " + Folder + " 202209 " + std::to_string(stopAt),
                              std::chrono::seconds(60)),
              "stopped");
    other.Kill();
    EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "0");
    EXPECT_EQ(Value("SELECT basic FROM payin WHERE monthyear='202208'"), "10");
    EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "1");
    EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
    Data.Close();
  }
  // The same helper, now allowed to go on, shows that the three killed runs left nothing that
  // blocks a later one.
  tolvan::THelper other(LUMEN_HELPER_MONTHCREATE_HELPER);
  ASSERT_EQ(other.AskWithin("create " + Folder + " 202209 2", std::chrono::seconds(60)), "stopped");
  EXPECT_EQ(other.AskWithin("go", std::chrono::seconds(60)),
            "Processing completed. 4 records created.");
  EXPECT_EQ(other.Quit(), 0);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "4");
  // The one line belonged to the open August row and goes when that row is replaced.
  EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "0");
}

TEST_F(MonthCreateTest, AReversedUnpaidPeriodIsRefused) {
  Employee("E01");
  // Opened by hand because Create() has a fixed, valid period and cannot pass a reversed one.
  Payin.Open();
  EmpdataRef.Open();
  Employees.Open();
  Prefer.Open();
  TMonthCreate create(Data, {Payin, EmpdataRef, Prefer}, Employees);
  const TMonthCreateResult result =
      create.Run({202209, tolvan::EncodedDate(2022, 9, 2), tolvan::EncodedDate(2022, 9, 1)});
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.message, "Starting date must be earlier than or equal to the ending date");
  // The refusal comes before any row is created, although E01 would be entitled to one.
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "0");
}

}  // namespace
}  // namespace lumen
