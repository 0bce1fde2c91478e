/*
 * Builds a report in columns over pipeline pDbpaysum, using one routine, Lines, for both the pay
 * row band and the totals band, so that totals stand under the figures they add. The overtime sums
 * and the date left are Variable elements whose text the detail hook fills in. Two hooks share a
 * running overtime total: the report's start event clears it and each detail event adds to it.
 * Hooks find elements by name, so the names given here and those in the hooks must agree.
 */
#include "reports/layouts/summary.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/base/formatmask.h"
#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbpaysum";
constexpr const char* kAmount = "#,0.00;-#,0.00";
// Whole ringgit without decimals, used for the two EPF amounts of a pay row; their totals use
// kAmount.
constexpr const char* kRinggit = "#,0;-#,0";

// The left edge (mm) of amount column `i` (0 to 8); the name column is
// left of the first.
constexpr double Col(int i) { return 38 + i * 18.3; }
// Slightly less than the 18.3 mm column step, which leaves a gap of 0.3. Column 8 starts at 38 +
// 146.4 = 184.4 and ends at 202.4, just inside the 203 mm rules.
constexpr double kWidth = 18;

// `sum` chooses between a total over the pipeline and the current row's value; position and width
// are the same for both, which keeps the totals aligned.
TReportElement Money(const std::string& name, const std::string& field, int column, bool sum,
                     const char* mask = kAmount) {
  TReportElement e =
      sum ? Sum(name, P, field, Col(column), mask) : Amount(name, P, field, Col(column), mask);
  e.Width = Mm(kWidth);
  return e;
}

TReportElement Label(const std::string& name, const std::string& text, double left,
                     double width = kWidth) {
  return Caption(name, text, left, width);
}

// Has no field behind it: the text stays empty until a hook sets it.
TReportElement Variable(const std::string& name, double left, double width) {
  TReportElement e = Caption(name, "", left, width);
  e.Kind = TElementKind::Variable;
  return e;
}

