// Building blocks of the built-in report layouts: captions, fields,
// amounts, sums, rules, the list header every register shares, and the
// skeleton the layouts share: the layout over its pipeline, its groups,
// one-line detail and ruled summary bands, sub-reports and counts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen::layoutparts {

using report::TReportElement;

constexpr int32_t Mm(double mm) { return static_cast<int32_t>(mm * 1000 + 0.5); }

TReportElement Caption(const std::string& name, const std::string& text, double left, double width);
TReportElement Field(const std::string& name, const std::string& pipeline, const std::string& field,
                     double left, double width);
// A right-aligned amount through `mask`.
TReportElement Amount(const std::string& name, const std::string& pipeline,
                      const std::string& field, double left, const std::string& mask);
// A memo over a text field: it wraps and the row grows.
TReportElement Text(const std::string& name, const std::string& pipeline, const std::string& field,
                    double left, double width);
TReportElement Sum(const std::string& name, const std::string& pipeline, const std::string& field,
                   double left, const std::string& mask);
TReportElement CountOf(const std::string& name, const std::string& pipeline,
                       const std::string& field, double left);
TReportElement Rule(const std::string& name, double left, double width);
TReportElement Bold(TReportElement element);
// 7-point type in a 3.5 mm row.
TReportElement Small(TReportElement element);

// The count of the rows listed, a calculation on eno whose text the hook
// <name>GetText gives.
TReportElement ListedCount(const std::string& name, const std::string& pipeline);
// A sub-report element `width` mm wide printing the layout `subLayout`,
// laid over the band it is added to.
TReportElement SubReport(const std::string& name, const std::string& subLayout, double width);

// A layout named `name` over the rows of `pipeline`, with, when given, a
// hook before it generates; sub-reports' layouts are made so too.
report::TReportLayout LayoutOver(const std::string& name, const std::string& pipeline,
                                 const std::string& beforeGenerate = "");
// A component's own layout over its main pipeline, with the hook its
// preview window calls and, when given, a hook before it generates.
report::TReportLayout PreviewedLayout(const std::string& component, const std::string& pipeline,
                                      const std::string& beforeGenerate = "");
// A layout whose preview offers outline and search.
report::TReportLayout SearchableLayout(const std::string& name, const std::string& pipeline,
                                       const std::string& beforeGenerate = "");

// How a group's rows start: on the page as they come, each group on a new
// page, or a group kept whole on one page.
enum class TGroupStart { AsTheyCome, NewPage, KeptTogether };
// A group over the changes of `field` of `pipeline`.
report::TReportGroup GroupBy(const std::string& name, const std::string& pipeline,
                             const std::string& field, TGroupStart start);

// A band of one 4 mm line "detLine".
report::TReportBand LineBand(const std::string& name, std::vector<TReportElement> elements);
// A summary band: a rule, a 5 mm line "sumLine" of `elements`, a rule.
report::TReportBand RuledSummary(const std::string& name, std::vector<TReportElement> elements);

// Registers <calc>GetText, the "n employees listed." under a list whose
// count is the calculation `calc`.
void RegisterEmployeeCount(report::TReportHooks& hooks, const std::string& calc);

// Whether a Boolean field of a pipeline's current row is true.
bool FieldTrue(report::TReportContext& c, const std::string& pipeline, const std::string& field);

// Company name with its number and "Date:" on the first line, the title
// (a label filled by `titleHook`) and "Page:" on the second, and with
// `criteria` the control row's second title line on the third.
report::TReportBand CompanyHeader(const std::string& titleName, const std::string& titleHook,
                                  bool criteria);
// The same header with the title taken from the report control row's str1
// (element dbTitle).
report::TReportBand ControlRowTitleHeader();
// The same header across Letter landscape (`width` mm printable): "Date:"
// and "Page:" at the right, the title as wide as the room left of them.
report::TReportBand LandscapeControlRowTitleHeader(double width);
// Adds a line of column heads, with a rule under them, to a header band.
void AppendHeads(report::TReportBand& band,
                 const std::vector<std::pair<std::string, double>>& heads);

}  // namespace lumen::layoutparts
