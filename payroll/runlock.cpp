#include "payroll/runlock.h"

#include <exception>

#include "engine/datasets/tolvantable.h"

namespace lumen {

namespace {

// Semaphore 1 of a table guards its default rows; 2 is the run's.
constexpr int kRunSemaphore = 2;

}  // namespace

TPayrollRunLock::TPayrollRunLock(tolvan::TTOLVANTable& payin)
    : Payin_(payin), Held_(payin.LockSemaphore(kRunSemaphore)) {}

TPayrollRunLock::~TPayrollRunLock() {
  if (!Held_) return;
  try {
    Payin_.UnlockSemaphore(kRunSemaphore);
  } catch (const std::exception&) {
    // Closing the table or ending the process frees it as well.
  }
}

}  // namespace lumen
