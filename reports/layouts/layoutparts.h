// Building blocks of the built-in report layouts: captions, fields,
// amounts, sums, rules, and the list header every register shares.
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
// Adds a line of column heads, with a rule under them, to a header band.
void AppendHeads(report::TReportBand& band,
                 const std::vector<std::pair<std::string, double>>& heads);

}  // namespace lumen::layoutparts
