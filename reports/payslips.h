// The data steps of the payroll documents printed from the payroll
// browsers: payslips, overtime vouchers and allowance vouchers of the open
// or an archived month; and the advance voucher of the advances browser. Payslips also get their other-income lines (one
// row per pay record, four lines at most) and the advance and unpaid-leave
// rows their notes list, in the workstation's work tables.
#pragma once

#include <string>

#include "engine/sql/tolvanquery.h"
#include "reports/reportrun.h"
#include "reports/salarylists.h"

namespace lumen {

struct TCatalogueEntry;

// Payslip, overtime and allowance vouchers of the month for the employee
// range, on the main query's own text; `archived` chooses the archived pay
// rows, else the open ones.
void PreparePayrollVoucher(const TReportCriteria& criteria, bool archived,
                           tolvan::TTOLVANQuery& mainQuery, TRunTexts& texts);
// The overtime vouchers: the rows with overtime or with the food allowance
// the voucher prints (fooddeduct); the control row "printotvr".
void PrepareOvertimeVoucher(const TReportCriteria& criteria, bool archived,
                            tolvan::TTOLVANQuery& mainQuery, TRunTexts& texts);

// The advance voucher: the advances above 0 of the employee range taken on
// the criteria's date.
void PrepareAdvanceVoucher(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                           TRunTexts& texts);

// What the payslips need besides their pay rows. `leaveRows` (qryPayvr2)
// ends open on the advance rows of the month before and of the report
// month and the unpaid-leave rows of the period (the preferences' period
// for the open month, else the same two months), ordered by employee and
// date, in `leaveTable`. `otherIncome` (qryPayvrotinc) ends open, live, on
// `incomeTable`: a row per pay record of the month with other-income lines,
// the first four in its four columns; a record with more lines keeps the
// first three and shows "Other Items" with the sum of the rest as the
// fourth. The main query's after-scroll filters `otherIncome` to the pay
// row printed.
struct TPayslipTables {
  std::string Folder;       // the work tables' database (WorkTableDatabase)
  std::string LeaveTable;   // gTempTable2
  std::string IncomeTable;  // gTempTable3
};
void FinishPayslips(const TReportCriteria& criteria, bool archived, const TPayslipTables& tables,
                    tolvan::TTOLVANQuery& mainQuery, tolvan::TTOLVANQuery& leaveRows,
                    tolvan::TTOLVANQuery& otherIncome);

// The other-income lines of one pay record as its four columns: at most
// four lines as they are; more lines keep the first three and add "Other
// Items" with the sum of the others.
struct TOtherIncomeLine {
  std::string Name;
  tolvan::Currency Amount;
};
std::vector<TOtherIncomeLine> FourColumns(const std::vector<TOtherIncomeLine>& lines);

inline constexpr const char* kOtherItems = "Other Items";

}  // namespace lumen
