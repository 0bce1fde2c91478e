/*
 * Puts together the bank payments layout from shared parts: a page header, a group on the bank's
 * name with its own subtotal, a detail line, and a closing total. The hooks are tied to the layout
 * by element name alone, so a name changed in one function must be changed in the other.
 */
#include "reports/layouts/bankpay.h"

#include "reports/layouts/denom.h"
#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbbankpay";
constexpr const char* kAmount = "#,0.00;-#,0.00";
// Shared by the detail amounts, subtotal and total, which keeps them in one column.
constexpr double kNettpay = 179;

}  // namespace

report::TReportLayout BankPaymentsLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P);
  layout.PageHeader = ControlRowTitleHeader();
  layout.PageHeader.Stacks.front().Rows[1].Elements.front().Width = Mm(155);
  AppendHeads(
      layout.PageHeader,
      {{"Account No.", 0}, {"Number", 36}, {"Name", 59}, {"I/C", 137}, {"Net Pay", kNettpay + 10}});

  TReportGroup bank = GroupBy("ppBankgrp", P, "ebankname", TGroupStart::AsTheyCome);
  bank.Header.Name = "ppBankgrphdr";
  bank.Header.Stacks.push_back({{{"grpBank",
                                  Mm(6),
                                  true,
                                  {Bold(Caption("lblBank", "Bank:", 0, 12)),
                                   Bold(Text("grpBankname", P, "ebankname", 12, 120))}}}});
  TReportElement subtotal = Bold(Sum("subNettpay", P, "nettpay", kNettpay, kAmount));
  // Restarts the sum for each bank; the name must match the group's. The closing total has no
  // reset group and runs through all rows.
  subtotal.ResetGroup = "ppBankgrp";
  bank.Footer =
      RuledSummary("ppBankgrpfoot", {Bold(Caption("lblSubtotal", "Subtotal:", 137, 30)), subtotal});
  // RuledSummary is used again for the layout's summary, so the prefix keeps the two sets of names
  // apart.
  for (TReportRow& row : bank.Footer.Stacks.front().Rows) row.Name = "grp" + row.Name;
  ForEachElement(bank.Footer, [](TReportElement& e) {
    if (e.Kind != TElementKind::Line) return;
    e.Name = "grp" + e.Name;
    // The rule spans 179 to 203 mm, under the amounts only.
    e.Left = Mm(kNettpay);
    e.Width = Mm(24);
  });
  layout.Groups.push_back(std::move(bank));

  TReportElement icno = Field("dbtBankIcno", P, "enewicno", 137, 30);
  icno.OnGetText = "dbtBankIcnoGetText";
  layout.Detail = LineBand("ppBankpaydet",
                           {Field("dbtEbankacno", P, "ebankacno", 0, 35),
                            Field("dbtEno", P, "eno", 36, 22), Text("dbtEname", P, "ename", 59, 76),
                            icno, Amount("dbtNettpay", P, "nettpay", kNettpay, kAmount)});
  layout.Summary = RuledSummary(
      "ppBankpaysum", {ListedCount("calBankcount", P), Bold(Caption("lblTotal", "Total:", 137, 30)),
                       Bold(Sum("sumNettpay", P, "nettpay", kNettpay, kAmount))});
  return layout;
}

void RegisterBankPaymentsHooks(report::TReportHooks& hooks) {
  RegisterEmployeeCount(hooks, "calBankcount");
  RegisterIdentityNumberHook(hooks, "dbtBankIcno", P);
}

}  // namespace lumen
