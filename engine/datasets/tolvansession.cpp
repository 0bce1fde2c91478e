/*
 * Runs the life of a session component: it holds the settings, copies them into an engine session
 * on activation and, for a remote session, connects and logs in. StartSession and StopSession are
 * the two ends of that path, and SetActive chooses between them. Most setters store a value and
 * also pass it to a running engine session. Databases_ links the session to its databases; loops
 * that may delete or close entries walk a copy of it. The default engine and session are built on
 * first use, and the default session is activated before another one starts.
 */
#include "engine/datasets/tolvansession.h"

#include <algorithm>
#include <atomic>

#include "engine/base/locales.h"
#include "engine/base/pathutils.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sessions/datasession.h"

namespace tolvan {

namespace {

constexpr size_t kMaxSessionName = 255;

// Atomic, so sessions made on different threads still get different numbers.
std::atomic<uint64_t> gNextInstance{1};

// The engine component and the default session, made together at first use
// and freed together at exit, the session first.
struct TDefaults {
  TDefaults() : Engine(&TTOLVANEngine::Create()) {
    // A constructor that throws gets no destructor call, so the session and the engine are
    // released here by hand. Session is still null if creating it failed, and deleting null does
    // nothing.
    try {
      Session = new TTOLVANSession();
      Session->SetSessionName("Default");
    } catch (...) {
      delete Session;
      TTOLVANEngine::Release();
      throw;
    }
  }
  ~TDefaults() {
    delete Session;
    TTOLVANEngine::Release();
  }
  TTOLVANEngine* Engine;
  TTOLVANSession* Session = nullptr;
};

TDefaults& Defaults() {
  // A local static is built once even when several threads arrive together; if building it throws,
  // the next call tries again.
  static TDefaults defaults;
  return defaults;
}

}  // namespace

TTOLVANEngine& DefaultEngine() { return *Defaults().Engine; }

TTOLVANSession& DefaultSession() { return *Defaults().Session; }

TTOLVANSession::TTOLVANSession(TComponent* owner)
    : TComponent(owner), InstanceNumber_(gNextInstance.fetch_add(1)) {
  // The default session is made while the defaults are being made, when
  // the engine component already exists.
  Engine_ = TTOLVANEngine::Instance();
  // Calling DefaultEngine() while the defaults are being built would enter the initialization of
  // the same static again, which is undefined behaviour.
  if (Engine_ == nullptr) Engine_ = &DefaultEngine();
  // An owner with an automatically named session accepts no second one. The test comes before
  // AddSession, so a throw leaves no entry in the engine for an object that was never completed.
  for (TTOLVANSession* sibling : SiblingSessions())
    if (sibling->AutoSessionName()) DatabaseError(sesmsg::AutoSessionExists, this);
  Engine_->AddSession(this);
}

TTOLVANSession::~TTOLVANSession() {
  Destroying();
  // An exception leaving a destructor would end the program, so a failed shutdown is reported and
  // the cleanup goes on.
  try {
    SetActive(false);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  // Owned components go while this object's members still exist; the base destructor would run too
  // late for that. The loop further down walks a copy, so that a database may leave Databases_
  // during the call.
  DestroyComponents();
  Engine_->FreeAutoSessionNumber(AutoNumber_);
  // Database components of other owners go to the default session.
  for (TTOLVANDatabase* database : std::vector<TTOLVANDatabase*>(Databases_))
    database->SessionFreed(this);
  Databases_.clear();
  Engine_->RemoveSession(this);
}

// Without an owner the list is empty, so the checks on automatic naming find no conflict.
std::vector<TTOLVANSession*> TTOLVANSession::SiblingSessions() const {
  std::vector<TTOLVANSession*> siblings;
  if (Owner() == nullptr) return siblings;
  for (int i = 0; i < Owner()->ComponentCount(); ++i)
    if (auto* session = dynamic_cast<TTOLVANSession*>(Owner()->Components(i));
        session != nullptr && session != this)
      siblings.push_back(session);
  return siblings;
}

void TTOLVANSession::CheckInactive() const {
  if (Active()) DatabaseError(sesmsg::Active, this);
}

void TTOLVANSession::CheckActive() const {
  if (!Active()) DatabaseError(sesmsg::Inactive, this);
}

// ---- Activation ---------------------------------------------------------------

void TTOLVANSession::SetActive(bool value) {
  // During loading the wish is only stored. Loaded() carries it out once the other properties have
  // been read.
  if (IsLoading()) {
    StreamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value)
    StartSession();
  else
    StopSession();
}

void TTOLVANSession::StartSession() {
  if (Engine_->EngineType() == etServer && SessionType_ == stRemote)
    DatabaseError(sesmsg::RemoteWithServer, this);
  Engine_->SetActive(true);
  // Runs before the name is checked and the settings are copied, so changes made by the handler
  // still count for this start.
  if (OnStartup) OnStartup(*this);
  if (SessionName_.empty()) DatabaseError(sesmsg::NameMissing, this);
  TTOLVANSession* defaultSession = Engine_->DefaultSessionComponent();
  // The comparison with this stops the default session from trying to start itself again.
  if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
  auto& session = static_cast<TDataSession&>(Engine_->DataEngine().CreateSession());
  // Stored before the configuration, because StopSession finds the engine session through this
  // member when a later step throws.
  EngineSession_ = &session;
  try {
    ConfigureEngineSession(session);
  } catch (...) {
    // Frees the half-configured engine session. OnShutdown is called on this path too, to match
    // the OnStartup call made earlier.
    StopSession();
    throw;
  }
}

void TTOLVANSession::ConfigureEngineSession(TDataSession& session) {
  // A session named "Main" with instance number 3 gives "Main_3".
  session.Name = SessionName_ + "_" + std::to_string(InstanceNumber_);
  if (session.Name.size() > kMaxSessionName) session.Name.resize(kMaxSessionName);
  session.SetPrivateDir(PrivateDir_);
  session.SetStrictChangeDetection(StrictChangeDetection_);
  session.SetForceBufferFlush(ForceBufferFlush_);
  session.SetLockRetryCount(LockRetryCount_);
  session.SetLockWaitTime(LockWaitTime_);
  session.SetLockProtocol(LockProtocol_);
  session.SetProgressSteps(ProgressSteps_);
  // The handler holds this pointer, so StopSession removes it before the engine session is freed.
  session.SetPasswordHandler([this] { return DoPassword(); });
  // Runs in the engine's own context: a server engine must not take it for
  // a remote client's session.
  session.SetInServerEvent(true);
  if (SessionType_ == stLocal) {
    session.SetRemote(false);
    return;
  }
  StartRemote(session);
}

// The connection values must be in place before Connect. ConfigureEngineSession calls this last,
// so the general settings are already set when SendSessionParams runs.
void TTOLVANSession::StartRemote(TDataSession& session) {
  session.SetRemoteEncryption(RemoteEncryption_);
  session.SetRemoteEncryptionPassword(RemoteEncryptionPassword_);
  session.RemoteCompression = RemoteCompression_;
  session.RemoteHost = RemoteHost_;
  session.RemoteAddress = RemoteAddress_;
  session.RemotePort = RemotePort_;
  session.RemoteService = RemoteService_;
  session.RemoteTrace = RemoteTrace_;
  session.RemoteUser = RemoteUser_;
  session.RemotePassword = RemotePassword_;
  session.RemoteTimeout = RemoteTimeout_;
  TRemoteClient& client = session.Client();
  client.SetRemotePing(RemotePing_);
  client.SetRemotePingInterval(RemotePingInterval_);
  session.SetRemote(true);
  client.Connect();
  // Must precede Login, since the login handler supplies the user and password.
  InstallRemoteHandlers(session);
  // The login handler serves the activation only: a reconnect later never
  // asks for a login.
  try {
    client.Login();
    client.SendSessionParams();
  } catch (...) {
    // Cleared on failure as well, so no later call can ask for a login while the caller cleans up.
    client.Handlers.Login = nullptr;
    throw;
  }
  client.Handlers.Login = nullptr;
}

void TTOLVANSession::InstallRemoteHandlers(TDataSession& session) {
  // The handlers look up the events when they are called, so an event assigned after the
  // connection still takes effect. With no event assigned, reference arguments keep the value the
  // caller gave them.
  TRemoteHandlers& h = session.Client().Handlers;
  h.SendProgress = [this](int64_t bytes, int percent) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(*this, bytes, percent);
  };
  h.ReceiveProgress = [this](int64_t bytes, int percent) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(*this, bytes, percent);
  };
  h.Trace = [this](const TTraceRecord& record) {
    if (OnRemoteTrace) OnRemoteTrace(*this, record);
  };
  h.Timeout = [this](bool& stayConnected) {
    if (OnRemoteTimeout) OnRemoteTimeout(*this, stayConnected);
  };
  h.Reconnect = [this](bool& keepGoing, bool& stopAsking) {
    if (OnRemoteReconnect) OnRemoteReconnect(*this, keepGoing, stopAsking);
  };
  h.Login = [this](std::string& user, std::string& password) {
    // Starts as true, so an event handler that just fills in user and password lets the login go
    // on. The event comes before the dialog; with neither, the login is refused.
    bool continueLogin = true;
    if (OnRemoteLogin) {
      OnRemoteLogin(*this, user, password, continueLogin);
    } else if (HasLoginDialog()) {
      continueLogin = LoginDialog(SessionName_, user, password);
    } else {
      continueLogin = false;
    }
    // The limit applies to both sources, the event and the dialog.
    if (user.size() > 255) user.resize(255);
    if (password.size() > 255) password.resize(255);
    return continueLogin;
  };
  h.ProcedureProgress = [this](const std::string& status, int percent, bool& abort) {
    if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(*this, status, percent, abort);
  };
}

