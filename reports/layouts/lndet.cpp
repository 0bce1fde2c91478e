/*
 * Prints each employee's loan terms, the repayments under them and what is still owed. The layout
 * groups the rows by eno, and the hooks share one TLoanCounts that moves in step with the bands:
 * the report start clears it, a group header clears the employee's part, the detail rows add to
 * it, the group footer prints it and the summary prints the number of employees. The totals hold
 * only if the bands generate in that order and the rows of one employee stand together. Layout and
 * hooks are tied by element and hook names, which must match.
 */
#include "reports/layouts/lndet.h"

#include <memory>

#include "core/amountwords.h"
#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;

constexpr const char* P = "pDblndet";
constexpr const char* kMoney = "###,##0.00";
constexpr const char* kBalance = "#,0.00;-#,0.00";
constexpr const char* kOpenMonth = "Excluded from repayment count until archived";

// Like Amount but 30 mm wide and bound to this pipeline; a total meant to line up with it needs
// the same left and width.
TReportElement Masked(const std::string& name, const char* field, double left, const char* mask) {
  TReportElement e = Field(name, P, field, left, 30);
  e.Mask = mask;
  e.Align = TAlign::Right;
  return e;
}

TReportRow Row(const std::string& name, std::vector<TReportElement> elements) {
  return {name, Mm(4.5), true, std::move(elements)};
}

// What the hooks count while the report generates.
struct TLoanCounts {
  // Starts again at each group header, unlike employees, which runs through the whole report.
  int repayments = 0;
  int employees = 0;
  // Sum of loanrepay for the current employee; repayments are stored negative, so it falls below
  // zero.
  tolvan::Currency repaid;
};

// Only 1 takes the singular: 0 gives "0 repayments listed."
std::string Counted(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s") + " listed.";
}

}  // namespace

report::TReportLayout LoanDetailsLayout() {
  TReportLayout layout = LayoutOver("ppLndet", P, "ppLndetBeforeGenerate");
  layout.PageHeader = CompanyHeader("ppLabel217", "ppLabel217GetText", false);

  TReportGroup employee = GroupBy("ppLndetgrp", P, "eno", TGroupStart::AsTheyCome);
  // header, and footer further down, refer into employee, which is moved into the layout only
  // after both are complete.
  TReportBand& header = employee.Header;
  header.Name = "ppLndetgrphdr";
  header.BeforeGenerate = "ppLndetgrphdrBeforeGenerate";
  TReportElement loanDate = Field("ppDBText181", P, "eloanyearmonth", 140, 40);
  loanDate.OnGetText = "ppDBText181GetText";
  TReportElement rule = Rule("ruleLndethdr", 0, 203);
  rule.Top = Mm(4);
  TReportStack stack;
  stack.Rows = {
      Row("rowName",
          {Caption("lblEname", "Employee Name:", 0, 32), Field("dbtEname", P, "ename", 33, 90),
           Caption("lblEno", "Number:", 105, 32), Field("dbtEno", P, "eno", 140, 40)}),
      Row("rowLoan", {Caption("lblEloanamt", "Loan Amount:", 0, 32),
                      Masked("dbtEloanamt", "eloanamt", 33, kMoney),
                      Caption("lblEloanmonths", "No. of Months:", 105, 32),
                      Masked("dbtEloanmonths", "eloanmonths", 140, "###,##0")}),
      Row("rowRepay", {Caption("lblEloanmonth", "Monthly Repay. Amt.:", 0, 32),
                       Masked("dbtEloanmonth", "eloanmonth", 33, kMoney),
                       Caption("lblLoandate", "Loan Date:", 105, 32), loanDate}),
      Row("rowLast", {Caption("lblEloanlast", "Last Repay. Amt.:", 0, 32),
                      Masked("dbtEloanlast", "eloanlast", 33, kMoney)}),
      Row("rowDetails", {Bold(Caption("lblRepayments", "Repayment Details:", 0, 60))}),
      Row("rowHeads",
          {Caption("lblRepaydate", "Date", 0, 30), Caption("lblRepayamt", "Amount", 45, 30),
           Caption("lblRepaystatus", "Status", 80, 30), rule})};
  header.Stacks.push_back(std::move(stack));

  TReportElement month = Field("dbtEloanyearmonth", P, "repaydate", 0, 40);
  month.OnGetText = "dbtEloanyearmonthGetText";
  month.OnPrint = "dbtEloanyearmonthPrint";
  layout.Detail = LineBand("ppLndetdet", {month, Masked("dbtLoanrepay", "loanrepay", 45, kMoney),
                                          Note("varStatus", 80, 100)});
  layout.Detail.BeforeGenerate = "ppLndetdetBeforeGenerate";

  TReportBand& footer = employee.Footer;
  // The assignment replaces the whole footer band, so BeforeGenerate has to be set after it.
  footer = RuledSummary("ppLndetgrpfot",
                        {Note("varLoanrepaycnt", 0, 50), Note("calLoanamt", 45, 30),
                         Caption("lblBalance", "Balance:", 105, 32), Note("varLoanbal", 140, 30)});
  footer.BeforeGenerate = "ppLndetgrpfotBeforeGenerate";
  // RuledSummary has already put the elements inside its rows, so they are found again by name. At
  // 45 mm and 30 wide, the repaid total ends at 75 mm like the amounts in the detail.
  for (const char* right : {"calLoanamt", "varLoanbal"})
    ForEachElement(footer, [right](TReportElement& e) {
      if (e.Name == right) e.Align = TAlign::Right;
    });
  layout.Groups.push_back(std::move(employee));

  layout.Summary = LineBand("ppLndetsum", {Note("varLoancnt", 0, 60)});
  layout.Summary.BeforeGenerate = "ppLndetsumBeforeGenerate";
  return layout;
}

