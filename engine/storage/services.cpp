#include "engine/storage/services.h"

#include "engine/base/os.h"

namespace tolvan {

std::string TDataSessionBase::GetPrivateDir() const {
  std::string folder = PrivateDir.empty() ? GetOSCurrentFolder() : PrivateDir;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace tolvan
