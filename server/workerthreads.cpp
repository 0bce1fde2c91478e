/*
 * Runs work on threads that are kept for reuse when it ends. Start hands work to an idle thread
 * through Pending_ or makes a new one; Loop runs it, then waits for more or ends. Ended threads
 * stay in Workers_ until Reap or JoinAll joins them.
 */
#include "server/workerthreads.h"

namespace tolvan {

void TWorkerThreads::SetIdleCache(size_t idleCache) {
  TLockGuard lock(Lock_);
  IdleCache_ = idleCache;
  Wake_.notify_all();  // idle threads beyond the new cache end
}

void TWorkerThreads::Start(std::function<void()> work) {
  TUniqueLock lock(Lock_);
  Stopping_ = false;
  ++Busy_;
  // Each queued item already claims an idle thread: with two idle and two pending, a new thread is
  // made.
  if (Idle_ > Pending_.size()) {
    Pending_.push_back(std::move(work));
    Wake_.notify_one();
    return;
  }
  TWorker& worker = Workers_.emplace_back();
  try {
    worker.Thread = std::thread(
        [this, &worker, work = std::move(work)]() mutable { Loop(worker, std::move(work)); });
  } catch (...) {
    Workers_.pop_back();  // no thread was made
    --Busy_;
    throw;
  }
}

void TWorkerThreads::Loop(TWorker& self, std::function<void()> work) {
  for (;;) {
    work();
    // Destroys what the work captured before it counts as finished, and outside the lock.
    work = nullptr;
    TUniqueLock lock(Lock_);
    --Busy_;
    ++Idle_;
    Wake_.notify_all();  // JoinAll may be waiting for the work to end
    Wake_.wait(lock.Native(), [&]() LUMEN_REQUIRES(Lock_) {
      return !Pending_.empty() || Stopping_ || Idle_ > IdleCache_;
    });
    --Idle_;
    if (Pending_.empty()) {
      self.Ended = true;
      return;
    }
    work = std::move(Pending_.front());
    Pending_.pop_front();
  }
}

void TWorkerThreads::JoinEnded(bool all) {
  std::list<TWorker> ended;
  {
    TLockGuard lock(Lock_);
    for (auto it = Workers_.begin(); it != Workers_.end();) {
      auto next = std::next(it);
      if (all || it->Ended) ended.splice(ended.end(), Workers_, it);
      it = next;
    }
  }
  // Joined without the lock, which a thread still needs to leave Loop.
  for (auto& worker : ended)
    if (worker.Thread.joinable()) worker.Thread.join();
}

size_t TWorkerThreads::Reap() {
  JoinEnded(false);
  TLockGuard lock(Lock_);
  return Busy_;
}

size_t TWorkerThreads::IdleThreads() {
  TLockGuard lock(Lock_);
  return Idle_;
}

void TWorkerThreads::JoinAll() {
  {
    TUniqueLock lock(Lock_);
    Wake_.wait(lock.Native(), [&]() LUMEN_REQUIRES(Lock_) { return Busy_ == 0; });
    Stopping_ = true;
    Wake_.notify_all();
  }
  JoinEnded(true);
}

}  // namespace tolvan
