#include "engine/storage/filefaults.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tolvan {

namespace {

struct TFaultSlot {
  std::atomic<int64_t> Count{0};
  std::atomic<int64_t> FailAt{0};  // 0: not armed
  std::atomic<bool> Sticky{false};
};

constexpr int kKinds = 5;

TFaultSlot& Slot(TFileOp op) {
  static TFaultSlot slots[kKinds];
  return slots[static_cast<int>(op) % kKinds];
}

}  // namespace

void TFileFaults::FailNth(TFileOp op, int64_t n, bool sticky) {
  Counting_.store(true);
  TFaultSlot& slot = Slot(op);
  slot.FailAt.store(0);
  slot.Count.store(0);
  slot.Sticky.store(sticky);
  slot.FailAt.store(n > 0 ? n : 0);
}

void TFileFaults::Reset() {
  for (int k = 0; k < kKinds; ++k) FailNth(static_cast<TFileOp>(k), 0);
}

int64_t TFileFaults::Count(TFileOp op) { return Slot(op).Count.load(); }

bool TFileFaults::CountAndCheck(TFileOp op) {
  TFaultSlot& slot = Slot(op);
  int64_t count = slot.Count.fetch_add(1, std::memory_order_relaxed) + 1;
  int64_t at = slot.FailAt.load(std::memory_order_relaxed);
  if (at == 0) return false;
  const bool fail = count == at || (count > at && slot.Sticky.load(std::memory_order_relaxed));
  if (fail && Kill_.load()) ::kill(::getpid(), SIGKILL);
  return fail;
}

void TFileFaults::KillOnFailure(bool kill) { Kill_.store(kill); }

}  // namespace tolvan
