// The payroll forms registered by class name, so that the main window and
// other forms open them by the names their menus and buttons hold.
#pragma once

namespace lumen {

// Registers every form of this folder; called once by the program. The
// month-end form's processing recomputes each pay row with
// MakePayRowCalculation.
void RegisterPayrollForms();

}  // namespace lumen
