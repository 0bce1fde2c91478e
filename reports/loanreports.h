// The data steps of the loan reports: the loan application of each
// employee of the range with a loan, and the loan details, the repayments
// from January to the report month of the loans that started in that time.
#pragma once

#include <string>

#include "engine/sql/tolvanquery.h"
#include "reports/reportdefinition.h"
#include "reports/reportrun.h"

namespace lumen {

// The loan application: the employees of the range with a loan.
void PrepareLoanApplication(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                            TRunTexts& texts);

// The loan details' title and its employees: those of the range whose loan
// started from January of the report month's year to the report month.
void PrepareLoanDetails(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                        TRunTexts& texts);
// With the main query open on the employees: saves them into `workTable`
// of `database` (the data folder), adds a row per repayment of each of
// them from the loan's start month (never before it, so that an earlier
// loan's repayments do not count against this one) to the report month,
// and opens the repayment rows by employee.
void FinishLoanDetails(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                       const std::string& database, const std::string& workTable);

}  // namespace lumen
