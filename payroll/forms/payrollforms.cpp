#include "payroll/forms/payrollforms.h"

#include <memory>

#include "payroll/forms/export.h"
#include "ui/forms.h"

namespace lumen {

void RegisterPayrollForms() {
  ui::RegisterFormClass("TfrmExport", [] { return std::make_unique<TfrmExport>(); });
}

}  // namespace lumen
