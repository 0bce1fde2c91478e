// The HRDF levy report of a month with its year to date (Tag 800105).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition HrdfReport();

}  // namespace lumen
