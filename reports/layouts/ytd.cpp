/*
 * Lays out a landscape list in which one block of three amount lines serves the pay row, the
 * employee's subtotal and the totals. The kind handed down from Block to AmountLine ("det", "grp"
 * or "sum") decides whether a cell shows a field or a sum, and prefixes the element names so that
 * the three copies stay distinct. YtdListLayout puts the heads, detail, group and summary together
 * and attaches the other-income lines as a child layout. The hook in RegisterYtdListHooks finds
 * the child and the group by name, so names must change in both places together.
 */
#include "reports/layouts/ytd.h"

#include <string>
#include <vector>

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbpaylst";
constexpr const char* kAmount = "#,0.00;-#,0.00";
constexpr double kWidth = 19.6;
// The left edge of column i in millimetres: Col(0) is 90 and Col(8) is 246.8. The last column ends
// at 266.4, just inside the 266.7 mm rules.
constexpr double Col(int i) { return 90 + i * kWidth; }
// A line's label is 24 mm wide from here, so it ends at 90, exactly where the first column begins.
constexpr double kLineLabel = 66;

// The three lines' columns; "" leaves a column empty.
constexpr const char* kIncome[] = {"basic", "allow",    "ttlot",     "foodallow", "bonus",
                                   "comm",  "otincome", "ttlincome", ""};
constexpr const char* kDeductions[] = {"unpaid", "advance",   "loanrepay", "eeepf",   "eesocso",
                                       "eeeis",  "pcbdeduct", "cp38",      "otdeduct"};
// The blanks hold places: they keep ttldeduct at index 7, straight under ttlincome, and nettpay
// alone in the last column.
constexpr const char* kEmployer[] = {"erepf", "ersocso", "ereis",     "hrdf",   "ttlemployer",
                                     "",      "",        "ttldeduct", "nettpay"};
// Heads pair with the field arrays by index, so a field and its head must move together; index 7
// here, "Ttl Income", stands over ttlincome.
constexpr const char* kIncomeHeads[] = {"Basic",       "Allowance",  "Overtime",
                                        "Food Allow.", "Bonus",      "Comm.",
                                        "Othr. Inc.",  "Ttl Income", ""};
constexpr const char* kDeductionHeads[] = {
    "U/P Leave", "Advances", "Loan Repay.", "EPF", "Socso", "EIS", "PCB", "CP38", "Othr. Ded."};
constexpr const char* kEmployerHeads[] = {"Er' EPF", "Er' Socso", "Er' EIS",   "HRDF",   "Ttl Er'",
                                          "",        "",          "Ttl Dedn.", "Net Pay"};

// A line of amounts: `kind` "det" per row, "grp" the employee's subtotal,
// "sum" the totals.
TReportRow AmountLine(const std::string& name, const std::string& kind, const char* label,
                      const char* const (&fields)[9], std::vector<TReportElement> first) {
  // The caller's own elements come first in the row, then the label, then the amounts.
  std::vector<TReportElement> elements = std::move(first);
  if (*label) elements.push_back(Caption(kind + name + "Label", label, kLineLabel, 24));
  for (int i = 0; i < 9; ++i) {
    // An empty name skips the cell but still uses up its index, so the columns after it keep their
    // positions.
    if (!*fields[i]) continue;
    const std::string element = kind + fields[i];
    // Detail cells show the row's own field, the other kinds sum it. Only "grp" sums get a reset
    // group below, so the "sum" line is not restarted per employee.
    TReportElement e = kind == "det" ? Amount(element, P, fields[i], Col(i), kAmount)
                                     : Sum(element, P, fields[i], Col(i), kAmount);
    e.Width = Mm(kWidth);
    if (kind == "grp") e.ResetGroup = "ppYtdgrp";
    elements.push_back(e);
  }
  return {kind + name, Mm(4), true, std::move(elements)};
}

// `first` goes into the income line and `second` into the deductions line, to the left of the
// amounts; the employer line has nothing there. Every row name starts with `kind`, which keeps the
// detail, footer and summary rows apart.
TReportBand Block(const std::string& band, const std::string& kind,
                  std::vector<TReportElement> first, std::vector<TReportElement> second) {
  TReportBand b;
  b.Name = band;
  TReportStack stack;
  stack.Rows.push_back(AmountLine("Income", kind, "Income:", kIncome, std::move(first)));
  stack.Rows.push_back(
      AmountLine("Deductions", kind, "Deductions:", kDeductions, std::move(second)));
  stack.Rows.push_back(AmountLine("Employer", kind, "Employer:", kEmployer, {}));
  stack.Rows.push_back({kind + "Rule", Mm(2), true, {Rule(kind + "RuleLine", 0, 266.7)}});
  b.Stacks.push_back(std::move(stack));
  return b;
}

