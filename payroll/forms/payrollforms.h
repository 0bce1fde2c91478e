// Registers the payroll forms by class name, so that the main window opens
// them by the names its menus hold. Called once by the program.
#pragma once

namespace lumen {

void RegisterPayrollForms();

}  // namespace lumen
