/*
 * Runs one user's session on the engine, locally or against a database server. Remote decides
 * whether password calls and ordinary opens work on the session's own lists or become a
 * TRemoteRequest sent through the client. Databases are shared objects counted by reference: an
 * open searches the list before it makes a new one, and a close frees the object when the count
 * reaches zero. Passwords move between an active and a removed list and are freed with the
 * session, so pointers to them stay valid. Teardown releases statements, then databases, then
 * passwords, then the connection.
 */
#include "engine/sessions/datasession.h"

#include <stdlib.h>

#include <algorithm>
#include <climits>

#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/base/textutils.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"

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
  // realpath gives its result without a closing slash, so it is put back here; /srv/db and
  // /srv/db/ then yield the same key.
  return AddTrailingBackslash(absolute);
}

}  // namespace

// The client is built while the password and database lists, declared after it, do not exist yet,
// so its constructor must not use them through the session reference.
TDataSession::TDataSession(TDataEngine& engine)
    : TTableSessionBase(engine), Client_(std::make_unique<TRemoteClient>(*this)) {
  PrivateDir = GetOSTempFolder();
}

TDataSession::~TDataSession() {
  // The users of every database (statements) let go of their tables and
  // of their references to other databases before any database is freed.
  for (;;) {
    // The search starts over after each release, since letting go of one database's users can
    // change the references to others. The loop ends only if ReleaseUsers leaves HasUsers false.
    auto used = std::find_if(Databases_.begin(), Databases_.end(),
                             [](const auto& database) { return database->HasUsers(); });
    if (used == Databases_.end()) break;
    (*used)->ReleaseUsers();
  }
  while (!Databases_.empty()) Databases_.erase(Databases_.begin());
  // Passwords go after the databases, because open tables still rely on cipher contexts that
  // belong to these entries.
  MovePasswordsToRemoved();
  RemovedPasswords_.clear();
  Client_->StopPing();
  Client_->Disconnect();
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
  // Ignored silently otherwise: Remote decides how databases are matched and whether a close tells
  // the server, so databases opened one way must not be closed the other.
  if (Databases_.empty() && !Client_->Connected()) Remote = value;
}

void TDataSession::SetRemoteEncryption(bool value) {
  if (!Client_->Connected()) RemoteEncryption = value;
}

void TDataSession::SetRemoteEncryptionPassword(const std::string& value) {
  if (!Client_->Connected()) RemoteEncryptionPassword = value.substr(0, 255);
}

TRemoteChannel* TDataSession::RemoteChannel() { return Remote ? Client_.get() : nullptr; }

void TDataSession::SettingsChanged() {
  if (Remote && Client_->LoggedIn()) Client_->SendSessionParams();
}

std::string TDataSession::GetRemoteLocation() const {
  if (!Remote) return {};
  return RemoteHost.empty() ? RemoteAddress : RemoteHost;
}

// ---- Passwords ----------------------------------------------------------------

void TDataSession::PasswordRequest(uint16_t code, const std::string* text) {
  TRemoteRequest request(*this, code);
  if (text) request.Items().WriteText(text->substr(0, 255));
  // The password lists end the same however often a request is made.
  request.Run(true);
}

// One text stands at most once in the two lists together: an active text is skipped, a removed one
// is moved back, and a new one gets a fresh entry. A remote session sends the text on before any
// of these checks, even an empty one.
void TDataSession::AddPassword(const std::string& text) {
  if (Remote) return PasswordRequest(REQUEST_ADDPASSWORD, &text);
  if (text.empty() || HasPassword(text)) return;
  auto removed = std::find_if(RemovedPasswords_.begin(), RemovedPasswords_.end(),
                              [&](const auto& p) { return p->MatchesText(text); });
  if (removed != RemovedPasswords_.end()) {
    // Moving the owner keeps the entry's address, so a pointer obtained before the removal is
    // still valid; the erase then drops the emptied slot.
    Passwords_.push_back(std::move(*removed));
    RemovedPasswords_.erase(removed);
    return;
  }
  auto entry = std::make_unique<TDataPassword>(Engine);
  entry->SetPassword(text);
  Passwords_.push_back(std::move(entry));
}

void TDataSession::RemovePassword(const std::string& text) {
  if (Remote) return PasswordRequest(REQUEST_DELPASSWORD, &text);
  auto at = std::find_if(Passwords_.begin(), Passwords_.end(),
                         [&](const auto& p) { return p->MatchesText(text); });
  if (at == Passwords_.end()) return;
  RemovedPasswords_.push_back(std::move(*at));
  Passwords_.erase(at);
}

