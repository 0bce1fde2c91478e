// The server configuration: checks, changes and the load and save of its file.
#include "server/configuration.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/namemask.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/storage/cipher.h"
#include "engine/storage/dataengine.h"
#include "server/configfile.h"

namespace tolvan {

namespace {

using TLock = TLockGuard<TRecursiveMutex>;

bool Matches(const std::string& name, const std::string& pattern) {
  return MatchPattern(name, pattern, false, false);
}

// 255 bytes is the longest text the file's reader accepts, so texts are shortened before they are
// stored: of 300 bytes the first 255 stay. The count is of bytes, not characters.
std::string Cut(const std::string& text) { return text.substr(0, 255); }

// The rights of the first pattern, in the list's order, that matches.
uint32_t FirstMatchRights(const TNameList<uint32_t>& users, const std::string& user) {
  // Rights of several matching patterns are not combined. If "*" with 0x81 stands before "carol"
  // with 0x07, carol gets 0x81 and the second entry is never reached; a first match with rights 0
  // also ends the search.
  for (const auto& [pattern, rights] : users) {
    if (Matches(user, pattern)) return rights;
  }
  return 0;
}

// An empty folder is taken as it is; another must exist or be made.
bool FolderUsable(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  const auto full = std::filesystem::absolute(folder, error);
  if (error) return false;
  if (std::filesystem::is_directory(full, error)) return true;
  std::filesystem::create_directories(full, error);
  return !error && std::filesystem::is_directory(full, error);
}

template <class T>
void AppendNames(const TNameList<T>& list, std::vector<std::string>& names) {
  // Names are added after what the vector already holds; it is not cleared, here or in the methods
  // that use this.
  for (const auto& entry : list) names.push_back(entry.first);
}

}  // namespace

TConfiguration::TConfiguration(TDataEngine& engine, TLogSink log)
    : Engine_(engine), Log_(std::move(log)) {
  // Until a load there are no users, so no login succeeds.
  Password_ = kDefaultPassword;
  const TDigest key = MD5OfString(Password_);
  Cipher_ = Engine_.InitCrypto(key.data(), key.size());
  Data_.Settings.TempFolder = GetOSTempFolder();
}

TConfiguration::~TConfiguration() = default;

void TConfiguration::Log(const std::string& text) const {
  if (Log_) Log_(text);
}

// ---- The file ---------------------------------------------------------------------

void TConfiguration::SetFileName(const std::string& fileName) {
  TLock lock(Lock_);
  FileName_ = fileName;
}

std::string TConfiguration::FileName() const {
  TLock lock(Lock_);
  return FileName_;
}

void TConfiguration::SetPassword(const std::string& password) {
  TLock lock(Lock_);
  const std::string cut = Cut(password);
  // Case is ignored, so another spelling of the current password keeps the key made from the first
  // spelling. Without this return the digest, which depends on case, would differ and existing
  // files could not be read.
  if (AnsiSameText(cut, Password_)) return;
  Password_ = cut;
  const TDigest key = MD5OfString(Password_);
  Cipher_ = Engine_.InitCrypto(key.data(), key.size());
}

bool TConfiguration::Modified() const {
  TLock lock(Lock_);
  return Modified_;
}

void TConfiguration::LoadFromFile() {
  TLock lock(Lock_);
  // Cleared before the defaults are taken, so that a server without a file does not write one
  // until something is changed.
  Modified_ = false;
  if (!FileExistsOS(FileName_)) {
    SetDefaults();
    return;
  }
  try {
    const std::vector<uint8_t> file = ReadWholeFile(Engine_.Files(), FileName_);
    // The assignment takes place only after the whole file has been parsed, so a refused file
    // leaves Data_ as it was.
    Data_ = ParseConfigFile(Engine_, *Cipher_, file);
  } catch (const ETOLVANEngineError& error) {
    Log("Configuration file corrupted or invalid, server not started - " + FileName_);
    const uint16_t code = GetErrorCode(error);
    // A bad signature and a read error look the same to the caller: both become the signature
    // error with the file name as its Table. Other engine errors go on unchanged, after the same
    // log record.
    if (code != TOLVAN_BADSIGNATURE && code != TOLVAN_READERR) throw;
    TErrorContext context;
    context.Table = FileName_;
    RaiseError(TOLVAN_BADSIGNATURE, std::move(context));
  }
}

void TConfiguration::SaveToFile() {
  TLock lock(Lock_);
  if (Modified_) SaveLocked();
}

// The caller holds Lock_. The order matters: the new content is built before any file is touched,
// then the backup takes the bytes now on disk, and the file comes last. A failure on the way
// leaves the old file under FileName_, though the backup may by then be a copy of it.
void TConfiguration::SaveLocked() {
  try {
    const std::vector<uint8_t> content = BuildConfigFile(Engine_, *Cipher_, Data_);
    if (FileExistsOS(FileName_)) {
      ReplaceFileContent(Engine_.Files(), ConfigBackupName(FileName_),
                         ReadWholeFile(Engine_.Files(), FileName_));
    }
    ReplaceFileContent(Engine_.Files(), FileName_, content);
    // Saved: a later save with nothing new (the server's at its end) must
    // not overwrite the backup with a copy of the same file.
    Modified_ = false;
  } catch (const std::exception& error) {
    Log(std::string("Server could not save configuration file to disk - ") + error.what());
    throw;
  }
}

// Runs one change as a whole: it is kept in memory only if it also reached the disk. The function
// passed in returns false to refuse, which saves nothing; a failed save restores the data and
// throws. Deleting a user on a full disk, for example, leaves the user in place and gives the
// caller the file error.
bool TConfiguration::Change(const std::function<bool(TConfigData&)>& change) {
  TLock lock(Lock_);
  // A full copy each time, so the undo needs no knowledge of what the change touched. Pointers
  // into Data_ taken before a refused change are no longer good after it.
  TConfigData before = Data_;
  const bool wasModified = Modified_;
  if (!change(Data_)) {
    Data_ = std::move(before);
    return false;
  }
  Modified_ = true;
  try {
    SaveLocked();
  } catch (...) {
    Data_ = std::move(before);
    Modified_ = wasModified;
    throw;
  }
  return true;
}

// ---- Life cycle -------------------------------------------------------------------

void TConfiguration::SetDefaults() {
  TLock lock(Lock_);
  TConfigSettings defaults;
  defaults.TempFolder = GetOSTempFolder();
  // Address lists set before the defaults survive them, and are moved out before Settings is
  // overwritten.
  defaults.AllowedAddresses = std::move(Data_.Settings.AllowedAddresses);
  defaults.BlockedAddresses = std::move(Data_.Settings.BlockedAddresses);
  defaults.AllowedAddresses.push_back("*");
  Data_.Settings = std::move(defaults);
  TConfigUser admin;
  admin.FullName = "Server Administrator";
  admin.Password = kFirstAdminPassword;
  admin.Description =
      "Default Administrator - For security reasons please remove after establishing existing "
      "users and administrators";
  admin.IsAdmin = true;
  // emplace does nothing if the name is taken, so an existing user of that name keeps its password
  // and description.
  Data_.Users.emplace(kFirstAdmin, std::move(admin));
}

void TConfiguration::CheckTempFolder() {
  TLock lock(Lock_);
  // A reference into the settings, so a replaced folder is in effect at once. It reaches the file
  // only with the next change, as nothing is saved here.
  std::string& folder = Data_.Settings.TempFolder;
  if (folder.empty()) {
    folder = GetOSTempFolder();
    return;
  }
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return;
  std::filesystem::create_directories(folder, error);
  if (error) folder = GetOSTempFolder();
}

// ---- Checks -------------------------------------------------------------------------

bool TConfiguration::IsAddressAllowed(const std::string& address) const {
  // The allowed list comes first, and an empty one lets nobody in. A match there can still be
  // undone by the blocked list, so an address on both is refused.
  TLock lock(Lock_);
  bool allowed = false;
  for (const auto& pattern : Data_.Settings.AllowedAddresses) {
    if (Matches(address, pattern)) {
      allowed = true;
      break;
    }
  }
  if (!allowed) return false;
  for (const auto& pattern : Data_.Settings.BlockedAddresses) {
    if (Matches(address, pattern)) return false;
  }
  return true;
}

bool TConfiguration::CheckLogin(const std::string& user, const std::string& password) const {
  TLock lock(Lock_);
  auto found = Data_.Users.find(user);
  // The name is found in any case, while the password must match exactly. An unknown name and a
  // wrong password give the same answer.
  return found != Data_.Users.end() && found->second.Password == password;
}

bool TConfiguration::IsAdminUser(const std::string& user) const {
  TLock lock(Lock_);
  auto found = Data_.Users.find(user);
  return found != Data_.Users.end() && found->second.IsAdmin;
}

bool TConfiguration::AddUserConnection(const std::string& user) {
  TLock lock(Lock_);
  auto found = Data_.Users.find(user);
  if (found == Data_.Users.end()) return false;
  TConfigUser& u = found->second;
  // With a limit of 1 the first connection tests 1 > 1 and is let in, the second tests 2 > 1 and
  // is refused; a limit of 0 admits none. The count lives in memory and causes no save.
  if (u.ConnectionCount + 1 > u.MaxUserConnections) return false;
  ++u.ConnectionCount;
  return true;
}

void TConfiguration::RemoveUserConnection(const std::string& user) {
  TLock lock(Lock_);
  auto found = Data_.Users.find(user);
  // A user deleted and added again starts a new count while old connections are still closing; the
  // test against 0 keeps their removal from taking it below zero.
  if (found != Data_.Users.end() && found->second.ConnectionCount > 0) {
    --found->second.ConnectionCount;
  }
}

uint32_t TConfiguration::GetDatabaseRights(const std::string& user,
                                           const std::string& database) const {
  TLock lock(Lock_);
  // Administrators are answered before the database is looked up, so they get all rights even for
  // an unknown name. For others 0 can mean no such database or no matching pattern.
  if (IsAdminUser(user)) return kAllRights;
  auto found = Data_.Databases.find(database);
  return found == Data_.Databases.end() ? 0 : FirstMatchRights(found->second.Users, user);
}

bool TConfiguration::GetDatabasePath(const std::string& user, const std::string& database,
                                     std::string& path) const {
  TLock lock(Lock_);
  auto found = Data_.Databases.find(database);
  if (found == Data_.Databases.end()) return false;
  if (!IsAdminUser(user) && !(FirstMatchRights(found->second.Users, user) & kReadRight)) {
    return false;
  }
  const std::string& stored = found->second.Path;
  std::error_code error;
  // An empty path stands for the current folder, and a relative one is resolved against it.
  // lexically_normal works on the text alone: /srv/a/../b becomes /srv/b without a look at the
  // disk.
  path = stored.empty() ? GetOSCurrentFolder()
                        : std::filesystem::absolute(stored, error).lexically_normal().string();
  if (error) path = stored;
  path = Cut(path);
  return true;
}

bool TConfiguration::CanExecuteProcedure(const std::string& user,
                                         const std::string& procedure) const {
  TLock lock(Lock_);
  auto found = Data_.Procedures.find(procedure);
  // Here the lookup comes before the administrator test, unlike in GetDatabaseRights: a procedure
  // that does not exist can be executed by nobody.
  if (found == Data_.Procedures.end()) return false;
  return IsAdminUser(user) || (FirstMatchRights(found->second.Users, user) & kReadRight);
}

void TConfiguration::GetDatabaseNames(const std::string& user, bool onlyPermitted,
                                      std::vector<std::string>& names) const {
  TLock lock(Lock_);
  const bool all = !onlyPermitted || IsAdminUser(user);
  for (const auto& [name, database] : Data_.Databases) {
    if (all || (FirstMatchRights(database.Users, user) & kReadRight)) names.push_back(name);
  }
}

void TConfiguration::GetProcedureNames(const std::string& user, bool onlyPermitted,
                                       std::vector<std::string>& names) const {
  TLock lock(Lock_);
  const bool all = !onlyPermitted || IsAdminUser(user);
  for (const auto& [name, procedure] : Data_.Procedures) {
    if (all || (FirstMatchRights(procedure.Users, user) & kReadRight)) names.push_back(name);
  }
}

// ---- Users ------------------------------------------------------------------------

bool TConfiguration::SetUserPassword(const std::string& user, const std::string& password) {
  return Change([&](TConfigData& data) {
    auto found = data.Users.find(user);
    if (found == data.Users.end()) return false;
    found->second.Password = Cut(password);
    return true;
  });
}

void TConfiguration::GetUserNames(std::vector<std::string>& names) const {
  TLock lock(Lock_);
  AppendNames(Data_.Users, names);
}

bool TConfiguration::AddUser(const std::string& name, const std::string& password,
                             const std::string& description, bool isAdmin,
                             uint16_t maxConnections) {
  return Change([&](TConfigData& data) {
    TConfigUser user;
    user.Password = Cut(password);
    user.Description = Cut(description);
    user.IsAdmin = isAdmin;
    user.MaxUserConnections = maxConnections;
    return data.Users.emplace(Cut(name), std::move(user)).second;
  });
}

bool TConfiguration::ModifyUser(const std::string& name, const std::string& password,
                                const std::string& description, bool isAdmin,
                                uint16_t maxConnections) {
  return Change([&](TConfigData& data) {
    // The entry is edited in place and not replaced, so FullName, the spelling of the name and the
    // count of open connections are kept. A limit set below that count closes nothing; it only
    // refuses new connections.
    auto found = data.Users.find(name);
    if (found == data.Users.end()) return false;
    found->second.Password = Cut(password);
    found->second.Description = Cut(description);
    found->second.IsAdmin = isAdmin;
    found->second.MaxUserConnections = maxConnections;
    return true;
  });
}

bool TConfiguration::DeleteUser(const std::string& name) {
  return Change([&](TConfigData& data) { return data.Users.erase(name) > 0; });
}

bool TConfiguration::GetUser(const std::string& name, TConfigUser& user) const {
  TLock lock(Lock_);
  auto found = Data_.Users.find(name);
  if (found == Data_.Users.end()) return false;
  user = found->second;
  return true;
}

// ---- Databases --------------------------------------------------------------------

bool TConfiguration::AddDatabase(const std::string& name, const std::string& description,
                                 const std::string& folder, bool& folderFailed) {
  // Held from the name check to the save, so no other thread can add the name in between; Change
  // locks again, which the recursive mutex allows. On false, folderFailed tells a bad folder from
  // a name already taken.
  TLock lock(Lock_);
  folderFailed = false;
  // Checked before the folder, so that a refused name leaves no new folder on the disk.
  if (Data_.Databases.count(name)) return false;
  if (!FolderUsable(folder)) {
    folderFailed = true;
    return false;
  }
  return Change([&](TConfigData& data) {
    TConfigDatabase database;
    database.Description = Cut(description);
    database.Path = Cut(folder);
    return data.Databases.emplace(Cut(name), std::move(database)).second;
  });
}

bool TConfiguration::ModifyDatabase(const std::string& name, const std::string& description,
                                    const std::string& folder, bool& folderFailed) {
  TLock lock(Lock_);
  folderFailed = false;
  if (!Data_.Databases.count(name)) return false;
  if (!FolderUsable(folder)) {
    folderFailed = true;
    return false;
  }
  return Change([&](TConfigData& data) {
    // Needs no test for end(): the name was found above and the lock has been held since.
    TConfigDatabase& database = data.Databases.find(name)->second;
    database.Description = Cut(description);
    database.Path = Cut(folder);
    return true;
  });
}

bool TConfiguration::DeleteDatabase(const std::string& name) {
  return Change([&](TConfigData& data) { return data.Databases.erase(name) > 0; });
}

bool TConfiguration::GetDatabase(const std::string& name, std::string& description,
                                 std::string& path) const {
  TLock lock(Lock_);
  auto found = Data_.Databases.find(name);
  if (found == Data_.Databases.end()) return false;
  description = found->second.Description;
  // The path as stored, which may be empty or relative; GetDatabasePath gives the resolved one.
  path = found->second.Path;
  return true;
}

namespace {

// The pattern operations of databases and procedures alike.
template <class T>
TNameList<uint32_t>* PatternsOf(TNameList<T>& list, const std::string& name) {
  // Null stands for an unknown name, and the helpers below turn it into false. The pointer leads
  // into the list itself, so it may be used only while Lock_ is held and must not be kept after
  // the call.
  auto found = list.find(name);
  return found == list.end() ? nullptr : &found->second.Users;
}

template <class T>
const TNameList<uint32_t>* PatternsOf(const TNameList<T>& list, const std::string& name) {
  auto found = list.find(name);
  return found == list.end() ? nullptr : &found->second.Users;
}

bool AddPattern(TNameList<uint32_t>* users, const std::string& pattern, uint32_t rights) {
  return users && users->emplace(Cut(pattern), rights).second;
}

bool ModifyPattern(TNameList<uint32_t>* users, const std::string& pattern, uint32_t rights) {
  if (!users) return false;
  // Patterns are looked up by their text here, not matched: "c*" finds only the entry written that
  // way, never "carol".
  auto found = users->find(pattern);
  if (found == users->end()) return false;
  found->second = rights;
  return true;
}

bool DeletePattern(TNameList<uint32_t>* users, const std::string& pattern) {
  return users && users->erase(pattern) > 0;
}

bool GetPattern(const TNameList<uint32_t>* users, const std::string& pattern, uint32_t& rights) {
  if (!users) return false;
  auto found = users->find(pattern);
  if (found == users->end()) return false;
  rights = found->second;
  return true;
}

}  // namespace

bool TConfiguration::GetDatabaseUserNames(const std::string& database,
                                          std::vector<std::string>& names) const {
  TLock lock(Lock_);
  const auto* users = PatternsOf(Data_.Databases, database);
  if (users) AppendNames(*users, names);
  return users != nullptr;
}

bool TConfiguration::AddDatabaseUser(const std::string& database, const std::string& pattern,
                                     uint32_t rights) {
  return Change([&](TConfigData& d) {
    return AddPattern(PatternsOf(d.Databases, database), pattern, rights);
  });
}

bool TConfiguration::ModifyDatabaseUser(const std::string& database, const std::string& pattern,
                                        uint32_t rights) {
  return Change([&](TConfigData& d) {
    return ModifyPattern(PatternsOf(d.Databases, database), pattern, rights);
  });
}

bool TConfiguration::DeleteDatabaseUser(const std::string& database, const std::string& pattern) {
  return Change(
      [&](TConfigData& d) { return DeletePattern(PatternsOf(d.Databases, database), pattern); });
}

bool TConfiguration::GetDatabaseUser(const std::string& database, const std::string& pattern,
                                     uint32_t& rights) const {
  TLock lock(Lock_);
  return GetPattern(PatternsOf(Data_.Databases, database), pattern, rights);
}

// ---- Procedures -------------------------------------------------------------------

bool TConfiguration::AddProcedure(const std::string& name, const std::string& description) {
  return Change([&](TConfigData& data) {
    TConfigProcedure procedure;
    procedure.Description = Cut(description);
    // A new procedure has no patterns, so only administrators can execute it until
    // AddProcedureUser gives the read right.
    return data.Procedures.emplace(Cut(name), std::move(procedure)).second;
  });
}

bool TConfiguration::ModifyProcedure(const std::string& name, const std::string& description) {
  return Change([&](TConfigData& data) {
    auto found = data.Procedures.find(name);
    if (found == data.Procedures.end()) return false;
    found->second.Description = Cut(description);
    return true;
  });
}

bool TConfiguration::DeleteProcedure(const std::string& name) {
  return Change([&](TConfigData& data) { return data.Procedures.erase(name) > 0; });
}

bool TConfiguration::GetProcedure(const std::string& name, std::string& description) const {
  TLock lock(Lock_);
  auto found = Data_.Procedures.find(name);
  if (found == Data_.Procedures.end()) return false;
  description = found->second.Description;
  return true;
}

bool TConfiguration::GetProcedureUserNames(const std::string& procedure,
                                           std::vector<std::string>& names) const {
  TLock lock(Lock_);
  const auto* users = PatternsOf(Data_.Procedures, procedure);
  if (users) AppendNames(*users, names);
  return users != nullptr;
}

bool TConfiguration::AddProcedureUser(const std::string& procedure, const std::string& pattern,
                                      uint32_t rights) {
  return Change([&](TConfigData& d) {
    return AddPattern(PatternsOf(d.Procedures, procedure), pattern, rights);
  });
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedure, const std::string& pattern,
                                         uint32_t rights) {
  return Change([&](TConfigData& d) {
    return ModifyPattern(PatternsOf(d.Procedures, procedure), pattern, rights);
  });
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedure, const std::string& pattern) {
  return Change(
      [&](TConfigData& d) { return DeletePattern(PatternsOf(d.Procedures, procedure), pattern); });
}

bool TConfiguration::GetProcedureUser(const std::string& procedure, const std::string& pattern,
                                      uint32_t& rights) const {
  TLock lock(Lock_);
  return GetPattern(PatternsOf(Data_.Procedures, procedure), pattern, rights);
}

// ---- Events -----------------------------------------------------------------------

namespace {

// LastRun, PendingRun and Running are left out, so a caller cannot set them: AddEvent starts with
// fresh ones and ModifyEvent keeps those of the event, even while it runs. A new schedule field
// must be added here, or both would lose it without notice.
void CopySchedule(const TConfigEvent& from, TConfigEvent& to) {
  to.Description = Cut(from.Description);
  to.RunType = from.RunType;
  to.StartDate = from.StartDate;
  to.EndDate = from.EndDate;
  to.StartTime = from.StartTime;
  to.EndTime = from.EndTime;
  to.Interval = from.Interval;
  to.Days = from.Days;
  to.DayOfMonth = from.DayOfMonth;
  to.DayOfWeek = from.DayOfWeek;
  to.Months = from.Months;
}

// The time of day of a date-time, as a fraction of a day.
double TimeOfDay(double dateTime) { return std::fabs(dateTime - std::trunc(dateTime)); }

}  // namespace

void TConfiguration::GetEventNames(std::vector<std::string>& names) const {
  TLock lock(Lock_);
  AppendNames(Data_.Events, names);
}

bool TConfiguration::AddEvent(const std::string& name, const TConfigEvent& event) {
  return Change([&](TConfigData& data) {
    TConfigEvent added;
    CopySchedule(event, added);
    return data.Events.emplace(Cut(name), std::move(added)).second;
  });
}

bool TConfiguration::ModifyEvent(const std::string& name, const TConfigEvent& event) {
  return Change([&](TConfigData& data) {
    auto found = data.Events.find(name);
    if (found == data.Events.end()) return false;
    CopySchedule(event, found->second);
    return true;
  });
}

bool TConfiguration::DeleteEvent(const std::string& name) {
  return Change([&](TConfigData& data) { return data.Events.erase(name) > 0; });
}

bool TConfiguration::GetEvent(const std::string& name, TConfigEvent& event) const {
  TLock lock(Lock_);
  auto found = Data_.Events.find(name);
  if (found == Data_.Events.end()) return false;
  event = found->second;
  return true;
}

bool TConfiguration::SetEventRunning(const std::string& name, bool running, double localNow) {
  // Running and PendingRun are changed in memory and not saved here. Stopping leaves PendingRun as
  // it is, so SetEventLastRun can still use it.
  TLock lock(Lock_);
  auto found = Data_.Events.find(name);
  if (found == Data_.Events.end()) return false;
  TConfigEvent& event = found->second;
  event.Running = running;
  if (running) {
    if (event.RunType == 1) {
      event.PendingRun = localNow;
    } else {
      double day = std::floor(localNow);
      const double start = TimeOfDay(event.StartTime);
      // A time before today's start belongs to the start of the day before. With a start of 0.75
      // (18:00), 46101.25 has 0.25 < 0.75, so day becomes 46100 and PendingRun 46100.75; at
      // 46100.80 it is 46100.75 as well.
      if (localNow - day < start) day -= 1;
      event.PendingRun = day + start;
    }
  }
  return true;
}

bool TConfiguration::TryStartEvent(const std::string& name, double localNow) {
  TLock lock(Lock_);
  auto found = Data_.Events.find(name);
  // The test and the marking happen under one lock, so of two threads that try the same idle event
  // only one gets true.
  if (found == Data_.Events.end() || found->second.Running) return false;
  return SetEventRunning(name, true, localNow);
}

bool TConfiguration::SetEventLastRun(const std::string& name) {
  return Change([&](TConfigData& data) {
    auto found = data.Events.find(name);
    if (found == data.Events.end()) return false;
    // Takes the start noted by SetEventRunning, not the present time, so a long run is not dated
    // by its end. If the save fails, Change puts the old value back.
    found->second.LastRun = found->second.PendingRun;
    return true;
  });
}

// ---- Settings ---------------------------------------------------------------------

void TConfiguration::GetSettings(TConfigSettings& settings) const {
  TLock lock(Lock_);
  settings = Data_.Settings;
}

void TConfiguration::SetSettings(const TConfigSettings& settings) {
  Change([&](TConfigData& data) {
    data.Settings = settings;
    data.Settings.TempFolder = Cut(settings.TempFolder);
    for (auto* list : {&data.Settings.AllowedAddresses, &data.Settings.BlockedAddresses}) {
      for (std::string& pattern : *list) pattern = Cut(pattern);
    }
    data.Settings.DeadSessionCheckInterval = SaneCheckInterval(settings.DeadSessionCheckInterval);
    return true;
  });
}

TConfigData TConfiguration::Snapshot() const {
  TLock lock(Lock_);
  // The copy is made under the lock, so it shows one state, with passwords and run states
  // included; changing it has no effect here.
  return Data_;
}

}  // namespace tolvan
