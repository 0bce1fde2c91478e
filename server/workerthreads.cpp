#include "server/workerthreads.h"

namespace tolvan {

void TWorkerThreads::Start(std::function<void()> work) {
  std::lock_guard lock(Lock_);
  TWorker& worker = Workers_.emplace_back();
  try {
    worker.Thread = std::thread([&worker, work = std::move(work)] {
      work();
      worker.Done = true;
    });
  } catch (...) {
    Workers_.pop_back();  // no thread was made
    throw;
  }
}

size_t TWorkerThreads::Join(bool all) {
  std::list<TWorker> finished;
  size_t running = 0;
  {
    std::lock_guard lock(Lock_);
    for (auto it = Workers_.begin(); it != Workers_.end();) {
      auto next = std::next(it);
      if (all || it->Done) finished.splice(finished.end(), Workers_, it);
      it = next;
    }
    running = Workers_.size();
  }
  for (auto& worker : finished)
    if (worker.Thread.joinable()) worker.Thread.join();
  return running;
}

}  // namespace tolvan
