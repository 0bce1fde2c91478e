// The EPF, SOCSO, EIS and PCB deduction list over a range of months (Tag 800035).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition EpfListReport();

}  // namespace lumen
