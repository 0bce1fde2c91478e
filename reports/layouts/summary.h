// The salary summary layout (component ppPaysum): four compact lines per
// pay row in columns, and the totals when more than one row was listed;
// and the hooks it names.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout SalarySummaryLayout();
void RegisterSalarySummaryHooks(report::TReportHooks& hooks);

}  // namespace lumen
