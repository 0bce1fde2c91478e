/*
 * Lays out one detail line per row of leave figures and fills in two balances, which are computed
 * rather than read from a field. LeaveBalanceLayout places the heads, the fields and two notes;
 * the hook from RegisterLeaveBalanceHooks sets the notes' text before each detail band. The two
 * meet only through names, so ppLeavebaldetBeforeGenerate, varMcbal and varAnbal must read the
 * same in both.
 */
#include "reports/layouts/leavebal.h"

#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;

constexpr const char* P = "pDbLeavebal";
constexpr const char* kBalance = "#,0.00;-#,0.00";
// Where each column's right edge stands (its left + 24 mm).
constexpr double kIc = 46, kJoin = 74, kUp = 88, kMcEnt = 104, kMcTaken = 118, kMcBal = 132,
                 kAnEnt = 150, kAnTaken = 164, kAnBal = 179;

// A right-aligned head has the 24 mm width of Amount, so it ends where its figures end: at kUp
// both run from 88 to 112 mm. The last column, kAnBal, ends at 203, flush with the rules.
TReportElement Head(const std::string& name, const std::string& text, double left, bool right) {
  TReportElement e = Bold(Caption(name, text, left, right ? 24 : 30));
  if (right) e.Align = TAlign::Right;
  return e;
}

TReportElement Balance(const std::string& name, double left) {
  TReportElement e = Note(name, left, 24);
  e.Align = TAlign::Right;
  return e;
}

}  // namespace

report::TReportLayout LeaveBalanceLayout() {
  TReportLayout layout = PreviewedLayout("ppLeavebal", P);
  layout.PageHeader = CompanyHeader("ppLabel144", "ppLabel144GetText", false);
  // rows refers into the page header's first stack, so no stack may be added to the header while
  // it is in use.
  auto& rows = layout.PageHeader.Stacks.front().Rows;
  rows.push_back({"hdrRuleTop", Mm(1), true, {Rule("ruleHeadsTop", 0, 203)}});
  rows.push_back(
      {"hdrHeads1",
       Mm(4),
       true,
       {Head("lblUnpaid", "Unpaid", kUp, true), Head("lblMedical", "Medical", kMcTaken, true),
        Head("lblAnnual", "Annual", kAnTaken, true)}});
  rows.push_back(
      {"hdrHeads2",
       Mm(4.5),
       true,
       {Head("lblName", "Name", 0, false), Head("lblIc", "I/C No.", kIc, false),
        Head("lblJoin", "Date Joined", kJoin, false), Head("lblLeave", "Leave", kUp, true),
        Head("lblMcent", "Ent.", kMcEnt, true), Head("lblMctaken", "Taken", kMcTaken, true),
        Head("lblMcbal", "Bal.", kMcBal, true), Head("lblAnent", "Ent.", kAnEnt, true),
        Head("lblAntaken", "Taken", kAnTaken, true), Head("lblAnbal", "Bal.", kAnBal, true)}});
  rows.push_back({"hdrRuleBottom", Mm(1), true, {Rule("ruleHeadsBottom", 0, 203)}});

  layout.Detail = LineBand(
      "ppLeavebaldet",
      {Field("dbtEname", P, "ename", 0, 45), Field("dbtEnewicno", P, "enewicno", kIc, 27),
       Field("dbtEjoin", P, "ejoin", kJoin, 20), Amount("dbtUptaken", P, "uptaken", kUp, "##0.00"),
       Amount("dbtEmedical", P, "emedical", kMcEnt, "#0.00"),
       Amount("dbtMctaken", P, "mctaken", kMcTaken, "#0.00"), Balance("varMcbal", kMcBal),
       Amount("dbtEannual", P, "eannual", kAnEnt, "#0.00"),
       Amount("dbtAntaken", P, "antaken", kAnTaken, "#0.00"), Balance("varAnbal", kAnBal)});
  layout.Detail.BeforeGenerate = "ppLeavebaldetBeforeGenerate";
  // Goes under detLine in the same stack, which makes the detail 5 mm high.
  layout.Detail.Stacks.front().Rows.push_back(
      {"detRule", Mm(1), true, {Rule("ruleLeavebaldet", 0, 203)}});
  layout.Summary = LineBand("ppLeavebalsum", {ListedCount("calLeavebalcnt", P)});
  return layout;
}

void RegisterLeaveBalanceHooks(report::TReportHooks& hooks) {
  // Both balances come from the pipeline's current row, so nothing carries over between employees:
  // 14 days entitled and 16.5 taken give -2.50.
  hooks.RegisterEvent("ppLeavebaldetBeforeGenerate", [](TReportContext& c) {
    // More taken than entitled shows as a negative balance.
    SetText(c, "varMcbal", Formatted(kBalance, Amount(c, P, "emedical") - Amount(c, P, "mctaken")));
    SetText(c, "varAnbal", Formatted(kBalance, Amount(c, P, "eannual") - Amount(c, P, "antaken")));
  });
}

}  // namespace lumen
