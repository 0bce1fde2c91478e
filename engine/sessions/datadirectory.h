// One open database of a session: a folder of table files, the in-memory
// database "Memory", or a database on a server (named by its handle there).
// It owns the lock file, the shared open tables and the transaction state;
// every cursor and statement of the session on the same database shares it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tables/datatable.h"
#include "engine/tables/tabledefinition.h"
#include "engine/tables/tableservices.h"

namespace tolvan {

class TDataDirectory;
class TDataSession;
class TWriteJournal;
class TRemoteRequest;
class TReplyReader;

// The server callbacks of a backup or restore: a progress step (a text and
// a percentage) and a log line.
constexpr uint16_t kCallbackBackupProgress = 4;
constexpr uint16_t kCallbackBackupLog = 5;

// Something other than a cursor that holds on to a database (an SQL
// statement with its source and result tables). It registers with the
// database, which tells it before going away, so that it closes its tables
// and gives back its database references while the database still stands.
class TDatabaseUser {
 public:
  // The database has already forgotten the user when this is called.
  virtual void DatabaseClosing(TDataDirectory& database) = 0;

 protected:
  ~TDatabaseUser() = default;
};

class TDataDirectory : public TDataDirectoryBase {
 public:
  // `folder` has its trailing '/'; `canonicalFolder` is the key by which
  // the session finds the database again.
  TDataDirectory(TDataSession& session, TSafeObjectTable& handles, const std::string& folder,
                 const std::string& canonicalFolder, const std::string& name);
  // Tells its users that it goes away, rolls back a running transaction,
  // then frees every table.
  ~TDataDirectory() override;

  TDataSession& OwnerSession() const { return Owner_; }
  const std::string& CanonicalFolder() const { return Canonical_; }
  uint16_t References() const { return References_; }
  void AddReference() { ++References_; }
  void ReleaseReference() {
    if (References_ > 0) --References_;
  }

  // Users registered here are told before the database goes away
  // (ReleaseUsers); a user that goes away first removes itself.
  void AddUser(TDatabaseUser& user) { Users_.push_back(&user); }
  void RemoveUser(TDatabaseUser& user);
  bool HasUsers() const { return !Users_.empty(); }
  // Tells every registered user, last registered first, and forgets it.
  void ReleaseUsers();

  std::string GetDisplayLocation() const override;
  void DoLog(const std::string& line) override;
  void SetLogHandler(std::function<void(const std::string&)> handler) {
    LogHandler_ = std::move(handler);
  }

  // ---- Tables ----
  // In a session that serves a remote client table names come from the
  // client, and the files of a table are always in the database's folder:
  // a name whose folder part leads anywhere else (an absolute path
  // elsewhere, "..", a link), or whose table files are links, is refused
  // with 11013 before any file is touched. Elsewhere nothing is checked.
  void CheckNameInFolder(const std::string& name) const;
  void GetTableNames(std::vector<std::string>& names);
  TDataTable* FindTable(const std::string& name) const;
  bool TableExists(const std::string& name, bool temporary) override;
  TDataTable& OpenTable(const std::string& name, const std::string& displayName, bool exclusive,
                        bool discardOnClose, bool sqlLive, bool sqlSource, bool noOpenCount,
                        bool verify) override;
  void CloseTable(TDataTable& table, bool discard, bool sqlLive, bool sqlSource,
                  bool noOpenCount) override;
  TDataTable& CreateTable(const std::string& name, const std::string& displayName,
                          bool discardOnClose, const TTableDefinition& definition,
                          bool overwrite) override;
  void DeleteTable(const std::string& name) override;
  void RenameTable(const std::string& name, TDataDirectoryBase& target, bool toBackup,
                   const std::string& newName) override;
  // A table name (with the data extension) that no file in the database
  // has: the process and thread ids and a counter, so that two processes
  // never pick the same name.
  std::string GetTempTableName() override;
  void ForgetClosedTable(const std::string& name) override;
  // Checks the definition and creates a table under a temporary name,
  // taking the next name when another process took the one chosen first;
  // answers the table.
  TDataTable& CreateTempTable(const std::string& displayName, const TTableDefinition& definition);
  const std::vector<std::unique_ptr<TDataTable>>& Tables() const { return Tables_; }
  const std::vector<TDataTable*>& TransactionTables() const { return TransactionTables_; }

