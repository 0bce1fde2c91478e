// The salary calculations report's built-in template layout (printed
// through ppReport): per processed pay row the employee's tax data, each
// amount of the stored calculation with its note, the other-income lines,
// the contributions, the monthly tax deduction terms when computed and the
// row's totals, kept whole on a page; in statement format (control row
// bool1) one employee a page and "Page n of N". Report totals end it.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout SalaryCalculationsLayout();
void RegisterSalaryCalculationsHooks(report::TReportHooks& hooks);

}  // namespace lumen
