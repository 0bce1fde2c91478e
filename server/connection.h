// One accepted TCP connection of the main or the admin port and the thread's
// work on it: receive a frame within the connection time-out, open it, hand
// its code to the dispatcher, send the reply. Other threads end a connection
// only with Close(), which shuts the socket down; the descriptor is closed by
// the connection itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/storage/cipher.h"
#include "engine/storage/replyreader.h"
#include "engine/storage/requestframe.h"
#include "server/serverlog.h"
#include "server/sessions.h"

namespace tolvan {

class TDataServer;
class TAdminThread;
class TSessionObjects;

class TConnection {
  // The admin port's requests and end of connection (adminthread.h).
  friend class TAdminThread;

 public:
  TConnection(TDataServer& server, int fd, std::string clientAddress, bool admin,
              uint32_t threadID);
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Serves frames until the client goes, a frame is bad or too slow, or the
  // connection is closed; then ends the session's attachment.
  void Run();
  // Safe from any thread: wakes the serving thread, which then ends.
  void Close();

  // A callback frame (reply code 11284, then `kind` and what `fill`
  // writes) sent in the middle of a request (servercallback.cpp). With
  // `answer` it waits for the client's response (request 780), serving the
  // client's other requests meanwhile, and hands the response's items to
  // `answer`; false when none came (time-out, hang-up, too deep a nesting).
  // The reply under construction survives the callback.
  using TCallbackFill = std::function<void(TFrameWriter&)>;
  using TCallbackAnswer = std::function<void(TReplyReader&)>;
  bool Callback(uint16_t kind, const TCallbackFill& fill, const TCallbackAnswer& answer);
  bool Stopping() const { return Closed_; }
  // The callbacks that wait for an answer. While the connection is stopping
  // none is sent: the progress kinds answer stop, a data-lost question
  // stop, a stream error fail. Without an answer (time-out, hang-up) the
  // abort flags keep their values, a data-lost question stops and a stream
  // error fails.
  void QueryProgressCallback(uint16_t percent, bool& abort);
  void DataLostCallback(uint8_t cause, const std::string& context, bool& keepGoing,
                        bool& stopAsking);
  void ProcedureProgressCallback(const std::string& status, uint16_t percent, bool& abort);
  uint8_t StreamErrorCallback(uint32_t recordNumber, uint8_t changeKind, bool retry,
                              const ETOLVANEngineError& error,
                              std::span<const uint8_t> streamRecord,
                              std::span<const uint8_t> tableRecord, uint16_t recordSize);

  const std::string& ClientAddress() const { return ClientAddress_; }
  const std::string& ClientIdentity() const { return ClientIdentity_; }
  uint32_t ClientThreadID() const { return ClientThreadID_; }
  bool Encrypted() const { return Encrypted_; }
  uint32_t ThreadID() const { return ThreadID_; }

 private:
  enum class TReceive { Timeout, Frame, Bad };
  TReceive ReceiveFrame(std::vector<uint8_t>& frame);
  void ProcessFrame(std::vector<uint8_t>& frame);
  TUnpackedFrame Unpack(std::vector<uint8_t>& frame);
  // Dispatches one request and sends its reply.
  void ServeRequest(TUnpackedFrame& request);
  bool SendReply();
  void EndConnection();
  // The longest frame taken now: the server's cap once logged in, 64 KiB
  // before.
  uint32_t FrameCap() const;

  // Dispatch (dispatch.cpp): the gates, then the handler of the code.
  using THandler = void (TConnection::*)(TReplyReader& items);
  enum class TGate : uint8_t { None, Session, LoggedIn };
  struct TRoute {
    uint16_t Code;
    TGate Gate;
    THandler Handler;  // none: a data request whose handler is not installed
  };
  static const TRoute* FindRoute(uint16_t code);
  void Dispatch(uint16_t code, TReplyReader& items);

  // The session requests and the server's own figures.
  bool Connect(TReplyReader& items);
  bool Reconnect(TReplyReader& items);
  void ConnectRequest(TReplyReader& items);
  void ReconnectRequest(TReplyReader& items);
  void Login(TReplyReader& items);
  // The login block: its length, then the block under the login key holding
  // the user name and the password, each after a length byte.
  void ReadLoginBlock(TReplyReader& items, std::string& user, std::string& password);
  void Logout(TReplyReader& items);
  void SetSessionParams(TReplyReader& items);
  void GetServerName(TReplyReader& items);
  void GetServerDesc(TReplyReader& items);
  void GetDateTime(TReplyReader& items);
  void GetUtcDateTime(TReplyReader& items);
  void ReplyServerText(const std::string& text);

  // The data requests (datarequest.cpp): the session's engine objects, made
  // on first use, and the handler of the request's family.
  TSessionObjects& SessionObjects();
  void DataRequest(TReplyReader& items);
  // The engine session's password handler: callback kind 0.
  bool PasswordCallback();
  // Callback waits in progress on this thread; requests that arrive
  // during a wait run nested inside it, at most kMaxWaits deep.
  static constexpr int kMaxWaits = 8;
  int Waits_ = 0;
  // The objects the running data requests named, innermost last; a wait
  // holds them busy so that a nested request cannot free them.
  std::vector<std::vector<const void*>*> Named_;

  // Replies.
  void BeginReply(uint16_t code) { Reply_.Begin(code); }
  void ReplyInvalidRequest();
  void ReplyError(const std::exception& error);
  // The items of an error reply for an engine error (its eight texts, and
  // line and column for clients that read them).
  void WriteErrorItems(TFrameWriter& w, const ETOLVANEngineError& error) const;
  void WriteErrorTail();
  void Log(uint8_t type, uint8_t category, const std::string& message, uint32_t sessionID = 0);
  // A refused login's warning, carrying the user name that was tried.
  void LogInvalidLogin(const char* message, const std::string& user);
  // The record of an address the login throttle has just blocked.
  void LogAddressBlocked();

  TDataServer& Server_;
  int Fd_;
  std::atomic<bool> Closed_{false};
  bool Admin_;
  uint32_t ThreadID_;
  std::string ClientAddress_;
  // When the connection was accepted: the login deadline runs from here.
  const std::chrono::steady_clock::time_point Started_ = std::chrono::steady_clock::now();
  std::string ClientIdentity_;
  uint32_t ClientThreadID_ = 0;
  int64_t ClientVersion_ = 0;
  bool Encrypted_ = false;
  bool FirstRequest_ = true;
  bool CloseAfterReply_ = false;
  bool ReplyPending_ = false;
  uint8_t ReplyLevel_ = 0;
  uint16_t RequestCode_ = 0;
  int LoginRefusals_ = 0;
  std::unique_ptr<TCryptoContext> Cipher_;
  TFrameWriter Reply_;
  TSessionPtr Session_;
};

}  // namespace tolvan
