/*
 * A thread sleeps until a deadline that Step() pushes forward, and aborts the process once it
 * passes. Mutex_ guards the step text, deadline and stop flag.
 */
#include "ui/testing/watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace lumen::ui::testing {

TWatchdog::TWatchdog(std::chrono::seconds allowed)
    : Deadline_(std::chrono::steady_clock::now() + allowed), Allowed_(allowed) {
  Thread_ = std::thread([this] {
    std::unique_lock lock(Mutex_);
    while (!Stop_) {
      // Step() does not wake the thread, so a wait can time out on an old deadline; checking the
      // current one makes it wait again.
      if (Wake_.wait_until(lock, Deadline_) == std::cv_status::timeout && !Stop_ &&
          std::chrono::steady_clock::now() >= Deadline_) {
        std::fprintf(stderr, "watchdog: the GUI test hangs after: %s\n", Last_.c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  });
}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard lock(Mutex_);
    Stop_ = true;
  }
  Wake_.notify_all();
  Thread_.join();
}

void TWatchdog::Step(const std::string& what) {
  std::lock_guard lock(Mutex_);
  Last_ = what;
  Deadline_ = std::chrono::steady_clock::now() + Allowed_;
}

}  // namespace lumen::ui::testing
