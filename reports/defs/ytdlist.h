// The YTD salaries list over a range of months, by pay row or summed per
// employee (Tag 800080).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition YtdListReport();

}  // namespace lumen
