// The employee list (Tag 800000): the whole record of each employee of a
// number range.
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition EmployeeListReport();

}  // namespace lumen
