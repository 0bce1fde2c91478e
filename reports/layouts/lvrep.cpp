/*
 * Lists leave movements with a balance after each one, grouped by employee and then by leave type.
 * The layout only reserves varBalance; the detail hook adds daystaken to a shared running total
 * and writes it there. That total is cleared at the start of the report and in the footer of each
 * leave type, so the rows of a type must come together and in the order they are to be added up.
 */
#include "reports/layouts/lvrep.h"

#include <memory>

#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;

constexpr const char* P = "pDblvrep";
constexpr double kDescription = 30, kDays = 120, kBalance = 150;

// The running count and balance of the leave type being printed.
struct TRunning {
  int count = 0;
  tolvan::Currency balance;
};

}  // namespace

report::TReportLayout LeaveReportLayout() {
  TReportLayout layout = PreviewedLayout("ppLvrep", P, "ppLvrepBeforeGenerate");
  layout.PageHeader = CompanyHeader("ppLabel207", "ppLabel207GetText", false);

  TReportGroup employee = GroupBy("ppLvrepgrp", P, "eno", TGroupStart::NewPage);
  employee.Header.Name = "ppLvrepgrphdr";
  employee.Header.Stacks.push_back(
      {{{"rowEmployee",
         Mm(6),
         true,
         {Caption("lblEname", "Employee Name:", 0, 30), Field("dbtEname", P, "ename", 30, 80),
          Caption("lblEno", "Number:", 115, 20), Field("dbtEno", P, "eno", 135, 30)}},
        {"rowJoined",
         Mm(6),
         true,
         {Caption("lblEjoin", "Date Joined:", 0, 30), Field("dbtEjoin", P, "ejoin", 30, 30)}}}});
  // The outer group goes in first; the leave types are listed within an employee.
  layout.Groups.push_back(std::move(employee));

  TReportGroup type = GroupBy("ppLvreptypegrp", P, "trantype", TGroupStart::KeptTogether);
  type.Header.Name = "ppLvreptypehdr";
  TReportElement heading = Bold(Field("ppDBText153", P, "trantype", 0, 60));
  heading.OnGetText = "ppDBText153GetText";
  TReportElement rule = Rule("ruleLvrephdr", 0, 203);
  rule.Top = Mm(4);
  TReportElement days = Bold(Caption("lblDays", "No. of Days", kDays, 24));
  days.Align = TAlign::Right;
  TReportElement balance = Bold(Caption("lblBalance", "Balance", kBalance, 24));
  balance.Align = TAlign::Right;
  type.Header.Stacks.push_back(
      {{{"rowType", Mm(6), true, {heading}},
        {"rowHeads",
         Mm(5),
         true,
         {Bold(Caption("lblDatetaken", "Date", 0, 25)),
          Bold(Caption("lblDesc", "Description", kDescription, 60)), days, balance, rule}}}});
  // An empty 4 mm line: it leaves a gap after a type, and the band's hook clears the running
  // total.
  type.Footer = LineBand("ppGroupFooterBand1", {});
  type.Footer.BeforeGenerate = "ppGroupFooterBand1BeforeGenerate";
  layout.Groups.push_back(std::move(type));

  TReportElement remarks = Field("dbtRemarks", P, "remarks", kDescription, 85);
  remarks.OnGetText = "dbtRemarksGetText";
  TReportElement running = Note("varBalance", kBalance, 24);
  running.Align = TAlign::Right;
  layout.Detail =
      LineBand("ppLvrepdet", {Field("dbtDatetaken", P, "datetaken", 0, 25), remarks,
                              Amount("dbtDaystaken", P, "daystaken", kDays, "##0.00"), running});
  layout.Detail.BeforeGenerate = "ppLvrepdetBeforeGenerate";
  return layout;
}

void RegisterLeaveReportHooks(report::TReportHooks& hooks) {
  // One total shared by the three hooks that capture it, kept alive by them after this function
  // returns.
  auto running = std::make_shared<TRunning>();
  hooks.RegisterEvent("ppLvrepBeforeGenerate", [running](TReportContext&) { *running = {}; });
  // A code other than AN or MC, an empty one included, reads "Unpaid Leave:".
  hooks.RegisterText("ppDBText153GetText", [](TReportContext& c, std::string& text) {
    const std::string type = Text(c, P, "trantype");
    text = type == "AN" ? "Annual Leave:" : type == "MC" ? "Medical Leave:" : "Unpaid Leave:";
  });
  // The row's own remarks win; desc fills in only when the text arrives empty.
  hooks.RegisterText("dbtRemarksGetText", [](TReportContext& c, std::string& text) {
    if (text.empty()) text = Text(c, P, "desc");
  });
  // An entitlement of 14 followed by -2 and -1.5 prints 14.00, 12.00 and 10.50. A type without an
  // entitlement row goes below zero from its first leave.
  hooks.RegisterEvent("ppLvrepdetBeforeGenerate", [running](TReportContext& c) {
    // The entitlement is positive, each leave taken negative.
    ++running->count;
    running->balance = running->balance + Amount(c, P, "daystaken");
    SetText(c, "varBalance", Formatted("#,0.00;-#,0.00", running->balance));
  });
  // Clearing here, after the type's last row, lets the next type start from zero; without it a
  // medical balance could carry on from the annual one.
  hooks.RegisterEvent("ppGroupFooterBand1BeforeGenerate",
                      [running](TReportContext&) { *running = {}; });
}

}  // namespace lumen
