// TConfiguration: what an administrator sets on a database server (settings,
// address patterns, users, databases, procedures, scheduled events), guarded
// by one re-entrant lock and written to the configuration file (configfile.h)
// before every change returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/annotatedmutex.h"
#include "server/configdata.h"

namespace tolvan {

class TDataEngine;
class TCryptoContext;

class TConfiguration {
 public:
  // Receives the texts of the error records (category 14) of loading and
  // saving the file.
  using TLogSink = std::function<void(const std::string& text)>;

  static constexpr const char* kDefaultPassword = "quarterlamp";
  // The administrator a new configuration holds, and its password.
  static constexpr const char* kFirstAdmin = "Admin";
  static constexpr const char* kFirstAdminPassword = "KTMarsh";

  explicit TConfiguration(TDataEngine& engine, TLogSink log = nullptr);
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // ---- The file ----
  void SetFileName(const std::string& fileName);
  std::string FileName() const;
  // A password equal to the current one without regard to case changes
  // nothing.
  void SetPassword(const std::string& password);
  // Reads the file. A missing file gives the defaults. A file that cannot be
  // read, is damaged or keyed with another password is logged and raises
  // (12036 naming the file, or the file layer's error such as 11013); the
  // configuration then holds nothing from it and the file is not touched.
  void LoadFromFile();
  // Writes the file when a change was made: the old content to the backup
  // file, then the new file, each replaced in one step. A failure is logged
  // and raised; the file and its backup are then as they were.
  void SaveToFile();
  bool Modified() const;

  // ---- Life cycle ----
  // The seven settings' defaults, "*" appended to the allowed addresses, the
  // user "Admin" added unless present. Does not mark the configuration
  // modified.
  void SetDefaults();
  // Creates TempFolder when missing; when that raises, or TempFolder is
  // empty, it becomes the system's temporary folder.
  void CheckTempFolder();

  // ---- Checks for connections and data requests ----
  bool IsAddressAllowed(const std::string& address) const;
  bool CheckLogin(const std::string& user, const std::string& password) const;
  bool IsAdminUser(const std::string& user) const;
  bool AddUserConnection(const std::string& user);
  void RemoveUserConnection(const std::string& user);
  uint32_t GetDatabaseRights(const std::string& user, const std::string& database) const;
  // The database's folder as a full path when the user may read it.
  bool GetDatabasePath(const std::string& user, const std::string& database,
                       std::string& path) const;
  bool CanExecuteProcedure(const std::string& user, const std::string& procedure) const;
  void GetDatabaseNames(const std::string& user, bool onlyPermitted,
                        std::vector<std::string>& names) const;
  void GetProcedureNames(const std::string& user, bool onlyPermitted,
                         std::vector<std::string>& names) const;
  static uint32_t AllRights() { return kAllRights; }

  // ---- Changes: each answers false (changing nothing) for an unknown or
  // already present name, saves before it returns, and when the save fails
  // raises its error with the change undone. ----
  bool SetUserPassword(const std::string& user, const std::string& password);
  void GetUserNames(std::vector<std::string>& names) const;
  bool AddUser(const std::string& name, const std::string& password, const std::string& description,
               bool isAdmin, uint16_t maxConnections);
  bool ModifyUser(const std::string& name, const std::string& password,
                  const std::string& description, bool isAdmin, uint16_t maxConnections);
  bool DeleteUser(const std::string& name);
  bool GetUser(const std::string& name, TConfigUser& user) const;

  // `added` false with `folderFailed` false: the name exists. A folder that
  // neither exists nor can be made sets `folderFailed` and adds nothing.
  bool AddDatabase(const std::string& name, const std::string& description,
                   const std::string& folder, bool& folderFailed);
  bool ModifyDatabase(const std::string& name, const std::string& description,
                      const std::string& folder, bool& folderFailed);
  bool DeleteDatabase(const std::string& name);
  bool GetDatabase(const std::string& name, std::string& description, std::string& path) const;
  bool GetDatabaseUserNames(const std::string& database, std::vector<std::string>& names) const;
  bool AddDatabaseUser(const std::string& database, const std::string& pattern, uint32_t rights);
  bool ModifyDatabaseUser(const std::string& database, const std::string& pattern, uint32_t rights);
  bool DeleteDatabaseUser(const std::string& database, const std::string& pattern);
  bool GetDatabaseUser(const std::string& database, const std::string& pattern,
                       uint32_t& rights) const;

  bool AddProcedure(const std::string& name, const std::string& description);
  bool ModifyProcedure(const std::string& name, const std::string& description);
  bool DeleteProcedure(const std::string& name);
  bool GetProcedure(const std::string& name, std::string& description) const;
  bool GetProcedureUserNames(const std::string& procedure, std::vector<std::string>& names) const;
  bool AddProcedureUser(const std::string& procedure, const std::string& pattern, uint32_t rights);
  bool ModifyProcedureUser(const std::string& procedure, const std::string& pattern,
                           uint32_t rights);
  bool DeleteProcedureUser(const std::string& procedure, const std::string& pattern);
  bool GetProcedureUser(const std::string& procedure, const std::string& pattern,
                        uint32_t& rights) const;

  void GetEventNames(std::vector<std::string>& names) const;
  // The schedule fields of `event` are taken; LastRun starts at 0.
  bool AddEvent(const std::string& name, const TConfigEvent& event);
  // Every schedule field replaced; LastRun, Running and PendingRun kept.
  bool ModifyEvent(const std::string& name, const TConfigEvent& event);
  bool DeleteEvent(const std::string& name);
  bool GetEvent(const std::string& name, TConfigEvent& event) const;
  // Sets Running; a start also sets PendingRun from `localNow`: the moment
  // itself for hourly events, else the start time of today's window (of
  // yesterday's before the start time of day). Does not save.
  bool SetEventRunning(const std::string& name, bool running, double localNow);
  // SetEventRunning(name, true, localNow) unless a run is under way, tested
  // and set under one lock so that no event starts twice; false when the
  // event is running or unknown.
  bool TryStartEvent(const std::string& name, double localNow);
  // LastRun := PendingRun, then save.
  bool SetEventLastRun(const std::string& name);

  void GetSettings(TConfigSettings& settings) const;
  // Replaces the seven settings and both lists (DeadSessionCheckInterval at
  // least 1), then saves.
  void SetSettings(const TConfigSettings& settings);

  // A copy of everything, for tests and the administration of the server.
  TConfigData Snapshot() const;

 private:
  // Runs `change` on the data; when it answers true the configuration is
  // marked modified and saved; a failed save puts everything back.
  bool Change(const std::function<bool(TConfigData&)>& change);
  void SaveLocked() LUMEN_REQUIRES(Lock_);
  void Log(const std::string& text) const;

  TDataEngine& Engine_;
  TLogSink Log_;
  mutable TRecursiveMutex Lock_;
  std::string FileName_ LUMEN_GUARDED_BY(Lock_);
  std::string Password_ LUMEN_GUARDED_BY(Lock_);
  std::unique_ptr<TCryptoContext> Cipher_ LUMEN_GUARDED_BY(Lock_);
  TConfigData Data_ LUMEN_GUARDED_BY(Lock_);
  bool Modified_ LUMEN_GUARDED_BY(Lock_) = false;
};

}  // namespace tolvan
