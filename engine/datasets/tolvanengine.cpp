/*
 * Runs the one engine component of the process: a counted singleton that owns the storage engine
 * object, starts and stops it, and keeps the list of sessions. A setting is compared first, then
 * CheckInactive is asked, then the engine is changed, so an equal value is accepted even while
 * active. Switching off deactivates the sessions before the engine; destruction does the same and
 * then deletes the sessions. Codec and text-index hooks sit in the engine just while their event
 * is assigned, whereas server hooks are installed once and test their event at each call.
 * gInstanceLock covers the instance and its count, the recursive Lock_ the sessions and
 * auto-session numbers.
 */
#include "engine/datasets/tolvanengine.h"

#include <algorithm>
#include <array>

#include "engine/base/locales.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/tolvanbasedataset.h"
#include "engine/datasets/tolvanfunctions.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datasession.h"

namespace tolvan {

namespace {

// Not recursive: code that runs while it is held must not call Create, Release, InstanceCount or
// Instance, or the thread blocks on itself.
std::mutex gInstanceLock;
TTOLVANEngine* gInstance = nullptr;
// Zero exactly while gInstance is null; both change under gInstanceLock.
int gInstanceCount = 0;

// The extensions of one kind of table file set: the three must differ.
using TExtensionGroup = std::array<TTOLVANEngine::TExtensionMember, 3>;
// SetTableExtension compares an extension with the other two of its own row only, so the same
// extension may appear in two rows, such as for data files and temporary data files.
constexpr std::array<TExtensionGroup, 4> kExtensionGroups{{
    {&TEngineSettings::TableDataExtension, &TEngineSettings::TableIndexExtension,
     &TEngineSettings::TableBlobExtension},
    {&TEngineSettings::TableDataBackupExtension, &TEngineSettings::TableIndexBackupExtension,
     &TEngineSettings::TableBlobBackupExtension},
    {&TEngineSettings::TableDataUpgradeExtension, &TEngineSettings::TableIndexUpgradeExtension,
     &TEngineSettings::TableBlobUpgradeExtension},
    {&TEngineSettings::TableDataTempExtension, &TEngineSettings::TableIndexTempExtension,
     &TEngineSettings::TableBlobTempExtension},
}};

}  // namespace

TTOLVANEngine& TTOLVANEngine::Create() {
  std::lock_guard guard(gInstanceLock);
  if (gInstance == nullptr) {
    // The constructor runs with gInstanceLock held. If it throws, gInstance stays null and the
    // count stays 0, so a later call can try again.
    gInstance = new TTOLVANEngine();
  } else if (gInstanceCount >= 2) {
    DatabaseError(engmsg::EngineExists);
  }
  ++gInstanceCount;
  return *gInstance;
}

void TTOLVANEngine::Release() {
  TTOLVANEngine* last = nullptr;
  {
    std::lock_guard guard(gInstanceLock);
    // With no instance the test stops before the decrement, so an extra Release cannot push the
    // count below zero.
    if (gInstance == nullptr || --gInstanceCount > 0) return;
    last = gInstance;
    gInstance = nullptr;
  }
  // Deleted after the lock is let go, because the destructor closes sessions and fires OnShutdown;
  // a call to Instance() from there answers null instead of blocking.
  delete last;
}

int TTOLVANEngine::InstanceCount() {
  std::lock_guard guard(gInstanceLock);
  return gInstanceCount;
}

TTOLVANEngine* TTOLVANEngine::Instance() {
  std::lock_guard guard(gInstanceLock);
  return gInstance;
}

TTOLVANEngine::TTOLVANEngine() : Engine_(std::make_unique<TDataEngine>()) {
  TDataSession::Install(*Engine_);
  // These defaults wait in Server_ until SetActive hands them to Activate; until then
  // SetServerSetting can replace them.
  Server_.ServerName = "DBSRVR";
  Server_.ServerDescription = "TOLVAN Database Server";
  Server_.ServerMainPort = 12005;
  Server_.ServerMainThreadCacheSize = 10;
  Server_.ServerAdminPort = 12006;
  Server_.ServerAdminThreadCacheSize = 1;
  Server_.ServerEncryptionPassword = "quarterlamp";
  Server_.ServerConfigFileName = "dbsrvr.scf";
  Server_.ServerConfigPassword = "quarterlamp";
  InstallServerHooks();
  InstallRecordHooks();
  InstallFunctionListHook();
}

TTOLVANEngine::~TTOLVANEngine() {
  Destroying();
  try {
    // An exception leaving a destructor would end the process, so a failure is shown here and the
    // sessions are still freed below.
    SetActive(false);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  FreeSessions();
}

// ---- Activation ---------------------------------------------------------------

void TTOLVANEngine::SetActive(bool value) {
  if (IsLoading()) {
    // While loading, the wish is only remembered; Loaded applies it once the component has been
    // read.
    StreamedActive_ = value;
    return;
  }
  if (value == Engine_->Active()) return;
  if (value) {
    // Fired before activation, so a handler can still change settings: the lock file name and
    // Server_ are read after it returns.
    if (OnStartup) OnStartup(*this);
    Engine_->Activate(Settings().LockFileName, Server_);
    Engine_->StartAdminServer();
    Engine_->StartServer();
  } else {
    // Sessions are switched off while the engine still runs. OnShutdown comes last and finds the
    // engine inactive.
    DeactivateSessions();
    Engine_->Deactivate();
    if (OnShutdown) OnShutdown(*this);
  }
}

void TTOLVANEngine::Loaded() {
  TComponent::Loaded();
  try {
    SetActive(StreamedActive_);
  } catch (const std::exception& error) {
    // At design time a failed start is shown and loading goes on; otherwise the exception reaches
    // the caller.
    if (!IsDesigning()) throw;
    HandleApplicationException(error);
  }
}

void TTOLVANEngine::CheckInactive() const {
  if (!IsLoading() && Engine_->Active()) DatabaseError(engmsg::EngineActive, this);
}

// ---- Settings -----------------------------------------------------------------

void TTOLVANEngine::SetEngineSignature(const std::string& value) {
  if (value == Settings().EngineSignature) return;
  CheckInactive();
  Engine_->SetSignature(value);
}

void TTOLVANEngine::SetMaxTableDataBufferSize(int32_t value) {
  // The lower limit is applied before the comparison: 4096 becomes 8192, and if 8192 is already
  // set nothing changes and even an active engine raises nothing. The other buffer setters work
  // the same way.
  SetAtLeast(&TEngineSettings::MaxTableDataBufferSize, value, 8192);
}
void TTOLVANEngine::SetMaxTableDataBufferCount(int32_t value) {
  SetAtLeast(&TEngineSettings::MaxTableDataBufferCount, value, 16);
}
void TTOLVANEngine::SetMaxTableIndexBufferSize(int32_t value) {
  SetAtLeast(&TEngineSettings::MaxTableIndexBufferSize, value, 32768);
}
void TTOLVANEngine::SetMaxTableIndexBufferCount(int32_t value) {
  SetAtLeast(&TEngineSettings::MaxTableIndexBufferCount, value, 8);
}
void TTOLVANEngine::SetMaxTableBlobBufferSize(int32_t value) {
  SetAtLeast(&TEngineSettings::MaxTableBlobBufferSize, value, 8192);
}
void TTOLVANEngine::SetMaxTableBlobBufferCount(int32_t value) {
  SetAtLeast(&TEngineSettings::MaxTableBlobBufferCount, value, 32);
}

void TTOLVANEngine::SetTableExtension(TExtensionMember member, const std::string& value) {
  std::string ext = value;
  // "dat" becomes ".dat", so the checks and comparisons below see one form.
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
  // An empty value has size 0 and a lone dot size 1; both count as missing.
  if (ext.size() < 2) DatabaseError(engmsg::ExtensionMissing, this);
  if (ext.find_first_of("/\\") != std::string::npos)
    DatabaseErrorFmt(engmsg::ExtensionInvalid, {ext}, this);
  // This comparison is exact while the one below ignores case, so changing only the case of an
  // extension is still stored.
  if (ext == Settings().*member) return;
  for (const TExtensionGroup& group : kExtensionGroups) {
    if (std::find(group.begin(), group.end(), member) == group.end()) continue;
    for (TExtensionMember other : group)
      if (other != member && AnsiSameText(Settings().*other, ext))
        DatabaseErrorFmt(engmsg::ExtensionUsed, {ext}, this);
  }
  SetSetting(member, ext);
}

void TTOLVANEngine::SetTableFilterIndexThreshhold(uint8_t value) {
  // 100 is accepted; 101 is dropped without an error and the old setting stays.
  if (value > 100) return;
  SetSetting(&TEngineSettings::TableFilterIndexThreshhold, value);
}

void TTOLVANEngine::SetTableMaxReadLockCount(uint16_t value) {
  if (value == 0) return;
  SetSetting(&TEngineSettings::TableMaxReadLockCount, value);
}

// ---- Session components -------------------------------------------------------

void TTOLVANEngine::AddSession(TTOLVANSession* session) {
  std::lock_guard guard(Lock_);
  SessionList_.push_back(session);
  if (DefaultSession_ == nullptr) DefaultSession_ = session;
}

void TTOLVANEngine::RemoveSession(TTOLVANSession* session) {
  std::lock_guard guard(Lock_);
  SessionList_.erase(std::remove(SessionList_.begin(), SessionList_.end(), session),
                     SessionList_.end());
  // None of the remaining sessions moves up: there is no default until AddSession is called again,
  // and that session takes the role.
  if (DefaultSession_ == session) DefaultSession_ = nullptr;
}

TTOLVANSession* TTOLVANEngine::FindSession(const std::string& name) {
  std::lock_guard guard(Lock_);
  // Null when no default session exists, which GetSession turns into an error.
  if (name.empty()) return DefaultSession_;
  for (TTOLVANSession* session : SessionList_)
    if (AnsiSameText(session->SessionName(), name)) return session;
  return nullptr;
}

TTOLVANSession& TTOLVANEngine::GetSession(const std::string& name) {
  TTOLVANSession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt(engmsg::SessionNameInvalid, {name});
  return *session;
}

std::vector<TTOLVANSession*> TTOLVANEngine::Sessions() {
  std::lock_guard guard(Lock_);
  // A copy made under the lock, so the caller can walk it while the list changes; it does not keep
  // the sessions alive.
  return SessionList_;
}

void TTOLVANEngine::DeactivateSessions() {
  std::lock_guard guard(Lock_);
  // The copy is walked because SetActive may run code that adds or removes a session on this
  // thread, which would invalidate iterators into SessionList_.
  const std::vector<TTOLVANSession*> sessions = SessionList_;
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

void TTOLVANEngine::FreeSessions() {
  // Each deletion comes back to change the list on the same thread, which works because Lock_ is
  // recursive.
  std::lock_guard guard(Lock_);
  while (!SessionList_.empty()) delete SessionList_.back();  // each removes itself
}

int TTOLVANEngine::AllocAutoSessionNumber() {
  std::lock_guard guard(Lock_);
  // With 0, 1 and 3 in use the search stops at 2.
  int number = 0;
  while (AutoNumbers_.count(number) != 0) ++number;
  AutoNumbers_.insert(number);
  return number;
}

void TTOLVANEngine::FreeAutoSessionNumber(int number) {
  if (number < 0) return;
  std::lock_guard guard(Lock_);
  // Erasing a number that is not in the set does nothing; an erased one can be handed out again.
  AutoNumbers_.erase(number);
}

// ---- Events -------------------------------------------------------------------

void TTOLVANEngine::SetOnCryptoInit(TCryptoInitEvent event) {
  // The event is stored first because both the test and the hook read the member, and the
  // parameter is no longer usable after the move. The hook holds `this`, which owns Engine_. The
  // setters below follow the same pattern.
  OnCryptoInit_ = std::move(event);
  Engine_->SetCryptoInitHandler(OnCryptoInit_
                                    ? TCryptoInitHook([this](const uint8_t* key, size_t length) {
                                        return OnCryptoInit_(*this, key, length);
                                      })
                                    : nullptr);
}

void TTOLVANEngine::SetOnEncryptBlock(TCryptoBlockEvent event) {
  OnEncryptBlock_ = std::move(event);
  Engine_->SetEncryptBlockHandler(
      OnEncryptBlock_ ? TCryptoBlockHook([this](TCryptoContext& context, uint8_t* block) {
        OnEncryptBlock_(*this, context, block);
      })
                      : nullptr);
}

void TTOLVANEngine::SetOnDecryptBlock(TCryptoBlockEvent event) {
  OnDecryptBlock_ = std::move(event);
  Engine_->SetDecryptBlockHandler(
      OnDecryptBlock_ ? TCryptoBlockHook([this](TCryptoContext& context, uint8_t* block) {
        OnDecryptBlock_(*this, context, block);
      })
                      : nullptr);
}

void TTOLVANEngine::SetOnCryptoReset(TCryptoResetEvent event) {
  OnCryptoReset_ = std::move(event);
  Engine_->SetCryptoResetHandler(OnCryptoReset_ ? TCryptoResetHook([this](TCryptoContext& context) {
    OnCryptoReset_(*this, context);
  })
                                                : nullptr);
}

void TTOLVANEngine::SetOnCompress(TCompressEvent event) {
  OnCompress_ = std::move(event);
  Engine_->SetCompressHandler(
      OnCompress_ ? TCompressHook([this](const uint8_t* input, size_t length, int level) {
        return OnCompress_(*this, input, length, level);
      })
                  : nullptr);
}

void TTOLVANEngine::SetOnDecompress(TDecompressEvent event) {
  OnDecompress_ = std::move(event);
  Engine_->SetDecompressHandler(OnDecompress_
                                    ? TDecompressHook([this](const uint8_t* input, size_t length) {
                                        return OnDecompress_(*this, input, length);
                                      })
                                    : nullptr);
}

void TTOLVANEngine::SetOnTextIndexFilter(TTextIndexFilterEvent event) {
  OnTextIndexFilter_ = std::move(event);
  Engine_->SetTextIndexFilterHandler(
      OnTextIndexFilter_
          ? TTextIndexFilterHook(
                [this](const std::string& table, const std::string& field, std::string& text) {
                  // The handler edits `text` in place, so its changes go back to the engine
                  // through the reference.
                  OnTextIndexFilter_(*this, table, field, text);
                })
          : nullptr);
}

void TTOLVANEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event) {
  OnTextIndexTokenFilter_ = std::move(event);
  Engine_->SetTextIndexTokenFilterHandler(
      OnTextIndexTokenFilter_
          ? TTextIndexTokenFilterHook([this](const std::string& table, const std::string& field,
                                             const std::string& word) {
              // Starts true, so a handler that leaves it alone keeps the word in the index.
              bool include = true;
              OnTextIndexTokenFilter_(*this, table, field, word, include);
              return include;
            })
          : nullptr);
}

void TTOLVANEngine::InstallServerHooks() {
  TDataEngine& e = *Engine_;
  // The event is looked up when the hook runs, so server events can be assigned or cleared while
  // the engine is active.
  e.SetServerStartHandler([this] {
    if (OnServerStart) OnServerStart(*this);
  });
  e.SetServerStopHandler([this] {
    if (OnServerStop) OnServerStop(*this);
  });
  e.SetServerLogEventHandler([this](const TServerLogRecord& record) {
    if (OnServerLogEvent) OnServerLogEvent(*this, record);
  });
  e.SetServerLogCountHandler([this] {
    // Without a handler the engine is told there are 0 log records.
    int32_t count = 0;
    if (OnServerLogCount) OnServerLogCount(*this, count);
    return count;
  });
  e.SetServerLogRecordHandler([this](int32_t number, TServerLogRecord& record) {
    if (OnServerLogRecord) OnServerLogRecord(*this, number, record);
  });
  e.SetServerConnectHandler([this](bool encrypted, const std::string& address) {
    // A fresh object for each connection: the handler may fill it, and it goes back to the engine.
    // The later server events receive user data by reference instead.
    TServerUserData userData;
    if (OnServerConnect) OnServerConnect(*this, encrypted, address, userData);
    return userData;
  });
  e.SetServerReconnectHandler(
      [this](bool encrypted, const std::string& address, TServerUserData& userData) {
        if (OnServerReconnect) OnServerReconnect(*this, encrypted, address, userData);
      });
  e.SetServerLoginHandler([this](const std::string& user, TServerUserData& userData) {
    if (OnServerLogin) OnServerLogin(*this, user, userData);
  });
  e.SetServerLogoutHandler([this](TServerUserData& userData) {
    if (OnServerLogout) OnServerLogout(*this, userData);
  });
  e.SetServerDisconnectHandler([this](TServerUserData& userData, const std::string& address) {
    if (OnServerDisconnect) OnServerDisconnect(*this, userData, address);
  });
  e.SetServerScheduledEventHandler([this](const std::string& event, bool& completed) {
    // Without a handler `completed` keeps the value the engine passed in.
    if (OnServerScheduledEvent) OnServerScheduledEvent(*this, event, completed);
  });
}

}  // namespace tolvan
