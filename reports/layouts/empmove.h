// The employee movement report's built-in template layout (printed through
// ppReport): a line per employee with his dates, whether he was there at
// the year's start (B/F) and end (C/F) and the month marks, then the totals.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout EmployeeMovementLayout();
void RegisterEmployeeMovementHooks(report::TReportHooks& hooks);

}  // namespace lumen
