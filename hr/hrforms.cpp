#include "hr/hrforms.h"

#include <memory>

#include "hr/empdet.h"
#include "hr/inctyped.h"
#include "hr/racedet.h"
#include "hr/todod.h"
#include "ui/forms.h"

void RegisterHrForms() {
  using lumen::ui::RegisterFormClass;
  RegisterFormClass("TfrmEmpdet", [] { return std::make_unique<lumen::TfrmEmpdet>(); });
  RegisterFormClass("TfrmInctyped", [] { return std::make_unique<lumen::TfrmInctyped>(); });
  RegisterFormClass("TfrmRacedet", [] { return std::make_unique<lumen::TfrmRacedet>(); });
  RegisterFormClass("TfrmTodod", [] { return std::make_unique<lumen::TfrmTodod>(); });
}
