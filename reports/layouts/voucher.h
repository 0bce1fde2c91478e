// The voucher layouts: the overtime voucher (component ppOtvr), which also
// pays the food allowance when the company pays it before the salary, and
// the advance/allowance voucher (ppAdvvr), one a page per employee; and the
// hooks they name.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

struct TReportRunState;

report::TReportLayout OvertimeVoucherLayout();
report::TReportLayout AdvanceVoucherLayout();
// The advance/allowance hooks tell the two by the Tag in `state`.
void RegisterVoucherHooks(report::TReportHooks& hooks, const TReportRunState& state);

}  // namespace lumen
