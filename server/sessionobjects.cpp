/*
 * Keeps the databases, cursors, statements and filters of one server session in maps keyed by
 * handle, and turns the handles in client requests back into objects. A database is opened first,
 * and cursors and statements are then made on it; a handle that is not found raises
 * TOLVAN_REMOTEINVREQUEST. A statement's result cursor stays owned by the statement: Results_ only
 * maps its handle to the statement's, so Results_ and Statements_ have to change together. Busy
 * marks, counted per object, keep nested requests from freeing what a waiting one still uses.
 */
#include "server/sessionobjects.h"

#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/datatable.h"
#include "server/configuration.h"

namespace tolvan {

namespace {

// The engine session of a server session: it serves a remote client, so
// the SQL engine names databases by the server's names and asks for rights
// (except inside the server's own events).
class TServerDataSession : public TDataSession {
 public:
  using TDataSession::TDataSession;
  // Worked out at each call, so the answer changes as soon as a server event begins or ends.
  bool IsRemoteClientSession() const override { return !InServerEvent(); }
};

}  // namespace

TSessionObjects::TSessionObjects(TDataEngine& engine, const std::string& memoryFolder,
                                 const std::string& privateFolder)
    : Engine_(engine),
      MemoryFolder_(memoryFolder),
      PrivateFolder_(privateFolder),
      Session_(std::make_unique<TServerDataSession>(engine)) {
  if (!privateFolder.empty()) Session_->SetPrivateDir(privateFolder);
}

TSessionObjects::~TSessionObjects() {
  // Cursors before the databases they stand on; the engine session then
  // frees what is left (statements first, then the databases).
  Cursors_.clear();
  Results_.clear();
  Statements_.clear();
  Databases_.clear();
  // The engine session ends here and not with the other members, so that it has let go of its
  // tables before their in-memory files are deleted below.
  Session_.reset();
  // The session's in-memory tables go with it: nobody else can name them.
  std::vector<std::string> names;
  Engine_.Files().GetFileNames(true, MemoryFolder_ + "*", names, true);
  for (const auto& name : names) Engine_.Files().DeleteFile(MemoryFolder_ + name, true);
}

void TSessionObjects::InstallDatabaseHandlers(const TConfiguration& config,
                                              const std::string& user) {
  // Only the addresses are kept, so both objects must outlive the use of these handlers. A user
  // name set after this call is seen by the next check.
  Config_ = &config;
  User_ = &user;
  Session_->SetDatabaseDirectoryHandler([this](const std::string& name, std::string& folder) {
    if (IsMemoryDatabase(name)) {
      folder = MemoryFolder_;
      return;
    }
    if (!Config_->GetDatabasePath(*User_, name, folder)) {
      TErrorContext context;
      context.Database = name;
      RaiseError(TOLVAN_REMOTENODB, context);
    }
  });
  Session_->SetDatabaseRightsHandler([this](const std::string& name, uint32_t& rights) {
    rights = IsMemoryDatabase(name) ? TConfiguration::AllRights()
                                    : Config_->GetDatabaseRights(*User_, name);
  });
  Session_->SetCheckRightsHandler([this](TDataDirectory& database, uint32_t right) {
    // `right` is a bit number, not a mask. With rights 10 (binary 1010), right 3 gives 10 >> 3 = 1
    // and passes, while right 2 gives 2, whose lowest bit is 0, and is refused. The test against
    // 32 comes first because a shift by 32 or more is undefined.
    if (right < 32 && (RightsByName(database) >> right & 1u)) return;
    TErrorContext context;
    context.User = *User_;
    context.Database = database.Name;
    RaiseError(TOLVAN_REMOTENOTAUTH, context);
  });
}

// A database opened through OpenDatabase keeps the rights recorded then; another directory is
// looked up in the configuration by its name. Before the handlers are installed, such a directory
// carries no rights unless it is in memory.
uint32_t TSessionObjects::RightsByName(const TDataDirectory& database) const {
  auto it = Databases_.find(database.Handle());
  if (it != Databases_.end()) return it->second.Rights;
  if (database.IsInMemory()) return TConfiguration::AllRights();
  return Config_ && User_ ? Config_->GetDatabaseRights(*User_, database.Name) : 0;
}

TDataDirectory& TSessionObjects::OpenDatabase(const std::string& name, const std::string& folder,
                                              bool keepTablesOpen, uint32_t rights) {
  TDataDirectory& database = Session_->OpenDataDirectory(name, folder, keepTablesOpen);
  // Opening a directory that is already open replaces its entry, so the rights given last hold for
  // the handle.
  Databases_[database.Handle()] = {&database, rights};
  return database;
}

TDataDirectory& TSessionObjects::Database(uint32_t handle) const {
  auto it = Databases_.find(handle);
  if (handle == 0 || it == Databases_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return *it->second.Database;
}

// While other references remain, only one is given back and the cursors and statements stay. For
// the last one, the busy checks run over everything before the first erase, so a refused close
// leaves the session as it was.
void TSessionObjects::CloseDatabase(TDataDirectory& database) {
  CheckNotBusy(&database);
  const uint32_t handle = database.Handle();
  if (database.References() <= 1) {
    // Nothing is freed while any of its cursors or statements is busy.
    for (const auto& entry : Cursors_)
      if (entry.second.Database == &database) CheckNotBusy(entry.second.Cursor.get());
    for (const auto& entry : Statements_)
      if (entry.second.Database == &database) CheckNotBusy(entry.second.Statement.get());
    for (auto it = Statements_.begin(); it != Statements_.end();) {
      if (it->second.Database == &database) {
        Results_.erase(it->second.Result);
        it = Statements_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = Cursors_.begin(); it != Cursors_.end();) {
      if (it->second.Database == &database) {
        ForgetFilters(*it->second.Cursor);
        it = Cursors_.erase(it);
      } else {
        ++it;
      }
    }
    // The entry goes before the engine session closes the directory, so that no lookup can reach a
    // freed object.
    Databases_.erase(handle);
  }
  Session_->CloseDataDirectory(database);
}

// Unlike RightsByName, this never asks the configuration: a database not opened through
// OpenDatabase gives 0.
uint32_t TSessionObjects::Rights(const TDataDirectory& database) const {
  auto it = Databases_.find(database.Handle());
  return it == Databases_.end() ? 0 : it->second.Rights;
}

bool TSessionObjects::HoldsLocks() const {
  for (const auto& [handle, open] : Databases_) {
    if (open.Database->InTransaction) return true;
    for (const auto& table : open.Database->Tables())
      if (table->IsInTransaction() || table->IsTableLocked() || table->HoldsRecordLocks())
        return true;
  }
  return false;
}

TDataCursor& TSessionObjects::CreateCursor(TDataDirectory& database) {
  auto cursor = std::make_unique<TDataCursor>(database);
  // The reference stays good after the move below, since only the owning pointer moves and not the
  // cursor.
  TDataCursor& made = *cursor;
  Cursors_[made.Handle()] = {std::move(cursor), &database};
  return made;
}

// Looks among the session's own cursors first, then among statement results. A result handle must
// still be that of the statement's current cursor: if handle 7 was recorded but the statement now
// has cursor 9, asking for 7 raises instead of returning the wrong cursor.
TDataCursor& TSessionObjects::Cursor(uint32_t handle) const {
  auto it = Cursors_.find(handle);
  if (handle != 0 && it != Cursors_.end()) return *it->second.Cursor;
  auto result = Results_.find(handle);
  if (handle == 0 || result == Results_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  TDataCursor* cursor = Statement(result->second).GetResultCursor();
  if (!cursor || cursor->Handle() != handle) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return *cursor;
}

TQueryStatement& TSessionObjects::CreateStatement(TDataDirectory& database) {
  auto statement = std::make_unique<TQueryStatement>(database);
  auto name = std::make_unique<TSafeObject>(Session_->HandleTable());
  TQueryStatement& made = *statement;
  const uint32_t handle = name->Handle();
  Statements_[handle] = {std::move(name), std::move(statement), &database, 0};
  return made;
}

// Gives 0 for a statement this session does not own; FreeStatement and TrackResult then find no
// entry and do nothing.
uint32_t TSessionObjects::HandleOf(const TQueryStatement& statement) const {
  for (const auto& [handle, owned] : Statements_)
    if (owned.Statement.get() == &statement) return handle;
  return 0;
}

TQueryStatement& TSessionObjects::Statement(uint32_t handle) const {
  auto it = Statements_.find(handle);
  if (handle == 0 || it == Statements_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return *it->second.Statement;
}

// Both the statement and its result cursor are checked before anything is erased, so a refusal
// changes nothing.
void TSessionObjects::FreeStatement(TQueryStatement& statement) {
  CheckNotBusy(&statement);
  auto it = Statements_.find(HandleOf(statement));
  if (it == Statements_.end()) return;
  if (it->second.Result != 0) {
    CheckNotBusy(&Cursor(it->second.Result));
    Results_.erase(it->second.Result);
  }
  Statements_.erase(it);
}

// Has to run after the statement gets a new result cursor. If the old result was 7 and the new one
// is 9, the entry for 7 goes and 9 is mapped to the statement; without a result cursor, Result
// stays 0.
void TSessionObjects::TrackResult(TQueryStatement& statement) {
  auto it = Statements_.find(HandleOf(statement));
  if (it == Statements_.end()) return;
  if (it->second.Result != 0) Results_.erase(it->second.Result);
  it->second.Result = 0;
  if (TDataCursor* cursor = statement.GetResultCursor()) {
    it->second.Result = cursor->Handle();
    Results_[cursor->Handle()] = it->first;
  }
}

void TSessionObjects::FreeCursor(TDataCursor& cursor) {
  CheckNotBusy(&cursor);
  ForgetFilters(cursor);
  // A statement's result cursor stays the statement's: freeing it only
  // forgets its handle, on both sides (the next execution names it again).
  auto result = Results_.find(cursor.Handle());
  if (result != Results_.end()) {
    Statements_.at(result->second).Result = 0;
    Results_.erase(result);
    return;
  }
  Cursors_.erase(cursor.Handle());
}

void TSessionObjects::ResetResult(TQueryStatement& statement) {
  TDataCursor* cursor = statement.GetResultCursor();
  if (!cursor) return;
  for (auto it = Filters_.begin(); it != Filters_.end();) {
    if (it->second.Cursor != cursor->Handle()) {
      ++it;
      continue;
    }
    // The cursor lives on here, so the filter is dropped from it as well as from the map.
    // ForgetFilters, by contrast, only removes the map entries.
    cursor->DropFilter(it->second.Filter);
    it = Filters_.erase(it);
  }
  cursor->FreeAllBlobs(true, true);
}

uint32_t TSessionObjects::AddFilter(const TDataCursor& cursor, TFilter* filter) {
  // Handles count up and are never given twice in a session.
  do {
    // After 4294967295 the counter wraps to 0, which is passed over because Filter() reads 0 as no
    // single filter. Handles still in the map are passed over too.
    ++NextFilter_;
  } while (NextFilter_ == 0 || Filters_.count(NextFilter_) != 0);
  Filters_[NextFilter_] = {cursor.Handle(), filter};
  return NextFilter_;
}

TFilter* TSessionObjects::Filter(const TDataCursor& cursor, uint32_t handle) const {
  if (handle == 0) return nullptr;
  auto it = Filters_.find(handle);
  // The owner is checked as well as the handle: a filter added for cursor 7 raises when it is
  // named together with cursor 9.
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
  if (it != Cursors_.end()) return *it->second.Database;
  auto result = Results_.find(cursor.Handle());
  if (result == Results_.end()) RaiseError(TOLVAN_REMOTEINVREQUEST);
  // at() relies on each entry in Results_ naming a statement that still exists, which is why
  // freeing a statement also erases its result entry.
  return *Statements_.at(result->second).Database;
}

uint32_t TSessionObjects::RightsOf(const TDataCursor& cursor) const {
  auto result = Results_.find(cursor.Handle());
  if (result != Results_.end() && !Statements_.at(result->second).Statement->ResultLive)
    return TConfiguration::AllRights();
  return Rights(DatabaseOf(cursor));
}

void TSessionObjects::UnmarkBusy(const void* object) {
  auto it = Busy_.find(object);
  // An object named by two nested waits has a count of 2; the end of the inner wait leaves 1, so
  // it stays busy until the outer one ends too. An object without a mark is ignored.
  if (it != Busy_.end() && --it->second == 0) Busy_.erase(it);
}

void TSessionObjects::CheckNotBusy(const void* object) const {
  if (Busy_.count(object) != 0) RaiseError(TOLVAN_REMOTEINVREQUEST);
}

}  // namespace tolvan
