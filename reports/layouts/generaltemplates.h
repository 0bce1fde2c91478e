// The built-in layouts of the reports that print through the general
// component ppReport with template files of their own, by file name, and
// the hooks of those layouts and of ppReport's own (the Form E list).
#pragma once

#include <string>
#include <vector>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

struct TGeneralTemplate {
  std::string File;  // "repHrdf.rtm"
  report::TReportLayout Layout;
};

const std::vector<TGeneralTemplate>& GeneralReportTemplates();
// The layout of `file` (its name part, any letter case), or null.
const report::TReportLayout* FindGeneralTemplate(const std::string& file);

// Registers the hooks the general layouts name.
void RegisterGeneralReportHooks(report::TReportHooks& hooks);

}  // namespace lumen
