// The payroll forms registered by class name, so that the main window and
// other forms open them by the names their menus and buttons hold.
#pragma once

#include "payroll/payrollrun.h"

namespace lumen {

// Registers TfrmMonend, whose processing runs recompute each pay row with
// the calculation `makeCalculation` makes (the program passes
// MakePayRowCalculation).
void RegisterPayrollForms(const TRowCalculationFactory& makeCalculation);

}  // namespace lumen
