#include "app/registerforms.h"

#include <memory>
#include <string>

#include "admin/adminforms.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/mainlogic.h"
#include "hr/hrforms.h"
#include "payroll/forms/payrollforms.h"
#include "ui/forms.h"

namespace lumen {

void RegisterForms() {
  RegisterHrForms();
  RegisterAdminForms();
  RegisterPayrollForms();
}

void InstallModuleAccess() {
  SetModuleAccess(std::make_unique<TLoginModuleAccess>([](int32_t code) {
    const std::string className = ModuleFormClass(code);
    if (!className.empty() && ui::FormClassRegistered(className))
      ui::ShowFormByClass(className, code);
  }));
}

}  // namespace lumen
