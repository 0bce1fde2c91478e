/*
 * Ties each admin form's class name to a function that makes the form, so a form can be opened by
 * name without its header.
 */
#include "admin/forms/adminforms.h"

#include <memory>

#include "admin/forms/backup.h"
#include "admin/forms/epfctrl.h"
#include "admin/forms/epfctrld.h"
#include "admin/forms/exppay.h"
#include "admin/forms/imppay.h"
#include "admin/forms/module.h"
#include "admin/forms/myreset.h"
#include "admin/forms/prefer.h"
#include "admin/forms/userdet.h"
#include "admin/forms/users.h"
#include "ui/forms.h"

namespace lumen {

namespace {

// The name and the type are paired by hand and the compiler does not compare them, so keep them
// alike. A new form is made at each call.
template <class F>
void Register(const char* className) {
  ui::RegisterFormClass(className, [] { return std::make_unique<F>(); });
}

}  // namespace

void RegisterAdminForms() {
  Register<TfrmPrefer>("TfrmPrefer");
  Register<TfrmEpfctrl>("TfrmEpfctrl");
  Register<TfrmEpfctrld>("TfrmEpfctrld");
  Register<TfrmUsers>("TfrmUsers");
  Register<TfrmUserdet>("TfrmUserdet");
  Register<TfrmModule>("TfrmModule");
  Register<TfrmBackup>("TfrmBackup");
  Register<TfrmReset>("TfrmReset");
  Register<TfrmExppay>("TfrmExppay");
  Register<TfrmImppay>("TfrmImppay");
}

}  // namespace lumen
