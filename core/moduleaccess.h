// The access check by module code and the modal module forms, which core
// routines reach through this seam: the login supplies the real check, the
// main window the forms; tests set their own.
#pragma once

#include <cstdint>
#include <memory>

namespace lumen {

class IModuleAccess {
 public:
  virtual ~IModuleAccess() = default;
  // Whether the current user may use the module; a refusal shows its own
  // message.
  virtual bool CheckModuleAccess(int32_t moduleCode) = 0;
  // Shows the module's form modally with Tag moduleCode, frees it when it
  // closes and lets pending window messages run.
  virtual void ShowModuleForm(int32_t moduleCode) = 0;
};

// The program's seam; until one is set (and after a null is set), one that
// grants nothing and shows no form.
IModuleAccess& ModuleAccess();
void SetModuleAccess(std::unique_ptr<IModuleAccess> access);

}  // namespace lumen
