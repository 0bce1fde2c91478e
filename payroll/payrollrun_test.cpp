// The month-level payroll runs on a company folder: month-end with its loan
// bookings, the un-archive that takes them back, clearing a range of months,
// processing stopped at an employee, and the run lock of another
// workstation. Failing writes at every point show what each run leaves.
#include "payroll/payrollrun.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/storage/filefaults.h"
#include "payroll/fieldvalues.h"
#include "payroll/payrun_fixture.h"
#include "payroll/runlock.h"

namespace lumen {
namespace {

// Texts pile up in order while positions overwrite each other, so a test can compare the whole
// sequence of status lines but sees just the last position and maximum.
class TRecordedProgress : public TRunProgress {
 public:
  void Status(const std::string& text) override { Lines.push_back(text); }
  void Position(int32_t position, int32_t maximum) override {
    At = position;
    Maximum = maximum;
  }
  std::vector<std::string> Lines;
  int32_t At = 0;
  int32_t Maximum = 0;
};

class PayrollRunTest : public PayRunTest {
 protected:
  // Makes a new run object at each call, bound to the fixture's one Progress. Nothing carries over
  // inside the run, but the status lines of several calls in a test add up, so Lines is compared
  // before a second run adds to it.
  TPayrollRun Run() { return TPayrollRun(&Progress); }

  // E01 repays a loan (200.00 in 2 instalments so far), E02 is of a branch
  // with a loan, E03 has none; each has `months` rows, archived or open.
  void Loans(const std::vector<std::pair<std::string, bool>>& months) {
    // The last argument of PayRow below is the month's loan instalment: 100 for E01, 50 for E02.
    // E02's rows carry an instalment too, so that a booking on the branch employee's loan would
    // show as a change from 50/1.
    Employee("E01", ", eloanamt, eloanrepaid, eloanrepaidcnt, eloanmonths", ", 1000, 200, 2, 10");
    Employee("E02", ", brrecno, eloanamt, eloanrepaid, eloanrepaidcnt", ", 1, 500, 50, 1");
    Employee("E03");
    for (const auto& [monthyear, archived] : months) {
      PayRow("E01", monthyear, archived, "100");
      PayRow("E02", monthyear, archived, "50");
      PayRow("E03", monthyear, archived);
    }
  }
  // Lets a seed run again and again within one test without doubling employees or rows. The prefer
  // table is left as it is.
  void EmptyTables() {
    for (const char* table : {"payin", "payin2", "empdata", "leaveadv", "claim"})
      Sql(std::string("DELETE FROM ") + table);
  }
  // Every archived flag, loan and line, to compare states.
  std::string State() {
    // One letter per pay row tells archived (A) from open (O), in record order, followed by both
    // loans as amount/count and the number of payin2 lines. Three archived rows of August read
    // 202208A,202208A,202208A.
    return Column("SELECT monthyear + if(monthend, 'A', 'O'), record FROM payin ORDER BY record") +
           "|" + Loan("E01") + "|" + Loan("E02") + "|" + Value("SELECT count(*) FROM payin2");
  }

  // Runs `run` on fresh tables made by `seed`, its n-th write failing, for
  // n = 1, 2, ... until a run completes; a failed run must leave the state
  // as it was.
  template <class Seed, class RunFn>
  void FailEachWrite(Seed seed, RunFn run) {
    // The loop has no upper bound: it ends when n is larger than the number of writes the run
    // makes, because then nothing throws. The result of the run is not looked at here, so callers
    // compare State() afterwards to show that the last run did its work.
    for (int64_t n = 1;; ++n) {
      EmptyTables();
      seed();
      const std::string before = State();
      // Set after seeding and after the state is taken, so that the count covers the writes of the
      // run and not those of the seed.
      tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, n);
      try {
        run();
      } catch (const std::exception&) {
        SCOPED_TRACE("write " + std::to_string(n));
        EXPECT_EQ(State(), before);
        // Stops at the first write that leaves a changed state, as later ones would mostly repeat
        // the same report.
        if (HasFailure()) return;
        continue;
      }
      // Completing at n = 1 would mean that no write ever failed and the loop had tested nothing.
      EXPECT_GT(n, 1);
      return;
    }
  }

