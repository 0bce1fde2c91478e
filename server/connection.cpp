/*
 * Serves one client connection: Run receives a frame, has its request unpacked and dispatched and
 * the reply sent, until receiving or sending fails, time runs out or the connection is closed, and
 * then gives back what it holds. Request methods write into Reply_, which ServeRequest packs and
 * sends; an exception from a request becomes an error reply. Session_ ties the connection to the
 * server's session list: Connect or Reconnect sets it, Login gives it a user, Logout and
 * EndConnection clear it. FirstRequest_ and Encrypted_ together decide whether a frame is
 * ciphered.
 */
#include "server/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/requestcodes.h"
#include "server/adminthread.h"
#include "server/server.h"
#include "server/sessionobjects.h"

namespace tolvan {

namespace {

constexpr int64_t kErrorPositionVersion = 40900;
constexpr int64_t kConnectCountVersion = 42300;
// Counted per connection: the third refused login still gets its reply, then the connection
// closes.
constexpr int kMaxLoginRefusals = 3;
// The longest login block: two texts of at most 255 characters, each with
// its length byte, in whole cipher blocks.
constexpr uint32_t kMaxLoginBlock = 520;
// Before login a frame (packed and unpacked) is at most this long: the
// requests allowed then are small, and an unknown client must not make the
// daemon hold the logged-in cap's buffers.
constexpr uint32_t kPreLoginFrameCap = 64 * 1024;

using TClock = std::chrono::steady_clock;

}  // namespace

// Takes over `fd`, which the destructor closes. The cipher is keyed with the server's key from the
// start, because ReadLoginBlock needs it even when the client did not ask for encryption.
TConnection::TConnection(TDataServer& server, int fd, std::string clientAddress, bool admin,
                         uint32_t threadID)
    : Server_(server),
      Fd_(fd),
      Admin_(admin),
      ThreadID_(threadID),
      ClientAddress_(std::move(clientAddress)) {
  Cipher_ = server.Engine().InitCrypto(server.CipherKey().data(), server.CipherKey().size());
}

TConnection::~TConnection() { ::close(Fd_); }

// Only shuts the socket down, which wakes a poll or recv waiting on it. The descriptor stays open
// until the destructor, so its number cannot pass to another socket while this object still uses
// it.
void TConnection::Close() {
  Closed_ = true;
  ::shutdown(Fd_, SHUT_RDWR);
}

void TConnection::Log(uint8_t type, uint8_t category, const std::string& message,
                      uint32_t sessionID) {
  TLogRecord r;
  r.EventType = type;
  r.Category = category;
  r.Message = message;
  r.ClientVersion = ClientVersion_;
  r.ClientAddress = ClientAddress_;
  r.Encrypted = Encrypted_;
  r.RequestCode = RequestCode_;
  r.ThreadID = ThreadID_;
  // A refused Reconnect has no session yet and passes the ID that the client asked for.
  r.SessionID = sessionID ? sessionID : (Session_ ? Session_->SessionID : 0);
  r.UserName = Session_ ? Session_->UserName : std::string();
  Server_.LogEvent(std::move(r));
}

void TConnection::LogAddressBlocked() {
  Log(letWarning, lcAddressBlocked,
      "Address " + ClientAddress_ + " blocked for 15 minutes after 10 refused logins");
}

// Does not go through Log, which would record the session's user; here the name the client tried
// is wanted.
void TConnection::LogInvalidLogin(const char* message, const std::string& user) {
  TLogRecord r;
  r.EventType = letWarning;
  r.Category = lcInvalidLogin;
  r.Message = message;
  r.UserName = user;
  r.ClientAddress = ClientAddress_;
  r.ClientVersion = ClientVersion_;
  r.Encrypted = Encrypted_;
  r.RequestCode = RequestCode_;
  r.ThreadID = ThreadID_;
  r.SessionID = Session_ ? Session_->SessionID : 0;
  Server_.LogEvent(std::move(r));
}

uint32_t TConnection::FrameCap() const {
  const bool loggedIn = Session_ && !Session_->UserName.empty();
  return loggedIn ? Server_.FrameCap() : std::min(Server_.FrameCap(), kPreLoginFrameCap);
}

// Answers Timeout only when no byte of a frame has come; a frame cut short by the deadline is Bad.
// Run ends the connection on either.
TConnection::TReceive TConnection::ReceiveFrame(std::vector<uint8_t>& frame) {
  // One time-out for the whole frame, so that a sender trickling bytes
  // cannot hold the thread longer than a silent one.
  TConfigSettings settings;
  Server_.Config().GetSettings(settings);
  auto deadline = TClock::now() + std::chrono::seconds(settings.ConnectionTimeout);
  // Until it logs in, a connection has the login deadline from its start.
  const bool loggedIn = Session_ && !Session_->UserName.empty();
  // Example: with a login deadline of 30 seconds and a connection 25 seconds old, 5 seconds
  // remain, even if ConnectionTimeout is 180. Requests sent before login do not extend it.
  if (!loggedIn && !Admin_) deadline = std::min(deadline, Started_ + Server_.LoginDeadline());
  TFrameReceiver receiver(Server_.Engine(), FrameCap());
  uint8_t chunk[kFrameChunk];
  while (!Closed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) return receiver.Received() == 0 ? TReceive::Timeout : TReceive::Bad;
    pollfd p{Fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return TReceive::Bad;
    if (ready == 0) continue;
    // The receiver lives for one frame only, and bytes read beyond that frame would be lost with
    // it, so no more than it wants is read.
    ssize_t n = ::recv(Fd_, chunk, std::min(receiver.Wanted(), sizeof chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return TReceive::Bad;
    size_t used = 0;
    auto state = receiver.Feed(chunk, static_cast<size_t>(n), used);
    if (state == TFrameReceiver::TState::Bad) return TReceive::Bad;
    if (state == TFrameReceiver::TState::Complete) {
      frame = receiver.TakeFrame();
      return TReceive::Frame;
    }
  }
  return TReceive::Bad;
}

// send may take less than the piece offered, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
// write to a closed peer into an error instead of a SIGPIPE, which would end the process by
// default.
bool TConnection::SendReply() {
  const auto& bytes = Reply_.Frame();
  size_t sent = 0;
  while (sent < bytes.size() && !Closed_) {
    size_t piece = std::min(bytes.size() - sent, kFrameChunk);
    ssize_t n = ::send(Fd_, bytes.data() + sent, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return sent == bytes.size();
}

void TConnection::Run() {
  try {
    while (!Closed_) {
      std::vector<uint8_t> frame;
      if (ReceiveFrame(frame) != TReceive::Frame) break;
      try {
        // ServeRequest answers a failed request itself, so what is caught below comes from around
        // it, such as a failure while unpacking or an error reply that cannot be packed, and the
        // connection ends.
        ProcessFrame(frame);
      } catch (const std::exception& e) {
        Log(letError, lcRequestError,
            std::string("Internal error processing request [") + e.what() + "]");
        break;
      }
    }
  } catch (const std::exception& e) {
    Log(letError, lcRequestError,
        std::string("Internal error receiving request [") + e.what() + "]");
  }
  Close();
  try {
    EndConnection();
  } catch (const std::exception& e) {
    Log(letError, lcRequestError, std::string("Internal error [") + e.what() + "]");
  }
}

void TConnection::EndConnection() {
  // The closing records must not carry the code of the last request.
  RequestCode_ = 0;
  if (Admin_) return TAdminThread(*this).EndConnection();
  Log(letInformation, lcConnectionClosed, "Connection closed");
  if (!Session_) return;
  // Only a session with a user name has a place in a user's connection count to give back.
  if (!Session_->UserName.empty()) Server_.Config().RemoveUserConnection(Session_->UserName);
  Server_.Sessions().Disconnect(Session_, *this);
  Session_.reset();
}

TUnpackedFrame TConnection::Unpack(std::vector<uint8_t>& frame) {
  // The first frame is taken as plain in either case: whether the client wants encryption is known
  // only once Connect or Reconnect has read it.
  const bool ciphered = !FirstRequest_ && Encrypted_;
  TUnpackedFrame request =
      UnpackFrame(Server_.Engine(), frame, ciphered ? Cipher_.get() : nullptr, FrameCap());
  // Frees the packed bytes now, so that they are not held beside the unpacked ones while the
  // request runs.
  frame.clear();
  frame.shrink_to_fit();
  return request;
}

void TConnection::ProcessFrame(std::vector<uint8_t>& frame) {
  TUnpackedFrame request = Unpack(frame);
  ServeRequest(request);
}

void TConnection::ServeRequest(TUnpackedFrame& request) {
  RequestCode_ = request.Header.Code;
  ReplyLevel_ = request.ReplyLevel;
  TReplyReader items(request.Payload.data(), request.Payload.size());
  try {
    Dispatch(RequestCode_, items);
  } catch (const std::exception& e) {
    ReplyError(e);
  }
  if (Closed_ || RequestCode_ == REQUEST_PING) return;
  // FirstRequest_ is still true while the first reply is packed, so that reply goes out plain
  // although Connect has just set Encrypted_.
  TCryptoContext* cipher = !FirstRequest_ && Encrypted_ ? Cipher_.get() : nullptr;
  try {
    Reply_.Pack(Server_.Engine(), ReplyLevel_, ClientVersion_, cipher, Server_.FrameCap());
  } catch (const std::exception& e) {
    // A reply that cannot be packed is replaced by an error reply; if packing that fails too, the
    // exception goes to the caller.
    ReplyError(e);
    Reply_.Pack(Server_.Engine(), ReplyLevel_, ClientVersion_, cipher, Server_.FrameCap());
  }
  // The reply goes first, so that a refused client still learns the reason before the socket is
  // shut.
  if (!SendReply() || CloseAfterReply_) Close();
  FirstRequest_ = false;
  Reply_.Shrink();
}

// ---- Replies ----

void TConnection::WriteErrorTail() {
  if (ClientVersion_ >= kErrorPositionVersion) {
    Reply_.WriteU32(0);
    Reply_.WriteU32(0);
  }
}

void TConnection::ReplyInvalidRequest() {
  BeginReply(TOLVAN_REMOTEINVREQUEST);
  // Eight empty texts keep the layout of WriteErrorItems, so a client can read either kind of
  // error reply the same way.
  for (int i = 0; i < 8; ++i) Reply_.WriteText({});
  WriteErrorTail();
}

void TConnection::WriteErrorItems(TFrameWriter& w, const ETOLVANEngineError& error) const {
  const TErrorContext& c = error.Context();
  for (const std::string* text :
       {&c.User, &c.Database, &c.Table, &c.Field, &c.Index, &c.Message, &c.Procedure, &c.Event})
    w.WriteText(*text);
  if (ClientVersion_ >= kErrorPositionVersion) {
    w.WriteU32(static_cast<uint32_t>(c.Line));
    w.WriteU32(static_cast<uint32_t>(c.Column));
  }
}

void TConnection::ReplyError(const std::exception& error) {
  const auto* engineError = dynamic_cast<const ETOLVANEngineError*>(&error);
  // Changed or missing records and key violations are the users' daily
  // business, not the server's: they stay out of the log.
  const uint16_t code = engineError ? engineError->ErrorCode() : 0;
  if (!(code >= TOLVAN_KEYORRECDELETED && code <= TOLVAN_RECNOTFOUND) && code != TOLVAN_KEYVIOL)
    Log(letError, lcRequestError, std::string("Engine error [") + error.what() + "]");
  BeginReply(engineError ? engineError->ErrorCode() : TOLVAN_REMOTEUNKNOWN);
  if (engineError) return WriteErrorItems(Reply_, *engineError);
  // Five empty texts bring the message to sixth place, where WriteErrorItems puts c.Message, and
  // two more complete the eight.
  for (int i = 0; i < 5; ++i) Reply_.WriteText({});
  Reply_.WriteText(std::string(error.what()).substr(0, 255));
  Reply_.WriteText({});
  Reply_.WriteText({});
  WriteErrorTail();
}

void TConnection::ReplyServerText(const std::string& text) {
  BeginReply(0);
  Reply_.WriteText(text);
}

// ---- Session requests ----

bool TConnection::Connect(TReplyReader& items) {
  if (Session_) {
    // One session per connection: a second connect would leave the first
    // attached to nothing.
    ReplyInvalidRequest();
    return true;
  }
  ClientVersion_ = items.ReadI64();
  Encrypted_ = items.ReadByte() != 0;
  ClientIdentity_ = items.ReadShortText();
  ClientThreadID_ = items.ReadU32();
  uint16_t code = 0;
  // Versions 40000 to 49999 pass: 42300 / 10000 is 4, while 50000 / 10000 is 5 and is refused.
  if (ClientVersion_ / 10000 != 4) {
    code = TOLVAN_REMOTEVERSION;
    Log(letWarning, lcConnectionRefused, "Connection rejected, incorrect client version");
  } else if (Server_.Settings().ServerEncryptedOnly && !Encrypted_) {
    code = TOLVAN_REMOTEENCRYPTREQ;
    Log(letWarning, lcConnectionRefused, "Connection rejected, encrypted connection required");
  } else if (!Server_.CanAcceptConnection()) {
    code = TOLVAN_REMOTEMAXCONNECT;
    Log(letWarning, lcConnectionRefused, "Connection rejected, max connections reached");
  } else if (!Server_.Config().IsAddressAllowed(ClientAddress_)) {
    code = TOLVAN_REMOTEADDRESSBLOCK;
    Log(letWarning, lcAddressBlocked, "Connection rejected, address is blocked");
  } else if (Server_.ConnectionsFrom(ClientAddress_) > Server_.ConnectionsPerAddress()) {
    code = TOLVAN_REMOTEMAXCONNECT;
    Log(letWarning, lcConnectionRefused,
        "Connection rejected, too many connections from this address");
  }
  BeginReply(code);
  if (code != 0) return false;
  TConfigSettings settings;
  Server_.Config().GetSettings(settings);
  // The session is made after all checks, so a refused connection leaves none in the list.
  Session_ = Server_.Sessions().Add(*this, settings.TempFolder);
  Log(letInformation, lcConnect, "Connection accepted");
  Reply_.WriteU32(Session_->SessionID);
  Reply_.WriteI64(kServerVersion);
  // Older clients do not expect this value and would take it for the start of the text.
  if (ClientVersion_ >= kConnectCountVersion) Reply_.WriteU32(3);
  Reply_.WriteText("TOLVANVCLCSSRC");
  return true;
}

bool TConnection::Reconnect(TReplyReader& items) {
  if (Session_) {
    ReplyInvalidRequest();
    return true;
  }
  ClientVersion_ = items.ReadI64();
  const uint32_t sessionID = items.ReadU32();
  Encrypted_ = items.ReadByte() != 0;
  ClientIdentity_ = items.ReadShortText();
  ClientThreadID_ = items.ReadU32();
  auto refuse = [&](uint16_t code, uint8_t category, const char* message) {
    Log(letWarning, category, message, sessionID);
    BeginReply(code);
    return false;
  };
  if (Server_.Settings().ServerEncryptedOnly && !Encrypted_)
    return refuse(TOLVAN_REMOTEENCRYPTREQ, lcConnectionRefused,
                  "Re-connection rejected, encrypted connection required");
  if (!Server_.CanAcceptConnection())
    return refuse(TOLVAN_REMOTEMAXCONNECT, lcConnectionRefused,
                  "Re-connection rejected, max connections reached");
  if (!Server_.Config().IsAddressAllowed(ClientAddress_) ||
      Server_.Throttle().Blocked(ClientAddress_))
    return refuse(TOLVAN_REMOTEADDRESSBLOCK, lcAddressBlocked,
                  "Re-connection rejected, address is blocked");
  // The old connection of a session taken over needs a moment to let go;
  // the wait is bounded.
  const auto giveUp = TClock::now() + Server_.ReconnectWait();
  // Each round tries once before looking at the clock, so one attempt is made even with a wait of
  // 0. NotFound ends the loop at once; other failures are tried again every 20 milliseconds.
  for (;;) {
    TSessionPtr session;
    auto result = Server_.Sessions().Reconnect(*this, sessionID, session);
    if (result == TSessionList::TReconnect::Attached) {
      Session_ = session;
      if (!Server_.Config().AddUserConnection(Session_->UserName)) {
        Log(letWarning, lcConnectionRefused, "Connection rejected, max user connections reached");
        Server_.Sessions().Disconnect(Session_, *this);
        // Cleared so that EndConnection does not give back a user connection that was never
        // counted.
        Session_.reset();
        BeginReply(TOLVAN_REMOTEMAXCONNECT);
        return false;
      }
      Log(letInformation, lcReconnect, "Re-connection accepted");
      BeginReply(0);
      return true;
    }
    // Only a wrong password counts toward the login throttle: a client
    // coming back after the daemon restarted is no guesser.
    if (result == TSessionList::TReconnect::NotFound || TClock::now() >= giveUp || Closed_) {
      return refuse(TOLVAN_REMOTECONNECT, lcSessionNotFound,
                    "Re-connection rejected, session not found");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The login block is decrypted even on a connection without encryption. Bytes after the second
// text, such as padding, are ignored.
void TConnection::ReadLoginBlock(TReplyReader& items, std::string& user, std::string& password) {
  const uint32_t length = items.ReadU32();
  std::vector<uint8_t> block;
  {
    auto bytes = items.Next();
    if (bytes.size() != length || length > kMaxLoginBlock) RaiseError(TOLVAN_UNCOMPRESS);
    block.assign(bytes.begin(), bytes.end());
  }
  Server_.Engine().DecryptBuffer(*Cipher_, block.data(), block.size());
  size_t pos = 0;
  auto text = [&]() {
    // With 16 bytes and pos 0, a length of up to 15 fits. The test of pos comes first, because the
    // unsigned subtraction would wrap once pos reaches the end.
    if (pos >= block.size() || block[pos] > block.size() - pos - 1) RaiseError(TOLVAN_UNCOMPRESS);
    std::string t(reinterpret_cast<const char*>(&block[pos + 1]), block[pos]);
    pos += 1 + block[pos];
    return t;
  };
  user = text();
  password = text();
}

void TConnection::Login(TReplyReader& items) {
  std::string user;
  std::string password;
  ReadLoginBlock(items, user, password);
  TConfigSettings settings;
  Server_.Config().GetSettings(settings);
  // These refusals count neither toward the throttle nor toward LoginRefusals_, and they leave the
  // connection open.
  auto refuse = [&](uint16_t code, uint8_t category, const char* message) {
    Log(letWarning, category, message);
    BeginReply(code);
  };
  if (settings.LoginsDenied) return refuse(TOLVAN_REMOTENOLOGIN, lcLoginsDenied, "Login denied");
  // A throttled address gets the same answer as a wrong password.
  if (Server_.Throttle().Blocked(ClientAddress_) || !Server_.Config().CheckLogin(user, password)) {
    if (Server_.Throttle().Refused(ClientAddress_)) LogAddressBlocked();
    if (++LoginRefusals_ >= kMaxLoginRefusals) CloseAfterReply_ = true;
    LogInvalidLogin("Invalid login", user);
    BeginReply(TOLVAN_REMOTEINVLOGIN);
    return;
  }
  if (!Session_->UserName.empty()) Server_.Config().RemoveUserConnection(Session_->UserName);
  if (!Server_.Config().AddUserConnection(user))
    return refuse(TOLVAN_REMOTEMAXCONNECT, lcConnectionRefused,
                  "Connection rejected, max user connections reached");
  Server_.Sessions().Login(Session_, user);
  Log(letInformation, lcLogin, "Login");
  BeginReply(0);
}

void TConnection::Logout(TReplyReader&) {
  // Not while an operation of the session waits for the client: the
  // session's objects are in use below this request.
  if (Waits_ > 0) return ReplyInvalidRequest();
  Log(letInformation, lcLogout, "Logout");
  Server_.Config().RemoveUserConnection(Session_->UserName);
  Server_.Sessions().Remove(Session_);
  // With no session left, EndConnection stops after its log record and does not lower the user's
  // count a second time.
  Session_.reset();
}

void TConnection::SetSessionParams(TReplyReader& items) {
  // All items are read before any is applied, so a short request changes
  // nothing.
  const bool forceFlush = items.ReadByte() != 0;
  const bool strictChanges = items.ReadByte() != 0;
  const uint8_t retries = items.ReadByte();
  const uint16_t waitTime = items.ReadU16();
  const uint8_t protocol = items.ReadByte();
  const uint16_t steps = items.ReadU16();
  TDataSession& session = SessionObjects().Session();
  session.SetForceBufferFlush(forceFlush);
  session.SetStrictChangeDetection(strictChanges);
  session.SetLockRetryCount(retries);
  session.SetLockWaitTime(waitTime);
  session.SetLockProtocol(protocol);
  session.SetProgressSteps(steps);
  BeginReply(0);
}

// Cleared first: when Connect raises, say on a short request, the flag stays false, the client
// gets an error reply and the connection stays open for another try.
void TConnection::ConnectRequest(TReplyReader& items) {
  CloseAfterReply_ = false;
  CloseAfterReply_ = !Connect(items);
}

void TConnection::ReconnectRequest(TReplyReader& items) {
  CloseAfterReply_ = false;
  CloseAfterReply_ = !Reconnect(items);
}

void TConnection::GetServerName(TReplyReader&) { ReplyServerText(Server_.Settings().ServerName); }

void TConnection::GetServerDesc(TReplyReader&) {
  ReplyServerText(Server_.Settings().ServerDescription);
}

void TConnection::GetDateTime(TReplyReader&) {
  BeginReply(0);
  Reply_.WriteDouble(LocalNow());
}

void TConnection::GetUtcDateTime(TReplyReader&) {
  BeginReply(0);
  Reply_.WriteDouble(UtcNow());
}

}  // namespace tolvan
