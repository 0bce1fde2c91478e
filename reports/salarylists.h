// The data steps of the payroll registers: titles, the main query's text
// and parameters for the monthly salaries list and the overtime/allowance
// report.
#pragma once

#include <string>

#include "engine/sql/tolvanquery.h"
#include "reports/reportdefinition.h"
#include "reports/reportrun.h"

namespace lumen {

// An employee number as titles show it: `open` ("Beginning", "End") for
// an empty one.
std::string TitleNumber(const std::string& number, const char* open);
// Sets cEno1 and cEno2 of `query` to the criteria's employee range.
void SetEmployeeRange(tolvan::TTOLVANQuery& query, const TReportCriteria& criteria);

// The monthly salaries list: the pay rows of the report month for the
// employee range, with the EPF/SOCSO filter of the check boxes.
void PrepareSalaryList(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                       TRunTexts& texts);
// Opens the other-income lines of the months from `firstMonth` to
// `lastMonth` and the criteria's employee range, copied into `workTable`
// (a work table of the data folder) with an index on the pay record, and
// makes them follow the pay row the main query stands on (a filter on the
// pay record, answered through the index, set at every scroll of the main
// query). A summary reads no lines: they stay closed.
void OpenSalaryListOtherIncome(const TReportCriteria& criteria, const std::string& firstMonth,
                               const std::string& lastMonth, const std::string& workTable,
                               tolvan::TTOLVANQuery& mainQuery, tolvan::TTOLVANQuery& otherIncome);
// The YTD salaries list: the pay rows of the month range for the employee
// range, by employee and month.
void PrepareYtdList(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                    TRunTexts& texts);
// The YTD list summed per employee: the open rows are saved into
// `workTable` of `database` and summed from there ("Summarised" months,
// no record of a pay row).
void SumYtdList(tolvan::TTOLVANQuery& mainQuery, const std::string& database,
                const std::string& workTable);
// The salary calculations report: the processed pay rows of the report
// month for the employee range, with the employees' tax data.
void PrepareSalaryCalculations(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                               TRunTexts& texts);
// Makes `lines` (qryPayin2) hold the other-income lines of the pay row the
// main query stands on: the lines of the month's processed rows copied into
// `workTable` with an index on the pay record, filtered at every scroll.
void FollowSalaryCalculationLines(const TReportCriteria& criteria, const std::string& workTable,
                                  tolvan::TTOLVANQuery& mainQuery, tolvan::TTOLVANQuery& lines);
// The overtime/allowance report: one row per employee with food allowance,
// allowance or overtime in the months.
void PrepareOvertimeAllowance(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                              TRunTexts& texts);

}  // namespace lumen
