// The YTD salaries list's built-in template layout (printed through
// ppReport, landscape): per pay row an income, a deductions and an employer
// line; detailed, each month's other-income lines and a subtotal per
// employee; in summary (control row bool1) one summed row per employee.
// Totals and the count end it.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout YtdListLayout();
void RegisterYtdListHooks(report::TReportHooks& hooks);

}  // namespace lumen
