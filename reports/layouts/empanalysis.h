// The employee analysis report's built-in template layout (printed through
// ppReport): the rows of the analysis, a description with up to three
// right-aligned columns.
#pragma once

#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout EmployeeAnalysisLayout();

}  // namespace lumen
