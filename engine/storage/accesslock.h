// The access lock of a base file (basefile.h): a re-entrant lock whose
// uncontended lock and unlock cost a few instructions and one atomic
// operation each, where a pthread recursive mutex costs a call and some
// seventy instructions per pair. Every block read of the buffer cache
// takes it once.
//
// A thread that finds the lock held sleeps on a futex (through
// std::atomic<int>::wait) until the holder lets go: a holder may be inside
// a disk read, so waiting threads must not spin. Usable with std::lock_guard
// and std::lock (lock, unlock, try_lock).
//
// State: 0 free, 1 held, 2 held and a thread may be sleeping on it (the
// unlock then wakes one). The owner is the address of a thread-local byte of
// the holding thread; only the holder changes the depth.
#pragma once

#include <atomic>

namespace tolvan {

class TAccessLock {
 public:
  TAccessLock() = default;
  TAccessLock(const TAccessLock&) = delete;
  TAccessLock& operator=(const TAccessLock&) = delete;

  void lock() {
    const void* self = Self();
    if (Owner_.load(std::memory_order_relaxed) == self) {
      ++Depth_;
      return;
    }
    int seen = kFree;
    if (!State_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      Wait(seen);
    }
    Owner_.store(self, std::memory_order_relaxed);
    Depth_ = 1;
  }

  // Takes the lock when it is free or already the caller's; never waits.
  bool try_lock() {
    const void* self = Self();
    if (Owner_.load(std::memory_order_relaxed) == self) {
      ++Depth_;
      return true;
    }
    int seen = kFree;
    if (!State_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      return false;
    }
    Owner_.store(self, std::memory_order_relaxed);
    Depth_ = 1;
    return true;
  }

  // By the holder only, once per lock or successful try_lock.
  void unlock() {
    if (--Depth_ > 0) return;
    Owner_.store(nullptr, std::memory_order_relaxed);
    if (State_.exchange(kFree, std::memory_order_release) == kContended) Wake();
  }

  // Whether the calling thread holds the lock.
  bool HeldByMe() const { return Owner_.load(std::memory_order_relaxed) == Self(); }

 private:
  enum : int { kFree = 0, kHeld = 1, kContended = 2 };

  // A thread's identity: no two live threads share the address, and a
  // thread writes only its own into Owner_, so a thread reads its own
  // address there exactly while it holds the lock.
  static const void* Self() {
    static thread_local const char mark = 0;
    return &mark;
  }
  // The contended paths (accesslock.cpp).
  void Wait(int seen);
  void Wake();

  std::atomic<int> State_{kFree};
  std::atomic<const void*> Owner_{nullptr};
  int Depth_ = 0;  // the holder's re-entries; written by the holder only
};

}  // namespace tolvan
