// The engine session: one user of the engine. It holds the table passwords,
// the lock, flush and progress settings, the private folder, the handlers
// and the open databases, which it names to callers by handles of its own.
// A remote session does each of these on a database server through its
// client (remoteclient.h), which is also its request channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/safeobject.h"
#include "engine/tables/tableservices.h"

namespace tolvan {

class TDataDirectory;
class TRemoteClient;

class TDataSession : public TTableSessionBase {
 public:
  explicit TDataSession(TDataEngine& engine);
  // Frees the databases first to last (each rolls back and closes its
  // tables), then every password.
  ~TDataSession() override;

  std::string Name;
  // ---- Remote settings (read by the client at connect and per request) ----
  std::string RemoteHost;
  std::string RemoteAddress = "127.0.0.1";
  int32_t RemotePort = 12005;
  std::string RemoteService;
  bool RemoteEncryption = false;
  std::string RemoteEncryptionPassword = "quarterlamp";
  uint8_t RemoteCompression = 0;
  bool RemoteTrace = false;
  std::string RemoteUser;
  std::string RemotePassword;
  uint16_t RemoteTimeout = 300;  // seconds
  bool RemotePing = false;       // change through the client's setter
  uint16_t RemotePingInterval = 60;

  // Makes TDataEngine::CreateSession produce sessions of this class.
  static void Install(TDataEngine& engine);

  // ---- Settings: a changed value is stored, and a logged-in remote
  // session sends the lock and progress settings to its server again ----
  void SetPrivateDir(const std::string& dir);
  void SetProgressSteps(uint16_t value) { ChangeSetting(ProgressSteps, value); }
  void SetForceBufferFlush(bool value) { ChangeSetting(ForceBufferFlush, value); }
  void SetStrictChangeDetection(bool value) { ChangeSetting(StrictChangeDetection, value); }
  void SetLockRetryCount(uint8_t value) { ChangeSetting(LockRetryCount, value); }
  void SetLockWaitTime(uint16_t value) { ChangeSetting(LockWaitTime, value); }
  void SetLockProtocol(uint8_t value) { ChangeSetting(LockProtocol, value); }
  // The session type and the cipher settings; stored only while no
  // database is open and the client is not connected.
  void SetRemote(bool value);
  void SetRemoteEncryption(bool value);
  void SetRemoteEncryptionPassword(const std::string& value);
  std::string GetRemoteLocation() const override;
  // The remote client: connection, login, pings and the request channel.
  TRemoteClient& Client() { return *Client_; }
  TRemoteChannel* RemoteChannel() override;
  TSafeObjectTable* HandleTable() override { return &Handles_; }

  // ---- Passwords ----
  // Nothing for an empty or an active text; a removed entry comes back as it
  // was, with its cipher context.
  void AddPassword(const std::string& text) override;
  // The entry moves to the removed list, where open tables' copies of its
  // context stay valid.
  void RemovePassword(const std::string& text) override;
  void RemoveAllPasswords();
  bool HasPassword(const std::string& text) const;
  TDataPassword* FindPassword(const std::string& text) override;
  TDataPassword* FindPasswordByDigest(const TDigest& block) override;
  size_t PasswordCount() const { return Passwords_.size(); }

  // ---- Handlers ----
  // Answers whether to try the passwords again (one may have been added).
  using TPasswordHandler = std::function<bool()>;
  void SetPasswordHandler(TPasswordHandler handler) { PasswordHandler_ = std::move(handler); }
  bool DoPassword() override;
  TDataDirectoryBase& AcquireDatabase(const std::string& nameOrFolder) override;
  void ReleaseDatabase(TDataDirectoryBase& database) override;
  // The database server's handlers: the folder of a database name, the
  // client's rights on a database, and the check of one right (which raises
  // when it is missing). Without a handler nothing happens.
  using TDatabaseDirectoryHandler =
      std::function<void(const std::string& name, std::string& folder)>;
  using TDatabaseRightsHandler = std::function<void(const std::string& name, uint32_t& rights)>;
  using TCheckRightsHandler = std::function<void(TDataDirectory& database, uint32_t right)>;
  void SetDatabaseDirectoryHandler(TDatabaseDirectoryHandler handler) {
    DatabaseDirectoryHandler_ = std::move(handler);
  }
  void SetDatabaseRightsHandler(TDatabaseRightsHandler handler) {
    DatabaseRightsHandler_ = std::move(handler);
  }
  void SetCheckRightsHandler(TCheckRightsHandler handler) {
    CheckRightsHandler_ = std::move(handler);
  }
  void DoGetDatabaseDirectory(const std::string& name, std::string& folder) const;
  void DoGetDatabaseRights(const std::string& name, uint32_t& rights) const;
  void DoCheckRights(TDataDirectory& database, uint32_t right) const;

  // ---- Databases ----
  // Finds the open database or opens a new one, and adds a reference. A
  // name of "Memory" in any case is the in-memory database; any other name
  // with an empty path is the current folder. One folder is one database
  // object however it is named (its symbolic links resolved), unless
  // `matchName` asks for the name as well.
  TDataDirectory& OpenDataDirectory(const std::string& databaseName, const std::string& path,
                                    bool keepTablesOpen = false, bool noRequest = false,
                                    bool matchName = false);
  // Gives one reference back; the last one frees the database.
  void CloseDataDirectory(TDataDirectory& database, bool noRequest = false);
  // The database a handle names; null for a stale or unknown handle.
  TDataDirectory* FindDatabase(uint32_t handle) const;
  size_t DatabaseCount() const { return Databases_.size(); }
  const std::vector<std::unique_ptr<TDataDirectory>>& Databases() const { return Databases_; }

 protected:
  void InServerEventChanged() override;

 private:
  // Every active password, last first, to the removed list.
  void MovePasswordsToRemoved();
  template <typename T>
  void ChangeSetting(T& setting, T value) {
    if (setting == value) return;
    setting = value;
    SettingsChanged();
  }
  void SettingsChanged();
  // One request about the passwords: its code and its text, if any.
  void PasswordRequest(uint16_t code, const std::string* text);
  TDataDirectory& OpenRemoteDirectory(const std::string& name, bool keepTablesOpen);

  // Declared first so that it outlives the databases registered with it.
  TSafeObjectTable Handles_;
  // Before the databases: closing a remote database sends a request.
  std::unique_ptr<TRemoteClient> Client_;
  std::vector<std::unique_ptr<TDataPassword>> Passwords_;
  std::vector<std::unique_ptr<TDataPassword>> RemovedPasswords_;
  std::vector<std::unique_ptr<TDataDirectory>> Databases_;
  TPasswordHandler PasswordHandler_;
  TPasswordHandler SavedPasswordHandler_;
  TDatabaseDirectoryHandler DatabaseDirectoryHandler_;
  TDatabaseRightsHandler DatabaseRightsHandler_;
  TCheckRightsHandler CheckRightsHandler_;
};

}  // namespace tolvan
