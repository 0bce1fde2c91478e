// The leave balance report of the current employees of a range (Tag
// 800005).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition LeaveBalanceReport();

}  // namespace lumen
