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
    // Nothing is freed while any of its cursors is busy.
    for (const auto& [handle, owned] : Cursors_)
      if (owned.Database == &database) CheckNotBusy(owned.Cursor.get());
    for (auto it = Cursors_.begin(); it != Cursors_.end();) {
      if (it->second.Database == &database) {
        ForgetFilters(*it->second.Cursor);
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
  ForgetFilters(cursor);
  Cursors_.erase(cursor.Handle());
}

uint32_t TSessionObjects::AddFilter(const TDataCursor& cursor, TFilter* filter) {
  // Handles count up and are never given twice in a session.
  do {
    ++NextFilter_;
  } while (NextFilter_ == 0 || Filters_.count(NextFilter_) != 0);
  Filters_[NextFilter_] = {cursor.Handle(), filter};
  return NextFilter_;
}

TFilter* TSessionObjects::Filter(const TDataCursor& cursor, uint32_t handle) const {
  if (handle == 0) return nullptr;
  auto it = Filters_.find(handle);
  if (it == Filters_.end() || it->second.Cursor != cursor.Handle())
    RaiseError(TOLVAN_REMOTEINVREQUEST);
  return it->second.Filter;
}

void TSessionObjects::ForgetFilters(const TDataCursor& cursor) {
  for (auto it = Filters_.begin(); it != Filters_.end();)
    it = it->second.Cursor == cursor.Handle() ? Filters_.erase(it) : std::next(it);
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
