#include "engine/storage/services.h"

#include "engine/base/os.h"

namespace tolvan {

std::string TDataSessionBase::GetPrivateDir() const {
  std::string folder = PrivateDir.empty() ? GetOSCurrentFolder() : PrivateDir;
  // An unreadable current folder is still reachable by its relative name;
  // "/" would put temporary files at the root.
  if (folder.empty()) return "./";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace tolvan
