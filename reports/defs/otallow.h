// The overtime/allowance report over a range of months (Tag 800030).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition OvertimeAllowanceReport();

}  // namespace lumen
