// The client side of a remote session: the one TCP connection to the
// database server, the request sequence every remote operation runs on it
// (frames built and opened by requestframe.h, callbacks of kinds 0 and 7
// answered here, progress and trace records), connecting, logging in,
// reconnecting, logging out, and the keep-alive pings of a thread of its own.
//
// Every wait on the socket ends after the session's RemoteTimeout: a reply
// that does not start in time goes to the time-out handler, and one that
// stops halfway is a lost connection (11276). A reply is bounded as the
// server bounds requests (32 bytes to the frame cap, payload inside the
// frame, inflation capped); a damaged one raises 15002.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/threadtimer.h"
#include "engine/sessions/remotesocket.h"
#include "engine/storage/cipher.h"
#include "engine/storage/remotechannel.h"

namespace tolvan {

class TDataSession;

// The version this client announces, and the fixed tag it presents at every
// connect and reconnect (the server takes a reconnect only with the same tag
// and identity).
constexpr int64_t kClientEngineVersion = 42600;
constexpr uint32_t kClientTag = 0x4E4D554C;  // "LUMN"

// Trace event types.
constexpr uint8_t kTraceConnect = 0;
constexpr uint8_t kTraceReconnect = 1;
constexpr uint8_t kTraceDisconnect = 2;
constexpr uint8_t kTraceRequest = 3;
constexpr uint8_t kTraceReply = 4;

// One event of a remote session, handed to its trace handler. Fields that do
// not apply to the event type are 0 or empty.
struct TTraceRecord {
  double DateTime = 0;
  uint8_t EventType = 0;
  int32_t Duration = 0;  // milliseconds
  uint8_t RemoteEncryption = 0;
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress;
  int32_t RemotePort = 0;
  std::string RemoteService;
  std::string RemoteUser;
  uint16_t RequestCode = 0;
  std::string RequestName;
  int32_t RequestSize = 0;
  uint16_t ReplyCode = 0;
  std::string ReplyName;
  int32_t ReplySize = 0;
};

// The handlers the session component installs; an empty one is absent.
struct TRemoteHandlers {
  std::function<void(bool& stayConnected)> Timeout;
  std::function<void(int64_t bytes, int percent)> SendProgress;
  std::function<void(int64_t bytes, int percent)> ReceiveProgress;
  std::function<void(const TTraceRecord& record)> Trace;
  std::function<void(bool& keepGoing, bool& stopAsking)> Reconnect;
  // Fills in the user name and password; answers whether to go on.
  std::function<bool(std::string& user, std::string& password)> Login;
  std::function<void(const std::string& status, int percent, bool& abort)> ProcedureProgress;
};

class TRemoteClient final : public TRemoteChannel {
 public:
  explicit TRemoteClient(TDataSession& session);
  // Stops pinging and closes the socket (no logout: the session component
  // logs out first).
  ~TRemoteClient() override;
  TRemoteClient(const TRemoteClient&) = delete;
  TRemoteClient& operator=(const TRemoteClient&) = delete;

  TRemoteHandlers Handlers;

  // ---- The request channel ----
  void Lock() override { Mutex_.lock(); }
  void Unlock() override;
  TFrameWriter& Begin(uint16_t code) override;
  uint16_t Execute(bool changesNothing, uint16_t& callbackKind) override;
  uint16_t ReceiveNext(uint16_t& callbackKind) override;
  TReplyReader& Reply() override { return Reader_; }
  [[noreturn]] void RaiseReplyError() override;
  int64_t ServerVersion() const override { return ServerVersion_; }
  uint16_t ReplyCode() const { return ReplyCode_; }

  // ---- The connection ----
  // Opens the socket and makes the connect exchange; nothing when connected.
  void Connect();
  // Up to three attempts; 11287 after the third refusal or without login
  // information.
  void Login();
  // The lock, flush and progress settings, to the server.
  void SendSessionParams();
  // Asks the reconnect handler, then reopens the connection into the same
  // server session. Ends silently (EAbort) when told not to go on.
  void Reconnect();
  // Quietly: every failure is swallowed.
  void Logout();
  void Disconnect();
  // Reconnects when the connection is down (or the server closed it).
  void CheckConnection();

  bool Connected() const { return Connected_; }
  bool LoggedIn() const { return LoggedIn_; }
  bool StopAsking() const { return StopAsking_; }
  uint32_t SessionID() const { return SessionID_; }
  uint32_t ServerValue() const { return ServerValue_; }
  // The identity sent at connect: the machine name and the process id.
  static std::string ClientIdentity();

  // ---- Pinging ----
  void SetRemotePing(bool value);
  void SetRemotePingInterval(uint16_t seconds);
  void StartPing();
  void StopPing();
  bool PingThreadRunning() const { return PingThread_.joinable(); }

 private:
  enum class TReceive { Timeout, Frame, Failure };

  int TimeoutMs() const;
  bool Encrypting() const;
  // Packs and sends `writer`'s frame; false when not every byte went.
  bool SendFrame(TFrameWriter& writer);
  // Sends or raises 11276 after disconnecting.
  void SendOrLose(TFrameWriter& writer);
  TReceive ReceiveFrame();
  // Waits for the reply, answering callbacks 0 and 7 itself.
  uint16_t ReceiveReply(uint16_t& callbackKind);
  // One send and one receive, no reconnect: the connection exchanges.
  uint16_t ExchangeOnce(TFrameWriter& writer);
  [[noreturn]] void RaiseLost();
  [[noreturn]] void RaiseWithLocation(uint16_t code, const std::string& user = {});
  void OpenSocket(uint8_t traceType);
  void ReopenConnection();
  void StartNewSession();
  // Request 0 or 10 with the client's version, identity and tag.
  void PlainExchange(uint16_t code);
  void SendConnectParams();
  void ReportProgress(bool sending, int64_t bytes, int percent);
  void Trace(uint8_t type, int32_t duration, uint16_t requestCode, int32_t requestSize,
             uint16_t replyCode, int32_t replySize);
  void PingTimerFired();
  void PingLoop();
  void SendPing();

  TDataSession& Session_;
  std::recursive_mutex Mutex_;
  TRemoteSocket Socket_;
  std::unique_ptr<TCryptoContext> Cipher_;
  TFrameWriter Writer_;   // the caller's request; survives a reconnect
  TFrameWriter Control_;  // connect, reconnect, login, logout, ping
  TFrameWriter Answer_;   // answers to the callbacks answered here
  TUnpackedFrame Reply_;
  TReplyReader Reader_{nullptr, 0};
  uint16_t ReplyCode_ = 0;
  int32_t ReplySize_ = 0;
  bool Connected_ = false;
  bool LoggedIn_ = false;
  bool StopAsking_ = false;
  bool PlainFrames_ = false;
  bool Pinging_ = false;  // a ping is being sent: no progress reports
  uint32_t SessionID_ = 0;
  int64_t ServerVersion_ = 0;
  uint32_t ServerValue_ = 0;

  std::jthread PingThread_;
  std::mutex PingMutex_;
  std::condition_variable PingWake_;
  bool PingSignal_ = false;
  bool PingStop_ = false;
  std::atomic<bool> PingPending_{false};
  // Last, so that it goes first: its worker's event touches the members
  // above.
  TThreadTimer PingTimer_;
};

}  // namespace tolvan
