// The loan application of each employee of the range with a loan (Tag
// 800010).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition LoanApplicationReport();

}  // namespace lumen
