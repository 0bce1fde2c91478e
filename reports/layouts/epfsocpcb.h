// The EPF, SOCSO, EIS and PCB deduction list layout (component
// ppEpfsocpcb): four lines per employee (numbers, employee shares, employer
// shares, totals) in fixed-pitch type, then the count and the sums.
#pragma once

#include "reportengine/layout.h"

namespace lumen {

report::TReportLayout EpfSocsoPcbLayout();

}  // namespace lumen
