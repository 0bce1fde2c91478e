// Injected failures of the file layer, for tests: the n-th read, write,
// flush, rename or byte-range unlock of any base file (disk or in-memory),
// counted from the moment it is armed, fails as a real failure of the OS
// would (a read or write answers -1, a flush false, a rename EIO, an unlock
// false with the range still held, as when the system runs out of lock
// records splitting a range). Every fault and crash test goes through this
// one mechanism.
//
// Typical use: count the writes an operation makes, then make each one fail
// in turn and check that nothing was lost:
//
//   TFileFaults::Reset();
//   DoOperation();
//   int64_t writes = TFileFaults::Count(TFileOp::Write);
//   for (int64_t n = 1; n <= writes; ++n) {
//     RestoreFixture();
//     TFileFaultScope fault(TFileOp::Write, n);
//     EXPECT_EQ(ErrorCodeOf(DoOperation), TOLVAN_WRITEERR);
//     ...
//   }
//
// Counting starts with the process's first Reset or FailNth and stays on
// from then on; before that no operation is counted (Count answers 0) and
// none can fail. So whoever counts calls Reset first, as above, and a
// process that never arms a fault (the product) pays for each operation a
// single relaxed load of a flag: no shared counter is touched.
//
// Process-wide and thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace tolvan {

enum class TFileOp : uint8_t { Read, Write, Flush, Rename, Unlock };

class TFileFaults {
 public:
  // Makes the n-th operation of `op` from now on fail (n >= 1), or, with
  // `sticky`, that one and every later one of its kind. n = 0 disarms `op`.
  // Arming restarts the count of `op` and turns counting on.
  static void FailNth(TFileOp op, int64_t n, bool sticky = false);
  // Disarms every kind, sets every count to 0 and turns counting on.
  static void Reset();
  // With `kill`, an operation that would fail kills the process at once
  // (SIGKILL) instead: a crash exactly before that operation, for the
  // crash tests' helper processes. Reset leaves it as it is.
  static void KillOnFailure(bool kill);
  // Operations of `op` since the last Reset or arming of `op`; 0 while
  // counting has never been turned on.
  static int64_t Count(TFileOp op);
  // Called by the base files before each operation: counts it and answers
  // whether it must fail.
  static bool ShouldFail(TFileOp op) {
    return Counting_.load(std::memory_order_relaxed) && CountAndCheck(op);
  }

 private:
  static bool CountAndCheck(TFileOp op);
  // Set by the first Reset or FailNth, never cleared.
  static inline std::atomic<bool> Counting_{false};
  static inline std::atomic<bool> Kill_{false};
};

// Arms one failure for a scope and disarms every kind when it ends.
class TFileFaultScope {
 public:
  TFileFaultScope(TFileOp op, int64_t n, bool sticky = false) {
    TFileFaults::FailNth(op, n, sticky);
  }
  ~TFileFaultScope() { TFileFaults::Reset(); }
  TFileFaultScope(const TFileFaultScope&) = delete;
  TFileFaultScope& operator=(const TFileFaultScope&) = delete;
};

}  // namespace tolvan
