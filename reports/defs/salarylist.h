// The monthly salaries list (Tag 800025), detailed or in summary.
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition SalaryListReport();

}  // namespace lumen
