#include "payroll/runlock.h"

#include <exception>
#include <map>

#include "core/payrollbusy.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

namespace {

// Semaphore 1 of a table guards its default rows; the run's is shared
// with the saves that mark the payroll for processing.
constexpr int kRunSemaphore = kPayrollRunSemaphore;

// How many holders each component's lock has; runs are on the main thread.
std::map<const tolvan::TTOLVANTable*, int>& Holders() {
  static std::map<const tolvan::TTOLVANTable*, int> holders;
  return holders;
}

}  // namespace

TPayrollRunLock::TPayrollRunLock(tolvan::TTOLVANTable& payin) : Payin_(payin) {
  auto found = Holders().find(&payin);
  if (found != Holders().end()) {
    ++found->second;
    Held_ = true;
    return;
  }
  Held_ = payin.LockSemaphore(kRunSemaphore);
  if (Held_) Holders()[&payin] = 1;
}

TPayrollRunLock::~TPayrollRunLock() {
  if (!Held_) return;
  auto found = Holders().find(&Payin_);
  if (found != Holders().end() && --found->second > 0) return;
  if (found != Holders().end()) Holders().erase(found);
  try {
    Payin_.UnlockSemaphore(kRunSemaphore);
  } catch (const std::exception&) {
    // Closing the table or ending the process frees it as well.
  }
}

}  // namespace lumen
