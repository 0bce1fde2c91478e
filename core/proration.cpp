#include "core/proration.h"

#include <algorithm>
#include <cmath>

#include "core/moneymath.h"

namespace lumen {

namespace {

// Whole days of a difference of dates, the fraction cut off.
int32_t WholeDays(TDateTime difference) { return static_cast<int32_t>(std::trunc(difference)); }

}  // namespace

TProration ProrateAmount(const std::string& name, tolvan::Currency amount, TDateTime joinDate,
                         TDateTime leaveDate, TDateTime payrollDate) {
  TProration result;
  // The payroll date is decoded once: its day is the days of its month.
  int32_t payYear = 0, payMonth = 0, daysInMonth = 0;
  DecodeDate(payrollDate, payYear, payMonth, daysInMonth);
  const auto inPayMonth = [&](TDateTime date) {
    int32_t year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    return year == payYear && month == payMonth;
  };
  int32_t worked = daysInMonth - 1;
  static const TDateTime firstOf1900 = EncodeDate(1900, 1, 1);
  const bool noLeaveDate = leaveDate == 0 || leaveDate < firstOf1900;
  if (!noLeaveDate && inPayMonth(leaveDate)) {
    const TDateTime from = std::max(EncodeDate(payYear, payMonth, 1), joinDate);
    worked = WholeDays(leaveDate - from);
  } else if (inPayMonth(joinDate) && joinDate <= payrollDate) {
    // A leave date of another month (a resignation entered ahead, or one
    // from an earlier spell of employment) does not hide the join date.
    worked = WholeDays(payrollDate - joinDate);
  }
  // A leave date before the join date would otherwise give negative pay.
  worked = std::max(worked + 1, 0);
  result.daysWorked = worked;
  result.daysInMonth = daysInMonth;
  result.amount =
      MulDiv(amount, tolvan::Currency(worked), daysInMonth, 2, TRounding::HalfAwayFromZero);
  if (worked < daysInMonth) {
    result.explanation = "Prorated: Days Worked/Days In Month x " +
                         std::string(name == "basic" ? "Basic" : "Allowance") + " = " +
                         std::to_string(worked) + "/" + std::to_string(daysInMonth) + " x " +
                         amount.ToFixed(2, '.', ',');
  }
  return result;
}

tolvan::Currency ProrateAmount(const std::string& name, tolvan::Currency amount, TDateTime joinDate,
                               TDateTime leaveDate, TDateTime payrollDate, TGlobals& globals) {
  TProration result = ProrateAmount(name, amount, joinDate, leaveDate, payrollDate);
  if (!result.explanation.empty()) {
    (name == "basic" ? globals.gProrateBasicText : globals.gProrateAllowText) =
        std::move(result.explanation);
  }
  return result.amount;
}

tolvan::Currency GetEmployeeRate(const TEmployeeRates& employee) {
  if (employee.ums == "UNIT") return employee.unitrate;
  if (employee.ums == "DAILY") return employee.dailyrate;
  if (employee.ums == "HOURLY") return employee.hourlyrate;
  return employee.monthlyrate;
}

}  // namespace lumen