void RegisterLoanDetailsHooks(report::TReportHooks& hooks) {
  // Shared ownership keeps the counts alive for the hooks after this function has returned.
  auto counts = std::make_shared<TLoanCounts>();
  hooks.RegisterEvent("ppLndetBeforeGenerate", [counts](TReportContext&) { *counts = {}; });
  hooks.RegisterEvent("ppLndetgrphdrBeforeGenerate", [counts](TReportContext&) {
    counts->repayments = 0;
    counts->repaid = tolvan::Currency();
  });
  hooks.RegisterEvent("ppLndetdetBeforeGenerate", [counts](TReportContext& c) {
    // The employee rows of the loans carry no repayment (seq 0).
    const bool repayment = Amount(c, P, "seq") > tolvan::Currency();
    Show(c, "dbtEloanyearmonth", repayment);
    Show(c, "dbtLoanrepay", repayment);
    // Set on each row, to an empty text as well, so that no row keeps the status of the one
    // before.
    SetText(c, "varStatus", repayment && !Flag(c, P, "monthend") ? kOpenMonth : "");
    // Rows without a repayment leave before the counting, so they change neither the count nor the
    // total.
    if (!repayment) return;
    ++counts->repayments;
    counts->repaid = counts->repaid + Amount(c, P, "loanrepay");
  });
  // Decides the month's visibility again at print time: only a negative loanrepay shows it.
  hooks.RegisterEvent("dbtEloanyearmonthPrint", [](TReportContext& c) {
    if (TReportElement* self = c.Self())
      self->Visible = Amount(c, P, "loanrepay") < tolvan::Currency();
  });
  hooks.RegisterText("dbtEloanyearmonthGetText", [](TReportContext& c, std::string& text) {
    text = YearMonthName(Text(c, P, "repaydate"));
  });
  hooks.RegisterText("ppDBText181GetText", [](TReportContext& c, std::string& text) {
    text = YearMonthName(Text(c, P, "eloanyearmonth"));
  });
  // A loan of 1,200.00 with three repayments of -100.00 has repaid at -300.00 and a balance of
  // 900.00. The employee is counted here because the footer closes the group.
  hooks.RegisterEvent("ppLndetgrpfotBeforeGenerate", [counts](TReportContext& c) {
    // The repayments are negative: the balance is the loan less them.
    const tolvan::Currency balance = Amount(c, P, "eloanamt") + counts->repaid;
    ++counts->employees;
    SetText(c, "varLoanrepaycnt", Counted(counts->repayments, "repayment"));
    SetText(c, "calLoanamt", Formatted(kBalance, counts->repaid));
    SetText(c, "varLoanbal", Formatted(kBalance, balance));
  });
  hooks.RegisterEvent("ppLndetsumBeforeGenerate", [counts](TReportContext& c) {
    SetText(c, "varLoancnt", Counted(counts->employees, "employee"));
  });
}

}  // namespace lumen
