// The list of the reports the program prints: a new report's unit is
// named here once.
#include "reports/defs/advancevoucher.h"
#include "reports/defs/allowancevoucher.h"
#include "reports/defs/bankpay.h"
#include "reports/defs/claimreports.h"
#include "reports/defs/denominations.h"
#include "reports/defs/empanalysis.h"
#include "reports/defs/emplist.h"
#include "reports/defs/empmove.h"
#include "reports/defs/epflist.h"
#include "reports/defs/forme.h"
#include "reports/defs/formea.h"
#include "reports/defs/formpcb2.h"
#include "reports/defs/hrdf.h"
#include "reports/defs/leavebal.h"
#include "reports/defs/lndet.h"
#include "reports/defs/loanvr.h"
#include "reports/defs/lvrep.h"
#include "reports/defs/otallow.h"
#include "reports/defs/overtimevoucher.h"
#include "reports/defs/payslip.h"
#include "reports/defs/salarycalc.h"
#include "reports/defs/salarylist.h"
#include "reports/defs/ytdlist.h"

namespace lumen {

// Builds the list on the first call and returns the same one afterwards; initialisation of a local
// static is thread-safe. The reference stays valid until the program ends, and being const it lets
// callers keep pointers to entries without the vector ever reallocating.
const std::vector<TReportDefinition>& ReportDefinitions() {
  // The payslip, overtime and allowance vouchers appear twice, once open (false) and once archived
  // (true). For payslips that gives the tags 200035 and 300025, so both forms are separate
  // entries. A new report with both forms needs both calls here, besides its include above.
  static const std::vector<TReportDefinition> definitions = {
      SalaryListReport(),
      OvertimeAllowanceReport(),
      EpfListReport(),
      YtdListReport(),
      HrdfReport(),
      FormEReport(),
      FormEaReport(),
      FormPcb2Report(),
      EmployeeMovementReport(),
      EmployeeListReport(),
      EmployeeAnalysisReport(),
      SalaryCalculationsReport(),
      AdvanceVoucherReport(),
      LeaveBalanceReport(),
      LeaveReport(),
      LoanApplicationReport(),
      LoanDetailsReport(),
      PayslipReport(false),
      OvertimeVoucherReport(false),
      AllowanceVoucherReport(false),
      PayslipReport(true),
      OvertimeVoucherReport(true),
      AllowanceVoucherReport(true),
      ClaimsListReport(),
      ClaimsByDateReport(),
      ClaimsByEmployeeReport(),
      ClaimsByTypeReport(),
      DenominationsReport(),
      BankPaymentsReport(),
  };
  return definitions;
}

}  // namespace lumen
