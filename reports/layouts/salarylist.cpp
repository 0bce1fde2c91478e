/*
 * Prints each employee as a block with income on the left and deductions on the right, both
 * generated from tables. Columns walks the tables for the detail band and again for the summary,
 * and LineRow turns an entry into fields or sums, with det or sum in front of the element names.
 * The hooks find elements by those generated names to hide lines, and they also drop the summary
 * and set the page break. Table names, prefixes and hooks therefore have to change together.
 */
#include "reports/layouts/salarylist.h"

#include <string>
#include <vector>

#include "reports/layouts/layoutparts.h"
#include "reports/repconhooks.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;

constexpr const char* P = "pDbpaylst";
constexpr const char* kAmount = "#,0.00;-#,0.00";

// Columns (mm): income label, hours, amount; deductions label, employee,
// employer.
constexpr double kIncLabel = 0, kIncHours = 24, kIncAmount = 40;
constexpr double kDedLabel = 72, kDedHours = 88, kDedEmployee = 104, kDedEmployer = 134;

struct TLine {
  const char* Name;    // row name; its elements are named after it
  const char* Label;   // "" for a rule row
  const char* Hours;   // field, or ""
  const char* First;   // amount field (income) or employee amount (deductions)
  const char* Second;  // employer amount (deductions), or ""
  bool Text = false;   // First is a text field (remarks)
};

// Listed in printing order. Each Second is empty here, which lets Columns pass 0 as the employer
// position. Othead names no field and prints just its caption, as a heading for the three overtime
// lines below it.
const TLine kIncome[] = {
    {"Basic", "Basic:", "", "basic", ""},
    {"Allow", "Allowance:", "", "allow", ""},
    {"Othead", "Overtime:-", "", "", ""},
    {"Ot10", "Weekdays:", "ot10t", "ot10tamt", ""},
    {"Ot15", "Saturdays:", "ot15t", "ot15tamt", ""},
    {"Ot20", "Sundays/PH:", "ot20t", "ot20tamt", ""},
    {"Ttlot", "Total OT:", "", "ttlot", ""},
    {"Food", "Food Allowance:", "", "foodallow", ""},
    {"Bonus", "Bonus:", "", "bonus", ""},
    {"Comm", "Commission:", "", "comm", ""},
    {"Otinc", "Others:", "", "otincome", ""},
    {"Otincrem", "Remarks:", "", "otincomerem", "", true},
    {"Ttlinc", "Total Income:", "", "ttlincome", ""},
};

// Hrdf has only an employer amount, so its First is empty and the employee column stays blank.
// Foodpaid and Otclaimed are also looked up by name in the ppPaylstBeforeGenerate hook.
const TLine kDeductions[] = {
    {"Unpaid", "U/P Leave:", "unpaidday", "unpaid", ""},
    {"Advance", "Advances:", "", "advance", ""},
    {"Loan", "Loan Repayment:", "", "loanrepay", ""},
    {"Epf", "EPF:", "", "eeepf", "erepf"},
    {"Socso", "Socso:", "", "eesocso", "ersocso"},
    {"Eis", "EIS:", "", "eeeis", "ereis"},
    {"Pcb", "PCB:", "", "pcbdeduct", ""},
    {"Cp38", "CP38:", "", "cp38", ""},
    {"Foodpaid", "Food Allow. Paid", "", "fooddeduct", ""},
    {"Otclaimed", "Overtime Claimed:", "", "ovtdeduct", ""},
    {"Hrdf", "HRDF:", "", "", "hrdf"},
    {"Otded", "Others:", "", "otdeduct", ""},
    {"Otdedrem", "Remarks:", "", "otdeductrem", "", true},
    {"Ttlded", "Total Deductions:", "", "ttldeduct", "ttlemployer"},
    {"Nett", "Net Pay:", "", "nettpay", ""},
};

