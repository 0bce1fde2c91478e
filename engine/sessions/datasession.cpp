#include "engine/sessions/datasession.h"

#include <stdlib.h>

#include <algorithm>
#include <climits>

#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/base/textutils.h"
#include "engine/sessions/datadirectory.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

namespace {

constexpr size_t kMaxDatabaseName = 60;

// The key by which a folder is one database: the absolute folder with its
// symbolic links resolved, compared exactly (never case-folded). A folder
// that does not exist yet keeps its absolute spelling.
std::string CanonicalFolderOf(const std::string& folder) {
  std::string absolute = folder;
  if (absolute.empty() || absolute[0] != '/')
    absolute = AddTrailingBackslash(GetOSCurrentFolder()) + folder;
  char resolved[PATH_MAX];
  if (::realpath(absolute.c_str(), resolved) != nullptr) absolute = resolved;
  return AddTrailingBackslash(absolute);
}

}  // namespace

TDataSession::TDataSession(TDataEngine& engine) : TTableSessionBase(engine) {
  PrivateDir = GetOSTempFolder();
}

TDataSession::~TDataSession() {
  // The users of every database (statements) let go of their tables and
  // of their references to other databases before any database is freed.
  for (;;) {
    auto used = std::find_if(Databases_.begin(), Databases_.end(),
                             [](const auto& database) { return database->HasUsers(); });
    if (used == Databases_.end()) break;
    (*used)->ReleaseUsers();
  }
  while (!Databases_.empty()) Databases_.erase(Databases_.begin());
  MovePasswordsToRemoved();
  RemovedPasswords_.clear();
}

void TDataSession::Install(TDataEngine& engine) {
  engine.SetSessionFactory([](TDataEngine& e) -> std::unique_ptr<TDataSessionBase> {
    return std::make_unique<TDataSession>(e);
  });
}

void TDataSession::SetPrivateDir(const std::string& dir) {
  if (dir.empty()) {
    PrivateDir.clear();
    return;
  }
  std::string value = AddTrailingBackslash(TrimView(dir));
  if (value != PrivateDir) PrivateDir = value;
}

void TDataSession::SetRemote(bool value) {
  if (Databases_.empty()) Remote = value;
}

std::string TDataSession::GetRemoteLocation() const {
  if (!Remote) return {};
  return RemoteHost.empty() ? RemoteAddress : RemoteHost;
}

// ---- Passwords ----------------------------------------------------------------

void TDataSession::AddPassword(const std::string& text) {
  if (Remote) RaiseRemoteUnavailable();
  if (text.empty() || HasPassword(text)) return;
  auto removed = std::find_if(RemovedPasswords_.begin(), RemovedPasswords_.end(),
                              [&](const auto& p) { return p->MatchesText(text); });
  if (removed != RemovedPasswords_.end()) {
    Passwords_.push_back(std::move(*removed));
    RemovedPasswords_.erase(removed);
    return;
  }
  auto entry = std::make_unique<TDataPassword>(Engine);
  entry->SetPassword(text);
  Passwords_.push_back(std::move(entry));
}

void TDataSession::RemovePassword(const std::string& text) {
  if (Remote) RaiseRemoteUnavailable();
  auto at = std::find_if(Passwords_.begin(), Passwords_.end(),
                         [&](const auto& p) { return p->MatchesText(text); });
  if (at == Passwords_.end()) return;
  RemovedPasswords_.push_back(std::move(*at));
  Passwords_.erase(at);
}

void TDataSession::RemoveAllPasswords() {
  if (Remote) RaiseRemoteUnavailable();
  MovePasswordsToRemoved();
}

void TDataSession::MovePasswordsToRemoved() {
  while (!Passwords_.empty()) {
    RemovedPasswords_.push_back(std::move(Passwords_.back()));
    Passwords_.pop_back();
  }
}

bool TDataSession::HasPassword(const std::string& text) const {
  return std::any_of(Passwords_.begin(), Passwords_.end(),
                     [&](const auto& p) { return p->MatchesText(text); });
}

