// The employee list layout (component ppEmplist): the whole record of each
// employee, with the leave taken in the payroll date's year and the
// balances, and the hooks it names.
#pragma once

#include <string>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout EmployeeListLayout();
void RegisterEmployeeListHooks(report::TReportHooks& hooks);

// The pay rate of the pay method `ums`: the monthly, daily or hourly rate,
// the unit rate for any other method.
const char* PayRateField(const std::string& ums);

}  // namespace lumen
