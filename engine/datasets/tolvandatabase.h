// TTOLVANDatabase: one database named for the datasets of a session — a
// folder of table files, the in-memory database "Memory", or a database on
// a server. While connected it holds the engine's database object, opened
// through the session's engine session, and carries its transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/datasets/connection.h"
#include "engine/datasets/tolvanengine.h"

namespace tolvan {

class TDataDirectory;
class TTOLVANDBDataSet;
class TTOLVANParams;
class TTOLVANSession;

namespace dbamsg {
inline constexpr std::string_view Closed = "Cannot perform this operation on a closed database";
inline constexpr std::string_view Open = "Cannot perform this operation on an open database";
inline constexpr std::string_view NameMissing = "Database name is missing";
inline constexpr std::string_view NameInvalid = "Database name '%s' is not valid";
inline constexpr std::string_view NameExists = "Database name '%s' already exists";
inline constexpr std::string_view InTransaction = "Database '%s' already has an active transaction";
inline constexpr std::string_view NoTransaction = "Database '%s' has no active transaction";
inline constexpr std::string_view StillInUse = "Database '%s' is still in use by a dataset";
inline constexpr std::string_view NoQueryComponent = "No query component is available to run SQL";
}  // namespace dbamsg

// Database names and folders keep '/' as their one separator: a backslash
// given in Windows form becomes '/'.
std::string NormaliseDatabaseName(std::string_view name);
// Whether two database names name the same database: folder paths compare
// as whole folders, exactly (trailing separators aside), since two folders
// that differ only in case are two databases; other names ignore case.
bool SameDatabaseName(std::string_view a, std::string_view b);

// A dataset that works through a database component: told when the database
// closes under it, so that it closes and gives its use back.
class IDatabaseClient {
 public:
  virtual ~IDatabaseClient() = default;
  virtual void DatabaseClosing() = 0;
};

class TTOLVANDatabase : public TCustomConnection {
 public:
  // `temporary` marks a component that TTOLVANSession::OpenDatabase makes
  // for a name no component provides; it may name a folder.
  explicit TTOLVANDatabase(TComponent* owner = nullptr, bool temporary = false);
  ~TTOLVANDatabase() override;

  std::string EngineVersion() const { return std::string(TOLVAN_ENGINE_VERSION); }
  TTOLVANSession* Session() const { return Session_; }
  // The engine database object while connected.
  TDataDirectory* DataDirectory() const { return Directory_; }
  bool Temporary() const { return Temporary_; }
  bool IsAttached() const { return Attached_; }

  // ---- Properties (the names must be changed while closed) ----
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const { return DirectoryName_; }
  void SetDirectory(const std::string& value);
  const std::string& RemoteDatabase() const { return RemoteDatabase_; }
  void SetRemoteDatabase(const std::string& value);
  bool KeepConnection() const { return KeepConnection_; }
  // False while no use is counted closes the database.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return KeepTablesOpen_; }
  void SetKeepTablesOpen(bool value);
  const std::string& SessionName() const { return SessionName_; }
  // Relinks the component to the session of that name (the default session
  // for an empty name).
  void SetSessionName(const std::string& value);

  // ---- Transactions (the database must be open) ----
  // Without tables (or with none listed) the whole database.
  void StartTransaction(const std::vector<std::string>* tables = nullptr);
  void Commit(bool forceFlush = false);
  void Rollback();
  bool GetInTransaction() const;

  // ---- SQL through a query component ----
  // Opens the database and runs `sql` through `query` (a query component)
  // or a new one: its names are set to this component's, Params copied in
  // when given. The rows the statements changed.
  int Execute(const std::string& sql, const TTOLVANParams* params = nullptr,
              TTOLVANDBDataSet* query = nullptr);
  // The runner of Execute, registered by the SQL layer, which owns the
  // query component.
  using TQueryExecutor = std::function<int(TTOLVANDatabase& database, const std::string& sql,
                                           const TTOLVANParams* params, TTOLVANDBDataSet* query)>;
  static void SetQueryExecutor(TQueryExecutor executor);

  // ---- Uses counted by the session's OpenDatabase and CloseDatabase ----
  int UseCount() const { return UseCount_; }
  void AddUse() { ++UseCount_; }
  // One use less unless none is counted; answers whether none is left.
  bool ReleaseUse() {
    if (UseCount_ > 0) --UseCount_;
    return UseCount_ == 0;
  }

  // Makes the component represent an engine database object it did not
  // open (the engine's trigger events); such an object is never closed by
  // the component.
  void AttachDirectory(TDataDirectory& directory);

  // Links to the session named SessionName: with `activate`, one that must
  // exist and is then activated.
  void LinkSession(bool activate);
  // The linked session is being freed: closes and goes to the default
  // session (or to none when the default session itself goes).
  void SessionFreed(TTOLVANSession* session);

  void Loaded() override;

 protected:
  bool GetConnected() override { return Directory_ != nullptr; }
  void DoConnect() override;
  // Closing: every registered dataset is closed once, last first, before
  // the datasets hear of the disconnect.
  void SendConnectEvent(bool connecting) override;
  // A dataset still open after that holds the database: the disconnect
  // fails and the database stays open.
  void DoDisconnect() override;

 private:
  void CheckClosed() const;
  void CheckOpen() const;
  // Another component of the session with that name is freed when it is a
  // temporary one not in use; otherwise the name is refused.
  void CheckDuplicateName(const std::string& name);

  TTOLVANSession* Session_ = nullptr;
  TDataDirectory* Directory_ = nullptr;
  bool Temporary_;
  bool Attached_ = false;
  int UseCount_ = 0;

  std::string DatabaseName_;
  std::string DirectoryName_;
  std::string RemoteDatabase_;
  bool KeepConnection_ = true;
  bool KeepTablesOpen_ = false;
  std::string SessionName_;
};

}  // namespace tolvan
