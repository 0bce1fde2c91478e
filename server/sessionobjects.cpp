#include "server/sessionobjects.h"

#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

TSessionObjects::TSessionObjects(TDataEngine& engine, const std::string& memoryFolder,
                                 const std::string& privateFolder)
    : Engine_(engine),
      MemoryFolder_(memoryFolder),
      PrivateFolder_(privateFolder),
      Session_(std::make_unique<TDataSession>(engine)) {
  if (!privateFolder.empty()) Session_->SetPrivateDir(privateFolder);
}

TSessionObjects::~TSessionObjects() {
  // Cursors before the databases they stand on; the engine session then
  // frees what is left (statements first, then the databases).
  Cursors_.clear();
  Databases_.clear();
  Session_.reset();
  // The session's in-memory tables go with it: nobody else can name them.
  std::vector<std::string> names;
  Engine_.Files().GetFileNames(true, MemoryFolder_ + "*", names, true);
  for (const auto& name : names) Engine_.Files().DeleteFile(MemoryFolder_ + name, true);
}

TDataDirectory& TSessionObjects::OpenDatabase(const std::string& name, const std::string& folder,
                                              bool keepTablesOpen, uint32_t rights) {
  TDataDirectory& database = Session_->OpenDataDirectory(name, folder, keepTablesOpen);
  Databases_[database.Handle()] = {&database, rights};
  return database;
}

TDataDirectory& TSessionObjects::Database(uint32_t handle) const {
  auto it = Databases_.find(handle);
  if (handle == 0 || it == Databases_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return *it->second.Database;
}

void TSessionObjects::CloseDatabase(TDataDirectory& database) {
  CheckNotBusy(&database);
  const uint32_t handle = database.Handle();
  if (database.References() <= 1) {
    for (auto it = Cursors_.begin(); it != Cursors_.end();) {
      if (it->second.Database == &database) {
        CheckNotBusy(it->second.Cursor.get());
        it = Cursors_.erase(it);
      } else {
        ++it;
      }
    }
    Databases_.erase(handle);
  }
  Session_->CloseDataDirectory(database);
}

uint32_t TSessionObjects::Rights(const TDataDirectory& database) const {
  auto it = Databases_.find(database.Handle());
  return it == Databases_.end() ? 0 : it->second.Rights;
}

TDataCursor& TSessionObjects::CreateCursor(TDataDirectory& database) {
  auto cursor = std::make_unique<TDataCursor>(database);
  TDataCursor& made = *cursor;
  Cursors_[made.Handle()] = {std::move(cursor), &database};
  return made;
}

TDataCursor& TSessionObjects::Cursor(uint32_t handle) const {
  auto it = Cursors_.find(handle);
  if (handle == 0 || it == Cursors_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return *it->second.Cursor;
}

void TSessionObjects::FreeCursor(TDataCursor& cursor) {
  CheckNotBusy(&cursor);
  Cursors_.erase(cursor.Handle());
}

TDataDirectory& TSessionObjects::DatabaseOf(const TDataCursor& cursor) const {
  auto it = Cursors_.find(cursor.Handle());
  if (it == Cursors_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return *it->second.Database;
}

void TSessionObjects::UnmarkBusy(const void* object) {
  auto it = Busy_.find(object);
  if (it != Busy_.end() && --it->second == 0) Busy_.erase(it);
}

void TSessionObjects::CheckNotBusy(const void* object) const {
  if (Busy_.count(object) != 0) RaiseError(TOLVAN_REMOTEINVREQUEST);
}

}  // namespace tolvan
