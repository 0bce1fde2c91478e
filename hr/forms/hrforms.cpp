#include "hr/forms/hrforms.h"

#include <memory>

#include "hr/forms/empbrow.h"
#include "hr/forms/empdet.h"
#include "hr/forms/inctyped.h"
#include "hr/forms/racedet.h"
#include "hr/forms/todod.h"
#include "ui/forms.h"

namespace lumen {

void RegisterHrForms() {
  ui::RegisterFormClass("TfrmEmpbrow", [] { return std::make_unique<TfrmEmpbrow>(); });
  ui::RegisterFormClass("TfrmEmpdet", [] { return std::make_unique<TfrmEmpdet>(); });
  ui::RegisterFormClass("TfrmInctyped", [] { return std::make_unique<TfrmInctyped>(); });
  ui::RegisterFormClass("TfrmRacedet", [] { return std::make_unique<TfrmRacedet>(); });
  ui::RegisterFormClass("TfrmTodod", [] { return std::make_unique<TfrmTodod>(); });
}

}  // namespace lumen
