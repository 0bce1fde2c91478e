// The forms of company settings, users and the company's data, registered
// by class name for the main window; called once by the program.
#pragma once

namespace lumen {

void RegisterAdminForms();

}  // namespace lumen
