// Form PCB 2, a year's monthly tax deductions per employee (Tag 800120).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition FormPcb2Report();

}  // namespace lumen