// The four lines of a pay row (`sum` false) or of the totals.
TReportBand Lines(const std::string& name, bool sum) {
  // Both bands hold the same fields, so the prefix keeps element names distinct. The start hook
  // relies on it for detfooddeduct and sumfooddeduct.
  const std::string p = sum ? "sum" : "det";
  TReportBand band;
  band.Name = name;
  TReportStack stack;
  // The totals band has a row count where a pay row has the employee's name. The same count later
  // decides whether the totals print.
  TReportElement first =
      sum ? CountOf("calPaysumcount", P, "eno", 0) : Field("ename", P, "ename", 0, 38);
  if (sum) first.OnGetText = "calPaysumcountGetText";
  first.Width = Mm(sum ? 38 : 38);
  // Overtime is computed from several fields, so it is a variable. Column 2 is left free for it in
  // the list of incomes below.
  TReportElement ttlot = Variable(sum ? "varTtotalot2" : "varTotalot2", Col(2), kWidth);
  ttlot.Align = TAlign::Right;
  stack.Rows.push_back(
      {p + "Line1",
       Mm(4),
       true,
       {first, Label(p + "LblErepf", "Er' EPF:", Col(0)),
        Money(p + "erepf", "erepf", 1, sum, sum ? kAmount : kRinggit),
        Label(p + "LblErsocso", "Er' Socso:", Col(2)), Money(p + "ersocso", "ersocso", 3, sum),
        Label(p + "LblTtler", "Ttl Er':", Col(4)), Money(p + "ttlemployer", "ttlemployer", 5, sum),
        Money(p + "fooddeduct", "fooddeduct", 8, sum)}});
  std::vector<TReportElement> second;
  if (!sum) {
    second.push_back(Label("detLblEno", "No.:", 0, 8));
    second.push_back(Field("eno", P, "eno", 8, 30));
  }
  // The columns follow the first heading line in SalarySummaryLayout; moving a field means moving
  // its heading too.
  const std::pair<const char*, int> incomes[] = {{"basic", 0},    {"allow", 1},     {"bonus", 3},
                                                 {"comm", 4},     {"foodallow", 5}, {"otincome", 6},
                                                 {"ttlincome", 7}};
  for (const auto& [field, column] : incomes)
    second.push_back(Money(p + field, field, column, sum));
  second.push_back(ttlot);
  stack.Rows.push_back({p + "Line2", Mm(4), true, std::move(second)});
  std::vector<TReportElement> third;
  if (!sum) {
    TReportElement left = Variable("varEleft", 0, 38);
    left.Font.Size = 7;
    third.push_back(left);
  }
  // These columns follow the second heading line, whose column 8 is filled by nettpay after the
  // loop.
  const std::pair<const char*, int> deductions[] = {
      {"advance", 0}, {"unpaid", 1},  {"loanrepay", 2},   {"eeepf", 3},
      {"eesocso", 4}, {"pcbcp38", 5}, {"ttlotdeduct", 6}, {"ttldeduct", 7}};
  for (const auto& [field, column] : deductions) {
    // The summed rows have no pcbcp38: its total adds both columns.
    const std::string name = p + field;
    // Only a pay row's employee EPF is printed in whole ringgit; the other deductions, and the EPF
    // total, keep two decimals.
    const char* mask = std::string_view(field) == "eeepf" && !sum ? kRinggit : kAmount;
    third.push_back(Bold(Money(name, field, column, sum, mask)));
  }
  third.push_back(Money(p + "nettpay", "nettpay", 8, sum));
  stack.Rows.push_back({p + "Line3", Mm(4), true, std::move(third)});
  stack.Rows.push_back(
      {p + "Line4",
       Mm(4),
       true,
       {Label(p + "LblEreis", "Er' EIS:", Col(0)), Money(p + "ereis", "ereis", 1, sum),
        Label(p + "LblEeeis", "Ee' EIS:", Col(2)), Bold(Money(p + "eeeis", "eeeis", 3, sum))}});
  stack.Rows.push_back({p + "Rule", Mm(2), true, {Rule(p + "RuleLine", 0, 203)}});
  band.Stacks.push_back(std::move(stack));
  return band;
}

// Overwrites the font name of the elements present at the time of the call, so it has to run after
// a band is complete.
void FixedPitch(TReportBand& band) {
  ForEachElement(band, [](TReportElement& e) { e.Font.Name = "Courier New"; });
}

// A missing or null field counts as zero, so callers can add the result without checking.
tolvan::Currency AmountOf(TReportContext& c, const char* field) {
  tolvan::TField* f = c.Field(P, field);
  return f && !f->IsNull() ? f->AsCurrency() : tolvan::Currency();
}

}  // namespace

