#include "app/registerforms.h"

#include "admin/adminforms.h"
#include "hr/hrforms.h"
#include "payroll/forms/payrollforms.h"

namespace lumen {

void RegisterForms() {
  RegisterHrForms();
  RegisterAdminForms();
  RegisterPayrollForms();
}

}  // namespace lumen