// Null for a local or stopped session, in which case the remote setters below just store their
// value for the next start.
TDataSession* TTOLVANSession::RemoteEngineSession() const {
  return EngineSession_ != nullptr && EngineSession_->Remote ? EngineSession_ : nullptr;
}

void TTOLVANSession::SetRemoteCompression(uint8_t value) {
  RemoteCompression_ = value;
  if (TDataSession* session = RemoteEngineSession()) session->RemoteCompression = value;
}

void TTOLVANSession::SetRemoteTrace(bool value) {
  RemoteTrace_ = value;
  if (TDataSession* session = RemoteEngineSession()) session->RemoteTrace = value;
}

void TTOLVANSession::SetRemoteTimeout(uint16_t value) {
  // Values under 60 are raised, so 30 becomes 60. The engine session is given the corrected field,
  // not the argument.
  RemoteTimeout_ = value < 60 ? 60 : value;
  if (TDataSession* session = RemoteEngineSession()) session->RemoteTimeout = RemoteTimeout_;
}

void TTOLVANSession::SetRemotePing(bool value) {
  if (value == RemotePing_) return;
  RemotePing_ = value;
  if (TDataSession* session = RemoteEngineSession()) session->Client().SetRemotePing(value);
}

void TTOLVANSession::SetRemotePingInterval(uint16_t value) {
  // Raised before the comparison: with 30 already set, a request for 10 changes nothing and the
  // client is not called.
  if (value < 30) value = 30;
  if (value == RemotePingInterval_) return;
  RemotePingInterval_ = value;
  if (TDataSession* session = RemoteEngineSession()) session->Client().SetRemotePingInterval(value);
}

