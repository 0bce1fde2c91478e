// The overtime vouchers of a month, open (Tag 200040) or archived (Tag 300030).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition OvertimeVoucherReport(bool archived);

}  // namespace lumen