TReportRow Heads(const std::string& name, const char* const (&heads)[9], const char* label) {
  TReportRow row{name, Mm(4), true, {}};
  if (*label) row.Elements.push_back(Bold(Caption(name + "Label", label, 0, 60)));
  for (int i = 0; i < 9; ++i) {
    if (!*heads[i]) continue;
    // The name carries the column index, gaps included: hdrEmployer is followed by 4 and then 7.
    // Right alignment puts the head over the end of its amounts.
    TReportElement e = Bold(Caption(name + std::to_string(i), heads[i], Col(i), kWidth));
    e.Align = TAlign::Right;
    row.Elements.push_back(e);
  }
  return row;
}

// The other-income lines of the pay row, under its block.
TReportLayout OtherIncomeLines() {
  constexpr const char* L = "pDbpaylstotinc";
  TReportLayout child = LayoutOver("ppYtdotinc", L);
  child.Paper.Orientation = TOrientation::Landscape;
  child.Detail.Name = "ppYtdotincdet";
  // Column 6 is where kIncome has otincome, so the single lines stand under the amount they make
  // up. The description runs from 90 to 190 and stays clear of this column, which starts at 207.6.
  TReportElement amount = Amount("ytdOtiAmt", L, "amt", Col(6), kAmount);
  amount.Width = Mm(kWidth);
  child.Detail.Stacks.push_back({{{"ytdOtiLine",
                                   Mm(4),
                                   true,
                                   {Caption("ytdOtiLabel", "Other Income:", kLineLabel, 24),
                                    Field("ytdOtiDesc", L, "desc", Col(0), 100), amount}}}});
  return child;
}

}  // namespace

report::TReportLayout YtdListLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P, "ppYtdBeforeGenerate");
  layout.Paper.Orientation = TOrientation::Landscape;
  layout.PageHeader = ControlRowTitleHeader();
  // A reference, so the rows pushed below land in the layout's own header.
  auto& rows = layout.PageHeader.Stacks.front().Rows;
  // This must run before the heads are added. Their columns from Col(4) = 168.4 on also lie beyond
  // 150 and would be shifted off their amounts.
  for (TReportRow& row : rows)
    for (TReportElement& e : row.Elements)
      if (e.Left >= Mm(150)) e.Left += Mm(63.5);  // Date and Page on the right of landscape
  rows.push_back({"hdrRuleTop", Mm(1), true, {Rule("ruleHeadsTop", 0, 266.7)}});
  rows.push_back(Heads("hdrIncome", kIncomeHeads, "Number / Name"));
  rows.push_back(Heads("hdrDeductions", kDeductionHeads, "Month"));
  rows.push_back(Heads("hdrEmployer", kEmployerHeads, ""));
  rows.push_back({"hdrRuleBottom", Mm(1), true, {Rule("ruleHeadsBottom", 0, 266.7)}});

  layout.Detail =
      Block("ppYtddet", "det", {Field("eno", P, "eno", 0, 18), Field("ename", P, "ename", 18, 47)},
            {Field("monthyear", P, "monthyear", 18, 30)});
  // The second name must equal the one OtherIncomeLines gives its layout; the first is the one the
  // hook uses to hide it.
  layout.Detail.Overlays.push_back(SubReport("subYtdotinc", "ppYtdotinc", 200));
  layout.SubLayouts.push_back(OtherIncomeLines());

  // The name ppYtdgrp ties three places together: this group, the reset of the "grp" sums in
  // AmountLine and the hook that hides the footer.
  TReportGroup group = GroupBy("ppYtdgrp", P, "eno", TGroupStart::AsTheyCome);
  group.Footer =
      Block("ppYtdgrpfoot", "grp", {Bold(Caption("lblSubtotal", "Subtotal:", 18, 40))}, {});
  layout.Groups.push_back(group);

  // The count element has the name that RegisterYtdListHooks passes to RegisterEmployeeCount.
  layout.Summary = Block("ppYtdsum", "sum", {ListedCount("calYtdcount", P)}, {});
  return layout;
}

void RegisterYtdListHooks(report::TReportHooks& hooks) {
  RegisterEmployeeCount(hooks, "calYtdcount");
  // Summed rows have no months of their own: no other-income lines and no
  // subtotals.
  hooks.RegisterEvent("ppYtdBeforeGenerate", [](TReportContext& c) {
    // Visibility is assigned in both cases, not just cleared, so a detailed run does not depend on
    // what was set before. The pointer tests let a layout without these parts print.
    const bool summed = FieldTrue(c, "pDbrepctrl", "bool1");
    if (TReportElement* e = c.Element("subYtdotinc")) e->Visible = !summed;
    if (TReportGroup* g = c.Group("ppYtdgrp")) g->Footer.Visible = !summed;
  });
}

}  // namespace lumen
