// Whole-percent progress of a long cursor operation (text import and export,
// stream images, copy, optimize, alter): a percentage reaches the handler once it has grown by at
// least the session's progress step since the last report, and 100 once at
// the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace tolvan {

class TProgressReport {
 public:
  TProgressReport(std::function<void(uint16_t)> handler, int32_t step)
      : Handler_(std::move(handler)), Step_(step < 1 ? 1 : step) {}

  // trunc(done / total x 100); nothing for an empty total.
  void Report(uint64_t done, uint64_t total) {
    if (total == 0 || !Handler_) return;
    const auto percent = static_cast<int32_t>(std::min<uint64_t>(done, total) * 100 / total);
    if (percent >= Last_ + Step_) Send(percent);
  }
  // 100, unless that was the last report.
  void Finish() {
    if (Handler_ && Last_ != 100) Send(100);
  }

 private:
  void Send(int32_t percent) {
    Last_ = percent;
    Handler_(static_cast<uint16_t>(percent));
  }

  std::function<void(uint16_t)> Handler_;
  int32_t Step_;
  int32_t Last_ = 0;
};

}  // namespace tolvan
