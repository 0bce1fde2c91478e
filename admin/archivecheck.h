// The checks an archive of data files passes before its tables are used:
// extracted into a new work folder of its own, every table whole (data and
// index file) and clean by the engine's verify.
#pragma once

#include <string>
#include <vector>

#include "admin/dataarchive.h"

namespace lumen {

// A new, empty folder "<prefix>.XXXXXX" inside `parent`, removed with all it
// holds when the object goes. Raises ERestoreError when it cannot be made.
class TWorkFolder {
 public:
  TWorkFolder(const std::string& parent, const std::string& prefix);
  ~TWorkFolder();
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  const std::string& Path() const { return Path_; }
  // Leaves the folder where it is: its files belong to a swap under way.
  void Keep() { Path_.clear(); }

 private:
  std::string Path_;
};

// Extracts `archive` into the empty folder `into` and checks every table in
// it; answers the names extracted. Raises ERestoreError (Damaged) naming the
// archive, the entry or the table and its finding.
std::vector<std::string> ExtractChecked(const std::string& archive, const std::string& into,
                                        const TArchiveProgress& progress);

}  // namespace lumen