void TTOLVANSession::StopSession() {
  // Walks a copy from the newest entry back, because closing or deleting a database can change
  // Databases_.
  const std::vector<TTOLVANDatabase*> databases = Databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // Handling one database may have removed another. Such a pointer may no longer be valid, so it
    // is looked up by address before being used.
    if (std::find(Databases_.begin(), Databases_.end(), *it) == Databases_.end()) continue;
    if ((*it)->Temporary())
      delete *it;
    else
      (*it)->Close();
  }
  TDataSession* session = EngineSession_;
  // An attached engine session was made elsewhere, so it is neither logged out nor freed, just let
  // go.
  if (Attached_)
    Attached_ = false;
  else if (session != nullptr) {
    if (session->Remote) {
      session->Client().Logout();
      // Replaced after the logout, so handlers can still serve that call but none keeps a pointer
      // to this component afterwards.
      session->Client().Handlers = TRemoteHandlers();
    }
    session->SetPasswordHandler(nullptr);
    Engine_->DataEngine().FreeSession(session);
  }
  // Cleared before OnShutdown, so the handler cannot reach the freed engine session through this
  // component.
  EngineSession_ = nullptr;
  if (OnShutdown) OnShutdown(*this);
}

void TTOLVANSession::Loaded() {
  TComponent::Loaded();
  try {
    // The name comes first: StartSession refuses an empty one, and an active session cannot be
    // renamed.
    if (AutoSessionName_) ApplyAutoSessionName();
    SetActive(StreamedActive_);
  } catch (const std::exception& error) {
    // In the designer the error is shown and loading goes on; at run time it reaches the caller.
    if (!IsDesigning()) throw;
    HandleApplicationException(error);
  }
}

bool TTOLVANSession::DoPassword() {
  if (OnPassword) {
    // Starts as false, so a handler that leaves it alone ends the asking. The event's answer is
    // final, and the dialog is not tried after it.
    bool continueAsking = false;
    OnPassword(*this, continueAsking);
    return continueAsking;
  }
  if (Engine_->EngineType() == etServer || !HasPasswordDialog()) return false;
  return PasswordDialog(*this);
}

