// Form EA's built-in layout (component ppEa, template repEa2.rtm): the
// whole C.P. 8A form in the detail band, one A4 page per employee, in the
// Malay wording of the official form; and the hooks that fill its year
// texts, dates, computed amounts and captions.
#pragma once

#include <string>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"
#include "reports/repconhooks.h"

namespace lumen {

report::TReportLayout FormEaLayout();
// The hooks read the report year from `state` when they run.
void RegisterFormEaHooks(report::TReportHooks& hooks, const TReportRunState& state);

// `head` + `body` + `tail` cut to `width` in `font`: the body loses its
// last characters (a row of dots its dots) until the whole fits.
std::string FitCaption(const report::TReportFont& font, int32_t width, const std::string& head,
                       const std::string& body, const std::string& tail);

}  // namespace lumen