  TRecordedProgress Progress;
};

TEST_F(PayrollRunTest, MonthEndBooksEachInstalmentOnceAndArchivesEveryOpenRow) {
  Loans({{"202207", true}, {"202208", false}, {"202209", false}});
  const TRunResult result = Run().MonthEnd();
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(result.message, "Processing completed");
  // Three employees with two open months each; the three rows of 202207 were archived before and
  // do not count.
  EXPECT_EQ(result.count, 6);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE NOT monthend"), "0");
  // Two open months of 100.00 for E01; the branch employee's loan untouched.
  EXPECT_EQ(Loan("E01"), "400/4");
  EXPECT_EQ(Loan("E02"), "50/1");
  EXPECT_EQ(Progress.Lines,
            (std::vector<std::string>{"Preparing files ...", "Updating loan repaid amounts ...",
                                      "Processing ... "}));
  // Month-end finishes its position at 100 although it archived 6 rows, so the position is not a
  // row count here, unlike in processing, which ends at the number of employees.
  EXPECT_EQ(Progress.At, 100);
  // Nothing open is left to archive, and nothing is booked again.
  EXPECT_EQ(Run().MonthEnd().message, "There is no open payroll to archive");
  EXPECT_EQ(Loan("E01"), "400/4");
}

// The program's own open pay table has to show what a run wrote without losing its place. The test
// stands on a row other than the first, since a table that simply went back to its start would
// otherwise pass.
TEST_F(PayrollRunTest, TheProgramsPayTableIsRefreshedOnItsRow) {
  Loans({{"202209", false}});
  OpenTables("payin", true, false);
  tolvan::TTOLVANTable& payin = Mod->tblPayin;
  const int32_t second = PayRow("E02", "202209", false);
  // The row was added after the table was opened, so the table is refreshed before it is searched.
  payin.Refresh();
  ASSERT_TRUE(payin.Locate("record", tolvan::TVariant(second), {}));
  ASSERT_TRUE(Run().MonthEnd().done);
  EXPECT_EQ(IntegerOf(payin, "record"), second);
  EXPECT_TRUE(FlagOf(payin, "monthend"));
  // The row gone, the table stands on its first row.
  Sql("DELETE FROM payin WHERE record=" + std::to_string(second));
  ASSERT_TRUE(Run().Unarchive("202209").done);
  // The lowest record number stands for the first row, where the table goes when its former record
  // can no longer be found.
  EXPECT_EQ(IntegerOf(payin, "record"), std::stoi(Value("SELECT min(record) FROM payin")));
  EXPECT_FALSE(FlagOf(payin, "monthend"));
  OpenTables("payin", false, false);
}

TEST_F(PayrollRunTest, AMonthEndThatFailsAnywhereBooksAndArchivesNothing) {
  FailEachWrite([&] { Loans({{"202208", true}, {"202209", false}}); }, [&] { Run().MonthEnd(); });
  // The state of the run that finally completed: one open month booked on E01, 200 + 100 = 300 and
  // 2 + 1 = 3, with no trace of the failed attempts before it.
  EXPECT_EQ(State(), "202208A,202208A,202208A,202209A,202209A,202209A|300/3|50/1|6");
}

TEST_F(PayrollRunTest, UnarchiveTakesBackTheLatestMonthAndItsInstalments) {
  Loans({{"202208", true}, {"202209", false}});
  ASSERT_TRUE(Run().MonthEnd().done);
  ASSERT_EQ(Loan("E01"), "300/3");
  // The check names the month that may come back, and the same month is then passed to Unarchive,
  // which refuses a different one.
  const TPayrollRun::TUnarchiveCheck check = Run().CheckUnarchive();
  EXPECT_EQ(check.refusal, "");
  EXPECT_EQ(check.monthyear, "202209");
  const TRunResult result = Run().Unarchive("202209");
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(result.message, "3 records were successfully unarchived");
  EXPECT_EQ(Loan("E01"), "200/2");
  EXPECT_EQ(Loan("E02"), "50/1");
  EXPECT_EQ(Column("SELECT DISTINCT monthyear FROM payin WHERE monthend"), "202208");
  // Archived again, the instalment is booked once.
  ASSERT_TRUE(Run().MonthEnd().done);
  EXPECT_EQ(Loan("E01"), "300/3");
}

// A row added to the archived month by hand was never booked: un-archiving
// takes back only what month-end booked, and never leaves a repaid amount
// below nothing. A month archived before rows were marked takes back all.
TEST_F(PayrollRunTest, UnarchiveTakesBackOnlyWhatMonthEndBooked) {
  Loans({{"202209", false}});
  ASSERT_TRUE(Run().MonthEnd().done);
  ASSERT_EQ(Loan("E01"), "300/3");
  Employee("E04");
  PayRow("E04", "202209", true, "200");  // typed into the archive, no loan
  ASSERT_TRUE(Run().Unarchive("202209").done);
  EXPECT_EQ(Loan("E01"), "200/2");
  // The empty count is the telling part: an amount held at zero would look the same after a wrong
  // take-back, but the count would no longer be empty.
  EXPECT_EQ(Loan("E04"), "0/");  // untouched
  Sql("DELETE FROM payin WHERE erecno=" + std::to_string(Record("E04")));
  // An old archive without marks, and a repaid amount smaller than its row.
  Sql("UPDATE payin SET monthend=TRUE, noformula=NULL");
  // Less than the instalment of 100 on the row, so that taking it back in full would give -40.
  Sql("UPDATE empdata SET eloanrepaid=60 WHERE eno='E01'");
  ASSERT_TRUE(Run().Unarchive("202209").done);
  // The amount stops at zero, while the count still goes down by one, from 2 to 1.
  EXPECT_EQ(Loan("E01"), "0/1");
}

// Goes through the refusals in turn: empty tables, then open payroll beside an archive, then a
// month that is not the latest archived one. The first two must give the same text from the check
// and from the run itself, so a caller that skips the check is refused as well.
TEST_F(PayrollRunTest, UnarchiveIsRefusedWithOpenPayrollNothingArchivedOrAStaleMonth) {
  EXPECT_EQ(Run().CheckUnarchive().refusal, "No archived payroll available");
  EXPECT_EQ(Run().Unarchive("202209").message, "No archived payroll available");
  Loans({{"202208", true}, {"202209", false}});
  const std::string before = State();
  EXPECT_EQ(Run().CheckUnarchive().refusal,
            "Cannot un-archive payroll data when open payroll is present");
  EXPECT_EQ(Run().Unarchive("202209").message,
            "Cannot un-archive payroll data when open payroll is present");
  EXPECT_EQ(State(), before);
  // With the open rows gone the refusal for open payroll no longer applies, so what is refused
  // next is the month: 202208 is the latest archived one, not 202207.
  Sql("DELETE FROM payin WHERE NOT monthend");
  // Only the latest archived month comes back.
  EXPECT_FALSE(Run().Unarchive("202207").done);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE NOT monthend"), "0");
  EXPECT_EQ(Loan("E01"), "200/2");
}

TEST_F(PayrollRunTest, AnUnarchiveThatFailsAnywhereChangesNothing) {
  FailEachWrite(
      [&] {
        // These rows are archived by the seed and never went through month-end, so the whole month
        // is without marks and its instalment is taken back.
        Loans({{"202208", true}, {"202209", true}});
      },
      [&] { Run().Unarchive("202209"); });
  // September is open again and E01 goes from 200/2 to 100/1. August stays archived, and the
  // branch employee's loan is not touched in this direction either.
  EXPECT_EQ(State(), "202208A,202208A,202208A,202209O,202209O,202209O|100/1|50/1|6");
}

// Pay records of July to September, with advances, leave and claims dated
// in and around the range July to August.
class PayrollClearTest : public PayrollRunTest {
 protected:
  // The dates sit on the edges of the range: 30 June and 1 September are the nearest days outside
  // it, 1 July and 31 August its first and last day. The 99 in emedical is a marker that shows
  // whether leave was recomputed.
  void Seed() {
    EmptyTables();
    Employee("E01", ", emedical", ", 99");
    Employee("E02", ", emedical", ", 99");
    for (const char* eno : {"E01", "E02"}) {
      PayRow(eno, "202207", true);
      PayRow(eno, "202208", true);
      PayRow(eno, "202209", false);
    }
    const std::string erecno = std::to_string(Record("E01"));
    for (const char* row : {"'2022-06-30', 'AV'", "'2022-07-01', 'AV'", "'2022-08-31', 'AN'",
                            "'2022-08-15', 'UP'", "'2022-09-01', 'AV'", "'2022-09-01', 'MC'"})
      Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" +
          erecno + ", " + row + ", 1, 10)");
    for (const char* date : {"2022-06-30", "2022-07-31", "2022-09-01"})
      Sql("INSERT INTO claim (erecno, date, amt) VALUES (" + erecno + ", '" + date + "', 5)");
  }
  // Each list shows its first column; the second is there to sort by. Both employees' medical
  // leave is included, so a clearing that stops before the recomputation differs from a finished
  // one.
  std::string Cleared() {
    return Column("SELECT monthyear, record FROM payin ORDER BY record") + "|" +
           Value("SELECT count(*) FROM payin2") + "|" +
           Column("SELECT trantype, datetaken FROM leaveadv ORDER BY datetaken, trantype") + "|" +
           Column("SELECT date FROM claim ORDER BY date") + "|" +
           Column("SELECT emedical, eno FROM empdata ORDER BY eno");
  }
};

