// The question asked before processing when employees carry EPF rates of
// their own, which make the run compute deductions from those rates.
#pragma once

#include <string>
#include <vector>

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

// The employee numbers (eno, result order) of employees still employed, not
// omitted from payroll, with an EPF rate of their own.
std::vector<std::string> EmployeesWithEpfRates(tolvan::TTOLVANDatabase& database);

// The question for `enos` (at most 11 of them listed); "" when none.
std::string EpfRateQuestion(const std::vector<std::string>& enos);

}  // namespace lumen
