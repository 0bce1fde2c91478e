/*
 * Ties form class names to factories that build a new form on each call. Nothing is created at
 * registration, so RegisterHrForms has to run before a form can be opened by its name.
 */
#include "hr/hrforms.h"

#include <memory>

#include "hr/empbrow.h"
#include "hr/empdet.h"
#include "hr/inctyped.h"
#include "hr/racedet.h"
#include "hr/todod.h"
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
