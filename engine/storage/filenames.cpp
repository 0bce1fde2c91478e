#include "engine/storage/filenames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "engine/base/locales.h"

namespace tolvan {

std::string LowerFileNamePart(const std::string& path) {
  std::string result = path;
  size_t slash = result.rfind('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < result.size(); ++i) {
    result[i] = AnsiLowerChar(result[i]);
  }
  return result;
}

namespace {

// The entry of the folder of `path` whose name equals its file-name part
// without regard to case; `path` unchanged when there is none.
std::string FindInFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = nameStart == 0 ? std::string(".") : path.substr(0, nameStart);
  const std::string_view name(path.data() + nameStart, path.size() - nameStart);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return path;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (AnsiSameText(candidate, name)) {
      std::string found(path, 0, nameStart);
      found.append(candidate);
      return found;
    }
  }
  return path;
}

}  // namespace

std::string ResolveFileName(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
  return FindInFolder(path);
}

TResolvedFileName ResolveAndStatFileName(const std::string& path) {
  TResolvedFileName resolved;
  struct stat st;
  if (path.empty()) {
    resolved.Path = path;
    return resolved;
  }
  if (::lstat(path.c_str(), &st) == 0) {
    resolved.Path = path;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return resolved;
  } else {
    resolved.Path = FindInFolder(path);
    // A name that lstat did not find is not found by stat either.
    if (resolved.Path == path || ::stat(resolved.Path.c_str(), &st) != 0) return resolved;
  }
  resolved.Exists = true;
  resolved.Folder = S_ISDIR(st.st_mode);
  return resolved;
}

}  // namespace tolvan
