// The generator: walks the main pipeline and lays the bands of a layout out
// into pages. Each band is generated once (its hooks run once per row and
// pass) and then placed; keep-together moves generated bands, never
// regenerates them. Variables and calcs restart at every pass; the last pass
// is the document, and page counts come from the page total of the pass.
#pragma once

#include <functional>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"
#include "reportengine/pagemodel.h"
#include "reportengine/pipeline.h"

namespace lumen::report {

struct TGenerateOptions {
  int Passes = 1;        // 1 or 2
  int MaxPages = 0;      // more pages than this is an error; 0: no cap
  double PrintDate = 0;  // the date print-date elements show
  std::function<void(int pass, int pages)> OnProgress;  // after each new page
  std::function<bool()> Cancelled;                      // polled per row and page
};

// Raises TReportError naming the element, band or hook at fault, or
// TReportCancelled. The datasets are left where the walk ended.
TReportDocument Generate(const TReportLayout& layout, const TReportPipelines& pipelines,
                         const TReportHooks& hooks, const TGenerateOptions& options);

}  // namespace lumen::report
