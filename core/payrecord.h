// Pay records (table payin): a month's row created for an employee with its
// starting values, its totals, the leave an employee took in a year, the
// dates over which unpaid leave counts for a month, whether an open payroll
// exists, and the preference values the payroll forms keep in the globals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/datehelpers.h"
#include "engine/base/currency.h"

namespace tolvan {
class TDataSet;
class TTOLVANQuery;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

// The components the pay record routines work on: the data module's
// tblPayin, tblEmpdataref (a second cursor on empdata) and tblPrefer (open
// on the preference row).
struct TPayTables {
  tolvan::TTOLVANTable& payin;
  tolvan::TTOLVANTable& empdataRef;
  tolvan::TDataSet& prefer;
};

// tblPayin, tblEmpdataref and tblPrefer of the program's table module.
TPayTables ModulePayTables();

struct TPayinTotals {
  tolvan::Currency income;
  tolvan::Currency deductions;
  tolvan::Currency employer;
};

// Fills the current row of payin for employee `erecno` and `monthyear`
// ("yyyymm"): a new appended row unless payin is already in edit or insert
// state, left unposted. Basic and allowance come prorated to gPayrollDate
// with `prorate` (a pay method other than "MONTHLY" takes its rate as
// basic), unitamt is the rate, the prorated basic of a prorated monthly row,
// and 0 with `archived`, which also makes basic and allowance 0; every other
// amount starts at 0, qty at 1, and the totals follow. Raises when the
// employee is missing; empdataRef's index is put back in every case.
bool CreatePayinRecord(const TPayTables& tables, const std::string& monthyear, int32_t erecno,
                       bool archived, bool prorate);

// The same from the current row of `employee`, a dataset over empdata the
// caller has positioned (a run walking every employee): nothing is moved
// or re-read. Without `totals` the row's basic is made qty x unitamt but the
// totals are left to the caller, which changes more amounts first and then
// takes them with CalcPayinTotals.
void CreatePayinRecordFrom(const TPayTables& tables, const tolvan::TDataSet& employee,
                           const std::string& monthyear, bool archived, bool prorate,
                           bool totals = true);

// The totals of the current payin row, which must be in edit or insert
// state: basic := qty x unitamt to 2 decimals (written), then income,
// deductions and the employer's part. HRDF counts with the employer while
// gHrdfInEmployerTotal, else with the deductions; with prefer.foodb4salary
// the food and overtime deductions count too.
TPayinTotals CalcPayinTotals(const TPayTables& tables);

// Whether HRDF of a month ("yyyymm") counts with the employer's
// contributions (202105 on) rather than with the employee's deductions.
bool HrdfOnEmployerSide(const std::string& monthyear);

// The totals of a pay row's amounts, `amount` giving a money field by name
// (basic already qty x unitamt): HRDF with the employer on
// `hrdfEmployerSide`, else with the deductions; the food and overtime
// deductions count with `foodb4salary`.
TPayinTotals PayinTotalsOf(const std::function<tolvan::Currency(const char*)>& amount,
                           bool hrdfEmployerSide, bool foodb4salary);

// Days of medical ("MC"), annual ("AN") and unpaid ("UP") leave of an
// employee dated in a year (9999: the year of gPayrollDate); 0 for a type
// without rows.
struct TLeaveTaken {
  double mcDays = 0;
  double anDays = 0;
  double upDays = 0;
};

// Runs on `qryTemp` under the hourglass; its SQL text is put back and it is
// left closed, also when an error passes. The leave row `leaveOut` (a row
// being changed, whose stored days are about to be replaced) is not
// counted; 0 counts every row.
TLeaveTaken GetLeaveTaken(tolvan::TTOLVANQuery& qryTemp, int32_t erecno, int32_t year,
                          int32_t leaveOut = 0);
// The same on the query module's qryTemp.
TLeaveTaken GetLeaveTaken(int32_t erecno, int32_t year, int32_t leaveOut = 0);

// The dates ("dd/mm/yyyy") over which unpaid leave counts for a month.
struct TUnpaidLeavePeriod {
  std::string fromDate;
  std::string toDate;
};

// With cut-off day 0 (or above 28, or below 0) the calendar month;
// otherwise from the day after the previous month's cut-off day to the
// cut-off day of the month: 25 in March 2024 gives 26/02/2024 - 25/03/2024,
// 28 in March 2023 01/03/2023 - 28/03/2023.
TUnpaidLeavePeriod UnpaidLeavePeriod(const std::string& monthyear, int32_t cutoff);
// The same with the cut-off day prefer.lastday4unpaid.
TUnpaidLeavePeriod GetUnpaidLeavePeriod(const std::string& monthyear);

// Whether payin holds a row not archived (monthend False), by a key search
// on payinRef's index monthend; the index is put back in every case.
bool OpenPayrollExists(tolvan::TTOLVANTable& payinRef);
// The same on the table module's tblPayinref.
bool OpenPayrollExists();

// Reads the claim period, HRDF and EPF schedule choices of prefer into the
// globals. With `applyFixes` (once, after the login) monthly employees
// without a monthly rate get their basic as the rate, and pay records
// without a pay method get qty 1, unitamt := basic and their employee's pay
// method ("MONTHLY" for an employee no longer there); no total changes.
void LoadPreferSettings(bool applyFixes);

// "dd/mm/yyyy".
std::string ShortDateText(TDateTime date);

}  // namespace lumen
