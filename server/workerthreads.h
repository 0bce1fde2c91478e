// Threads that each run one piece of work to its end. Finished threads are
// joined whenever the set is asked how many still run, so it never holds
// more than the work under way.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tolvan {

class TWorkerThreads {
 public:
  TWorkerThreads() = default;
  ~TWorkerThreads() { JoinAll(); }
  TWorkerThreads(const TWorkerThreads&) = delete;
  TWorkerThreads& operator=(const TWorkerThreads&) = delete;

  // Runs `work` on a thread of its own.
  void Start(std::function<void()> work);
  // Joins the finished threads; answers how many still run.
  size_t Reap() { return Join(false); }
  void JoinAll() { Join(true); }

 private:
  struct TWorker {
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  size_t Join(bool all);

  std::mutex Lock_;
  std::list<TWorker> Workers_;
};

}  // namespace tolvan
