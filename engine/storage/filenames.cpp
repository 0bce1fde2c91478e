#include "engine/storage/filenames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace tolvan {

namespace {

unsigned char LowerChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

}  // namespace

unsigned char FoldFileNameChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

int CompareFileNames(const std::string& a, const std::string& b) {
  // Compare the trimmed views without copying: the registry and the lock
  // file compare names often.
  auto bounds = [](const std::string& s, size_t& first, size_t& last) {
    first = s.find_first_not_of(' ');
    if (first == std::string::npos)
      first = last = 0;
    else
      last = s.find_last_not_of(' ') + 1;
  };
  size_t xa = 0, xb = 0, ya = 0, yb = 0;
  bounds(a, xa, xb);
  bounds(b, ya, yb);
  for (; xa < xb && ya < yb; ++xa, ++ya) {
    unsigned char cx = FoldFileNameChar(static_cast<unsigned char>(a[xa]));
    unsigned char cy = FoldFileNameChar(static_cast<unsigned char>(b[ya]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (xa == xb && ya == yb) return 0;
  return xa == xb ? -1 : 1;
}

std::string LowerFileNamePart(const std::string& path) {
  std::string result = path;
  size_t slash = result.rfind('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < result.size(); ++i) {
    result[i] = static_cast<char>(LowerChar(static_cast<unsigned char>(result[i])));
  }
  return result;
}

std::string ResolveFileName(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = nameStart == 0 ? std::string(".") : path.substr(0, nameStart);
  const std::string_view name(path.data() + nameStart, path.size() - nameStart);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return path;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = FoldFileNameChar(static_cast<unsigned char>(candidate[i])) ==
             FoldFileNameChar(static_cast<unsigned char>(name[i]));
    }
    if (same) {
      std::string found(path, 0, nameStart);
      found.append(candidate);
      return found;
    }
  }
  return path;
}

}  // namespace tolvan
