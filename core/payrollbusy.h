// Saves that change what processing computes (pay records, employees,
// income types, leave) and the payroll runs share one semaphore: number 2
// of table payin. A run holds it from before it reads the rows until its
// last write; a save holds it from before its transaction to after its
// commit. A save never lands inside a run, so a run that clears the
// processing mark at its end clears it only over rows it computed.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace tolvan {
class TTOLVANTable;
}

namespace lumen {

inline constexpr int kPayrollRunSemaphore = 2;
inline constexpr const char* kProcessingInProgressText = "Payroll processing is in progress";

// Raised by a save refused while a payroll run holds the semaphore.
class EPayrollRunning : public std::runtime_error {
 public:
  EPayrollRunning() : std::runtime_error(kProcessingInProgressText) {}
};

// The semaphore held by one save of this process, on a payin component of
// its own in `databaseName` of `sessionName`. Tries once and does not wait:
// a run may take minutes and the clerk is told to try again. Saves nest: a
// save inside a save of this process holds it already.
class TPayrollSaveLock {
 public:
  explicit TPayrollSaveLock(const std::string& sessionName = "Default",
                            const std::string& databaseName = "MyData");
  ~TPayrollSaveLock();
  TPayrollSaveLock(const TPayrollSaveLock&) = delete;
  TPayrollSaveLock& operator=(const TPayrollSaveLock&) = delete;

  bool Held() const { return Held_; }

 private:
  std::unique_ptr<tolvan::TTOLVANTable> Payin_;
  bool Held_ = false;
  bool Outermost_ = false;
};

// Raises EPayrollRunning while a payroll run holds the semaphore (for a
// write that marks the payroll outside a TPayrollSaveLock of its own).
void RefuseDuringPayrollRun();

}  // namespace lumen
