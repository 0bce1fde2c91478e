// Threads that each run one piece of work at a time. A thread that finishes
// its work waits for the next while fewer than the idle cache are waiting,
// and ends otherwise; ended threads are joined whenever the set is asked how
// much work still runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>

#include "engine/base/annotatedmutex.h"

namespace tolvan {

class TWorkerThreads {
 public:
  explicit TWorkerThreads(size_t idleCache = 0) : IdleCache_(idleCache) {}
  ~TWorkerThreads() { JoinAll(); }
  TWorkerThreads(const TWorkerThreads&) = delete;
  TWorkerThreads& operator=(const TWorkerThreads&) = delete;

  void SetIdleCache(size_t idleCache);
  // Runs `work` on an idle thread, or on a new one when none waits.
  void Start(std::function<void()> work);
  // Joins the ended threads; answers how many pieces of work still run.
  size_t Reap();
  size_t IdleThreads();
  // Waits for all work and ends every thread.
  void JoinAll();

 private:
  struct TWorker {
    std::thread Thread;
    // Guarded by the set's Lock_ (a lock of another object, which the
    // annotations cannot name here).
    bool Ended = false;
  };
  void Loop(TWorker& self, std::function<void()> work);
  void JoinEnded(bool all);

  TMutex Lock_;
  std::condition_variable Wake_;
  size_t IdleCache_ LUMEN_GUARDED_BY(Lock_);
  size_t Idle_ LUMEN_GUARDED_BY(Lock_) = 0;
  size_t Busy_ LUMEN_GUARDED_BY(Lock_) = 0;
  bool Stopping_ LUMEN_GUARDED_BY(Lock_) = false;
  std::deque<std::function<void()>> Pending_ LUMEN_GUARDED_BY(Lock_);
  std::list<TWorker> Workers_ LUMEN_GUARDED_BY(Lock_);
};

}  // namespace tolvan