TEST_F(PayrollClearTest, ClearsTheRangesPayrollWithItsLinesAndWhatIsTicked) {
  Seed();
  // With nothing but the months given, advances, leave, claims and the recomputation are all
  // included, as the status lines below show.
  const TClearRequest request{202207, 202208};
  EXPECT_EQ(Run().CheckClear(request), "");
  const TRunResult result = Run().Clear(request);
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(result.message, "Processing completed. 4 records deleted.");
  const std::string medical = Value("SELECT emedical FROM empdata WHERE eno='E01'");
  EXPECT_NE(medical, "99");  // recomputed from the service
  EXPECT_EQ(Cleared(), "202209,202209|2|AV,AV,MC|30/06/2022,01/09/2022|" + medical + "," + medical);
  // The order matters as well: the pay records come last. A range without pay records is refused,
  // so a clearing broken off in an earlier step still finds them and can be run again.
  EXPECT_EQ(Progress.Lines,
            (std::vector<std::string>{"Clearing Advance Data ... ", "Clearing Leave Data ... ",
                                      "Clearing Claims Data ... ", "Recomputing Leave ... ",
                                      "Processing ... "}));
}

TEST_F(PayrollClearTest, WithNothingTickedOnlyPayRecordsGo) {
  Seed();
  const TRunResult result = Run().Clear({202209, 202209, false, false, false});
  EXPECT_EQ(result.message, "Processing completed. 2 records deleted.");
  EXPECT_EQ(Value("SELECT count(*) FROM leaveadv"), "6");
  EXPECT_EQ(Value("SELECT count(*) FROM claim"), "3");
  // Leaves one row in 202207, which brings out the singular wording of the message.
  Sql("DELETE FROM payin WHERE erecno=" + std::to_string(Record("E02")));
  EXPECT_EQ(Run().Clear({202207, 202207, false, false, false}).message,
            "Processing completed. 1 record deleted.");
}

