// Scheduled events: when an event of the configuration is due, and the
// scheduler that checks every event once a minute and runs each due one on a
// thread of its own through a runner that answers whether it completed.
#pragma once

#include <functional>
#include <string>

#include "server/configdata.h"
#include "server/serverlog.h"
#include "server/workerthreads.h"

namespace tolvan {

class TConfiguration;

// Whether `event` is due at the local date-time `now`. Times of day compare
// in whole milliseconds, dates in whole days; a monthly event is due once per
// qualifying day (its LastRun must lie on an earlier date). An event whose
// dates cannot be read is never due.
bool IsEventDue(const TConfigEvent& event, double now);

// Runs an event by its name; true when it completed.
using TEventRunner = std::function<bool(const std::string& name)>;

class TEventScheduler {
 public:
  TEventScheduler(TConfiguration& config, TEventRunner runner, std::function<double()> localNow,
                  std::function<void(TLogRecord)> log);
  // Waits for every run under way.
  ~TEventScheduler();
  TEventScheduler(const TEventScheduler&) = delete;
  TEventScheduler& operator=(const TEventScheduler&) = delete;

  // Starts every due event that is not running.
  void CheckScheduledEvents();
  // Waits for the runs started so far.
  void Wait() { Runs_.JoinAll(); }

 private:
  void Run(const std::string& name);
  void Log(uint8_t type, const std::string& message);

  TConfiguration& Config_;
  TEventRunner Runner_;
  std::function<double()> LocalNow_;
  std::function<void(TLogRecord)> Log_;
  TWorkerThreads Runs_;
};

// A runner that starts the program of the event's name in `folder` with the
// name as its one argument, and counts exit status 0 as completed. Names
// that are not plain file names are refused.
TEventRunner ProgramEventRunner(const std::string& folder);

}  // namespace tolvan
