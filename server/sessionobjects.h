// The engine objects of one server session: its engine session (databases,
// table passwords, settings) and the databases, cursors and statements that
// the session's requests made, each named to the client by its handle. A
// handle is looked up only among the objects this session made, and only as
// the kind the request names; anything else is 11308.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"
#include "engine/tables/streamimage.h"

namespace tolvan {

class TConfiguration;
class TConnection;
class TDataEngine;
class TFilter;

class TSessionObjects {
 public:
  // `memoryFolder` names the session's in-memory database (unique to the
  // session); `privateFolder` is its folder on disk.
  TSessionObjects(TDataEngine& engine, const std::string& memoryFolder,
                  const std::string& privateFolder);
  // Frees the cursors, then the databases (each rolls back and closes its
  // tables), then deletes the in-memory table files of the session.
  ~TSessionObjects();
  TSessionObjects(const TSessionObjects&) = delete;
  TSessionObjects& operator=(const TSessionObjects&) = delete;

  TDataSession& Session() { return *Session_; }
  // The session's handlers for the databases that SQL statements and table
  // copies name: "Memory" is the session's own, any other name a database
  // of `config` that `user` may read; rights as `config` gives them to
  // `user`, all of them in "Memory". `user` is read at each call.
  void InstallDatabaseHandlers(const TConfiguration& config, const std::string& user);
  // The rights of `user` on the database a directory stands for.
  uint32_t RightsByName(const TDataDirectory& database) const;
  TDataEngine& Engine() { return Engine_; }
  const std::string& MemoryFolder() const { return MemoryFolder_; }
  const std::string& PrivateFolder() const { return PrivateFolder_; }

  // ---- Databases ----
  // Opens (or counts once more) a database and records the rights it
  // carries for this session.
  TDataDirectory& OpenDatabase(const std::string& name, const std::string& folder,
                               bool keepTablesOpen, uint32_t rights);
  // 11308 unless `handle` is a database this session opened.
  TDataDirectory& Database(uint32_t handle) const;
  // One reference back; the last frees the database, its cursors first.
  void CloseDatabase(TDataDirectory& database);
  uint32_t Rights(const TDataDirectory& database) const;

  // ---- Cursors ----
  TDataCursor& CreateCursor(TDataDirectory& database);
  // 11308 unless `handle` is a cursor this session made.
  TDataCursor& Cursor(uint32_t handle) const;
  void FreeCursor(TDataCursor& cursor);
  // The database of a cursor this session made.
  TDataDirectory& DatabaseOf(const TDataCursor& cursor) const;
  // The rights on a cursor's records: every right on a statement's result
  // that is not live (the session's own copy), else those on its database.
  uint32_t RightsOf(const TDataCursor& cursor) const;
  size_t CursorCount() const { return Cursors_.size(); }
  // Whether a database of the session is in a transaction or one of its
  // tables holds a table or record lock: what blocks other sessions.
  bool HoldsLocks() const;

  // ---- Statements and their result cursors ----
  TQueryStatement& CreateStatement(TDataDirectory& database);
  // 11308 unless `handle` is a statement this session made.
  TQueryStatement& Statement(uint32_t handle) const;
  uint32_t HandleOf(const TQueryStatement& statement) const;
  void FreeStatement(TQueryStatement& statement);
  // Names the statement's current result cursor (if any) to the client as
  // a cursor of the session, in place of its earlier one.
  void TrackResult(TQueryStatement& statement);
  // Before the statement runs or is prepared again: its result cursor
  // loses the filters and BLOB values the client gave it, as a fresh result
  // has none (running again drops every filter of the cursor, preparing
  // makes another cursor), so that no handle names a filter gone.
  void ResetResult(TQueryStatement& statement);

  // ---- Filters: named by handles of the session's own, each belonging to
  // one cursor; a cursor's filters end when it closes. ----
  uint32_t AddFilter(const TDataCursor& cursor, TFilter* filter);
  // 11308 unless `handle` is a live filter of `cursor`; 0 gives null (all
  // filters).
  TFilter* Filter(const TDataCursor& cursor, uint32_t handle) const;
  void ForgetFilter(uint32_t handle) { Filters_.erase(handle); }
  void ForgetFilters(const TDataCursor& cursor);

  // The connection serving the session's request now (null between
  // requests): callbacks of objects that outlive a request go through it.
  TConnection* Connection = nullptr;
  // The handler of stream errors that the session's cursors keep (made by
  // the first load that asks for it; it outlives every cursor).
  std::unique_ptr<IStreamErrorHandler> StreamErrors;

  // ---- Objects in use by an operation that waits for the client ----
  // Freeing or closing a busy object is refused with 11308.
  void MarkBusy(const void* object) { ++Busy_[object]; }
  void UnmarkBusy(const void* object);
  void CheckNotBusy(const void* object) const;

 private:
  struct TOpenDatabase {
    TDataDirectory* Database = nullptr;
    uint32_t Rights = 0;
  };
  struct TOwnedCursor {
    std::unique_ptr<TDataCursor> Cursor;
    TDataDirectory* Database = nullptr;
  };

  TDataEngine& Engine_;
  std::string MemoryFolder_;
  std::string PrivateFolder_;
  std::unique_ptr<TDataSession> Session_;
  const TConfiguration* Config_ = nullptr;
  const std::string* User_ = nullptr;
  std::map<uint32_t, TOpenDatabase> Databases_;
  std::map<uint32_t, TOwnedCursor> Cursors_;
  struct TOwnedStatement {
    // Statements carry no handle of their own: this one, in the session's
    // handle table, names the statement.
    std::unique_ptr<TSafeObject> Name;
    std::unique_ptr<TQueryStatement> Statement;
    TDataDirectory* Database = nullptr;
    uint32_t Result = 0;  // the result cursor's handle, 0 for none
  };
  std::map<uint32_t, TOwnedStatement> Statements_;
  // Result cursors by handle: the statement's handle.
  std::map<uint32_t, uint32_t> Results_;
  std::map<const void*, int> Busy_;
  struct TOwnedFilter {
    uint32_t Cursor = 0;
    TFilter* Filter = nullptr;
  };
  std::map<uint32_t, TOwnedFilter> Filters_;
  uint32_t NextFilter_ = 0;
};

}  // namespace tolvan
