#include "payroll/forms/payrollforms.h"

#include <memory>

#include "payroll/forms/monend.h"
#include "ui/forms.h"

namespace lumen {

void RegisterPayrollForms(const TRowCalculationFactory& makeCalculation) {
  ui::RegisterFormClass(
      "TfrmMonend", [makeCalculation] { return std::make_unique<TfrmMonend>(makeCalculation); });
}

}  // namespace lumen
