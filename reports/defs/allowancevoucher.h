// The allowance vouchers of a month, open (Tag 200045) or archived (Tag
// 300035).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition AllowanceVoucherReport(bool archived);

}  // namespace lumen