// One row of a column; `total` makes sums of the amounts (texts left out).
TReportRow LineRow(const TLine& line, double labelX, double firstX, double secondX, double hoursX,
                   bool total) {
  // The prefix keeps the names of the two bands apart: Epf gives detEpfAmount in the detail and
  // sumEpfAmount in the summary.
  const std::string prefix = std::string(total ? "sum" : "det") + line.Name;
  std::vector<TReportElement> elements;
  elements.push_back(Caption(prefix + "Label", line.Label, labelX, 30));
  // An empty field adds no element, so a table entry can leave a column blank without a case of
  // its own. In the summary the same field at the same position becomes a Sum, which keeps each
  // total under its column.
  auto amount = [&](const char* field, double x, const std::string& name) {
    if (!*field) return;
    if (total)
      elements.push_back(Sum(name, P, field, x, kAmount));
    else
      elements.push_back(Amount(name, P, field, x, kAmount));
  };
  if (*line.Hours) {
    // The hours end where the amount's box starts.
    amount(line.Hours, hoursX, prefix + "Hours");
    // The last element is the hours one just added, since line.Hours is known not to be empty
    // here. Its width becomes 40 - 24 = 16 for income and 104 - 88 = 16 for deductions.
    elements.back().Width = Mm(firstX - hoursX);
  }
  if (line.Text) {
    if (!total) elements.push_back(Text(prefix + "Text", P, line.First, firstX, 60));
  } else {
    amount(line.First, firstX, prefix + "Amount");
  }
  amount(line.Second, secondX, prefix + "Employer");
  return TReportRow{prefix, Mm(4), true, std::move(elements)};
}

TReportBand Columns(const std::string& name, bool total) {
  TReportBand band;
  band.Name = name;
  TReportStack income, deductions;
  // The first line of a block: number and name over both columns.
  if (!total) {
    income.Rows.push_back(TReportRow{
        "detName",
        Mm(5),
        true,
        {Bold(Field("eno", P, "eno", 0, 25)), Bold(Field("ename", P, "ename", 27, 100))}});
    // A blank row of the same 5 mm height keeps the two stacks level. It also leaves room for the
    // name, whose box runs from 27 to 127 and so reaches over the deductions side.
    deductions.Rows.push_back(
        TReportRow{"detNamePad", Mm(5), true, {Caption("detNamePadLabel", "", kDedLabel, 2)}});
  } else {
    income.Rows.push_back(
        TReportRow{"sumCount", Mm(5), true, {CountOf("calPaylstcount", P, "eno", 0)}});
    // CountOf is called without a hook name, so the hook is set afterwards on the only element of
    // the row.
    income.Rows.back().Elements.back().OnGetText = "calPaylstcountGetText";
    deductions.Rows.push_back(
        TReportRow{"sumCountPad", Mm(5), true, {Caption("sumCountPadLabel", "", kDedLabel, 2)}});
  }
  // The totals sum the amounts; the remarks have no total.
  for (const TLine& line : kIncome)
    if (!(total && line.Text))
      income.Rows.push_back(LineRow(line, kIncLabel, kIncAmount, 0, kIncHours, total));
  for (const TLine& line : kDeductions)
    if (!(total && line.Text))
      deductions.Rows.push_back(
          LineRow(line, kDedLabel, kDedEmployee, kDedEmployer, kDedHours, total));
  band.Stacks = {income, deductions};
  // Named after the band, so that the rules of the detail and the summary have different names.
  band.Overlays.push_back(Rule(name + "Rule", 0, 170));
  return band;
}

bool PreferTrue(TReportContext& c, const char* field) { return FieldTrue(c, "pDbprefer", field); }

// Tries each suffix that LineRow can produce. A row has only some of these elements, so a null
// result is passed over. The list must grow with any new suffix, or that part would stay visible.
void HideRow(TReportContext& c, const std::string& row) {
  for (const char* part : {"Label", "Amount", "Employer", "Hours", "Text"})
    if (TReportElement* e = c.Element(row + part)) e->Visible = false;
}

