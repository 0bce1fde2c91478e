// Payroll runs of a second workstation (payrollrun_helper): one holding the
// run refuses ours until it ends or is killed, and one killed at seeded
// steps of its run leaves what the run promises: creation, month-end and
// un-archive the state before, processing whole rows still marked for
// processing, clearing a state that running it again finishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "engine/base/helperprocess.h"
#include "payroll/payrollrun.h"
#include "payroll/payrun_fixture.h"
#include "payroll/runlock.h"

namespace lumen {
namespace {

class PayrollRunCrashTest : public PayRunTest {
 protected:
  // The helper's answer, this process's tables closed first so that the
  // two share nothing but the files.
  std::string Ask(tolvan::THelper& helper, const std::string& command) {
    Temp->dbaData.Close();
    return helper.AskWithin(command, std::chrono::seconds(120));
  }

  // Seeds the tables, runs `run` uninterrupted in a helper to count its
  // steps, then for seeded steps (the first and the last among them) seeds
  // again, kills a helper stopped at the step and calls `check` with the
  // state before the run.
  void KillAtSeededSteps(const std::function<void()>& seed, const std::string& run,
                         const std::function<void(const std::string& before)>& check) {
    seed();
    int32_t steps = 0;
    {
      tolvan::THelper helper(LUMEN_HELPER_PAYROLLRUN_HELPER);
      const std::string done = Ask(helper, run + " " + Folder + " 0 202209 202209");
      steps = std::atoi(done.c_str());
      ASSERT_GT(steps, 1) << done;
      EXPECT_EQ(helper.Quit(), 0);
    }
    std::mt19937 random(44);
    std::set<int32_t> points{1, steps};
    while (points.size() < std::min<size_t>(4, static_cast<size_t>(steps)))
      points.insert(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(steps)));
    for (const int32_t point : points) {
      SCOPED_TRACE(run + " killed at step " + std::to_string(point));
      seed();
      const std::string before = State();
      tolvan::THelper helper(LUMEN_HELPER_PAYROLLRUN_HELPER);
      ASSERT_EQ(Ask(helper, run + " " + Folder + " " + std::to_string(point) + " 202209 202209"),
                "stopped");
      helper.Kill();
      check(before);
      if (HasFailure()) return;
    }
  }

  void EmptyTables() {
    for (const char* table : {"payin", "payin2", "empdata", "leaveadv", "claim"})
      Sql(std::string("DELETE FROM ") + table);
    Sql("UPDATE prefer SET needtoproc=FALSE");
  }
  // Four employees, E01 repaying a loan, with rows of 202208 archived and
  // rows of 202209 open or archived; leave and advances of both months.
  void Seed(bool septemberArchived) {
    EmptyTables();
    for (const char* eno : {"E01", "E02", "E03", "E04"}) {
      Employee(eno, ", eloanamt, eloanrepaid, eloanrepaidcnt, eloanmonths, emedical",
               ", 1000, 200, 2, 10, 99");
      PayRow(eno, "202208", true, "100");
      PayRow(eno, "202209", septemberArchived, "100");
      Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" +
          std::to_string(Record(eno)) + ", '2022-09-05', 'AV', 0, 50)");
    }
  }
  std::string State() {
    return Column(
               "SELECT monthyear + if(monthend, 'A', 'O'), record "
               "FROM payin ORDER BY record") +
           "|" + Value("SELECT count(*) FROM payin2") + "|" +
           Column("SELECT eloanrepaid, eno FROM empdata ORDER BY eno") + "|" +
           Column("SELECT eloanrepaidcnt, eno FROM empdata ORDER BY eno") + "|" +
           Value("SELECT count(*) FROM leaveadv") + "|" + Value("SELECT needtoproc FROM prefer");
  }
};

TEST_F(PayrollRunCrashTest, ARunHeldElsewhereIsRefusedUntilItEndsOrIsKilled) {
  Seed(false);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    const std::string before = State();
    tolvan::THelper other(LUMEN_HELPER_PAYROLLRUN_HELPER);
    ASSERT_EQ(Ask(other, "hold " + Folder), "held");
    TPayrollRun run;
    EXPECT_EQ(run.MonthEnd().message, kPayrollBusyMessage);
    EXPECT_EQ(run.Clear({202208, 202209}).message, kPayrollBusyMessage);
    EXPECT_EQ(State(), before);
    if (killed) {
      other.Kill();
    } else {
      EXPECT_EQ(other.Quit(), 0);
    }
    EXPECT_TRUE(run.MonthEnd().done);
    ASSERT_TRUE(run.Unarchive("202209").done);
  }
}

TEST_F(PayrollRunCrashTest, CreationKilledAnywhereLeavesThePayrollAsItWas) {
  KillAtSeededSteps([&] { Seed(false); }, "create",
                    [&](const std::string& before) { EXPECT_EQ(State(), before); });
}

TEST_F(PayrollRunCrashTest, MonthEndKilledAnywhereBooksAndArchivesNothing) {
  KillAtSeededSteps([&] { Seed(false); }, "monthend",
                    [&](const std::string& before) { EXPECT_EQ(State(), before); });
}

TEST_F(PayrollRunCrashTest, UnarchiveKilledAnywhereTakesNothingBack) {
  KillAtSeededSteps([&] { Seed(true); }, "unarchive",
                    [&](const std::string& before) { EXPECT_EQ(State(), before); });
}

TEST_F(PayrollRunCrashTest, ProcessingKilledAnywhereLeavesWholeRowsMarkedForProcessing) {
  KillAtSeededSteps([&] { Seed(false); }, "process",
                    [&](const std::string&) {
                      EXPECT_EQ(
                          Value("SELECT count(*) FROM payin WHERE NOT ((bonus=100 AND comm=50) OR "
                                "(bonus=0 AND comm=0))"),
                          "0");
                      EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
                      EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthyear='202209'"), "4");
                    });
}

TEST_F(PayrollRunCrashTest, ClearingKilledAnywhereIsFinishedByRunningItAgain) {
  Seed(false);
  ASSERT_TRUE(TPayrollRun().Clear({202209, 202209}).done);
  const std::string uninterrupted = State();
  KillAtSeededSteps([&] { Seed(false); }, "clear",
                    [&](const std::string&) {
                      const TRunResult again = TPayrollRun().Clear({202209, 202209});
                      EXPECT_TRUE(again.done || again.message == kNoRecordsInRangeMessage)
                          << again.message;
                      EXPECT_EQ(State(), uninterrupted);
                    });
}

}  // namespace
}  // namespace lumen
