// The re-entrant access lock of the base files: re-entry by its holder,
// refusal to other threads while held, mutual exclusion under load, and the
// wake of a thread that waits for it.
#include "engine/storage/accesslock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan {
namespace {

// Whether another thread could take the lock now (it lets go at once).
bool FreeForOthers(TAccessLock& lock) {
  bool taken = false;
  std::thread other([&] {
    taken = lock.try_lock();
    if (taken) lock.unlock();
  });
  other.join();
  return taken;
}

TEST(AccessLockTest, HolderReentersAndOthersWaitForTheLastUnlock) {
  TAccessLock lock;
  EXPECT_FALSE(lock.HeldByMe());
  lock.lock();
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.HeldByMe());
  EXPECT_FALSE(FreeForOthers(lock));
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(FreeForOthers(lock));
  lock.unlock();
  EXPECT_FALSE(lock.HeldByMe());
  EXPECT_TRUE(FreeForOthers(lock));
  // Taken and given back by another thread, it is the caller's to take again.
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(AccessLockTest, ThreadsCountingUnderItLoseNoIncrement) {
  TAccessLock lock;
  int64_t counter = 0;  // plain: only the lock keeps the increments whole
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard guard(lock);
        if ((i + t) % 3 == 0) {
          std::lock_guard again(lock);  // re-entered, as nested file calls do
          ++counter;
        } else {
          ++counter;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

TEST(AccessLockTest, WaitingThreadWakesWhenTheHolderLetsGo) {
  TAccessLock lock;
  std::atomic<bool> started{false}, through{false};
  lock.lock();
  std::thread waiter([&] {
    started = true;
    lock.lock();
    through = true;
    lock.unlock();
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it go to sleep
  EXPECT_FALSE(through);
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(through);
  EXPECT_TRUE(FreeForOthers(lock));
}

// Two locks taken together in opposite orders by two threads (std::lock
// backs off through try_lock), as TAccessGuard takes a copy's two files.
TEST(AccessLockTest, PairsTakenInEitherOrderDoNotDeadlock) {
  TAccessLock a, b;
  int64_t counter = 0;
  constexpr int kRounds = 20000;
  auto run = [&](TAccessLock& first, TAccessLock& second) {
    for (int i = 0; i < kRounds; ++i) {
      std::lock(first, second);
      ++counter;
      second.unlock();
      first.unlock();
    }
  };
  std::thread one([&] { run(a, b); });
  std::thread two([&] { run(b, a); });
  one.join();
  two.join();
  EXPECT_EQ(counter, 2 * kRounds);
  // The same lock twice is one re-entrant lock.
  std::lock(a, a);
  EXPECT_TRUE(a.HeldByMe());
  a.unlock();
  a.unlock();
  EXPECT_TRUE(FreeForOthers(a));
}

}  // namespace
}  // namespace tolvan