// ---- Names --------------------------------------------------------------------

void TTOLVANSession::SetSessionName(const std::string& value) {
  if (value == SessionName_) return;
  // Renaming_ is how ApplyAutoSessionName gets past this check, which turns away other callers
  // while automatic naming is on.
  if (AutoSessionName_ && !Renaming_) DatabaseError(sesmsg::AutoSessionActive, this);
  CheckInactive();
  // An empty name skips the duplicate check, so several stopped sessions may have none;
  // StartSession rejects it later.
  if (!value.empty()) {
    TTOLVANSession* other = Engine_->FindSession(value);
    if (other != nullptr && other != this) DatabaseErrorFmt(sesmsg::NameExists, {value}, this);
  }
  SessionName_ = value;
}

void TTOLVANSession::SetAutoSessionName(bool value) {
  if (value == AutoSessionName_) return;
  CheckInactive();
  if (value) {
    // Automatic naming renames the databases of the same owner, so two sessions under one owner
    // would compete for them.
    if (!SiblingSessions().empty()) DatabaseError(sesmsg::AutoSessionOnly, this);
    AutoNumber_ = Engine_->AllocAutoSessionNumber();
    AutoSessionName_ = true;
    // During loading this waits for Loaded(), because the component's own name may not have been
    // read yet.
    if (!IsLoading()) ApplyAutoSessionName();
  } else {
    // Just the number is given back; the session keeps its last generated name.
    Engine_->FreeAutoSessionNumber(AutoNumber_);
    AutoNumber_ = -1;
    AutoSessionName_ = false;
  }
}

void TTOLVANSession::SetName(std::string_view name) {
  TComponent::SetName(name);
  if (AutoSessionName_ && !IsLoading()) ApplyAutoSessionName();
}

void TTOLVANSession::ApplyAutoSessionName() {
  Renaming_ = true;
  try {
    // AutoNumber_ counts from 0 and the name from 1: a component "Main" with number 0 becomes
    // "Main_1".
    SetSessionName(Name() + "_" + std::to_string(AutoNumber_ + 1));
  } catch (...) {
    Renaming_ = false;
    throw;
  }
  Renaming_ = false;
  // Databases of the same owner follow the new name. The comparison ignores case, so one that
  // differs merely in case is left alone.
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i)
    if (auto* database = dynamic_cast<TTOLVANDatabase*>(Owner()->Components(i));
        database != nullptr && !AnsiSameText(database->SessionName(), SessionName_))
      database->SetSessionName(SessionName_);
}

// ---- Settings -----------------------------------------------------------------

void TTOLVANSession::SetForceBufferFlush(bool value) {
  if (value == ForceBufferFlush_) return;
  ForceBufferFlush_ = value;
  // Without an engine session the value waits in the field until ConfigureEngineSession copies it
  // at the next start. The other setters of this group work the same way.
  if (EngineSession_ != nullptr) EngineSession_->SetForceBufferFlush(value);
}

void TTOLVANSession::SetStrictChangeDetection(bool value) {
  if (value == StrictChangeDetection_) return;
  StrictChangeDetection_ = value;
  if (EngineSession_ != nullptr) EngineSession_->SetStrictChangeDetection(value);
}

void TTOLVANSession::SetLockRetryCount(uint8_t value) {
  if (value == LockRetryCount_) return;
  LockRetryCount_ = value;
  if (EngineSession_ != nullptr) EngineSession_->SetLockRetryCount(value);
}

void TTOLVANSession::SetLockWaitTime(uint16_t value) {
  if (value == LockWaitTime_) return;
  LockWaitTime_ = value;
  if (EngineSession_ != nullptr) EngineSession_->SetLockWaitTime(value);
}

void TTOLVANSession::SetLockProtocol(uint8_t value) {
  if (value == LockProtocol_) return;
  LockProtocol_ = value;
  if (EngineSession_ != nullptr) EngineSession_->SetLockProtocol(value);
}

void TTOLVANSession::SetPrivateDir(const std::string& value) {
  if (value == PrivateDir_) return;
  PrivateDir_ = value;
  if (EngineSession_ != nullptr) EngineSession_->SetPrivateDir(value);
}

void TTOLVANSession::SetProgressSteps(uint16_t value) {
  // A value above 100 is ignored without an error: 150 leaves the earlier setting in force.
  if (value > 100 || value == ProgressSteps_) return;
  ProgressSteps_ = value;
  if (EngineSession_ != nullptr) EngineSession_->SetProgressSteps(value);
}

