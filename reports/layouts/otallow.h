// The overtime/allowance report layout (component ppOtallow): a line per
// employee with the overtime, food allowance and allowance of the chosen
// months, then the count and the sums.
#pragma once

#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout OvertimeAllowanceLayout();

}  // namespace lumen
