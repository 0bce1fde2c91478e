// The bank payments list (Tag 800075): the month's net pay of the
// employees paid through a bank, by bank, account number and name.
#pragma once

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition BankPaymentsReport();

}  // namespace lumen