  // ---- Transactions ----
  // Without a list (or an empty one) the transaction covers the whole
  // database; with one it covers the listed tables only.
  void StartTransaction(bool noRequest = false, const std::vector<std::string>* tables = nullptr);
  void Commit(bool flush, bool endTransaction, bool noRequest = false);
  void Rollback(bool noRequest = false);
  void CommitActiveTransaction() override;
  TDataDirectory* HookDatabase() override { return this; }

  // ---- Backup and restore (backup.h) ----
  // Failures are logged and answer false. A remote database runs them on
  // the server, which streams its progress and log lines back when
  // ProgressWanted and LogWanted ask for them, and raises the server's and
  // the connection's errors.
  bool Backup(const std::string& fileName, const std::string& description, uint8_t compression,
              const std::vector<std::string>& tables, bool progressWanted, bool logWanted);
  bool GetBackupInfo(const std::string& fileName, std::string& description, double& backupDateTime,
                     std::vector<std::string>& tables);
  bool Restore(const std::string& fileName, const std::vector<std::string>& tables,
               bool progressWanted, bool logWanted);
  // (text, percent): a table file's progress as "emp (data)", "emp (indexes)"
  // or "emp (BLOBs)".
  void SetProgressHandler(std::function<void(const std::string&, int)> handler) {
    ProgressHandler_ = std::move(handler);
  }
  // Locally `text` is the name of the file being copied; other extensions
  // report nothing.
  void DoBackupProgress(const std::string& text, int percent);

 private:
  TReplyReader& RunWithProgress(TRemoteRequest& request);

  friend class TDatabaseBackup;

  // Binary search by trimmed name without regard to case; `position` is
  // where the name is or belongs.
  bool FindTablePosition(const std::string& name, size_t& position) const;
  void InsertTable(std::unique_ptr<TDataTable> table);
  void EraseTable(TDataTable& table);
  // 11013 for a database whose set of tables cannot change (no locking).
  // Refuses (10039) a table name longer than 60 characters, and (11013) for
  // a remote client one leading out of the database's folder.
  void CheckTableName(const std::string& name) const;
  void CheckCanChangeTables(const std::string& name) const;
  // Whether a trimmed table name's folder part is this database's folder
  // and none of its table files is a link.
  bool LeadsIntoFolder(const std::string& name) const;
  [[noreturn]] void RaiseForTable(uint16_t code, const TDataTable& table) const;
  // Puts a table just opened into a running whole-database transaction.
  void JoinRunningTransaction(TDataTable& table);
  // Closes and frees every table without opens once a transaction ended.
  void CloseUnusedTables();
  // Really closes a table whose files KeepTablesOpen keeps open.
  void CloseKeptFiles(TDataTable& table);
  // CreateTable over the files of an existing table: the new files are made
  // aside and swapped in. `listed` is the table's object, when it has one.
  TDataTable& ReplaceTable(TDataTable* listed, const std::string& name,
                           const std::string& displayName, bool discardOnClose,
                           const TTableDefinition& definition);

  TDataSession& Owner_;
  std::string Canonical_;
  uint16_t References_ = 0;
  std::vector<std::unique_ptr<TDataTable>> Tables_;
  std::vector<TDataTable*> TransactionTables_;
  std::function<void(const std::string&)> LogHandler_;
  std::function<void(const std::string&, int)> ProgressHandler_;
  uint32_t TempCounter_ = 0;
  std::vector<TDatabaseUser*> Users_;
  // The writes of a commit that failed, taken back; the retry writes them
  // again first, the rollback drops them.
  std::unique_ptr<TWriteJournal> Journal_;
};

}  // namespace tolvan
