// The claims list (Tag 600240, printed from the claims browser) and the
// claims analyses by dates (800050), by employees (800055) and by claim
// types (800060): the claims dated within the chosen period, each report
// with its own control row, query and layout.
#pragma once

#include <string>

#include "reports/reportdefinition.h"

namespace lumen {

TReportDefinition ClaimsListReport();
TReportDefinition ClaimsByDateReport();
TReportDefinition ClaimsByEmployeeReport();
TReportDefinition ClaimsByTypeReport();

// The statement of the claims of the period (:dDate1 to :dDate2) with
// `range` (a condition ending in " and ", or "") and ordered by `order`.
// countedamt is the amount a total counts: 0 for a cancelled claim.
std::string ClaimsSelect(const std::string& range, const std::string& order);

}  // namespace lumen
