#include "admin/datarestore.h"

#include <filesystem>

#include "admin/archivecheck.h"
#include "admin/sessiondatabase.h"
#include "core/globals.h"
#include "core/mainlogic.h"
#include "core/temptables.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/databasereplace.h"
#include "engine/sessions/datadirectory.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

using TKind = ERestoreError::TKind;

std::string Listed(const std::vector<std::string>& tables) {
  std::string list;
  for (const std::string& table : tables) list += (list.empty() ? "" : ", ") + table;
  return list;
}

}  // namespace

std::vector<std::string> TDataRestore::Run(const std::string& archive) {
  std::vector<std::string> names;
  try {
    tolvan::DefaultSession().DropConnections();
    TSessionDatabase session(Database_);
    tolvan::TDataDirectory* database = session.Database().DataDirectory();
    const std::string folder = session.Folder();
    if (!database || folder.empty()) {
      throw ERestoreError(TKind::Damaged, "The database " + Database_ + " has no folder");
    }
    TWorkFolder work(folder, "restore");
    names = ExtractChecked(archive, work.Path(), OnProgress);
    // This workstation's own hold on its work tables is no other user's.
    TWorkTableClaimPause claim;
    tolvan::DefaultSession().DropConnections();

    // Under the database's hold no workstation opens a table; every live
    // file must be free, and then all of them are swapped in one step that
    // the next open of any table finishes should this process die.
    tolvan::TDatabaseReplace replace(*database);
    std::vector<std::string> busy;
    try {
      busy = replace.Run(fs::path(work.Path()).filename().string(), names);
    } catch (const tolvan::ETOLVANEngineError& error) {
      if (replace.Committed()) {
        work.Keep();
        throw;
      }
      if (error.ErrorCode() == tolvan::TOLVAN_OSEACCES) {
        throw ERestoreError(
            TKind::InUse,
            std::string("Another workstation is opening or restoring the data: ") + error.what(),
            static_cast<int>(names.size()));
      }
      throw;
    }
    if (!busy.empty()) {
      throw ERestoreError(TKind::InUse, "In use elsewhere: " + Listed(busy),
                          static_cast<int>(busy.size()));
    }
  } catch (const tolvan::ETOLVANEngineError& error) {
    throw ERestoreError(TKind::Damaged, error.what());
  }
  // Nothing read from the old data may stay in use.
  AfterDataRestored(Globals(), Environment().Now());
  return names;
}

}  // namespace lumen
