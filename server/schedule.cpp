/*
 * Finds the configured events that are due and runs them on worker threads. CheckScheduledEvents
 * tests each event with IsEventDue, claims it with TryStartEvent and only then starts a worker,
 * which enters Run. The claim and the last run are kept in the configuration, which must therefore
 * outlive the scheduler. Run records a last run only when the runner answers true, so an event
 * that fails stays due.
 */
#include "server/schedule.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "engine/base/dateutils.h"
#include "server/configuration.h"

extern char** environ;

namespace tolvan {

bool IsEventDue(const TConfigEvent& e, double now) {
  try {
    const TTimeStamp n = DateTimeToTimeStamp(now);
    const auto timeOf = [](double t) { return DateTimeToTimeStamp(t).Time; };
    const auto dateOf = [](double t) { return DateTimeToTimeStamp(t).Date; };
    const bool inDates = n.Date >= dateOf(e.StartDate) && n.Date <= dateOf(e.EndDate);
    // Dates and times are tested apart, so the window is a slot repeated on each day of the range,
    // both ends included, and not one span from start to end.
    const bool inTimes = n.Time >= timeOf(e.StartTime) && n.Time <= timeOf(e.EndTime);
    const bool inWindow = inDates && inTimes;
    switch (e.RunType) {
      case 0: return e.LastRun == 0 && inWindow;
      // An event that has not run yet has LastRun 0, so far back that an ordinary interval has
      // long passed.
      case 1: return DiffHours(e.LastRun, now) >= e.Interval && inWindow;
      case 2: return DiffDays(e.LastRun, now) >= e.Interval && inWindow;
      case 3:
        // DayOfWeekOf counts from 1 and Days from 0: Monday is 2 and reads Days[1].
        return DiffWeeks(e.LastRun, now) >= e.Interval && e.Days[DayOfWeekOf(now) - 1] != 0 &&
               inWindow;
      case 4: {
        if (!inDates || (e.LastRun != 0 && dateOf(e.LastRun) >= n.Date)) return false;
        const TDateParts d = DecodeDate(now);
        if (e.Months[d.Month - 1] == 0) return false;
        // Values 1 to 31 name a calendar day, so 31 skips shorter months; 32 to 36 select a
        // weekday by its place in the month.
        const bool day = (e.DayOfMonth >= 1 && e.DayOfMonth <= 31 && e.DayOfMonth == d.Day) ||
                         (e.DayOfMonth >= 32 && e.DayOfMonth <= 36 &&
                          IsNthWeekdayOfMonth(e.DayOfMonth, e.DayOfWeek, now));
        return day && inTimes;
      }
      default: return false;
    }
  } catch (const std::exception&) {
    return false;
  }
}

TEventScheduler::TEventScheduler(TConfiguration& config, TEventRunner runner,
                                 std::function<double()> localNow,
                                 std::function<void(TLogRecord)> log)
    : Config_(config),
      Runner_(std::move(runner)),
      LocalNow_(std::move(localNow)),
      Log_(std::move(log)) {}

// The workers use this object's members, so they must end before the members go.
TEventScheduler::~TEventScheduler() { Wait(); }

void TEventScheduler::Log(uint8_t type, const std::string& message) {
  if (!Log_) return;
  TLogRecord r;
  r.EventType = type;
  r.Category = lcScheduledEvent;
  r.Message = message;
  Log_(std::move(r));
}

void TEventScheduler::CheckScheduledEvents() {
  if (!Runner_) return;
  Runs_.Reap();
  std::vector<std::string> names;
  Config_.GetEventNames(names);
  for (const auto& name : names) {
    TConfigEvent event;
    // The event may have been removed since the names were listed; it is then skipped.
    if (!Config_.GetEvent(name, event) || event.Running) continue;
    const double now = LocalNow_();
    if (!IsEventDue(event, now)) continue;
    // Running is tested and set in one step, so a run still under way (or
    // one another check just started) is never started again.
    if (!Config_.TryStartEvent(name, now)) continue;
    Runs_.Start([this, name] { Run(name); });
  }
}

void TEventScheduler::Run(const std::string& name) {
  Log(letInformation, "Scheduled event " + name + " started");
  try {
    if (Runner_(name)) {
      Config_.SetEventLastRun(name);
      Log(letInformation, "Scheduled event " + name + " completed");
    } else {
      Log(letWarning, "Scheduled event " + name + " did not complete");
    }
  } catch (const std::exception& e) {
    Log(letError, "Scheduled event " + name + " error [" + e.what() + "]");
  }
  // Comes last: cleared before the last run is stored, the mark would let another check start the
  // event a second time.
  Config_.SetEventRunning(name, false, 0);
}

TEventRunner ProgramEventRunner(const std::string& folder) {
  return [folder](const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      throw std::invalid_argument("Not a program name: " + name);
    std::string path = folder + "/" + name;
    std::string arg = name;
    char* argv[] = {path.data(), arg.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "Cannot start " + path);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit status and counts as not completed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
}

}  // namespace tolvan
