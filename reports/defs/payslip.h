// The payslips of a month, open (Tag 200035) or archived (Tag 300025).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition PayslipReport(bool archived);

}  // namespace lumen
