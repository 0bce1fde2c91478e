// The year/month a report form proposes and the bounds of its year/month
// edits, read from the pay table: the open month when there is one (the
// monthly lists), else the latest month; January of the earliest year to
// December of the latest.
#pragma once

#include <cstdint>

#include "core/datehelpers.h"

namespace lumen {

struct TYearMonthDefaults {
  int32_t Default = 0;  // yyyymm
  int32_t Lower = 0, Upper = 0;
};

// `payrollDate` gives the month and the years when the pay table is empty.
TYearMonthDefaults ReadYearMonthDefaults(int32_t tag, TDateTime payrollDate);

}  // namespace lumen