TEST_F(PayrollClearTest, ARangeWithoutPayRecordsIsRefusedAndNothingGoes) {
  Seed();
  const std::string before = Cleared();
  // One range ends the month before the first seeded month and the other begins the month after
  // the last, so a bound that is off by one month would find records.
  for (const TClearRequest& request :
       {TClearRequest{202201, 202206}, TClearRequest{202210, 202212}}) {
    EXPECT_EQ(Run().CheckClear(request), kNoRecordsInRangeMessage);
    EXPECT_EQ(Run().Clear(request).message, kNoRecordsInRangeMessage);
  }
  // The months are the wrong way round although both hold pay records.
  EXPECT_FALSE(Run().Clear({202209, 202207}).done);
  EXPECT_EQ(Cleared(), before);
}

// Unlike month-end and un-archive, a clearing that fails may leave part of its work done. What is
// compared is therefore the state after a second run, which must equal that of a clearing never
// interrupted.
TEST_F(PayrollClearTest, AClearingStoppedAnywhereIsFinishedByRunningItAgain) {
  Seed();
  ASSERT_TRUE(Run().Clear({202207, 202208}).done);
  const std::string uninterrupted = Cleared();
  for (int64_t n = 1;; ++n) {
    Seed();
    {
      // The second run below happens while this scope is still open, so it relies on the n-th
      // write alone failing.
      tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, n);
      try {
        Run().Clear({202207, 202208});
      } catch (const std::exception&) {
        SCOPED_TRACE("write " + std::to_string(n));
        const TRunResult again = Run().Clear({202207, 202208});
        // The refusal is accepted too: if the first attempt had already removed the last pay
        // record of the range, the second finds none. The comparison that follows still demands
        // the finished state.
        EXPECT_TRUE(again.done || again.message == kNoRecordsInRangeMessage) << again.message;
        EXPECT_EQ(Cleared(), uninterrupted);
        if (HasFailure()) return;
        continue;
      }
    }
    EXPECT_GT(n, 1);
    break;
  }
}

// A row calculation of the test's own: a bonus, and a failure at one
// employee.
TRowCalculationFactory Bonus(const std::string& failAt) {
  // Works in two stages: Process calls the outer function to obtain the row calculation, then
  // calls that one for the rows. The name is captured by value in both, since they are used after
  // Bonus has returned.
  return [failAt](tolvan::TTOLVANDatabase&, const TPayTables&, TDateTime, TDateTime) {
    return [failAt](const TProcessMonth&, const TPayTables& tables) {
      // Thrown before either field is set, so the failing employee's row gets neither amount.
      if (tables.empdataRef.FieldByName("eno")->AsString() == failAt)
        throw std::runtime_error("no rate for the month");
      tables.payin.FieldByName("bonus")->SetAsCurrency(tolvan::Currency::Parse("100"));
      tables.payin.FieldByName("comm")->SetAsCurrency(tolvan::Currency::Parse("50"));
    };
  };
}

