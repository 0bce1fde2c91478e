#include "app/registerforms.h"

// Each form library's header goes here, one a line:
// #include "hr/hrforms.h"
// #include "admin/adminforms.h"
// #include "payroll/forms/payrollforms.h"

namespace lumen {

void RegisterForms() {
  // One call per form library, in any order:
  // RegisterHrForms();
  // RegisterAdminForms();
  // RegisterPayrollForms();
  // The report container, once reports/ offers one:
  // SetReportContainerFactory(...);
}

}  // namespace lumen
