/*
 * Builds a report layout with one block of rows per pay row from pipeline pDbwork, and registers
 * the hooks that the layout refers to by name. Small helpers turn captions and field names into
 * elements placed in millimetres, Detail() stacks them into the detail band, and
 * SalaryCalculationsLayout adds the header, group, child layout, summary and footer. Layout and
 * hooks are tied together by strings alone, so event, group and element names must match on both
 * sides. While the report runs, the hooks switch page breaks, page numbers and the tax deduction
 * terms.
 */
#include "reports/layouts/scalc.h"

#include <string>
#include <vector>

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

// Pipeline shared by the layout's elements and by the mtd lookup in the detail hook.
constexpr const char* P = "pDbwork";
constexpr const char* kAmount = "#,0.00;-#,0.00";

// A field with its caption before it.
std::vector<TReportElement> Pair(const std::string& caption, const std::string& field, double left,
                                 double width = 18) {
  // The value starts 24 mm after its caption, so the next pair has to start beyond left + 24 +
  // width. "Marital Status:" at 36 with width 20 ends at 80, and the pair after it starts at 82.
  return {Small(Caption("lbl" + field, caption, left, 24)),
          Small(Field(field, P, field, left + 24, width))};
}

std::vector<TReportElement> Joined(std::vector<std::vector<TReportElement>> parts) {
  std::vector<TReportElement> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The stored calculation: caption, amount field ("" for none), note field.
struct TBreakdown {
  // Amount and Note may each be empty, but not both, because the row takes its name from one of
  // them.
  const char* Caption;
  const char* Amount;
  const char* Note;
};

// The order here is the print order. Detail() builds one row from each entry, so a new line needs
// only a new entry.
const TBreakdown kBreakdown[] = {
    {"EPF Wage", "xforepfamt", "xforepf"},
    {"Socso Wage", "xforsocsoamt", "xforsocso"},
    {"EIS Wage", "xforeisamt", "xforeis"},
    {"PCB Wage", "xforpcbamt", "xforpcb"},
    {"HRDF Wage", "xforhrdfamt", "xforhrdf"},
    {"Normal Remuneration", "xfornormincamt", "xfornorminc"},
    {"Additional Remuneration", "xforaddincamt", "xforaddinc"},
    {"Exempt Income", "xforexincamt", "xforexinc"},
    {"Prorated Basic", "xproratebasicamt", "xproratebasic"},
    {"Prorated Allowance", "xprorateallowamt", "xprorateallow"},
    {"Daily Rate", "xdailyrateamt", "xdailyrate"},
    {"Hourly Rate", "xhourlyrateamt", "xhourlyrate"},
    {"Normal Day Overtime", "xotratenormamt", "xotratenorm"},
    {"Saturday Overtime", "xotratesatamt", "xotratesat"},
    {"Sunday/PH Overtime", "xotratesunamt", "xotratesun"},
    {"Overtime Daily Rate", "xdailyrateotamt", "xdailyrateot"},
    {"Overtime Hourly Rate", "xhourlyrateotamt", "xhourlyrateot"},
    {"Unpaid Leave", "unpaid", "xunpaid"},
    {"Loan Repayment", "loanrepay", "xloanrepay"},
    {"Joined/Left", "", "xproratedate"},
    {"BIK", "xbik", ""},
    {"VOLA", "xvola", ""},
};

// The monthly tax deduction terms, four to a line.
constexpr const char* kMtdTerms[][4] = {{"y", "k", "y1", "k1"},
                                        {"y2", "k2", "yt", "kt"},
                                        {"d", "s", "c", "lp"},
                                        {"lp1", "p", "m", "r"},
                                        {"b", "z", "x", "mtd"}};

TReportRow AmountRow(const std::string& name,
                     const std::vector<std::pair<const char*, const char*>>& cells) {
  // Cells step by 50 mm: a 22 mm caption, a 20 mm amount and a gap of 8. Four cells end at 150 +
  // 42 = 192, inside the 203 mm that the rules span; a fifth would end at 242.
  TReportRow row{name, Mm(4), true, {}};
  double left = 0;
  for (const auto& [caption, field] : cells) {
    row.Elements.push_back(Small(Caption(std::string("lbl") + field, caption, left, 22)));
    TReportElement amount = Small(Amount(field, P, field, left + 22, kAmount));
    amount.Width = Mm(20);
    row.Elements.push_back(amount);
    left += 50;
  }
  return row;
}

// A child layout over its own pipeline. The SubReport element in Detail() refers to it by the name
// ppScalcpayin2, so the two must change together.
TReportLayout PayInLines() {
  constexpr const char* L = "pDbpayin2";
  TReportLayout child = LayoutOver("ppScalcpayin2", L);
  child.Detail.Name = "ppScalcpayin2det";
  TReportElement amount = Small(Amount("p2amt", L, "amt", 150, kAmount));
  amount.Width = Mm(24);
  child.Detail.Stacks.push_back(
      {{{"p2Line",
         Mm(3.5),
         true,
         {Small(Caption("p2Label", "Other Income:", 0, 40)),
          Small(Field("p2code", L, "code", 40, 20)), Small(Field("p2name", L, "name", 60, 40)),
          Small(Field("p2desc", L, "desc", 100, 50)), amount}}}});
  return child;
}

TReportBand Detail() {
  TReportBand band;
  band.Name = "ppScalcdet";
  band.BeforeGenerate = "ppScalcdetBeforeGenerate";
  TReportStack s;
  s.Rows.push_back(
      {"detEmployee",
       Mm(5),
       true,
       {Bold(Field("eno", P, "eno", 0, 25)), Bold(Field("ename", P, "ename", 25, 100)),
        Caption("lblMonth", "Month:", 150, 15), Field("monthyear", P, "monthyear", 165, 20)}});
  s.Rows.push_back(
      {"detTax1", Mm(3.5), true,
       Joined({Pair("Sex:", "esex", 0, 10), Pair("Marital Status:", "emstatus", 36, 20),
               Pair("Spouse Works:", "ewifework", 82, 12), Pair("Children:", "enumchild", 120, 10),
               Pair("Qualifying:", "actchild", 156, 10)})});
  s.Rows.push_back(
      {"detTax2", Mm(3.5), true,
       Joined({Pair("Resident:", "eresid", 0, 10), Pair("Non-Resident:", "enonresid", 36, 12),
               Pair("REP:", "erep", 82, 12), Pair("IME:", "eime", 120, 10),
               Pair("EPF Part:", "epfpart", 156, 10)})});
  s.Rows.push_back({"detTax3", Mm(4.5), true,
                    Joined({Pair("Socso Rate:", "esocsorate", 0, 10), Pair("Age:", "xage", 36, 12),
                            Pair("PCB Column:", "xpcbcat", 82, 30)})});
  for (const TBreakdown& b : kBreakdown) {
    // Row and label are named after the note field, or after the amount field where there is no
    // note: "EPF Wage" gives detxforepf and lblxforepf, "BIK" gives detxbik and lblxbik.
    TReportRow row{
        std::string("det") + (*b.Note ? b.Note : b.Amount),
        Mm(3.5),
        true,
        {Small(Caption(std::string("lbl") + (*b.Note ? b.Note : b.Amount), b.Caption, 0, 40))}};
    // An empty field name means no element at all, so "Joined/Left" gets its caption and note with
    // nothing in the amount column.
    if (*b.Amount) {
      TReportElement amount = Small(Amount(b.Amount, P, b.Amount, 40, kAmount));
      amount.Width = Mm(24);
      row.Elements.push_back(amount);
    }
    if (*b.Note) {
      // The amount ends at 40 + 24 = 64, so the note starts at 68 and its 135 mm reach the right
      // edge at 203.
      TReportElement note = Small(Text(b.Note, P, b.Note, 68, 135));
      row.Elements.push_back(note);
    }
    s.Rows.push_back(std::move(row));
  }
  s.Rows.push_back({"detLinesPad", Mm(1), true, {Caption("detLinesPadLabel", "", 0, 2)}});
  s.Rows.push_back(AmountRow(
      "detEpf",
      {{"Ee' EPF:", "eeepf"}, {"Er' EPF:", "erepf"}, {"PCB:", "pcbdeduct"}, {"CP38:", "cp38"}}));
  s.Rows.push_back(AmountRow("detSocso", {{"Ee' Socso:", "eesocso"},
                                          {"Er' Socso:", "ersocso"},
                                          {"Ee' EIS:", "eeeis"},
                                          {"Er' EIS:", "ereis"}}));
  s.Rows.push_back(AmountRow("detHrdf", {{"HRDF:", "hrdf"}}));
  for (size_t i = 0; i < std::size(kMtdTerms); ++i) {
    std::vector<std::pair<const char*, const char*>> cells;
    // Each term is both caption and field, so AmountRow names its elements "y" and "lbly". The
    // detail hook looks up exactly these names.
    for (const char* term : kMtdTerms[i]) cells.emplace_back(term, term);
    TReportRow row = AmountRow("detMtd" + std::to_string(i + 1), cells);
    // Only the label texts change, not the element names: "y" becomes "y:" and "mtd" becomes
    // "MTD:".
    for (TReportElement& e : row.Elements)
      if (e.Kind == TElementKind::Label)
        e.Text = (e.Text == std::string("mtd") ? "MTD" : e.Text) + std::string(":");
    s.Rows.push_back(std::move(row));
  }
  s.Rows.push_back(AmountRow("detTotals", {{"Total Income:", "ttlincome"},
                                           {"Total Dedn.:", "ttldeduct"},
                                           {"Net Pay:", "nettpay"},
                                           {"Employer:", "ttlemployer"}}));
  s.Rows.push_back({"detRule", Mm(2), true, {Rule("detRuleLine", 0, 203)}});
  band.Stacks.push_back(std::move(s));
  band.Overlays.push_back(SubReport("subScalcpayin2", "ppScalcpayin2", 200));
  return band;
}

}  // namespace

