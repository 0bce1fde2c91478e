// The loan details layout (component ppLndet): per employee the loan with
// its repayments from the report year's January and the balance left, and
// the hooks it names.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout LoanDetailsLayout();
void RegisterLoanDetailsHooks(report::TReportHooks& hooks);

}  // namespace lumen