TDataPassword* TDataSession::FindPassword(const std::string& text) {
  for (const auto& p : Passwords_) {
    if (p->MatchesText(text)) return p.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::FindPasswordByDigest(const TDigest& block) {
  for (const auto& p : Passwords_) {
    if (p->MatchesDigest(block)) return p.get();
  }
  return nullptr;
}

bool TDataSession::DoPassword() { return PasswordHandler_ ? PasswordHandler_() : false; }

void TDataSession::DoGetDatabaseDirectory(const std::string& name, std::string& folder) const {
  if (DatabaseDirectoryHandler_) DatabaseDirectoryHandler_(name, folder);
}

void TDataSession::DoGetDatabaseRights(const std::string& name, uint32_t& rights) const {
  if (DatabaseRightsHandler_) DatabaseRightsHandler_(name, rights);
}

void TDataSession::DoCheckRights(TDataDirectory& database, uint32_t right) const {
  if (CheckRightsHandler_) CheckRightsHandler_(database, right);
}

void TDataSession::InServerEventChanged() {
  if (InServerEvent()) {
    SavedPasswordHandler_ = PasswordHandler_;
  } else {
    PasswordHandler_ = std::move(SavedPasswordHandler_);
    SavedPasswordHandler_ = nullptr;
  }
}

// ---- Databases ----------------------------------------------------------------

TDataDirectory& TDataSession::OpenDataDirectory(const std::string& databaseName,
                                                const std::string& path, bool keepTablesOpen,
                                                bool noRequest, bool matchName) {
  const std::string name(TrimView(databaseName));
  if (Remote && !noRequest) RaiseRemoteUnavailable();
  const bool memory = IsMemoryDatabase(name);
  std::string folder;
  std::string canonical;
  if (!Remote) {
    const std::string trimmed(TrimView(path));
    if (memory) {
      folder = AddTrailingBackslash(trimmed);
      canonical = folder;
    } else {
      folder = AddTrailingBackslash(trimmed.empty() ? GetOSCurrentFolder() : trimmed);
      canonical = CanonicalFolderOf(folder);
    }
  }
  for (const auto& database : Databases_) {
    // The in-memory database is never a disk folder's database, whatever
    // folder it was opened with.
    const bool same = Remote ? AnsiSameText(TrimView(database->Name), name)
                             : database->IsInMemory() == memory &&
                                   database->CanonicalFolder() == canonical &&
                                   (!matchName || AnsiSameText(TrimView(database->Name), name));
    if (same) {
      database->AddReference();
      return *database;
    }
  }
  auto made = std::make_unique<TDataDirectory>(
      *this, Handles_, folder, canonical, name.substr(0, std::min(name.size(), kMaxDatabaseName)));
  made->AddReference();
  made->KeepTablesOpen = keepTablesOpen;
  Databases_.push_back(std::move(made));
  return *Databases_.back();
}

TDataDirectoryBase& TDataSession::AcquireDatabase(const std::string& nameOrFolder) {
  if (IsMemoryDatabase(nameOrFolder)) return OpenDataDirectory(nameOrFolder, "");
  return OpenDataDirectory("", nameOrFolder);
}

void TDataSession::ReleaseDatabase(TDataDirectoryBase& database) {
  CloseDataDirectory(static_cast<TDataDirectory&>(database));
}

void TDataSession::CloseDataDirectory(TDataDirectory& database, bool /*noRequest*/) {
  auto at = std::find_if(Databases_.begin(), Databases_.end(),
                         [&](const auto& d) { return d.get() == &database; });
  if (at == Databases_.end() || (*at)->References() == 0) return;
  (*at)->ReleaseReference();
  if ((*at)->References() > 0) return;
  std::unique_ptr<TDataDirectory> doomed = std::move(*at);
  Databases_.erase(at);
}

TDataDirectory* TDataSession::FindDatabase(uint32_t handle) const {
  return Handles_.FindAs<TDataDirectory>(handle);
}

}  // namespace tolvan
