// The employee movement report (Tag 800115): per employee employed at some
// time of a year, whether he was there when it began and when it ended,
// and the months in which he joined ("J") or left ("L", "JL" for both).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "reports/reportdefinition.h"

namespace lumen {

struct TMovementMarks {
  int Bf = 1;                          // employed when the year began
  int Cf = 1;                          // still employed when it ended
  std::array<std::string, 12> Months;  // January first: "", "J", "L" or "JL"
};

// The marks of one employee for `year`; dates as TDateTime, none when the
// stored date is empty.
TMovementMarks EmployeeMovement(int year, std::optional<double> joined, std::optional<double> left);

TReportDefinition EmployeeMovementReport();

}  // namespace lumen
