/*
 * Decides whether a module may open: the module must exist, a user must be logged in, and that
 * user must hold the module. Each outcome is also left in gAccessGranted.
 */
#include "core/forms/checkmoduleaccess.h"

#include "core/forms/accesschecks.h"
#include "core/forms/frmaccess.h"
#include "core/globals.h"
#include "ui/dialogs.h"

namespace lumen {

bool CheckModuleAccess(int32_t module, bool setsUser) {
  TGlobals& g = Globals();
  if (TAccessChecks::ModuleRecord(module) <= 0) {
    ui::ShowError(nullptr, "Module not found in module access table");
    g.gAccessGranted = false;
    return false;
  }
  g.gAccessGranted = true;
  g.gLoginSetsUser = setsUser;
  // Asking for the program module shows the login even when a user is already logged in.
  if (module == kProgramModule || g.gUserRecord <= 0) ui::ShowModalForm<TfrmAccess>(module);
  // What counts is who is logged in now, not how the dialog closed.
  g.gAccessGranted = g.gUserRecord > 0;
  // No message here: the login was left without a user.
  if (!g.gAccessGranted) return false;
  g.gAccessGranted = TAccessChecks::UserHasModule(g.gUserRecord, module);
  if (!g.gAccessGranted) {
    ui::ShowWarning(nullptr, QString("You have not been given access rights to this ") +
                                 (module == kProgramModule ? "program" : "module"));
  }
  return g.gAccessGranted;
}

}  // namespace lumen
