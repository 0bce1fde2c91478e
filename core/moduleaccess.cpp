/*
 * Keeps the one IModuleAccess object that core routines reach, in a static created on first use.
 */
#include "core/moduleaccess.h"

namespace lumen {

namespace {

class TNoModuleAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t) override { return false; }
  void ShowModuleForm(int32_t) override {}
};

std::unique_ptr<IModuleAccess>& Current() {
  static std::unique_ptr<IModuleAccess> current = std::make_unique<TNoModuleAccess>();
  return current;
}

}  // namespace

IModuleAccess& ModuleAccess() { return *Current(); }

// Replacing the object destroys the previous one, so a reference from ModuleAccess() must not be
// kept across this call.
void SetModuleAccess(std::unique_ptr<IModuleAccess> access) {
  Current() = access ? std::move(access) : std::make_unique<TNoModuleAccess>();
}

}  // namespace lumen
