/*
 * Checks from a second thread that the holders keep a mutex taken for their scope, that a unique
 * lock can let go and work with a condition variable's wait, and that a recursive mutex stays held
 * after an inner guard ends.
 */
#include "engine/base/annotatedmutex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace tolvan {
namespace {

// Whether another thread finds `mutex` free (taking and letting go of it).
template <class Mutex>
bool FreeForAnotherThread(Mutex& mutex) {
  // The try has to come from another thread: a std::mutex must not be tried by its own holder, and
  // a recursive one would let the holder in. The join orders the write to this plain bool before
  // the read.
  bool free = false;
  std::thread other([&] {
    if (mutex.try_lock()) {
      free = true;
      mutex.unlock();
    }
  });
  other.join();
  return free;
}

TEST(AnnotatedMutexTest, AGuardHoldsTheMutexForItsScope) {
  TMutex mutex;
  {
    TLockGuard lock(mutex);
    EXPECT_FALSE(FreeForAnotherThread(mutex));
  }
  EXPECT_TRUE(FreeForAnotherThread(mutex));
}

TEST(AnnotatedMutexTest, AUniqueLockLetsGoAndTakesBack) {
  TMutex mutex;
  {
    TUniqueLock lock(mutex);
    EXPECT_FALSE(FreeForAnotherThread(mutex));
    lock.unlock();
    EXPECT_TRUE(FreeForAnotherThread(mutex));
    lock.lock();
    EXPECT_FALSE(FreeForAnotherThread(mutex));
  }
  EXPECT_TRUE(FreeForAnotherThread(mutex));
}

TEST(AnnotatedMutexTest, AConditionVariableWaitsWithTheUniqueLock) {
  TMutex mutex;
  std::condition_variable wake;
  bool ready = false;
  std::thread other([&] {
    TLockGuard lock(mutex);
    ready = true;
    wake.notify_all();
  });
  {
    TUniqueLock lock(mutex);
    // The predicate is tested under the mutex before any waiting, so a notify sent before this
    // line is not lost.
    wake.wait(lock.Native(), [&] { return ready; });
    EXPECT_TRUE(ready);
  }
  other.join();
}

TEST(AnnotatedMutexTest, ARecursiveMutexIsTakenAgainByItsHolder) {
  TRecursiveMutex mutex;
  TLockGuard outer(mutex);
  // Re-entry, which the lock analysis does not follow.
  [&]() LUMEN_NO_THREAD_SAFETY_ANALYSIS {
    TLockGuard inner(mutex);
    EXPECT_FALSE(FreeForAnotherThread(mutex));
  }();
  EXPECT_FALSE(FreeForAnotherThread(mutex));
}

}  // namespace
}  // namespace tolvan
