// Removing pay records from the payroll browser: one record, every open
// record, or every archived record of one employee, each together with its
// other-income lines in one transaction, so that no line outlives its
// record (lines keep their income types in use).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

inline constexpr const char* kUnableToDeletePayText = "Unable to delete payroll data";
inline constexpr const char* kEabenPresentText =
    "This record cannot be deleted because benefits-in-kind/VOLA data for the month/year is "
    "present";

inline constexpr const char* kNoArchivedPayrollText =
    "There is no archived payroll data for this employee";

// The employee whose archived payroll is to be removed, as the number typed
// finds it.
struct TArchivedEmployee {
  int32_t Record = 0;   // empdata.record; 0 when no employee has the number
  std::string Name;     // the employee's name, shown beside the number
  std::string Message;  // why the number is refused; empty when accepted
};
TArchivedEmployee FindArchivedEmployee(tolvan::TTOLVANDatabase& database, const std::string& eno);

// The number typed to confirm a removal: drawn from 0 to 999998 and written
// with six digits, leading zeros included.
std::string DrawConfirmationNumber();

enum class TRemoveOutcome {
  Removed,
  Gone,    // the record was deleted by another user meanwhile
  Busy,    // another workstation runs the payroll
  Failed,  // an error: rolled back, nothing removed
};

struct TRemoveResult {
  TRemoveOutcome Outcome = TRemoveOutcome::Failed;
  int32_t Rows = 0;  // pay records removed
  std::string Error;
};

class TPayRemoval {
 public:
  // `payin` is an open cursor on table payin of `database` ("MyData").
  TPayRemoval(tolvan::TTOLVANDatabase& database, tolvan::TTOLVANTable& payin)
      : Database_(database), Payin_(payin) {}

  // Whether the employee has benefits-in-kind rows for the month, which
  // keep an archived record from being deleted.
  bool HasBenefitsInKind(int32_t erecno, const std::string& monthyear);
  // Deletes pay record `record` and its lines (Gone when another user
  // deleted it first).
  TRemoveResult DeleteRecord(int32_t record);
  // Deletes every open pay record and their lines under the payroll run
  // lock; archived records stay.
  TRemoveResult RemoveAllOpen();
  // Deletes every archived pay record of employee `erecno` and their lines;
  // the open payroll stays. `progress` hears the percentage done.
  TRemoveResult RemoveArchived(int32_t erecno, const std::function<void(int)>& progress = {});

 private:
  void RefreshPayin();

  tolvan::TTOLVANDatabase& Database_;
  tolvan::TTOLVANTable& Payin_;
};

}  // namespace lumen
