// A watchdog against hanging GUI tests: when no step was reported for the
// allowed time, it prints the last step and aborts the test program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lumen::ui::testing {

class TWatchdog {
 public:
  explicit TWatchdog(std::chrono::seconds allowed = std::chrono::seconds(60));
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;
  void Step(const std::string& what);

 private:
  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::string Last_ = "start";
  std::chrono::steady_clock::time_point Deadline_;
  std::chrono::seconds Allowed_;
  bool Stop_ = false;
  std::thread Thread_;
};

}  // namespace lumen::ui::testing
