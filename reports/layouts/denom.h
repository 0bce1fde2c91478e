// The denominations list's built-in template layout (printed through
// ppReport over pDbdenom), Letter landscape: a line per employee paid in
// cash with number, name, I/C, net pay and how many of each note and coin
// pay it, then the count and the totals.
#pragma once

#include <string>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout DenominationsLayout();
void RegisterDenominationsHooks(report::TReportHooks& hooks);

// Registers <element>GetText: the employee's new I/C number of the
// pipeline's row, or the passport number when there is none.
void RegisterIdentityNumberHook(report::TReportHooks& hooks, const std::string& element,
                                const std::string& pipeline);

}  // namespace lumen
