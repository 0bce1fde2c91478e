// When scheduled events are due, and how a run goes.
#include "server/schedule.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/base/dateutils.h"
#include "engine/base/testsupport.h"
#include "server/server_fixture.h"

namespace tolvan {
namespace {

// A date-time is a count of days with the time of day as its fraction, so the two parts simply add
// up.
double At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return EncodedDate(y, m, d) + EncodedTime(hh, mm, ss);
}

// The base for the cases: a daily slot from 02:00 to 02:30 throughout 2026 with an interval of 1,
// meaning one hour, day or week depending on the run type. Monthly cases must also set Months and
// DayOfMonth.
TConfigEvent Event(uint8_t runType) {
  TConfigEvent e;
  e.RunType = runType;
  e.StartDate = At(2026, 1, 1);
  e.EndDate = At(2026, 12, 31);
  e.StartTime = EncodedTime(2, 0);
  e.EndTime = EncodedTime(2, 30);
  e.Interval = 1;
  return e;
}

struct DueCase {
  const char* Name;
  TConfigEvent Event;
  double Now;
  bool Due;
};

// Takes the event by value and returns the changed copy, so a case can be written as a single
// expression in the list.
TConfigEvent With(TConfigEvent e, const std::function<void(TConfigEvent&)>& change) {
  change(e);
  return e;
}

class DueTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueTest, Decides) {
  EXPECT_EQ(IsEventDue(GetParam().Event, GetParam().Now), GetParam().Due);
}

// Days starts with Sunday, so slot 1 is Monday and slot 4 is Thursday.
const auto kMondayThursday = [](TConfigEvent& e) { e.Days = {0, 1, 0, 0, 1, 0, 0}; };

// Most cases sit just on one side of a limit: 02:30:00 is still inside the window and 02:30:40 is
// not; from 01:30 to 02:20 is 50 minutes, short of the hour. The last argument turns each case's
// name into the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Schedules, DueTest,
    ::testing::Values(
        DueCase{"OnceInWindow", Event(0), At(2026, 3, 2, 2, 10), true},
        DueCase{"OnceAfterEndTimeToTheMillisecond", Event(0), At(2026, 3, 2, 2, 30, 40), false},
        DueCase{"OnceAtEndTime", Event(0), At(2026, 3, 2, 2, 30), true},
        DueCase{"OnceBeforeStartDate", Event(0), At(2025, 12, 31, 2, 10), false},
        DueCase{"OnceDone", With(Event(0), [](auto& e) { e.LastRun = At(2026, 3, 1, 2); }),
                At(2026, 3, 2, 2, 10), false},
        DueCase{"DailyNextDay", With(Event(2), [](auto& e) { e.LastRun = At(2026, 3, 1, 2); }),
                At(2026, 3, 2, 2, 0), true},
        DueCase{"DailySameDay", With(Event(2), [](auto& e) { e.LastRun = At(2026, 3, 2, 2); }),
                At(2026, 3, 2, 2, 5), false},
        DueCase{"HourlyTooSoon", With(Event(1), [](auto& e) { e.LastRun = At(2026, 3, 2, 1, 30); }),
                At(2026, 3, 2, 2, 20), false},
        // 2 March 2026 is a Monday, 5 March a Thursday.
        DueCase{"WeeklyMonday", With(Event(3), kMondayThursday), At(2026, 3, 2, 2, 0), true},
        DueCase{"WeeklyThursdayTooSoon",
                With(Event(3),
                     [](auto& e) {
                       kMondayThursday(e);
                       // Thursday is flagged, but only three days have passed since Monday's run,
                       // and the interval asks for a full week.
                       e.LastRun = At(2026, 3, 2, 2);
                     }),
                At(2026, 3, 5, 2, 0), false},
        DueCase{"WeeklyTuesdayNotFlagged", With(Event(3), kMondayThursday), At(2026, 3, 3, 2, 0),
                false},
        // 27 March 2026 is the last Friday of March.
        DueCase{"MonthlyLastFriday",
                With(Event(4),
                     [](auto& e) {
                       e.Months.fill(1);
                       // 36 selects the last such weekday of the month, and weekday 6 is Friday
                       // because Sunday is 1.
                       e.DayOfMonth = 36;
                       e.DayOfWeek = 6;
                     }),
                At(2026, 3, 27, 2, 0), true},
        DueCase{"MonthlyOnceADay",
                With(Event(4),
                     [](auto& e) {
                       e.Months.fill(1);
                       e.DayOfMonth = 27;
                       // Day and time both qualify at 02:10, so only the run ten minutes earlier
                       // on the same date holds the event back.
                       e.LastRun = At(2026, 3, 27, 2);
                     }),
                At(2026, 3, 27, 2, 10), false},
        DueCase{"MonthlyDay31InApril",
                With(Event(4),
                     [](auto& e) {
                       e.Months.fill(1);
                       // April has no day 31, and its last day does not stand in for it.
                       e.DayOfMonth = 31;
                     }),
                At(2026, 4, 30, 2, 0), false},
        DueCase{"UnreadableDates", With(Event(0), [](auto& e) { e.EndDate = 1e300; }),
                At(2026, 3, 2, 2, 10), false}),
    [](const auto& info) { return std::string(info.param.Name); });

