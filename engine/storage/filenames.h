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

// ResolveFileName with what stat (which follows a symbolic link) tells of
// the name it answers: whether it exists and whether it is a folder.
struct TResolvedFileName {
  std::string Path;
  bool Exists = false;
  bool Folder = false;
};
// The lstat that finds the name on disk tells the same as a stat would of
// any entry but a symbolic link, and a name found nowhere in its folder
// needs no stat at all: an existing file costs one system call, not two.
TResolvedFileName ResolveAndStatFileName(const std::string& path);

}  // namespace tolvan
