// The loan application layout (component ppLoanvr): a page per employee
// with a loan, its amounts, the first repayment month and the signature
// boxes; and the hooks it names.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout LoanApplicationLayout();
void RegisterLoanApplicationHooks(report::TReportHooks& hooks);

}  // namespace lumen
