// The payroll forms registered by class name, so that the main window and
// other forms open them by the names their menus and buttons hold.
#pragma once

#include "payroll/monthprocess.h"

namespace lumen {

// Registers TfrmMonend, whose processing recomputes each pay row with
// `calculate` (the program passes its pay row calculation).
void RegisterPayrollForms(const TRowCalculation& calculate);

}  // namespace lumen
