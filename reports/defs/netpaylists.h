// The step the denominations list and the bank payments list share: the
// title, the report's own control row, and the net pay rows of the report
// month for the employee range opened.
#pragma once

#include <string>

#include "reports/reportdefinition.h"

namespace lumen {

// "<list> For Employees From s To e And Payroll For <Month year>".
std::string NetPayListTitle(const std::string& list, const TReportCriteria& criteria);

// Writes the control row `controlRow` with the title of `list`, sets the
// main query's range and month and opens it.
void OpenNetPayList(TReportData& data, const std::string& list, const char* controlRow);

}  // namespace lumen
