// The access check run before every module opens, which also logs a user
// in (nobody logged in yet, or the program module itself asked for), and the
// program's access seam built on it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/moduleaccess.h"

namespace lumen {

// The module code of the program itself: the login.
inline constexpr int32_t kProgramModule = 999999;

// Whether the current user may use `module`, after the login dialog when
// the module is the program's or nobody is logged in; with `setsUser` the
// login makes its user the current one. A refusal shows its message; a
// cancelled login with nobody logged in answers false silently.
bool CheckModuleAccess(int32_t module, bool setsUser);

// The seam the main window installs: the check above (not setting the
// user) and the main window's own way of showing a module's form.
class TLoginModuleAccess : public IModuleAccess {
 public:
  explicit TLoginModuleAccess(std::function<void(int32_t)> showForm)
      : ShowForm_(std::move(showForm)) {}
  bool CheckModuleAccess(int32_t moduleCode) override {
    return lumen::CheckModuleAccess(moduleCode, false);
  }
  void ShowModuleForm(int32_t moduleCode) override {
    if (ShowForm_) ShowForm_(moduleCode);
  }

 private:
  std::function<void(int32_t)> ShowForm_;
};

}  // namespace lumen
