// Restore of a company's data folder from a backup archive: all or nothing.
// The archive is extracted into a new work folder inside the data folder,
// every table in it must be whole (data and index file) and verify clean,
// and no table file may be open anywhere; only then do all the files take
// the place of the live ones in one step that puts everything back when any
// rename fails. Files the archive does not hold are left as they are.
#pragma once

#include <string>
#include <vector>

#include "admin/dataarchive.h"

namespace lumen {

class ERestoreError : public EArchiveError {
 public:
  enum class TKind { Damaged, InUse };
  ERestoreError(TKind kind, const std::string& cause, int inUse = 0)
      : EArchiveError(cause), Kind(kind), InUse(inUse) {}
  TKind Kind;
  int InUse;  // tables another workstation has open (InUse)
};

class TDataRestore {
 public:
  // `database` names the session "Default"'s database of the data folder.
  explicit TDataRestore(std::string database = "MyData") : Database_(std::move(database)) {}

  // Restores the members of `archive`; answers their names. The caller has
  // closed this program's tables. Raises ERestoreError; the data folder is
  // then as it was and no work folder is left.
  std::vector<std::string> Run(const std::string& archive);

  TArchiveProgress OnProgress;

 private:
  std::string Database_;
};

}  // namespace lumen
