/*
 * Lays out the cash denominations list on a landscape page. The table kColumns drives the eleven
 * count columns: one pass over it adds the heads, another adds the detail counts and their totals,
 * so a denomination is added or removed in that one place. It also holds the identity number hook
 * that other layouts, such as the bank payments list, register for their own elements.
 */
#include "reports/layouts/denom.h"

#include <utility>
#include <vector>

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbdenom";
constexpr const char* kAmount = "#,0.00;-#,0.00";
constexpr const char* kCount = "#,0;-#,0";
// The printable width of Letter landscape.
constexpr double kWidth = 266.7;
// Net pay takes 100 to 124 mm and the counts start at 126. Eleven columns of 12.5 mm end at 263.5,
// inside the 266.7 mm page, so a twelfth would not fit.
constexpr double kNettpay = 100, kCounts = 126, kCountWidth = 12.5;

// The count columns: field and head, largest denomination first.
const std::pair<const char*, const char*> kColumns[] = {
    {"c100", "RM100"},  {"c50", "RM50"},   {"c20", "RM20"},    {"c10", "RM10"},
    {"c5", "RM5"},      {"c1", "RM1"},     {"c050", "50 sen"}, {"c020", "20 sen"},
    {"c010", "10 sen"}, {"c005", "5 sen"}, {"c001", "1 sen"}};

// Left edge of column i, counted from zero: column 0 stands at 126 and column 10 at 251.
double CountLeft(size_t i) { return kCounts + kCountWidth * static_cast<double>(i); }

TReportElement RightCaption(const std::string& name, const std::string& text, double left,
                            double width) {
  TReportElement e = Bold(Caption(name, text, left, width));
  e.Align = TAlign::Right;
  return e;
}

// A count, or its total, right-aligned in its column.
TReportElement CountElement(TReportElement e) {
  // Replaces the empty mask and the default width that the element was built with; counts are
  // whole numbers and their columns are narrower than an amount's.
  e.Mask = kCount;
  e.Width = Mm(kCountWidth);
  return e;
}

TReportBand Header() {
  TReportBand band = LandscapeControlRowTitleHeader(kWidth);
  auto& rows = band.Stacks.front().Rows;
  std::vector<TReportElement> heads = {Bold(Caption("lblHeadEno", "Number", 0, 22)),
                                       Bold(Caption("lblHeadEname", "Name", 23, 50)),
                                       Bold(Caption("lblHeadIcno", "I/C", 74, 25)),
                                       RightCaption("lblHeadNettpay", "Net Pay", kNettpay, 24)};
  // The field name ends the element's name, so c100 gives lblHeadc100 here, and dbtc100 and
  // sumc100 in the bands.
  for (size_t i = 0; i < std::size(kColumns); ++i)
    heads.push_back(RightCaption(std::string("lblHead") + kColumns[i].first, kColumns[i].second,
                                 CountLeft(i), kCountWidth));
  heads.push_back(Rule("ruleHeadsTop", 0, kWidth));
  rows.push_back({"hdrHeads", Mm(6), true, std::move(heads)});
  rows.push_back({"hdrRule", Mm(1), true, {Rule("ruleHeadsBottom", 0, kWidth)}});
  return band;
}

}  // namespace

report::TReportLayout DenominationsLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P);
  layout.Paper.Orientation = TOrientation::Landscape;
  layout.PageHeader = Header();
  TReportElement icno = Field("dbtDenomIcno", P, "enewicno", 74, 25);
  icno.OnGetText = "dbtDenomIcnoGetText";
  std::vector<TReportElement> line = {Field("dbtEno", P, "eno", 0, 22),
                                      Text("dbtEname", P, "ename", 23, 50), icno,
                                      Amount("dbtNettpay", P, "nettpay", kNettpay, kAmount)};
  std::vector<TReportElement> totals = {ListedCount("calDenomcount", P),
                                        Bold(Sum("sumNettpay", P, "nettpay", kNettpay, kAmount))};
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    const char* field = kColumns[i].first;
    line.push_back(CountElement(Amount(std::string("dbt") + field, P, field, CountLeft(i), "")));
    totals.push_back(
        CountElement(Bold(Sum(std::string("sum") + field, P, field, CountLeft(i), ""))));
  }
  layout.Detail = LineBand("ppDenomdet", std::move(line));
  layout.Summary = RuledSummary("ppDenomsum", std::move(totals));
  // Stretches the summary's rules to the landscape width.
  ForEachElement(layout.Summary, [](TReportElement& e) {
    if (e.Kind == TElementKind::Line) e.Width = Mm(kWidth);
  });
  return layout;
}

void RegisterDenominationsHooks(report::TReportHooks& hooks) {
  RegisterEmployeeCount(hooks, "calDenomcount");
  RegisterIdentityNumberHook(hooks, "dbtDenomIcno", P);
}

void RegisterIdentityNumberHook(report::TReportHooks& hooks, const std::string& element,
                                const std::string& pipeline) {
  // The pipeline name is captured by value because the hook runs long after this call has
  // returned. A new I/C number already in the text is kept; the passport number is read only when
  // it is empty, and the result stays empty if both are.
  hooks.RegisterText(element + "GetText", [pipeline](TReportContext& c, std::string& text) {
    if (text.empty()) text = c.FieldText(pipeline, "epassport");
  });
}

}  // namespace lumen
