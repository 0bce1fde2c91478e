// A timer that fires its event on a worker thread of its own: TThreadTimer and
// its worker TTimerThread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan {

class TThreadTimer;

// One worker: waits the interval, fires the timer, and waits again until
// cancelled. The wait state is shared with the running thread, so a worker
// that was let go of (see ~TTimerThread) never touches freed memory.
class TTimerThread {
 public:
  TTimerThread(TThreadTimer& timer, uint32_t interval);
  // Cancels and waits for the thread to end; on the worker's own thread (the
  // timer freed from inside its event) the thread is let go of instead and
  // ends after the event returns, without touching the timer again.
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Ends the waiting loop; does not wait for an event that is running.
  void Cancel();
  bool IsCurrentThread() const;
  bool Finished() const;

 private:
  struct TState {
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Cancelled = false;
    bool Finished = false;
  };
  static void Execute(std::shared_ptr<TState> state, TThreadTimer* timer, uint32_t interval);

  std::shared_ptr<TState> State_;
  std::jthread Thread_;
};

// The timer. Every change of Interval, Enabled or OnTimer starts a fresh
// worker with a fresh interval; the event runs on the worker thread and takes
// whatever lock its data needs. An event already running on a replaced worker
// completes there. Destroying the timer waits for every worker to end, so its
// event never runs after the timer is freed.
class TThreadTimer {
 public:
  using TTimerEvent = std::function<void(TThreadTimer&)>;

  TThreadTimer() = default;
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  uint32_t Interval() const;
  bool Enabled() const;
  // Both act only on a change.
  void SetInterval(uint32_t milliseconds);
  void SetEnabled(bool enabled);
  // Always restarts the worker.
  void SetOnTimer(TTimerEvent event);
  // Whether a worker is waiting for the next interval.
  bool HasThread() const;

  // Calls OnTimer with the timer when one is assigned.
  void Timer();

 private:
  void UpdateTimer();  // Mutex_ held

  mutable std::mutex Mutex_;
  uint32_t Interval_ = 1000;
  std::unique_ptr<TTimerThread> Thread_;
  // Cancelled workers that may still be finishing an event.
  std::vector<std::unique_ptr<TTimerThread>> Retired_;
  TTimerEvent OnTimer_;
  bool Enabled_ = false;
  bool Destroying_ = false;
};

}  // namespace tolvan
