// The payroll run lock: one semaphore of table payin held by the
// workstation creating, processing, archiving or clearing the payroll, so
// that runs of two workstations never interleave. A second run is refused,
// not queued: waiting would freeze its form. Taken again through the same
// component while held (a run made of smaller runs), the lock nests and is
// let go when the outermost holder ends.
#pragma once

#include <string>

namespace tolvan {
class TTOLVANTable;
}

namespace lumen {

inline constexpr const char* kPayrollBusyMessage =
    "Another workstation is running the payroll. Please try again later.";

class TPayrollRunLock {
 public:
  // Tries once to take the lock on `payin`, which must be open.
  explicit TPayrollRunLock(tolvan::TTOLVANTable& payin);
  ~TPayrollRunLock();
  TPayrollRunLock(const TPayrollRunLock&) = delete;
  TPayrollRunLock& operator=(const TPayrollRunLock&) = delete;

  bool Held() const { return Held_; }

 private:
  tolvan::TTOLVANTable& Payin_;
  bool Held_ = false;
};

}  // namespace lumen