report::TReportLayout SalarySummaryLayout() {
  TReportLayout layout = PreviewedLayout("ppPaysum", P, "ppPaysumBeforeGenerate");
  layout.PageHeader = CompanyHeader("ppLabel185", "ppLabel185GetText", true);
  std::vector<TReportElement> heads1 = {Bold(Label("lblHName", "Name", 0, 38))};
  const char* const first[] = {"Basic",     "Allowance",  "Overtime",   "Bonus",     "Comm.",
                               "F/ Allow.", "Othr. Inc.", "Ttl Income", "F/All Ded."};
  const char* const second[] = {"Advances", "U/P Leave",  "Loan Repay.", "EPF",    "Socso",
                                "PCB+CP38", "Othr. Ded.", "Ttl Dedn.",   "Net Pay"};
  std::vector<TReportElement> heads2;
  for (int i = 0; i < 9; ++i) {
    TReportElement a = Bold(Label("lblH1" + std::to_string(i), first[i], Col(i)));
    TReportElement b = Bold(Label("lblH2" + std::to_string(i), second[i], Col(i)));
    a.Align = b.Align = TAlign::Right;
    heads1.push_back(a);
    heads2.push_back(b);
  }
  // The last heading, "F/All Ded.", loses its numbered name so that the start hook can hide it
  // together with the fooddeduct amounts. This must come before heads1 is moved into its row.
  heads1.back().Name = "lblFooddeduct";
  auto& rows = layout.PageHeader.Stacks.front().Rows;
  rows.push_back({"hdrRuleTop", Mm(1), true, {Rule("ruleHeadsTop", 0, 203)}});
  rows.push_back({"hdrHeads1", Mm(4), true, std::move(heads1)});
  rows.push_back({"hdrHeads2", Mm(4), true, std::move(heads2)});
  rows.push_back({"hdrRuleBottom", Mm(1), true, {Rule("ruleHeadsBottom", 0, 203)}});
  layout.Detail = Lines("ppPaysumdet", false);
  // Set after the assignment above, which replaces the whole band.
  layout.Detail.BeforeGenerate = "ppPaysumdetBeforeGenerate";
  layout.Summary = Lines("ppPaysumsum", true);
  layout.Summary.BeforePrint = "ppPaysumsumBeforePrint";
  for (TReportBand* band : {&layout.PageHeader, &layout.Detail, &layout.Summary}) FixedPitch(*band);
  return layout;
}

void RegisterSalarySummaryHooks(report::TReportHooks& hooks) {
  // Held by shared pointer because the start and detail hooks both capture it and outlive this
  // function.
  auto grand = std::make_shared<tolvan::Currency>();
  // The food allowance paid shows only when it is paid before the salary.
  hooks.RegisterEvent("ppPaysumBeforeGenerate", [grand](TReportContext& c) {
    *grand = tolvan::Currency();
    // Heading, row amount and total are switched together, so no heading is left without its
    // figures.
    const bool shown = FieldTrue(c, "pDbprefer", "foodb4salary");
    for (const char* name : {"lblFooddeduct", "detfooddeduct", "sumfooddeduct"})
      if (TReportElement* e = c.Element(name)) e->Visible = shown;
  });
  // Per row: every overtime amount, the running grand total, the date left.
  hooks.RegisterEvent("ppPaysumdetBeforeGenerate", [grand](TReportContext& c) {
    // Starts from zero for each row, while `grand` carries on. Rows with 100.00 and 50.00 leave
    // varTotalot2 at 50.00 and varTtotalot2 at 150.00. The sum relies on the event coming once per
    // row.
    tolvan::Currency overtime;
    for (const char* field : {"ot10tamt", "ot15tamt", "ot20tamt", "ot30tamt", "ot1damt", "ot2damt"})
      overtime += AmountOf(c, field);
    *grand += overtime;
    if (TReportElement* e = c.Element("varTotalot2"))
      e->Text = tolvan::FormatNumberMask(kAmount, overtime);
    if (TReportElement* e = c.Element("varTtotalot2"))
      e->Text = tolvan::FormatNumberMask(kAmount, *grand);
    tolvan::TField* left = c.Field(P, "eleft");
    // A zero date counts as not set, like a null. The text is then emptied, so that the previous
    // employee's date does not remain.
    const bool set = left && !left->IsNull() && left->AsDateTime() > 0;
    if (TReportElement* e = c.Element("varEleft"))
      e->Text = set ? "(Left: " + tolvan::FormatDateMask("dd/mm/yyyy", left->AsDateTime()) + ")"
                    : std::string();
  });
  hooks.RegisterEvent("ppPaysumsumBeforePrint", [](TReportContext& c) {
    // A count of 1 hides the band, since the totals would only repeat that row; 2 or more shows
    // it.
    if (TReportBand* band = c.Band("ppPaysumsum"))
      band->Visible = c.CalcValue("calPaysumcount").Trunc() > 1;
  });
}

}  // namespace lumen
