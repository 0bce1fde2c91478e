// Import of a branch's exported data into the main office's: the archive is
// extracted into a new work folder and checked as a restore checks it, the
// branch number is worked out from the employee codes, codes that belong to
// the main office or to the other branch refuse the import, and then the
// branch's earlier employees and their rows are removed and the branch's
// lookups, users, employees and their rows copied and re-linked by natural
// keys, all in one transaction: the main office's data ends either as it was
// or with the whole import.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "admin/dataarchive.h"

namespace lumen {

// The import was refused before anything changed; the text says why.
class EImportRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBranchImport {
 public:
  // Imports `archive`; answers the branch number used. Raises
  // EImportRefused, ERestoreError for a damaged archive, or the engine's
  // error (the transaction then rolled back).
  int Run(const std::string& archive);

  // One line per step ("Importing race data from branch...3 records added").
  std::function<void(const std::string&)> OnLog;
  TArchiveProgress OnProgress;
};

}  // namespace lumen
