// Pay for part of a month (an employee who joined or left in it) and the
// pay rate of an employee's pay method.
#pragma once

#include <string>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "engine/base/currency.h"

namespace lumen {

struct TProration {
  tolvan::Currency amount;
  int32_t daysWorked = 0;
  int32_t daysInMonth = 0;
  // "Prorated: Days Worked/Days In Month x Basic = 10/30 x 1,000.00" when
  // fewer days than the month's were worked, else empty.
  std::string explanation;
};

// `amount` for the days employed in the month of payrollDate, which is the
// last day of its month. A leave date (not 0, not before 01/01/1900) in that
// month: from the later of the 1st and the join date to the leave date;
// otherwise from the join date when it lies in that month, whatever other
// month a leave date names; both days count.
// Days worked never go below 0. name "basic" labels the text "Basic", any
// other name "Allowance". The amount is rounded to 2 decimals.
TProration ProrateAmount(const std::string& name, tolvan::Currency amount, TDateTime joinDate,
                         TDateTime leaveDate, TDateTime payrollDate);

// The same, storing the explanation (when there is one) in gProrateBasicText
// (name "basic") or gProrateAllowText (any other name) of `globals`.
tolvan::Currency ProrateAmount(const std::string& name, tolvan::Currency amount, TDateTime joinDate,
                               TDateTime leaveDate, TDateTime payrollDate, TGlobals& globals);

// The employee's rate columns by pay method.
struct TEmployeeRates {
  std::string ums;  // "UNIT", "DAILY", "HOURLY", else monthly
  tolvan::Currency unitrate;
  tolvan::Currency dailyrate;
  tolvan::Currency hourlyrate;
  tolvan::Currency monthlyrate;
};

tolvan::Currency GetEmployeeRate(const TEmployeeRates& employee);

}  // namespace lumen
