/*
 * Fills the form registry of ui/forms.h with one factory for each form of this folder. Registering
 * builds no form: a factory makes a fresh one when it is called and hands it over in a unique_ptr.
 * The main window enables a menu item when the class it names is registered, so a form left out
 * here leaves its item disabled, with no compile error to show for it.
 */
#include "hr/forms/hrforms.h"

#include <memory>

#include "hr/forms/claim.h"
#include "hr/forms/clmdet.h"
#include "hr/forms/clmempd.h"
#include "hr/forms/clmtype.h"
#include "hr/forms/clmtyped.h"
#include "hr/forms/deleplanner.h"
#include "hr/forms/delrange.h"
#include "hr/forms/empbrow.h"
#include "hr/forms/empdet.h"
#include "hr/forms/inctyped.h"
#include "hr/forms/leaveadv.h"
#include "hr/forms/leavedet.h"
#include "hr/forms/mainplan.h"
#include "hr/forms/racedet.h"
#include "hr/forms/recalclve.h"
#include "hr/forms/todod.h"
#include "hr/forms/viewsrc.h"
#include "ui/forms.h"

namespace lumen {

// The quoted name has to match the className of the menu item exactly, and the compiler cannot
// check it against the type beside it. A new form needs its include, its line here and its name in
// the list of hrforms_test.cpp.
void RegisterHrForms() {
  ui::RegisterFormClass("TfrmClmempd", [] { return std::make_unique<TfrmClmempd>(); });
  ui::RegisterFormClass("TfrmClmtype", [] { return std::make_unique<TfrmClmtype>(); });
  ui::RegisterFormClass("TfrmClmtyped", [] { return std::make_unique<TfrmClmtyped>(); });
  ui::RegisterFormClass("TfrmEmpbrow", [] { return std::make_unique<TfrmEmpbrow>(); });
  ui::RegisterFormClass("TfrmEmpdet", [] { return std::make_unique<TfrmEmpdet>(); });
  ui::RegisterFormClass("TfrmInctyped", [] { return std::make_unique<TfrmInctyped>(); });
  ui::RegisterFormClass("TfrmLeaveadv", [] { return std::make_unique<TfrmLeaveadv>(); });
  ui::RegisterFormClass("TfrmLeavedet", [] { return std::make_unique<TfrmLeavedet>(); });
  ui::RegisterFormClass("TfrmDelrange", [] { return std::make_unique<TfrmDelrange>(); });
  ui::RegisterFormClass("TfrmRecalclve", [] { return std::make_unique<TfrmRecalclve>(); });
  ui::RegisterFormClass("TfrmMainplan", [] { return std::make_unique<TfrmMainplan>(); });
  ui::RegisterFormClass("TfrmDeleplanner", [] { return std::make_unique<TfrmDeleplanner>(); });
  ui::RegisterFormClass("TfrmRacedet", [] { return std::make_unique<TfrmRacedet>(); });
  ui::RegisterFormClass("TfrmTodod", [] { return std::make_unique<TfrmTodod>(); });
  ui::RegisterFormClass("TfrmClaim", [] { return std::make_unique<TfrmClaim>(); });
  ui::RegisterFormClass("TfrmClmdet", [] { return std::make_unique<TfrmClmdet>(); });
  ui::RegisterFormClass("TfrmViewsrc", [] { return std::make_unique<TfrmViewsrc>(); });
}

}  // namespace lumen
