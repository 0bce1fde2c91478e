// The payslip layout (component ppPayvr): one payslip a half-letter page,
// income on the left, deductions with their notes and amounts on the right,
// totals, net pay and the signature boxes; and the hooks that work out each
// payslip's notes (employer shares, loan instalment, advance and unpaid
// leave dates, HRDF) and close up the lines a company does not use.
#pragma once

#include <string>

#include "engine/base/currency.h"
#include "engine/datasets/dataset.h"
#include "reportengine/hooks.h"
#include "reportengine/layout.h"
#include "reports/repconhooks.h"

namespace lumen {

report::TReportLayout PayslipLayout();

// The run state's LeaveRows hold the advance and unpaid-leave rows of the
// payslips (eno, datetaken, trantype), read once per generation into an
// index by employee.
void RegisterPayslipHooks(report::TReportHooks& hooks, const TReportRunState& state);

// "(Employer: 1,234)" with `decimals` 0 or 2; "" for an amount not above 0.
std::string EmployerShareText(tolvan::Currency amount, int decimals);
// "(Number: n/m)" for the instalment after `repaid`, "/m" only while the
// loan's `months` reach it; "" without a repayment this month.
std::string LoanInstalmentText(tolvan::Currency repayment, int repaid, int months);
// "2.50 days", "1.00 day"; "" when nothing was deducted for unpaid leave.
std::string UnpaidDaysText(tolvan::Currency unpaid, tolvan::Currency days);

}  // namespace lumen
