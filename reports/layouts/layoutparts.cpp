/*
 * Builds the elements, bands, groups and layout skeletons that the report layouts are put together
 * from, as plain values with no state kept between calls. The element builders stack on each
 * other: Element sets the common size and type, Caption and Field add the content, and Amount,
 * Sum, Text and CountOf adapt a Field. Hooks are tied in by name, so an element or layout that
 * names one needs a hook registered under the very same string. Measures assume a printable width
 * of 203 mm, which LandscapeControlRowTitleHeader stretches.
 */
#include "reports/layouts/layoutparts.h"

#include <algorithm>

#include "reports/repconhooks.h"

namespace lumen::layoutparts {

using namespace report;

namespace {

// Left and width become whole thousandths of a millimetre, so 3.5 mm is stored as 3500. The 4 mm
// height and 8-point type hold unless a caller changes them afterwards.
TReportElement Element(TElementKind kind, const std::string& name, double left, double width) {
  TReportElement e;
  e.Name = name;
  e.Kind = kind;
  e.Left = Mm(left);
  e.Width = Mm(width);
  e.Height = Mm(4);
  e.Font.Size = 8;
  return e;
}

}  // namespace

TReportElement Caption(const std::string& name, const std::string& text, double left,
                       double width) {
  TReportElement e = Element(TElementKind::Label, name, left, width);
  e.Text = text;
  return e;
}

TReportElement Field(const std::string& name, const std::string& pipeline, const std::string& field,
                     double left, double width) {
  TReportElement e = Element(TElementKind::DBText, name, left, width);
  e.Pipeline = pipeline;
  e.Field = field;
  return e;
}

// The width is fixed at 24 mm, so the figures end at left + 24; a column head must be 24 mm wide
// and right-aligned to end there too.
TReportElement Amount(const std::string& name, const std::string& pipeline,
                      const std::string& field, double left, const std::string& mask) {
  TReportElement e = Field(name, pipeline, field, left, 24);
  e.Mask = mask;
  e.Align = TAlign::Right;
  return e;
}

TReportElement Text(const std::string& name, const std::string& pipeline, const std::string& field,
                    double left, double width) {
  TReportElement e = Field(name, pipeline, field, left, width);
  e.Kind = TElementKind::Memo;
  return e;
}

TReportElement Sum(const std::string& name, const std::string& pipeline, const std::string& field,
                   double left, const std::string& mask) {
  TReportElement e = Amount(name, pipeline, field, left, mask);
  e.Kind = TElementKind::DBCalc;
  e.Calc = TCalcKind::Sum;
  return e;
}

TReportElement CountOf(const std::string& name, const std::string& pipeline,
                       const std::string& field, double left) {
  TReportElement e = Field(name, pipeline, field, left, 60);
  e.Kind = TElementKind::DBCalc;
  e.Calc = TCalcKind::Count;
  return e;
}

TReportElement Rule(const std::string& name, double left, double width) {
  TReportElement e = Element(TElementKind::Line, name, left, width);
  e.Height = 0;
  return e;
}

TReportElement Bold(TReportElement element) {
  element.Font.Bold = true;
  return element;
}

TReportElement Small(TReportElement element) {
  element.Font.Size = 7;
  element.Height = Mm(3.5);
  return element;
}

// The name decides the hook: calLeavebalcnt gives calLeavebalcntGetText, the same string
// RegisterEmployeeCount builds when it is passed that name.
TReportElement ListedCount(const std::string& name, const std::string& pipeline) {
  TReportElement e = CountOf(name, pipeline, "eno", 0);
  e.OnGetText = name + "GetText";
  return e;
}

// Does not go through Element, so left, height and font stay at the defaults of TReportElement.
TReportElement SubReport(const std::string& name, const std::string& subLayout, double width) {
  TReportElement e;
  e.Name = name;
  e.Kind = TElementKind::SubReport;
  e.SubLayout = subLayout;
  e.Width = Mm(width);
  return e;
}

report::TReportLayout LayoutOver(const std::string& name, const std::string& pipeline,
                                 const std::string& beforeGenerate) {
  TReportLayout layout;
  layout.Name = name;
  layout.Pipeline = pipeline;
  layout.BeforeGenerate = beforeGenerate;
  return layout;
}

report::TReportLayout PreviewedLayout(const std::string& component, const std::string& pipeline,
                                      const std::string& beforeGenerate) {
  TReportLayout layout = LayoutOver(component, pipeline, beforeGenerate);
  layout.PreviewFormCreate = component + "PreviewFormCreate";
  return layout;
}

report::TReportLayout SearchableLayout(const std::string& name, const std::string& pipeline,
                                       const std::string& beforeGenerate) {
  TReportLayout layout = LayoutOver(name, pipeline, beforeGenerate);
  layout.OutlineAndSearch = true;
  return layout;
}

report::TReportGroup GroupBy(const std::string& name, const std::string& pipeline,
                             const std::string& field, TGroupStart start) {
  TReportGroup group;
  group.Name = name;
  group.Pipeline = pipeline;
  group.Field = field;
  group.NewPage = start == TGroupStart::NewPage;
  group.KeepTogether = start == TGroupStart::KeptTogether;
  return group;
}

// Callers may append further rows to the single stack made here, as LeaveBalanceLayout does with
// its rule.
report::TReportBand LineBand(const std::string& name, std::vector<TReportElement> elements) {
  TReportBand band;
  band.Name = name;
  band.Stacks.push_back({{{"detLine", Mm(4), true, std::move(elements)}}});
  return band;
}

report::TReportBand RuledSummary(const std::string& name, std::vector<TReportElement> elements) {
  TReportBand band;
  band.Name = name;
  band.Stacks.push_back({{{"sumRuleTop", Mm(1), true, {Rule("sumRule1", 0, 203)}},
                          {"sumLine", Mm(5), true, std::move(elements)},
                          {"sumRuleBottom", Mm(1), true, {Rule("sumRule2", 0, 203)}}}});
  return band;
}

// calc is captured by value because the hook runs later, when the caller's string may be gone.
void RegisterEmployeeCount(report::TReportHooks& hooks, const std::string& calc) {
  hooks.RegisterText(calc + "GetText", [calc](report::TReportContext& c, std::string& text) {
    text = CountListedText(c.CalcValue(calc).Trunc(), "employee");
  });
}

// The text is compared exactly: other spellings, such as TRUE or T, and an empty field count as
// false.
bool FieldTrue(report::TReportContext& c, const std::string& pipeline, const std::string& field) {
  const std::string text = c.FieldText(pipeline, field);
  return text == "True" || text == "true" || text == "1";
}

// The order of rows and elements matters: ControlRowTitleHeader replaces the first element of the
// second row. What belongs at the right edge starts at 158 or 170 mm, and the landscape header
// moves whatever starts at 150 mm or beyond.
report::TReportBand CompanyHeader(const std::string& titleName, const std::string& titleHook,
                                  bool criteria) {
  TReportBand band;
  band.Name = "ppHeaderBand1";
  TReportElement company = Bold(Element(TElementKind::Variable, "varCompany", 0, 150));
  company.Font.Size = 10;
  company.OnGetText = "varCompanyGetText";
  TReportElement date = Element(TElementKind::PrintDate, "ppSystemVariable1", 170, 33);
  TReportElement title = Bold(Element(TElementKind::Variable, titleName, 0, 150));
  title.OnGetText = titleHook;
  TReportElement page = Element(TElementKind::PageNumber, "ppSystemVariable2", 170, 33);
  TReportStack stack;
  stack.Rows.push_back(
      {"hdrCompany", Mm(5), true, {company, Caption("lblDate", "Date:", 158, 12), date}});
  stack.Rows.push_back(
      {"hdrTitle", Mm(5), true, {title, Caption("lblPage", "Page:", 158, 12), page}});
  if (criteria)
    stack.Rows.push_back(
        {"hdrCriteria", Mm(5), true, {Field("dbStr2", "pDbrepctrl", "str2", 0, 200)}});
  band.Stacks.push_back(std::move(stack));
  return band;
}

report::TReportBand ControlRowTitleHeader() {
  TReportBand band = CompanyHeader("dbTitle", "", false);
  TReportElement title = Bold(Field("dbTitle", "pDbrepctrl", "str1", 0, 150));
  // The variable title made by CompanyHeader is swapped whole for a database field, so its empty
  // hook name goes with it.
  band.Stacks.front().Rows[1].Elements.front() = title;
  return band;
}

// With a width of 266 the shift is 63 mm: the captions go from 158 to 221, the date and page
// number from 170 to 233 so that they end at 266, and the title widens from 150 to 213. A width of
// 203 changes nothing.
report::TReportBand LandscapeControlRowTitleHeader(double width) {
  TReportBand band = ControlRowTitleHeader();
  auto& rows = band.Stacks.front().Rows;
  for (TReportRow& row : rows)
    for (TReportElement& e : row.Elements)
      if (e.Left >= Mm(150)) e.Left += Mm(width - 203);
  rows[1].Elements.front().Width = Mm(width - 203 + 150);
  return band;
}

// The band must already have a stack, since the rows go into its first one. A head is 30 mm wide
// or whatever is left up to 203 mm: at 180 it gets 23. The names come from the texts, so two equal
// texts give two elements of one name.
void AppendHeads(report::TReportBand& band,
                 const std::vector<std::pair<std::string, double>>& heads) {
  std::vector<TReportElement> elements;
  for (const auto& [text, left] : heads)
    elements.push_back(Bold(Caption("lbl" + text, text, left, std::min(30.0, 203 - left))));
  elements.push_back(Rule("ruleHeadsTop", 0, 203));
  TReportRow row{"hdrHeads", Mm(6), true, std::move(elements)};
  band.Stacks.front().Rows.push_back(std::move(row));
  band.Stacks.front().Rows.push_back({"hdrRule", Mm(1), true, {Rule("ruleHeadsBottom", 0, 203)}});
}

}  // namespace lumen::layoutparts
