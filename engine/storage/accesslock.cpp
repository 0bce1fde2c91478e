#include "engine/storage/accesslock.h"

namespace tolvan {

void TAccessLock::Wait(int seen) {
  // The lock is marked contended before each sleep, so that the holder's
  // unlock wakes a sleeper. A thread that takes it after sleeping leaves it
  // marked contended: others may still sleep on it, and one spare wake costs
  // less than a sleeper never woken.
  if (seen != kContended) seen = State_.exchange(kContended, std::memory_order_acquire);
  while (seen != kFree) {
    State_.wait(kContended, std::memory_order_relaxed);
    seen = State_.exchange(kContended, std::memory_order_acquire);
  }
}

void TAccessLock::Wake() { State_.notify_one(); }

}  // namespace tolvan
