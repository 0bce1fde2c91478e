// The loan details report of the loans started from January to the report
// month, with their repayments (Tag 800020).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition LoanDetailsReport();

}  // namespace lumen