TEST_F(PayrollRunTest, ProcessingStopsAtTheFailingEmployeeAndARerunFinishes) {
  for (int i = 1; i <= 8; ++i) {
    const std::string eno = "E00" + std::to_string(i);
    Employee(eno);
    PayRow(eno, "202209", false);
  }
  const TDateTime from = tolvan::EncodedDate(2022, 9, 1), to = tolvan::EncodedDate(2022, 9, 30);
  try {
    Run().Process(from, to, Bonus("E007"), false);
    FAIL() << "no error";
  } catch (const EProcessingStopped& error) {
    EXPECT_EQ(std::string(error.what()),
              "Processing stopped at employee E007: no rate for the month");
  }
  // The six employees before E007 keep their results; E007 and E008 were not calculated. A stopped
  // run is thus not undone, and the needtoproc flag stays set to ask for another.
  EXPECT_EQ(Column("SELECT bonus, record FROM payin ORDER BY record"),
            "100,100,100,100,100,100,0,0");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  EXPECT_EQ(Value("SELECT uplvedate1 FROM prefer"), "");
  EXPECT_EQ(Progress.Lines.back(), "Processing E007... ");
  // Cleared so that the check further down shows the second run setting it; that run passes true
  // as its last argument, where the first passed false.
  Globals().gReprocessMode = false;
  const TRunResult result = Run().Process(from, to, Bonus(""), true);
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(result.message, "Processing completed. 8 employees processed and 0 employees deleted.");
  EXPECT_EQ(Column("SELECT DISTINCT bonus FROM payin"), "100");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  EXPECT_TRUE(Globals().gReprocessMode);
  // One step for each of the eight employees, those already calculated by the stopped run
  // included.
  EXPECT_EQ(Progress.At, 8);
  EXPECT_EQ(Progress.Maximum, 8);
}

TEST_F(PayrollRunTest, CreationCountsItsRowsAndRefusesAMonthArchivedMeanwhile) {
  Employee("E01");
  const TRunResult created =
      Run().Create({202209, tolvan::EncodedDate(2022, 9, 1), tolvan::EncodedDate(2022, 9, 30)});
  ASSERT_TRUE(created.done) << created.message;
  EXPECT_EQ(created.message, "Processing completed. 1 record created.");
  EXPECT_EQ(Progress.Lines, (std::vector<std::string>{"Creating number E01 ... "}));
  // Stands in for a month-end that happened between two creations; the second must add no row, so
  // the count stays at 1.
  Sql("UPDATE payin SET monthend=TRUE");
  const TRunResult refused =
      Run().Create({202209, tolvan::EncodedDate(2022, 9, 1), tolvan::EncodedDate(2022, 9, 30)});
  EXPECT_EQ(refused.message, "Payroll for year/month already archived");
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "1");
}

TEST_F(PayrollRunTest, EveryRunIsRefusedWhileAnotherWorkstationHoldsTheLock) {
  Loans({{"202208", true}, {"202209", false}});
  const std::string before = State();
  tolvan::TTOLVANTable other;
  other.SetDatabaseName("MyData");
  other.SetTableName("payin");
  other.Open();
  // A second table object on payin plays the other workstation. The number has to be the semaphore
  // that the run lock takes, or the runs below would not be refused.
  ASSERT_TRUE(other.LockSemaphore(2));
  const TDateTime from = tolvan::EncodedDate(2022, 9, 1), to = tolvan::EncodedDate(2022, 9, 30);
  // All five runs have been tried before the first message is compared. Un-archiving would also be
  // refused because 202209 is open, so the busy message shows that the lock is asked for first.
  for (const TRunResult& refused :
       {Run().MonthEnd(), Run().Unarchive("202208"), Run().Clear({202208, 202209}),
        Run().Create({202209, from, to}), Run().Process(from, to, Bonus(""), false)})
    EXPECT_EQ(refused.message, kPayrollBusyMessage);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Value("SELECT DISTINCT bonus FROM payin"), "0");
  other.UnlockSemaphore(2);
  // The same run succeeds once the semaphore is released, so the refusals came from the lock and
  // not from the data.
  EXPECT_TRUE(Run().MonthEnd().done);
  other.Close();
}

}  // namespace
}  // namespace lumen
