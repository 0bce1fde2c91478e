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

// The individual leave report: the title, the control row's name and the
// leave taken in the period by the current employees of the range, as
// negative days.
void PrepareLeaveReport(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                        TRunTexts& texts);
// With the main query open on the leave taken: saves it into `workTable`
// of `database`, adds an "Entitled" row dated on the period's first day for
// each entitlement, and opens the rows by employee, type and date, the
// entitlement first on its day, so that a running sum is the balance.
void FinishLeaveReport(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                       const std::string& database, const std::string& workTable);

}  // namespace lumen
