// The individual leave report of the current employees of a range (Tag
// 800015).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition LeaveReport();

}  // namespace lumen
