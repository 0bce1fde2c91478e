// The data step of the leave balance report: the current employees of the
// range with an entitlement, and the medical, annual and unpaid leave each
// took in the period.
#pragma once

#include <string>

#include "engine/sql/tolvanquery.h"
#include "reports/reportdefinition.h"
#include "reports/reportrun.h"

namespace lumen {

// "- January <year> To <Month year>, Employee Numbers From s To e": the
// period's title words, after the report's own name.
std::string LeavePeriodTitle(const TReportCriteria& criteria);

// The title, the control row's name and the employees.
void PrepareLeaveBalance(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                         TRunTexts& texts);
// With the main query open on the employees: saves them into `workTable`
// of `database` (the data folder), writes the days of each leave type each
// took from the period's first to its last day (advances are no leave),
// and opens the rows by name. The leave table itself is only read.
void FinishLeaveBalance(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                        const std::string& database, const std::string& workTable);

}  // namespace lumen
