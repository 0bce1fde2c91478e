// Form E's employee reference list of a year (Tag 800110).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition FormEReport();

}  // namespace lumen
