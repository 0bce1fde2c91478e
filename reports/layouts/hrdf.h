// The HRDF report's built-in template layout (printed through ppReport): a
// line per employee with the levy of the month and of the year to date,
// then the count and the sums.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout HrdfLayout();
void RegisterHrdfHooks(report::TReportHooks& hooks);

}  // namespace lumen
