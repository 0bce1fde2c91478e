/*
 * Ties the admin forms to their class names, so that ui::RegisterFormClass holds a factory for
 * each that makes a new instance on the heap. Nothing is registered at static initialization: it
 * happens when RegisterAdminForms is called.
 */
#include "admin/adminforms.h"

#include <memory>

#include "admin/backup.h"
#include "admin/epfctrl.h"
#include "admin/epfctrld.h"
#include "admin/exppay.h"
#include "admin/imppay.h"
#include "admin/module.h"
#include "admin/myreset.h"
#include "admin/prefer.h"
#include "admin/userdet.h"
#include "admin/users.h"
#include "ui/forms.h"

namespace lumen {

namespace {

template <class F>
void Register(const char* className) {
  // The lambda captures nothing because F is fixed at compile time. Name and type are matched only
  // by the caller, so both must be changed together.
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
