// A new empty folder under /tmp for one benchmark's files, removed with
// everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lumenbench {

class TScratchFolder {
 public:
  // Makes /tmp/<prefix>_XXXXXX; throws when no folder can be made.
  explicit TScratchFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("no scratch folder " + pattern);
    Path_ = pattern;
  }
  // Removal never throws: a folder left behind spoils no figure.
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  std::string Name() const { return Path_.string(); }

 private:
  std::filesystem::path Path_;
};

}  // namespace lumenbench
