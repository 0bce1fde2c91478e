// The bank payments list's built-in template layout (printed through
// ppReport over pDbbankpay): the employees paid through each bank, a line
// each with account number, number, name, I/C and net pay, a subtotal per
// bank, then the total and the count.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout BankPaymentsLayout();
void RegisterBankPaymentsHooks(report::TReportHooks& hooks);

}  // namespace lumen
