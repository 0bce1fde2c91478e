// Form PCB 2's built-in template layout (printed through ppReport): a page
// per employee and year with the employer, the employee, a line per month
// with the tax and CP38 deducted and their receipts, the previous years'
// deductions when there are any, and the totals; and its hooks.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout FormPcb2Layout();
void RegisterFormPcb2Hooks(report::TReportHooks& hooks);

}  // namespace lumen
