// What the table layer needs of the layers above it: the table password, the
// session with its password list, and the open database with its folder,
// names, lock file, transaction state and table list. The session layer
// derives its classes from these bases; the table layer never makes or
// reaches a session or database any other way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/safeobject.h"
#include "engine/storage/cipher.h"
#include "engine/storage/digest.h"
#include "engine/storage/enginesettings.h"
#include "engine/storage/lockfile.h"
#include "engine/storage/services.h"

namespace tolvan {

class TDataTable;
class TDataDirectory;
class TDataDirectoryBase;
struct TTableDefinition;

// One table password: its text, the MD5 digest of the text and the cipher
// context keyed by that digest. The session owns the entries that own a
// context; an open encrypted table keeps a copy (Assign) that shares the
// context and never frees it, which is safe because the session keeps every
// entry it ever made until it is destroyed, after its databases.
class TDataPassword {
 public:
  explicit TDataPassword(TDataEngine& engine) : Engine_(&engine) {}
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text, its digest and a new cipher context of its own.
  void SetPassword(const std::string& text);
  // Copies text, digest and the context reference (not its ownership).
  void Assign(const TDataPassword& other);
  void Clear();

  // Case-sensitive.
  bool MatchesText(const std::string& text) const { return Text_ == text; }
  // Whether the context deciphers the 16-byte check block of a data header
  // into this password's digest; the block itself is not changed.
  bool MatchesDigest(const TDigest& block) const;
  // The check block a data header stores: the digest enciphered with the
  // password's own context.
  TDigest MakeCheckBlock() const;

  const std::string& Text() const { return Text_; }
  const TDigest& Digest() const { return Digest_; }
  TCryptoContext* Context() const { return Context_; }
  bool OwnsContext() const { return Owned_ != nullptr; }

 private:
  TDataEngine* Engine_;
  std::string Text_;
  TDigest Digest_{};
  TCryptoContext* Context_ = nullptr;
  std::unique_ptr<TCryptoContext> Owned_;
};

// The session as the table layer sees it: the storage layer's settings, the
// password list and the pause between lock attempts.
class TTableSessionBase : public TDataSessionBase {
 public:
  using TDataSessionBase::TDataSessionBase;

  // The first active password whose context turns `block` into its digest.
  virtual TDataPassword* FindPasswordByDigest(const TDigest& block) = 0;
  // The first active password with exactly that text.
  virtual TDataPassword* FindPassword(const std::string& text) = 0;
  virtual void AddPassword(const std::string& text) = 0;
  // Forgets a password added for the length of one operation.
  virtual void RemovePassword(const std::string& text) = 0;
  // The password handler's answer: true to try the passwords again.
  virtual bool DoPassword() = 0;
  // The session's handle table, in which cursors take their handles; null
  // for a session without one.
  virtual TSafeObjectTable* HandleTable() { return nullptr; }
  // Raises 11280 for an operation that needs the remote client, which this
  // build does not have yet, with the remote location.
  [[noreturn]] void RaiseRemoteUnavailable() const;

  // ---- Databases of table maintenance (copying into another database): a
  // reference to the in-memory database when `nameOrFolder` names it, else to
  // the database of that folder; ReleaseDatabase gives it back. The defaults
  // raise 11280.
  virtual TDataDirectoryBase& AcquireDatabase(const std::string& nameOrFolder);
  virtual void ReleaseDatabase(TDataDirectoryBase& database);

  // Waits LockWaitTime between two lock attempts; tests replace the pause.
  void LockWait() const;
  std::function<void(uint32_t milliseconds)> SleepHook;
};

// One open database of a session, as its shared tables see it. The session
// layer implements the table list and the transactions.
class TDataDirectoryBase : public TSafeObject {
 public:
  TDataDirectoryBase(TTableSessionBase& session, TSafeObjectTable* handles)
      : TSafeObject(handles), Session(session) {}
  ~TDataDirectoryBase() override;

  TTableSessionBase& Session;
  std::string Name;    // at most 60 characters
  std::string Folder;  // with a trailing '/'; empty for a remote database
  // The server's handle of a remote database, sent first in every request
  // about it (cursors are made with it); 0 for a local one.
  uint32_t ServerHandle = 0;
  bool NoLocking = false;
  bool KeepTablesOpen = false;
  bool InTransaction = false;
  bool RestrictedTransaction = false;

  // The database as error messages name it.
  virtual std::string GetDisplayLocation() const = 0;
  bool IsInMemory() const;
  bool IsRemote() const { return Session.Remote; }
  TDataEngine& Engine() const { return Session.Engine; }
  const TEngineSettings& Settings() const;
  // The lock file; null for a remote database.
  TDataDirectoryLocks* Locks() const { return Locks_.get(); }

  // The shared table of that name, opened once more (see the session layer).
  virtual TDataTable& OpenTable(const std::string& name, const std::string& displayName,
                                bool exclusive, bool discardOnClose, bool sqlLive, bool sqlSource,
                                bool noOpenCount, bool verify) = 0;
  virtual void CloseTable(TDataTable& table, bool discard, bool sqlLive, bool sqlSource,
                          bool noOpenCount) = 0;
  // Creates the files of a new table (the definition already checked).
  virtual TDataTable& CreateTable(const std::string& name, const std::string& displayName,
                                  bool discardOnClose, const TTableDefinition& definition,
                                  bool overwrite) = 0;
  virtual bool TableExists(const std::string& name, bool temporary) = 0;
  virtual void CommitActiveTransaction() = 0;
  // The database as the engine's trigger and record-error hooks see it.
  virtual TDataDirectory* HookDatabase() { return nullptr; }
  // One line of the database's log (recovery notes, backup lines).
  virtual void DoLog(const std::string& line) = 0;

  // ---- Table files for table maintenance; the database keeps its table list
  // in step. The defaults raise 11280 (a database without local files).
  virtual void DeleteTable(const std::string& name);
  virtual void RenameTable(const std::string& name, TDataDirectoryBase& target, bool toBackup,
                           const std::string& newName);
  // A table name (with the data extension) that no file in the database has.
  virtual std::string GetTempTableName();
  // Forgets a listed table without opens whose files a swap moved away.
  virtual void ForgetClosedTable(const std::string& name);

  // The cursors on this database register themselves, so that a database
  // going away first closes them and cuts them loose: no cursor is left
  // holding a shared table that no longer exists.
  void AddCursor(TDataCursor& cursor) { Cursors_.push_back(&cursor); }
  void RemoveCursor(TDataCursor& cursor);
  void DetachCursors();
  // Whether a registered cursor has `table` open.
  bool HoldsTable(const TDataTable& table) const;

 protected:
  std::unique_ptr<TLockLayout> Layout_;
  std::unique_ptr<TDataDirectoryLocks> Locks_;
  std::vector<TDataCursor*> Cursors_;
};

}  // namespace tolvan