// The other-income lines of the pay row, under its block.
TReportLayout OtherIncomeLines() {
  constexpr const char* L = "pDbpaylstotinc";
  // The layout name given here has to match the one passed to SubReport in SalaryListLayout.
  TReportLayout child = LayoutOver("ppPaylstotinc", L);
  child.PageHeader.Name = "ppPaylstotinchead";
  child.PageHeader.Stacks.push_back(
      {{{"otiTitle",
         Mm(5),
         true,
         {Bold(Caption("lblOtinctitle", "Analysis Of Other Income Details", 0, 80))}},
        {"otiHeads",
         Mm(4),
         true,
         {Bold(Caption("lblOtincdesc", "Description", 0, 60)),
          Bold(Caption("lblOtincamt", "Amount", kIncAmount + 12, 12))}}}});
  child.Detail.Name = "ppPaylstotincdet";
  child.Detail.Stacks.push_back({{{"otiLine",
                                   Mm(4),
                                   true,
                                   {Field("otiDesc", L, "desc", 0, kIncAmount),
                                    Amount("otiAmt", L, "amt", kIncAmount, "#,0.00")}}}});
  return child;
}

}  // namespace

report::TReportLayout SalaryListLayout() {
  TReportLayout layout = PreviewedLayout("ppPaylst", P, "ppPaylstBeforeGenerate");
  layout.PageHeader = CompanyHeader("ppLabel1", "ppLabel1GetText", true);
  AppendHeads(layout.PageHeader, {{"Number", 0},
                                  {"Name", 27},
                                  {"Income", kIncAmount},
                                  {"Deductions", kDedEmployee},
                                  {"Employer", kDedEmployer}});
  layout.Detail = Columns("ppPaylstdet", false);
  layout.Detail.Overlays.push_back(SubReport("subPaylstotinc", "ppPaylstotinc", 100));
  layout.SubLayouts.push_back(OtherIncomeLines());
  layout.Detail.BeforeGenerate = "ppPaylstdetBeforeGenerate";
  layout.Detail.AfterPrint = "ppPaylstdetAfterPrint";
  // Keeps the block of an employee number together. Whether a block starts on a new page is left
  // to the ppPaylstdetAfterPrint hook.
  layout.Groups.push_back(GroupBy("ppPaylstgrp", P, "eno", TGroupStart::KeptTogether));
  layout.Summary = Columns("ppPaylstsum", true);
  layout.Summary.BeforePrint = "ppPaylstsumBeforePrint";
  return layout;
}

void RegisterSalaryListHooks(report::TReportHooks& hooks, const TReportRunState& state) {
  // Without food allowance before salary, the food paid and overtime
  // claimed lines are left out and the lines below close up.
  hooks.RegisterEvent("ppPaylstBeforeGenerate", [](TReportContext& c) {
    if (PreferTrue(c, "foodb4salary")) return;
    // The rows are hidden in both bands, so the summary loses the same lines as the blocks:
    // detFoodpaid, detOtclaimed, sumFoodpaid and sumOtclaimed. The hook only hides and does not
    // turn the rows back on.
    for (const char* band : {"det", "sum"})
      for (const char* row : {"Foodpaid", "Otclaimed"}) HideRow(c, std::string(band) + row);
  });
  hooks.RegisterEvent("ppPaylstdetBeforeGenerate", [](TReportContext&) {});
  // With a single employee the sums would just repeat the block above, so the summary needs a
  // count of at least 2. The count must be complete when it is read, which is why the check hangs
  // on the summary's own event.
  hooks.RegisterEvent("ppPaylstsumBeforePrint", [](TReportContext& c) {
    if (TReportBand* band = c.Band("ppPaylstsum"))
      band->Visible = c.CalcValue("calPaylstcount").Trunc() > 1;
  });
  // The setting is read from the run state each time a detail band has printed, not when the hook
  // is registered. The state is captured by reference, so it must outlive the hooks.
  hooks.RegisterEvent("ppPaylstdetAfterPrint", [&state](TReportContext& c) {
    if (TReportGroup* group = c.Group("ppPaylstgrp")) group->NewPage = state.SeparatePage;
  });
}

}  // namespace lumen
