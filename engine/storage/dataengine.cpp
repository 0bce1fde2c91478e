#include "engine/storage/dataengine.h"

#include <algorithm>
#include <atomic>

#include "engine/base/errormessages.h"
#include "engine/base/os.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

namespace {

std::atomic<TDataEngine*> gDataEngine{nullptr};

constexpr size_t kMaxSettingText = 255;

void CutText(std::string& text) {
  if (text.size() > kMaxSettingText) text.resize(kMaxSettingText);
}

}  // namespace

TDataEngine::TDataEngine() : Files_(std::make_unique<TOpenFileRegistry>()) {
  SignatureDigest_ = MD5OfString(Settings_.EngineSignature);
  LoadLocales();
  TDataEngine* none = nullptr;
  gDataEngine.compare_exchange_strong(none, this);
}

TDataEngine::~TDataEngine() {
  // The server first, whose threads work in sessions; then the sessions,
  // whose databases close their tables and write what these still cache;
  // only then are the files detached, which would drop those writes.
  Server_.reset();
  FreeSessions();
  Deactivate();
  TDataEngine* self = this;
  gDataEngine.compare_exchange_strong(self, nullptr);
}

TDataEngine& GetDataEngine() {
  TDataEngine* engine = gDataEngine.load();
  if (engine == nullptr) throw std::logic_error("The engine object does not exist");
  return *engine;
}

const TDigest& TDataEngine::DefaultSignatureDigest() {
  static const TDigest digest = MD5OfString(DEFAULT_ENGINE_SIGNATURE);
  return digest;
}

void TDataEngine::ChangeSettings(const std::function<void(TEngineSettings&)>& change) {
  if (Active_) throw EEngineActive();
  TEngineSettings settings = Settings_;
  change(settings);
  for (std::string* text :
       {&settings.EngineSignature, &settings.LockFileName, &settings.TableDataExtension,
        &settings.TableIndexExtension, &settings.TableBlobExtension,
        &settings.TableDataBackupExtension, &settings.TableIndexBackupExtension,
        &settings.TableBlobBackupExtension, &settings.TableDataUpgradeExtension,
        &settings.TableIndexUpgradeExtension, &settings.TableBlobUpgradeExtension,
        &settings.TableDataTempExtension, &settings.TableIndexTempExtension,
        &settings.TableBlobTempExtension})
    CutText(*text);
  if (settings.EngineSignature != Settings_.EngineSignature)
    SignatureDigest_ = MD5OfString(settings.EngineSignature);
  Settings_ = std::move(settings);
}

void TDataEngine::SetSignature(const std::string& signature) {
  ChangeSettings([&](TEngineSettings& s) { s.EngineSignature = signature; });
}

void TDataEngine::Activate(const std::string& lockFileName, const TServerSettings& server) {
  if (Active_) return;
  // The lock code draws its random read-lock bytes from a generator of its
  // own, so there is no process-wide generator to seed here.
  Settings_.LockFileName = lockFileName.substr(0, kMaxSettingText);
  Limits_ = ComputeEngineLimits(Settings_.LargeFileSupport);
  LoadFunctionTable();
  if (IsServer() && Server_ == nullptr) {
    if (!ServerFactory_) {
      FreeFunctionTable();
      throw std::logic_error("No database server is linked into this program");
    }
    Server_ = ServerFactory_(*this, server);
  }
  Active_ = true;
}

void TDataEngine::Deactivate() {
  FreeFunctionTable();
  Server_.reset();
  // Every open base file is detached, disk files first: engine files still
  // holding one fail their I/O with 11014 from now on and close as a no-op,
  // and in-memory files are gone.
  Files_->Clear();
  Active_ = false;
}

void TDataEngine::StartAdminServer() {
  if (IsServer() && Server_ != nullptr) Server_->StartAdminServer();
}

void TDataEngine::StartServer() {
  if (IsServer() && Server_ != nullptr) Server_->StartServer();
}

TDataSessionBase& TDataEngine::CreateSession() {
  if (!SessionFactory_)
    throw std::logic_error("No engine session layer is linked into this program");
  std::unique_ptr<TDataSessionBase> session = SessionFactory_(*this);
  TDataSessionBase& made = *session;
  std::lock_guard<std::mutex> guard(SessionLock_);
  Sessions_.push_back(std::move(session));
  return made;
}

void TDataEngine::FreeSession(TDataSessionBase* session) {
  // Taken out under the lock, destroyed after it is released (see
  // FreeSessions).
  std::unique_ptr<TDataSessionBase> doomed;
  {
    std::lock_guard<std::mutex> guard(SessionLock_);
    auto at = std::find_if(Sessions_.begin(), Sessions_.end(),
                           [&](const auto& s) { return s.get() == session; });
    if (at == Sessions_.end()) return;
    doomed = std::move(*at);
    Sessions_.erase(at);
  }
}

void TDataEngine::FreeSessions() {
  // Sessions are destroyed outside the lock, last first, so that a session
  // that talks to the engine while it closes cannot deadlock.
  std::vector<std::unique_ptr<TDataSessionBase>> doomed;
  {
    std::lock_guard<std::mutex> guard(SessionLock_);
    doomed.swap(Sessions_);
  }
  while (!doomed.empty()) doomed.pop_back();
}

size_t TDataEngine::SessionCount() {
  std::lock_guard<std::mutex> guard(SessionLock_);
  return Sessions_.size();
}

uint16_t TDataEngine::SaveOSError() const { return tolvan::SaveOSError(); }

std::string TDataEngine::GetErrorMessage(uint16_t code, const TErrorContext& context,
                                         int32_t osErrorCode) {
  return tolvan::GetErrorMessage(code, context, osErrorCode);
}

std::string TDataEngine::GetErrorName(uint16_t code) { return tolvan::GetErrorName(code); }

std::string TDataEngine::GetRequestName(uint16_t code) { return tolvan::GetRequestName(code); }

std::string TDataEngine::GetTableVersionText(uint8_t version) {
  static const char* const kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return version < std::size(kTexts) ? kTexts[version] : std::string();
}

}  // namespace tolvan
