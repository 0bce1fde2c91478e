// The life of a remote session's connection: connect and its exchange,
// login, reconnect, logout, and the keep-alive pings.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/digest.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

namespace {

constexpr int64_t kServerValueVersion = 42300;
constexpr int kLoginAttempts = 3;
constexpr size_t kMaxLoginText = 255;

// The login block: each text after its length byte, zero-filled to whole
// cipher blocks, then enciphered under the frame key.
std::vector<uint8_t> LoginBlock(const TDataEngine& engine, TCryptoContext& cipher,
                                const std::string& user, const std::string& password) {
  const std::string u = user.substr(0, kMaxLoginText);
  const std::string p = password.substr(0, kMaxLoginText);
  std::vector<uint8_t> block((u.size() + p.size() + 2 + 7) / 8 * 8, 0);
  size_t at = 0;
  for (const std::string* text : {&u, &p}) {
    block[at++] = static_cast<uint8_t>(text->size());
    std::copy(text->begin(), text->end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    at += text->size();
  }
  engine.EncryptBuffer(cipher, block.data(), block.size());
  return block;
}

}  // namespace

std::string TRemoteClient::ClientIdentity() {
  return LocalComputerName() + std::to_string(::getpid());
}

void TRemoteClient::Disconnect() {
  if (Connected_) {
    Socket_.Close();
    Connected_ = false;
    Trace(kTraceDisconnect, 0, 0, 0, 0, 0);
  }
  Socket_.Close();
}

void TRemoteClient::CheckConnection() {
  if (Connected_ && Socket_.Unfit()) Disconnect();
  if (Connected_) return;
  // A session the server never numbered has nothing to resume: the server
  // would refuse the reconnect, so it is not tried.
  if (SessionID_ == 0) RaiseWithLocation(TOLVAN_REMOTECONNECT);
  Reconnect();
}

void TRemoteClient::OpenSocket(uint8_t traceType) {
  const uint32_t start = GetTickCountMs();
  const std::string& host =
      Session_.RemoteHost.empty() ? Session_.RemoteAddress : Session_.RemoteHost;
  if (!Socket_.Open(host, Session_.RemoteService, Session_.RemotePort, TimeoutMs())) {
    SetSavedSocketError(errno);
    Disconnect();
    RaiseWithLocation(TOLVAN_REMOTECONNECT);
  }
  Connected_ = true;
  Trace(traceType, static_cast<int32_t>(GetTickCountMs() - start), 0, 0, 0, 0);
}

void TRemoteClient::Connect() {
  std::lock_guard lock(Mutex_);
  if (Connected_) return;
  StopAsking_ = false;
  SessionID_ = 0;
  OpenSocket(kTraceConnect);
  try {
    const TDigest key = MD5OfString(Session_.RemoteEncryptionPassword);
    Cipher_ = Session_.Engine.InitCrypto(key.data(), key.size());
  } catch (...) {
    Disconnect();
    RaiseWithLocation(TOLVAN_REMOTECONNECT);
  }
  SendConnectParams();
}

// The connect and reconnect exchanges go plain, whatever the session's
// cipher setting: the server learns it from them. The interrupted request
// stays in Writer_, since the exchange is built in a frame of its own.
void TRemoteClient::PlainExchange(uint16_t code) {
  Control_.Begin(code);
  Control_.WriteI64(kClientEngineVersion);
  if (code == REQUEST_RECONNECT) Control_.WriteU32(SessionID_);
  Control_.WriteByte(Session_.RemoteEncryption ? 1 : 0);
  Control_.WriteText(ClientIdentity());
  Control_.WriteU32(kClientTag);
  struct TPlain {
    bool& Flag;
    explicit TPlain(bool& flag) : Flag(flag) { Flag = true; }
    ~TPlain() { Flag = false; }
  } plain(PlainFrames_);
  const uint16_t reply = ExchangeOnce(Control_);
  if (reply != 0) {
    Disconnect();
    RaiseWithLocation(reply);
  }
}

void TRemoteClient::SendConnectParams() {
  PlainExchange(REQUEST_CONNECTPARAMS);
  try {
    SessionID_ = Reader_.ReadU32();
    ServerVersion_ = Reader_.ReadI64();
    ServerValue_ = ServerVersion_ >= kServerValueVersion ? Reader_.ReadU32() : 0;
    Reader_.Next();
  } catch (...) {
    Disconnect();
    throw;
  }
  Session_.ServerVersion = static_cast<int32_t>(ServerVersion_);
}

void TRemoteClient::Login() {
  std::lock_guard lock(Mutex_);
  std::string& user = Session_.RemoteUser;
  std::string& password = Session_.RemotePassword;
  for (int attempts = 0; attempts < kLoginAttempts;) {
    if (user.empty() || password.empty()) {
      if (!Handlers.Login || !Handlers.Login(user, password)) break;
      user = user.substr(0, kMaxLoginText);
      password = password.substr(0, kMaxLoginText);
    }
    if (!Connected_) break;
    const std::vector<uint8_t> block = LoginBlock(Session_.Engine, *Cipher_, user, password);
    Control_.Begin(REQUEST_LOGIN);
    Control_.WriteU32(static_cast<uint32_t>(block.size()));
    Control_.WriteItem(block.data(), block.size());
    const uint16_t code = ExchangeOnce(Control_);
    if (code == 0) {
      LoggedIn_ = true;
      StartPing();
      return;
    }
    if (code != TOLVAN_REMOTEINVLOGIN) {
      Disconnect();
      RaiseWithLocation(code, user);
    }
    // Refused: the stored login is forgotten and the handler asked next.
    const std::string tried = user;
    user.clear();
    password.clear();
    if (++attempts == kLoginAttempts) {
      Disconnect();
      RaiseWithLocation(TOLVAN_REMOTEINVLOGIN, tried);
    }
  }
  Disconnect();
  RaiseWithLocation(TOLVAN_REMOTEINVLOGIN, user);
}

void TRemoteClient::SendSessionParams() {
  TRemoteRequest request(Session_, REQUEST_SESSIONPARAMS);
  TFrameWriter& w = request.Items();
  w.WriteByte(Session_.ForceBufferFlush ? 1 : 0);
  w.WriteByte(Session_.StrictChangeDetection ? 1 : 0);
  w.WriteByte(Session_.LockRetryCount);
  w.WriteU16(Session_.LockWaitTime);
  w.WriteByte(Session_.LockProtocol);
  w.WriteU16(Session_.ProgressSteps);
  // Setting the same values twice changes nothing, so a lost reply may be
  // sent again.
  request.Run(true);
}

void TRemoteClient::Reconnect() {
  std::lock_guard lock(Mutex_);
  if (StopAsking_) throw EAbort();
  bool keepGoing = true;
  bool stopAsking = StopAsking_;
  if (Handlers.Reconnect) Handlers.Reconnect(keepGoing, stopAsking);
  if (!keepGoing) {
    StopAsking_ = stopAsking;
    throw EAbort();
  }
  StopAsking_ = false;
  ReopenConnection();
}

void TRemoteClient::ReopenConnection() {
  if (Connected_) return;
  OpenSocket(kTraceReconnect);
  try {
    PlainExchange(REQUEST_RECONNECT);
  } catch (const ETOLVANEngineError& e) {
    if (e.ErrorCode() != TOLVAN_REMOTECONNECT || !LoggedIn_) throw;
    StartNewSession();
  }
}

// The server refused to resume the session: it no longer knows it (it was
// restarted, or removed the session as dead). Everything the session held
// there (open transactions, databases, cursors) is gone. The client forgets
// its transactions, logs in again once with the name and password it holds,
// and raises 11280 once, so that the caller learns of the loss; later
// requests go to the new session.
void TRemoteClient::StartNewSession() {
  for (const auto& database : Session_.Databases()) {
    database->InTransaction = false;
    database->RestrictedTransaction = false;
  }
  LoggedIn_ = false;
  StopPing();
  Disconnect();
  Connect();
  Login();
  SendSessionParams();
  TErrorContext context;
  context.Server = Session_.GetRemoteLocation();
  context.Message =
      "The server no longer knew this session: its open transaction and cursors were lost";
  RaiseError(TOLVAN_REMOTECONNECT, std::move(context));
}

void TRemoteClient::Logout() {
  if (!LoggedIn_) return;
  StopPing();
  std::lock_guard lock(Mutex_);
  try {
    CheckConnection();
    Control_.Begin(REQUEST_LOGOUT);
    if (!SendFrame(Control_)) {
      Disconnect();
      Reconnect();
      if (!SendFrame(Control_)) {
        Disconnect();
        return;
      }
    }
    LoggedIn_ = false;
    Disconnect();
  } catch (...) {
    // A logout never fails: the session is going away.
    Disconnect();
  }
}

// ---- Pinging ------------------------------------------------------------------

void TRemoteClient::SetRemotePing(bool value) {
  if (value == Session_.RemotePing) return;
  Session_.RemotePing = value;
  if (value) {
    StartPing();
  } else {
    StopPing();
  }
}

void TRemoteClient::SetRemotePingInterval(uint16_t seconds) {
  if (seconds == Session_.RemotePingInterval) return;
  Session_.RemotePingInterval = seconds;
  if (PingThreadRunning()) StopPing();
  StartPing();
}

void TRemoteClient::StartPing() {
  if (!LoggedIn_ || !Session_.RemotePing || PingThreadRunning()) return;
  {
    std::lock_guard lock(PingMutex_);
    PingStop_ = false;
    PingSignal_ = false;
  }
  PingThread_ = std::jthread([this] { PingLoop(); });
  PingTimer_.SetOnTimer([this](TThreadTimer&) { PingTimerFired(); });
  PingTimer_.SetInterval(uint32_t{Session_.RemotePingInterval} * 1000);
  PingTimer_.SetEnabled(true);
}

void TRemoteClient::StopPing() {
  PingTimer_.SetEnabled(false);
  if (!PingThread_.joinable()) return;
  {
    std::lock_guard lock(PingMutex_);
    PingStop_ = true;
  }
  PingWake_.notify_all();
  PingThread_.join();
  PingThread_ = std::jthread();
  PingPending_ = false;
}

void TRemoteClient::PingTimerFired() {
  // A ping still waiting for the lock is not doubled.
  if (PingPending_.exchange(true)) return;
  {
    std::lock_guard lock(PingMutex_);
    PingSignal_ = true;
  }
  PingWake_.notify_all();
}

void TRemoteClient::PingLoop() {
  for (;;) {
    {
      std::unique_lock lock(PingMutex_);
      PingWake_.wait(lock, [this] { return PingSignal_ || PingStop_; });
      if (PingStop_) return;
      PingSignal_ = false;
    }
    SendPing();
    PingPending_ = false;
  }
}

void TRemoteClient::SendPing() {
  Lock();
  Pinging_ = true;
  try {
    CheckConnection();
    // The server sends no reply to a ping.
    Control_.Begin(REQUEST_PING);
    if (!SendFrame(Control_)) {
      Disconnect();
      Reconnect();
      if (!SendFrame(Control_)) Disconnect();
    }
  } catch (...) {
    // A failed ping ends quietly; the next request finds the connection down.
  }
  Pinging_ = false;
  Unlock();
}

}  // namespace tolvan
