/*
 * Lays out the employee analysis as one plain detail line per row, with the shared title header
 * above and neither groups nor a summary.
 */
#include "reports/layouts/empanalysis.h"

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbempanly";

// Columns are 28 mm wide and right-aligned, so the starts 112, 142 and 172 leave 2 mm between them
// and end at 200, inside the 203 mm rule.
TReportElement Column(const std::string& field, double left) {
  TReportElement e = Field("dbt" + field, P, field, left, 28);
  e.Align = TAlign::Right;
  return e;
}

}  // namespace

report::TReportLayout EmployeeAnalysisLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P);
  layout.PageHeader = ControlRowTitleHeader();
  // The title names both dates: it may take two lines.
  TReportElement& title = layout.PageHeader.Stacks.front().Rows[1].Elements.front();
  title.Kind = TElementKind::Memo;
  layout.PageHeader.Stacks.front().Rows.push_back(
      {"hdrRule", Mm(2), true, {Rule("ruleEmpanhdr", 0, 203)}});
  layout.Detail = LineBand("ppEmpanlydet", {Field("dbtdesc", P, "desc", 0, 110), Column("qty", 112),
                                            Column("value", 142), Column("prct", 172)});
  return layout;
}

}  // namespace lumen