report::TReportLayout SalaryCalculationsLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P, "ppScalcBeforeGenerate");
  layout.PageHeader = ControlRowTitleHeader();
  // front() needs the header to come back with at least one stack; the rule goes below the rows
  // already in it.
  layout.PageHeader.Stacks.front().Rows.push_back(
      {"hdrRule", Mm(2), true, {Rule("hdrRuleLine", 0, 203)}});
  layout.Detail = Detail();
  layout.SubLayouts.push_back(PayInLines());
  // The group keeps a pay row's block in one piece. The start hook finds it by this name to turn
  // on a new page per group.
  layout.Groups.push_back(GroupBy("ppScalcgrp", P, "record", TGroupStart::KeptTogether));
  TReportElement count = ListedCount("calScalccount", P);
  layout.Summary.Name = "ppScalcsum";
  layout.Summary.Stacks.push_back({{{"sumCount", Mm(5), true, {count}},
                                    AmountRow("sumTotals", {{"Total Income:", "ttlincome"},
                                                            {"Total Dedn.:", "ttldeduct"},
                                                            {"Net Pay:", "nettpay"},
                                                            {"Employer:", "ttlemployer"}})}});
  // Rows.back() must still be sumTotals here. AmountRow made its fields show a single row's value,
  // so they are turned into sums. The "sum" prefix keeps the names apart from those in detTotals:
  // ttlincome becomes sumttlincome and lblttlincome becomes sumlblttlincome.
  for (TReportElement& e : layout.Summary.Stacks.front().Rows.back().Elements)
    if (e.Kind == TElementKind::DBText) {
      e.Kind = TElementKind::DBCalc;
      e.Calc = TCalcKind::Sum;
      e.Name = "sum" + e.Name;
    } else {
      e.Name = "sum" + e.Name;
    }
  // Caption supplies only name and position; the kind set next decides what prints. The start hook
  // shows this element in statement format and hides the ordinary page number then.
  TReportElement pages = Caption("ppPageNofN", "", 150, 53.2);
  pages.Kind = TElementKind::PageNofN;
  pages.Align = TAlign::Right;
  layout.PageFooter.Name = "ppScalcfoot";
  layout.PageFooter.Stacks.push_back({{{"footPages", Mm(5), true, {pages}}}});
  return layout;
}

