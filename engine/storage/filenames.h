// File names as the engine treats them (compared with CompareNameItems):
// created in lower case, and found on disk whatever the case the caller
// wrote them in.
#pragma once

#include <string>

namespace tolvan {

// The name with its file-name part (after the last '/') in lower case; the
// folder is never changed.
std::string LowerFileNamePart(const std::string& path);
// The name as it stands on disk: the name itself when it exists; else the
// entry of its folder whose name equals it without regard to case; else the
// name unchanged.
std::string ResolveFileName(const std::string& path);

}  // namespace tolvan
