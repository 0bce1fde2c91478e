// Keeping payroll data consistent between forms: employees' leave
// entitlements recomputed from their service, the preference flag that the
// open payroll needs processing again (and its re-processing), and the
// helpers of the claim forms: branch rows in a list, the next claim number
// and an employee's claim limits.
#pragma once

#include <cstdint>
#include <string>

#include "core/datehelpers.h"

namespace tolvan {
class TDataSet;
}

namespace lumen {

// The re-processing run of the payroll form.
inline constexpr int32_t kReprocessModule = 200033;

// Whole months from `joinDate` to `today`: a month counts once today's day
// of month has reached the join day; -1 when joinDate lies after today.
int32_t MonthsOfService(TDateTime joinDate, TDateTime today);

// Medical and annual leave days of every current main-office employee
// (brrecno below 1, no leave date) whose entitlement is not kept by hand,
// from the bands of prefer and the months of service to the environment's
// today; an employee without a join date keeps his. Works on dtaMod's
// tblEmpdata and tblPrefer (opened and closed again when closed), which
// returns to its row, its controls enabled, also when an error passes.
void RecalcLeaveEntitlement();

// Stores prefer.needtoproc while open pay records exist; without them
// nothing is written. Setting it raises EPayrollRunning while a payroll run
// holds its semaphore (see payrollbusy.h).
void SetNeedToProcess(bool value);

// True when the open payroll needs no processing, or when the user may use
// the re-processing (module 200033) and its run completed (gReprocessMode);
// the payroll tables are opened for the run and the components open before
// are reopened afterwards (payin with its index). Without the access right:
// the warning "The payroll data needs to be (re)processed first" and false.
bool EnsurePayrollProcessed();

// Whether a row of `dataSet` has brrecno above 0; its position and controls
// are put back.
bool HasBranchRecords(tolvan::TDataSet& dataSet);

// The next claim number: prefer's CLMprefix trimmed, CLMnextno (at least 1)
// zero-padded to CLMlpad digits, CLMsuffix; CLMnextno becomes the number
// + 1. The prefer row is read and written under its record lock, so two
// workstations never get one number. `fieldPrefix` is not used ("CLM").
std::string NextClaimNumber(const std::string& fieldPrefix);

// gClaimLimits := the five maxima of clmtype2 for the claim type and the
// employee (0 without a row) and the amounts claimed on the day of `date`,
// in its week (Sunday to Saturday), month and year, the claim
// `claimRecord` left out.
void LoadClaimLimits(int32_t claimRecord, int32_t claimTypeRecord, int32_t employeeRecord,
                     TDateTime date);

}  // namespace lumen
