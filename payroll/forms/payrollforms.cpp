#include "payroll/forms/payrollforms.h"

#include <memory>

#include "payroll/forms/monend.h"
#include "ui/forms.h"

namespace lumen {

void RegisterPayrollForms(const TRowCalculation& calculate) {
  ui::RegisterFormClass("TfrmMonend",
                        [calculate] { return std::make_unique<TfrmMonend>(calculate); });
}

}  // namespace lumen
