#include "hr/hrforms.h"

#include <memory>

#include "hr/racedet.h"
#include "ui/forms.h"

void RegisterHrForms() {
  using lumen::ui::RegisterFormClass;
  RegisterFormClass("TfrmRacedet", [] { return std::make_unique<lumen::TfrmRacedet>(); });
}
