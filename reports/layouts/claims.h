// The built-in template layouts of the claims list and the three claims
// analyses (printed through ppReport over pDbclaim), Letter landscape: a
// line per claim with its date, number, employee, type, description,
// amount and its verified, approved and cancelled marks (the list also the
// users who verified and approved it); the analyses grouped by date,
// employee or claim type with a subtotal each. Cancelled claims are listed
// but counted in no total.
#pragma once

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout ClaimsListLayout();
report::TReportLayout ClaimsByDateLayout();
report::TReportLayout ClaimsByEmployeeLayout();
report::TReportLayout ClaimsByTypeLayout();
void RegisterClaimsHooks(report::TReportHooks& hooks);

}  // namespace lumen
