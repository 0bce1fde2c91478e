// The leave balance layout (component ppLeavebal): a line per employee with
// unpaid leave taken and the medical and annual entitlement, taken and
// balance; and the hooks it names.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout LeaveBalanceLayout();
void RegisterLeaveBalanceHooks(report::TReportHooks& hooks);

}  // namespace lumen
