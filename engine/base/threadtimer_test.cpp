/*
 * Runs a timer with short real intervals and checks when its event runs, on which thread, and what
 * happens when the timer is disabled or destroyed around it. The event reports through TEventLog
 * and the test thread blocks until the count it needs is reached. Logs and flags that an event
 * captures by reference are declared before the timer, so a timer still alive at the end of the
 * scope joins its workers before they go.
 */
#include "engine/base/threadtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvan {
namespace {

using namespace std::chrono_literals;

// Counts events and lets the test wait for them.
struct TEventLog {
  std::mutex Mutex;
  std::condition_variable Changed;
  int Count = 0;
  std::thread::id Thread;

  void Fired() {
    // Notifying under the mutex keeps a waiter from leaving WaitFor, and perhaps destroying the
    // log, while notify_all still runs.
    std::lock_guard lock(Mutex);
    ++Count;
    Thread = std::this_thread::get_id();
    Changed.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(Mutex);
    // The predicate is tested before waiting, so events fired earlier count too; after 10 seconds
    // without enough of them the answer is false.
    return Changed.wait_for(lock, 10s, [&] { return Count >= count; });
  }
};

TEST(ThreadTimerTest, FiresOnItsWorkerThread) {
  TEventLog log;
  TThreadTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadTimer&) { log.Fired(); });
  timer.SetEnabled(true);
  // A second event shows that the worker waits again after firing.
  ASSERT_TRUE(log.WaitFor(2));
  // Declared after the timer, so it is released first; otherwise the timer's destructor could wait
  // for a worker blocked in Fired.
  std::lock_guard lock(log.Mutex);
  EXPECT_NE(log.Thread, std::this_thread::get_id());
}

TEST(ThreadTimerTest, NoThreadWithoutIntervalEnabledOrEvent) {
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  timer.SetOnTimer([](TThreadTimer&) {});
  EXPECT_FALSE(timer.HasThread());  // not enabled
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.HasThread());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.HasThread());
  // Starts a worker again, so that the next check shows the empty event alone removing it.
  timer.SetInterval(10);
  timer.SetOnTimer(nullptr);
  EXPECT_FALSE(timer.HasThread());
}

TEST(ThreadTimerTest, DestructionWaitsForARunningEvent) {
  TEventLog started;
  std::atomic<bool> completed{false};
  std::atomic<int> calls{0};
  {
    TThreadTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer&) {
      ++calls;
      started.Fired();
      std::this_thread::sleep_for(50ms);
      completed = true;
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(started.WaitFor(1));
  }
  EXPECT_TRUE(completed);
  int after = calls;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls, after);
}

TEST(ThreadTimerTest, EventMayDisableOrFreeItsTimer) {
  TEventLog log;
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer& self) {
    // Timer() calls the event without holding its mutex, so the event can call back into the
    // setters.
    self.SetEnabled(false);
    log.Fired();
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(log.WaitFor(1));
  timer.reset();
  // Read without the lock, since the reset above has joined the worker.
  EXPECT_EQ(log.Count, 1);

  TEventLog freed;
  // The event holds the owner of its own timer, a cycle that the reset inside the event breaks.
  auto owned = std::make_shared<std::unique_ptr<TThreadTimer>>(std::make_unique<TThreadTimer>());
  (*owned)->SetInterval(1);
  (*owned)->SetOnTimer([owned, &freed](TThreadTimer&) {
    // The closure outlives this call because Timer() runs a copy of the event.
    owned->reset();  // the timer frees itself from its own event
    freed.Fired();
  });
  (*owned)->SetEnabled(true);
  ASSERT_TRUE(freed.WaitFor(1));
  std::this_thread::sleep_for(20ms);  // the worker ends without touching the timer
  EXPECT_EQ(freed.Count, 1);
}

TEST(ThreadTimerTest, EventCannotRestartATimerBeingDestroyed) {
  TEventLog started;
  // Starts as true, so the test passes only if the event got as far as storing HasThread().
  std::atomic<bool> restarted{true};
  std::atomic<bool> once{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer& self) {
    if (once.exchange(true)) return;
    started.Fired();
    // Wait until the destructor has begun (it clears Enabled), then re-enable.
    for (int i = 0; i < 5000 && self.Enabled(); ++i) std::this_thread::sleep_for(1ms);
    self.SetEnabled(true);
    restarted = self.HasThread();
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(started.WaitFor(1));
  timer.reset();
  EXPECT_FALSE(restarted);
}

}  // namespace
}  // namespace tolvan
