#include "hr/hrforms.h"

#include <memory>

#include "hr/empbrow.h"
#include "ui/forms.h"

namespace lumen {

void RegisterHrForms() {
  ui::RegisterFormClass("TfrmEmpbrow", [] { return std::make_unique<TfrmEmpbrow>(); });
}

}  // namespace lumen
