#include "server/workerthreads.h"

namespace tolvan {

void TWorkerThreads::SetIdleCache(size_t idleCache) {
  std::lock_guard lock(Lock_);
  IdleCache_ = idleCache;
  Wake_.notify_all();  // idle threads beyond the new cache end
}

void TWorkerThreads::Start(std::function<void()> work) {
  std::unique_lock lock(Lock_);
  Stopping_ = false;
  ++Busy_;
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
    work = nullptr;
    std::unique_lock lock(Lock_);
    --Busy_;
    ++Idle_;
    Wake_.notify_all();  // JoinAll may be waiting for the work to end
    Wake_.wait(lock, [&] { return !Pending_.empty() || Stopping_ || Idle_ > IdleCache_; });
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
    std::lock_guard lock(Lock_);
    for (auto it = Workers_.begin(); it != Workers_.end();) {
      auto next = std::next(it);
      if (all || it->Ended) ended.splice(ended.end(), Workers_, it);
      it = next;
    }
  }
  for (auto& worker : ended)
    if (worker.Thread.joinable()) worker.Thread.join();
}

size_t TWorkerThreads::Reap() {
  JoinEnded(false);
  std::lock_guard lock(Lock_);
  return Busy_;
}

size_t TWorkerThreads::IdleThreads() {
  std::lock_guard lock(Lock_);
  return Idle_;
}

void TWorkerThreads::JoinAll() {
  {
    std::unique_lock lock(Lock_);
    Wake_.wait(lock, [&] { return Busy_ == 0; });
    Stopping_ = true;
    Wake_.notify_all();
  }
  JoinEnded(true);
}

}  // namespace tolvan