// ---- Passwords ----------------------------------------------------------------

void TTOLVANSession::AddPassword(const std::string& password) {
  // Passwords go straight to the engine session and are not stored here, so a newly started one
  // does not receive them from this component.
  CheckActive();
  EngineSession_->AddPassword(password);
}

void TTOLVANSession::RemovePassword(const std::string& password) {
  CheckActive();
  EngineSession_->RemovePassword(password);
}

void TTOLVANSession::RemoveAllPasswords() {
  CheckActive();
  EngineSession_->RemoveAllPasswords();
}

// ---- Databases ----------------------------------------------------------------

void TTOLVANSession::AddDatabase(TTOLVANDatabase* database) {
  // Keeps each database in the list once, even when it is added again.
  if (std::find(Databases_.begin(), Databases_.end(), database) == Databases_.end())
    Databases_.push_back(database);
}

void TTOLVANSession::RemoveDatabase(TTOLVANDatabase* database) {
  Databases_.erase(std::remove(Databases_.begin(), Databases_.end(), database), Databases_.end());
}

TTOLVANDatabase* TTOLVANSession::FindDatabase(const std::string& name) const {
  for (TTOLVANDatabase* database : Databases_) {
    // A component with no name yet must not match an empty search name; a temporary database may.
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (SameDatabaseName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TTOLVANDatabase& TTOLVANSession::OpenDatabase(const std::string& name) {
  SetActive(true);
  // The normalised form is used both for the search and for a new database, so a later call with
  // the same name finds it again.
  const std::string wanted = NormaliseDatabaseName(name);
  TTOLVANDatabase* database = nullptr;
  for (TTOLVANDatabase* linked : Databases_)
    if (SameDatabaseName(linked->DatabaseName(), wanted)) {
      database = linked;
      break;
    }
  bool made = false;
  if (database == nullptr) {
    // The unique_ptr frees the new database if one of the setters throws before release().
    auto fresh = std::make_unique<TTOLVANDatabase>(this, true);
    fresh->SetDatabaseName(wanted);
    // A remote session takes the name as a database on the server. A local one takes a path as the
    // directory, unless it names an in-memory database.
    if (SessionType_ == stRemote)
      fresh->SetRemoteDatabase(wanted);
    else if (IsPathName(wanted) && !IsMemoryDatabase(wanted))
      fresh->SetDirectory(wanted);
    fresh->SetKeepConnection(KeepConnections_);
    database = fresh.release();
    made = true;
  }
  try {
    database->Open();
  } catch (...) {
    // A database that was already linked survives a failed open; one made by this call is removed.
    if (made) delete database;
    throw;
  }
  // Counted after a successful open, so a caller that got an exception has no use to give back.
  // Other callers pair this with CloseDatabase.
  database->AddUse();
  return *database;
}

// May delete the database, so the caller must not use the reference afterwards. With
// KeepConnection set it stays open at no uses, until DropConnections or StopSession deals with it.
void TTOLVANSession::CloseDatabase(TTOLVANDatabase& database) {
  if (!database.ReleaseUse() || database.KeepConnection()) return;
  // A temporary database already being destroyed is left alone, since deleting it here would
  // destroy it twice.
  if (!database.Temporary())
    database.Close();
  else if (!database.IsDestroying())
    delete &database;
}

void TTOLVANSession::DropConnections() {
  const std::vector<TTOLVANDatabase*> databases = Databases_;
  // Deletes temporary databases that nobody uses and leaves the others open. The copy keeps the
  // iterators valid when a deleted database leaves Databases_.
  for (auto it = databases.rbegin(); it != databases.rend(); ++it)
    if ((*it)->Temporary() && (*it)->UseCount() == 0) delete *it;
}

// Settings flow the other way here, from a running engine session into the fields. They are
// assigned directly, because the setters would check the name and send values back. Attached_
// tells StopSession not to free the session.
void TTOLVANSession::AttachEngineSession(TDataSession& session) {
  EngineSession_ = &session;
  Attached_ = true;
  SessionName_ = session.Name;
  PrivateDir_ = session.GetPrivateDir();
  StrictChangeDetection_ = session.StrictChangeDetection;
  ForceBufferFlush_ = session.ForceBufferFlush;
  LockRetryCount_ = session.LockRetryCount;
  LockWaitTime_ = session.LockWaitTime;
  LockProtocol_ = session.LockProtocol;
  ProgressSteps_ = session.ProgressSteps;
  session.SetPasswordHandler([this] { return DoPassword(); });
}

}  // namespace tolvan
