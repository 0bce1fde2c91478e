// Restore of a company's data folder from a backup archive: all or nothing.
// The archive is extracted into a new work folder inside the data folder,
// every table in it must be whole (data and index file) and verify clean;
// then, while the database's hold keeps every workstation's table opens
// out, no live file may be open anywhere, and all the files take the place
// of the live ones in one crash-safe swap (engine/sessions/databasereplace.h).
// Files the archive does not hold are left as they are. After a restore the
// user is logged out and the settings are read from the restored data.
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
  // then as it was and no work folder is left, except when the swap failed
  // after it was committed: the next open of a table finishes it.
  std::vector<std::string> Run(const std::string& archive);

  TArchiveProgress OnProgress;

 private:
  std::string Database_;
};

}  // namespace lumen
