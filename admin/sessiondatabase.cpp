/*
 * Ties a database of the default session to a scope, so early returns and exceptions release it
 * just as a normal exit does.
 */
#include "admin/sessiondatabase.h"

#include <exception>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datadirectory.h"

namespace lumen {

TSessionDatabase::TSessionDatabase(const std::string& name)
    : Database_(tolvan::DefaultSession().OpenDatabase(name)) {}

TSessionDatabase::~TSessionDatabase() {
  try {
    if (Database_.GetInTransaction()) Database_.Rollback();
  } catch (const std::exception&) {
    // The rollback's failure must not hide the failure already on its way.
  }
  // A try of its own, so that the database is closed even when the rollback above threw.
  try {
    tolvan::DefaultSession().CloseDatabase(Database_);
  } catch (const std::exception&) {
  }
}

std::string TSessionDatabase::Folder() const {
  return Database_.DataDirectory() ? Database_.DataDirectory()->Folder : std::string();
}

}  // namespace lumen