void RegisterSalaryCalculationsHooks(report::TReportHooks& hooks) {
  RegisterEmployeeCount(hooks, "calScalccount");
  // Statement format: each employee on a page of its own, pages counted.
  hooks.RegisterEvent("ppScalcBeforeGenerate", [](TReportContext& c) {
    // Each property is assigned for both outcomes, so nothing set by an earlier run stays behind.
    // Elements that are not found are skipped.
    const bool statement = FieldTrue(c, "pDbrepctrl", "bool1");
    if (TReportGroup* g = c.Group("ppScalcgrp")) g->NewPage = statement;
    if (TReportElement* e = c.Element("ppPageNofN")) e->Visible = statement;
    if (TReportElement* e = c.Element("ppSystemVariable2")) e->Visible = !statement;
    if (TReportElement* e = c.Element("lblPage")) e->Visible = !statement;
  });
  // The tax deduction terms show only for rows whose deduction was computed.
  hooks.RegisterEvent("ppScalcdetBeforeGenerate", [](TReportContext& c) {
    // A missing field, a null and a zero amount all count as not computed. Visibility is set again
    // on each call, so terms hidden for one row can return for the next.
    tolvan::TField* mtd = c.Field(P, "mtd");
    const bool computed = mtd && !mtd->IsNull() && mtd->AsCurrency() != tolvan::Currency();
    for (const auto& line : kMtdTerms)
      for (const char* term : line)
        for (const std::string& name : {std::string(term), "lbl" + std::string(term)})
          if (TReportElement* e = c.Element(name)) e->Visible = computed;
  });
}

}  // namespace lumen
