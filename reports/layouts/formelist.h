// The employee reference list that goes with Form E (the default layout of
// the general component ppReport, landscape, 7-point type): two lines per
// employee paid in the year, the totals of the amount columns, and the four
// counts of the form. Its computed texts are named hooks registered here.
#pragma once

#include <string>

#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout FormEListLayout();
void RegisterFormEListHooks(report::TReportHooks& hooks);

// "<code>-<text>" of an employee status code: 1 Management, 2 Permanent,
// 3 Contract, 4 Part-time, 5 Intern, anything else Others.
std::string EmployeeStatusText(const std::string& code);
// The contract end printed as dd-mm-yyyy: the contract end date when set,
// else the date left when set, else 31 December of the year after `year`.
// A date is unset when it is 0 (30/12/1899) or below.
std::string ContractEndText(double contractEnd, double left, int year);

}  // namespace lumen
