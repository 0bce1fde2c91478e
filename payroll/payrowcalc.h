// The row calculation of a processing run over the company database: reads
// each open pay row's inputs (employee, preferences, other-income lines,
// leave and advances, income types, the year's tax records, the rate
// tables), computes it with CalcPayRow and writes its fields.
#pragma once

#include "core/datehelpers.h"
#include "core/payrecord.h"
#include "payroll/monthprocess.h"

namespace tolvan {
class TTOLVANDatabase;
}  // namespace tolvan

namespace lumen {

// A calculation for one run: what stays the same for every row (preferences,
// income types, tax tables) and the grouped per-employee sums of the month
// are read at its first row. Unpaid leave counts over unpaidFrom..unpaidTo,
// the dates also written to each row.
TRowCalculation MakePayRowCalculation(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
                                      TDateTime unpaidFrom, TDateTime unpaidTo);

// The same over the unpaid-leave dates stored in prefer (uplvedate1,
// uplvedate2), the calendar month when they are empty.
TRowCalculation MakePayRowCalculation(tolvan::TTOLVANDatabase& data, const TPayTables& tables);

}  // namespace lumen
