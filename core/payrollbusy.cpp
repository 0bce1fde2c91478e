#include "core/payrollbusy.h"

#include <exception>

#include "engine/datasets/tolvantable.h"

namespace lumen {

namespace {

// Save locks of this process now held; everything runs on the main thread.
int& SaveDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace

TPayrollSaveLock::TPayrollSaveLock(const std::string& sessionName,
                                   const std::string& databaseName) {
  if (SaveDepth() > 0) {
    ++SaveDepth();
    Held_ = true;
    return;
  }
  Payin_ = std::make_unique<tolvan::TTOLVANTable>();
  Payin_->SetSessionName(sessionName);
  Payin_->SetDatabaseName(databaseName);
  Payin_->SetTableName("payin");
  try {
    Payin_->Open();
  } catch (const std::exception&) {
    // Without a pay table there is no payroll to run, and the save's own
    // error, if any, is the one to report.
    Payin_.reset();
    ++SaveDepth();
    Held_ = true;
    return;
  }
  Held_ = Payin_->LockSemaphore(kPayrollRunSemaphore);
  Outermost_ = Held_;
  if (Held_) ++SaveDepth();
}

TPayrollSaveLock::~TPayrollSaveLock() {
  if (!Held_) return;
  --SaveDepth();
  if (!Outermost_ || !Payin_) return;
  try {
    Payin_->UnlockSemaphore(kPayrollRunSemaphore);
    Payin_->Close();
  } catch (const std::exception&) {
    // Closing the table or ending the process frees it as well.
  }
}

void RefuseDuringPayrollRun() {
  TPayrollSaveLock lock;
  if (!lock.Held()) throw EPayrollRunning();
}

}  // namespace lumen
