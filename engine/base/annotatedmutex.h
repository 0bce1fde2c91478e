// Mutexes and their scoped holders, annotated for clang's thread-safety
// analysis (threadannotations.h): the standard ones, each wrapped with
// nothing added, so that members guarded by one can be checked. Under GCC
// they are the standard types by another name.
#pragma once

#include <mutex>

#include "engine/base/threadannotations.h"

namespace tolvan {

class LUMEN_CAPABILITY("mutex") TMutex {
 public:
  void lock() LUMEN_ACQUIRE() { Mutex_.lock(); }
  void unlock() LUMEN_RELEASE() { Mutex_.unlock(); }
  bool try_lock() LUMEN_TRY_ACQUIRE(true) { return Mutex_.try_lock(); }
  // The standard mutex, for a std::condition_variable's wait (TUniqueLock).
  std::mutex& Native() { return Mutex_; }

 private:
  std::mutex Mutex_;
};

// Re-entrant: a thread holding it may take it again. The analysis does not
// follow re-entry; a function that takes it while its caller holds it
// already is marked LUMEN_NO_THREAD_SAFETY_ANALYSIS.
class LUMEN_CAPABILITY("mutex") TRecursiveMutex {
 public:
  void lock() LUMEN_ACQUIRE() { Mutex_.lock(); }
  void unlock() LUMEN_RELEASE() { Mutex_.unlock(); }
  bool try_lock() LUMEN_TRY_ACQUIRE(true) { return Mutex_.try_lock(); }

 private:
  std::recursive_mutex Mutex_;
};

// Holds a mutex from construction to destruction (std::lock_guard).
template <class Mutex>
class LUMEN_SCOPED_CAPABILITY TLockGuard {
 public:
  explicit TLockGuard(Mutex& mutex) LUMEN_ACQUIRE(mutex) : Mutex_(mutex) { Mutex_.lock(); }
  ~TLockGuard() LUMEN_RELEASE() { Mutex_.unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  Mutex& Mutex_;
};

// Holds a TMutex from construction to destruction, as a std::unique_lock
// that a condition variable waits with (Native): the wait lets go of the
// mutex and takes it back before it returns, so the holder holds it
// whenever its own code runs.
class LUMEN_SCOPED_CAPABILITY TUniqueLock {
 public:
  explicit TUniqueLock(TMutex& mutex) LUMEN_ACQUIRE(mutex) : Lock_(mutex.Native()) {}
  ~TUniqueLock() LUMEN_RELEASE() {}
  TUniqueLock(const TUniqueLock&) = delete;
  TUniqueLock& operator=(const TUniqueLock&) = delete;

  // Lets go of the mutex for a while and takes it back, within the
  // holder's life.
  void unlock() LUMEN_RELEASE() { Lock_.unlock(); }
  void lock() LUMEN_ACQUIRE() { Lock_.lock(); }
  std::unique_lock<std::mutex>& Native() { return Lock_; }

 private:
  std::unique_lock<std::mutex> Lock_;
};

}  // namespace tolvan