class ScheduledRunTest : public ServerTest {
 protected:
  // Builds the server with a clock the test sets and a log it can search. Runs log from their
  // worker threads, hence the lock around Records.
  void MakeScheduled(TEventRunner runner) {
    TServerOptions options;
    options.Log = [this](const TLogRecord& r) {
      std::lock_guard lock(LogMutex);
      Records.push_back(r);
    };
    options.EventRunner = std::move(runner);
    options.LocalNow = [this] { return LocalTime.load(); };
    Server = std::make_unique<TDataServer>(Engine, Settings, options);
  }
  // Starts at 30 seconds past the minute, so that the test below can see the last run stored
  // without its seconds.
  std::atomic<double> LocalTime{At(2026, 3, 27, 2, 0, 30)};
};

TEST_F(ScheduledRunTest, MonthlyEventRunsOncePerQualifyingDay) {
  std::atomic<int> runs{0};
  MakeScheduled([&](const std::string&) {
    ++runs;
    return true;
  });
  TConfigEvent e = Event(4);
  e.Months.fill(1);
  e.DayOfMonth = 36;
  e.DayOfWeek = 6;
  ASSERT_TRUE(Server->Config().AddEvent("close", e));
  // Checks from 02:00:30 to 02:04:30, all inside the window. Waiting after each check lets the run
  // record its result before the next one decides.
  for (int minute = 0; minute < 5; ++minute) {
    Server->CheckScheduledEvents();
    Server->WaitForScheduledEvents();
    LocalTime = LocalTime + EncodedTime(0, 1);
  }
  EXPECT_EQ(runs, 1);
  TConfigEvent stored;
  Server->Config().GetEvent("close", stored);
  EXPECT_DOUBLE_EQ(stored.LastRun, At(2026, 3, 27, 2, 0));
  EXPECT_TRUE(HasRecord(lcScheduledEvent, "Scheduled event close completed"));
}

// The first run blocks until released, so the second check meets an event still running. The run
// then answers false, which leaves LastRun at 0, and even a run-once event is due again at the
// next check. `release` stays true, so the repeat ends at once.
TEST_F(ScheduledRunTest, RunningEventIsNotStartedTwiceAndIncompleteRunsRepeat) {
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  MakeScheduled([&](const std::string&) {
    ++runs;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  });
  ASSERT_TRUE(Server->Config().AddEvent("slow", Event(0)));
  Server->CheckScheduledEvents();
  Server->CheckScheduledEvents();
  release = true;
  Server->WaitForScheduledEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(HasRecord(lcScheduledEvent, "Scheduled event slow did not complete"));
  Server->CheckScheduledEvents();
  Server->WaitForScheduledEvents();
  EXPECT_EQ(runs, 2);
}

TEST_F(ScheduledRunTest, RunnerFailureIsLogged) {
  MakeScheduled([](const std::string&) -> bool { throw std::runtime_error("boom"); });
  ASSERT_TRUE(Server->Config().AddEvent("bad", Event(0)));
  Server->CheckScheduledEvents();
  Server->WaitForScheduledEvents();
  EXPECT_TRUE(HasRecord(lcScheduledEvent, "Scheduled event bad error [boom]"));
  TConfigEvent stored;
  Server->Config().GetEvent("bad", stored);
  // A runner that throws must still give up the running mark, or the event could not start again;
  // the last run stays unset.
  EXPECT_FALSE(stored.Running);
  EXPECT_EQ(stored.LastRun, 0);
}

// "../bin/true" would lead from /bin back to a real program, so its refusal is about the form of
// the name. A missing program throws, whereas one that runs and exits with a nonzero status gives
// false.
TEST(ProgramEventRunner, ExitStatusDecidesAndNamesArePlain) {
  auto runner = ProgramEventRunner("/bin");
  EXPECT_TRUE(runner("true"));
  EXPECT_FALSE(runner("false"));
  EXPECT_THROW(runner("../bin/true"), std::invalid_argument);
  EXPECT_THROW(runner("no-such-program-here"), std::system_error);
}

}  // namespace
}  // namespace tolvan
