// The salary calculations report of a processed month, or one statement
// per employee (Tag 800125).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition SalaryCalculationsReport();

}  // namespace lumen
