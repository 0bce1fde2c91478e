// The individual leave layout (component ppLvrep): a page per employee and
// per leave type the entitlement and the leave taken with the running
// balance; and the hooks it names.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout LeaveReportLayout();
void RegisterLeaveReportHooks(report::TReportHooks& hooks);

}  // namespace lumen
