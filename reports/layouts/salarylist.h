// The salary list layout (component ppPaylst): a block per pay row with
// income, deductions and employer contributions side by side, and totals
// when more than one row was listed; and the hooks it names.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

struct TReportRunState;

report::TReportLayout SalaryListLayout();
void RegisterSalaryListHooks(report::TReportHooks& hooks, const TReportRunState& state);

}  // namespace lumen