void TDataSession::RemoveAllPasswords() {
  if (Remote) return PasswordRequest(REQUEST_DELALLPASSWORDS, nullptr);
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

// The session keeps ownership. The pointer survives RemovePassword, which moves the entry instead
// of freeing it, and ends with the session.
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
    // A copy, not a move: the current handler stays in force during the event until someone
    // replaces it.
    SavedPasswordHandler_ = PasswordHandler_;
  } else {
    PasswordHandler_ = std::move(SavedPasswordHandler_);
    // A moved-from std::function has unspecified content, so it is emptied explicitly. A handler
    // set during the event is lost at this point.
    SavedPasswordHandler_ = nullptr;
  }
}

// ---- Databases ----------------------------------------------------------------

TDataDirectory& TDataSession::OpenDataDirectory(const std::string& databaseName,
                                                const std::string& path, bool keepTablesOpen,
                                                bool noRequest, bool matchName) {
  const std::string name(TrimView(databaseName));
  // With noRequest a remote session records the database locally, matched by name, with empty
  // folders and no server round trip.
  if (Remote && !noRequest) return OpenRemoteDirectory(name, keepTablesOpen);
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
    // A match returns the object as it stands: the keepTablesOpen of this call is ignored, and the
    // caller owes one close for the added reference.
    if (same) {
      database->AddReference();
      return *database;
    }
  }
  // If the constructor throws, as for a missing folder, the list is unchanged. A 70-byte name is
  // stored as its first 60 bytes.
  auto made = std::make_unique<TDataDirectory>(
      *this, Handles_, folder, canonical, name.substr(0, std::min(name.size(), kMaxDatabaseName)));
  made->AddReference();
  made->KeepTablesOpen = keepTablesOpen;
  Databases_.push_back(std::move(made));
  return *Databases_.back();
}

// A database the session has open already is taken again without asking
// the server: asking would add a server reference that the one close
// request at the last local reference never gives back.
TDataDirectory& TDataSession::OpenRemoteDirectory(const std::string& name, bool keepTablesOpen) {
  for (const auto& database : Databases_) {
    if (AnsiSameText(TrimView(database->Name), name)) {
      database->AddReference();
      return *database;
    }
  }
  TRemoteRequest request(*this, REQUEST_OPENDATADIR);
  request.Items().WriteText(name.substr(0, 255));
  if (ServerVersion >= 41700) request.Items().WriteByte(keepTablesOpen ? 1 : 0);
  TReplyReader& reply = request.Run();
  // The items must be read in the order the server writes them: the handle, then the locking flag.
  const uint32_t serverHandle = reply.ReadU32();
  const bool noLocking = reply.ReadByte() != 0;
  auto made = std::make_unique<TDataDirectory>(
      *this, Handles_, "", "", name.substr(0, std::min(name.size(), kMaxDatabaseName)));
  // This is the server's number, sent back when closing; it is separate from the handle the
  // session's own table gives out.
  made->ServerHandle = serverHandle;
  made->NoLocking = noLocking;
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

void TDataSession::CloseDataDirectory(TDataDirectory& database, bool noRequest) {
  auto at = std::find_if(Databases_.begin(), Databases_.end(),
                         [&](const auto& d) { return d.get() == &database; });
  if (at == Databases_.end() || (*at)->References() == 0) return;
  (*at)->ReleaseReference();
  if ((*at)->References() > 0) return;
  // Closing never fails; after a logout the server has let go already.
  if (Remote && !noRequest && database.ServerHandle != 0 && Client_->LoggedIn()) {
    try {
      // A failed request is swallowed so that the local object is still freed.
      TRemoteRequest request(*this, REQUEST_CLOSEDATADIR);
      request.Items().WriteU32(database.ServerHandle);
      request.Run();
    } catch (...) {
    }
  }
  // The object leaves the list before it is destroyed at the end of the function, so nothing run
  // by its destructor finds it there.
  std::unique_ptr<TDataDirectory> doomed = std::move(*at);
  Databases_.erase(at);
}

TDataDirectory* TDataSession::FindDatabase(uint32_t handle) const {
  return Handles_.FindAs<TDataDirectory>(handle);
}

}  // namespace tolvan
