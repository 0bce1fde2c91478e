// The advance voucher of the advances taken on one day (Tag 500030).
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition AdvanceVoucherReport();

}  // namespace lumen
