// An admin session's life on its connection: connect, reconnect, login,
// logout and the end of the connection. Admin connections must encipher,
// are capped in number, and their logins are throttled per address like
// those of the main port.
#include <chrono>
#include <thread>

#include "engine/base/errorcodes.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

namespace {

constexpr int64_t kConnectCountVersion = 42300;
constexpr int kMaxLoginRefusals = 3;

}  // namespace

void TAdminThread::Connect(TReplyReader& items) {
  C_.CloseAfterReply_ = false;
  if (C_.Session_) {
    // One session per connection.
    C_.ReplyInvalidRequest();
    return;
  }
  C_.ClientVersion_ = items.ReadI64();
  C_.Encrypted_ = items.ReadByte() != 0;
  C_.ClientIdentity_ = items.ReadShortText();
  C_.ClientThreadID_ = items.ReadU32();
  uint16_t code = 0;
  if (C_.ClientVersion_ / 10000 != 4) {
    code = TOLVAN_REMOTEVERSION;
    C_.Log(letWarning, lcConnectionRefused, "Connection rejected, incorrect client version");
  } else if (!C_.Encrypted_) {
    // Whatever the main port asks, the admin port takes enciphered
    // connections only.
    code = TOLVAN_REMOTEENCRYPTREQ;
    C_.Log(letWarning, lcConnectionRefused,
           "Admin connection rejected, encrypted connection required");
  } else if (Server_.AdminSessions().ConnectedCount() >= Server_.AdminConnectionCap()) {
    code = TOLVAN_REMOTEMAXCONNECT;
    C_.Log(letWarning, lcConnectionRefused, "Admin connection rejected, max connections reached");
  } else if (!Config().IsAddressAllowed(C_.ClientAddress_)) {
    code = TOLVAN_REMOTEADDRESSBLOCK;
    C_.Log(letWarning, lcAddressBlocked, "Admin connection rejected, address is blocked");
  }
  C_.BeginReply(code);
  if (code != 0) {
    C_.CloseAfterReply_ = true;
    return;
  }
  C_.Session_ = Server_.AdminSessions().Add(C_, {});
  C_.Log(letInformation, lcConnect, "Admin connection accepted");
  C_.Reply_.WriteU32(C_.Session_->SessionID);
  C_.Reply_.WriteI64(kServerVersion);
  if (ClientHas(kConnectCountVersion)) C_.Reply_.WriteU32(3);
  C_.Reply_.WriteText("TOLVANVCLCSSRC");
}

void TAdminThread::Reconnect(TReplyReader& items) {
  C_.CloseAfterReply_ = false;
  if (C_.Session_) {
    C_.ReplyInvalidRequest();
    return;
  }
  C_.ClientVersion_ = items.ReadI64();
  const uint32_t sessionID = items.ReadU32();
  C_.Encrypted_ = items.ReadByte() != 0;
  C_.ClientIdentity_ = items.ReadShortText();
  C_.ClientThreadID_ = items.ReadU32();
  auto refuse = [&](uint16_t code, uint8_t category, const char* message) {
    C_.Log(letWarning, category, message, sessionID);
    C_.BeginReply(code);
    C_.CloseAfterReply_ = true;
  };
  if (!C_.Encrypted_)
    return refuse(TOLVAN_REMOTEENCRYPTREQ, lcConnectionRefused,
                  "Admin re-connection rejected, encrypted connection required");
  if (Server_.AdminSessions().ConnectedCount() >= Server_.AdminConnectionCap())
    return refuse(TOLVAN_REMOTEMAXCONNECT, lcConnectionRefused,
                  "Admin re-connection rejected, max connections reached");
  if (!Config().IsAddressAllowed(C_.ClientAddress_) ||
      Server_.Throttle().Blocked(C_.ClientAddress_))
    return refuse(TOLVAN_REMOTEADDRESSBLOCK, lcAddressBlocked,
                  "Admin re-connection rejected, address is blocked");
  // A session still attached to another connection has that connection
  // closed; it lets go in a moment, and the wait is bounded.
  const auto giveUp = std::chrono::steady_clock::now() + Server_.ReconnectWait();
  for (;;) {
    TSessionPtr session;
    const auto result = Server_.AdminSessions().Reconnect(C_, sessionID, session);
    if (result == TSessionList::TReconnect::Attached) {
      C_.Session_ = session;
      if (!Config().AddUserConnection(session->UserName)) {
        Server_.AdminSessions().Disconnect(session, C_);
        C_.Session_.reset();
        return refuse(TOLVAN_REMOTEMAXCONNECT, lcConnectionRefused,
                      "Connection rejected, max user connections reached");
      }
      C_.Log(letInformation, lcReconnect, "Admin re-connection accepted");
      C_.BeginReply(0);
      return;
    }
    if (result == TSessionList::TReconnect::NotFound ||
        std::chrono::steady_clock::now() >= giveUp || C_.Closed_) {
      return refuse(TOLVAN_REMOTECONNECT, lcSessionNotFound,
                    "Admin re-connection rejected, session not found");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TAdminThread::Login(TReplyReader& items) {
  std::string user;
  std::string password;
  C_.ReadLoginBlock(items, user, password);
  // A throttled address gets the same answer as a wrong password; a valid
  // user who is no administrator counts as a refusal too.
  uint16_t refusal = 0;
  if (Server_.Throttle().Blocked(C_.ClientAddress_) || !Config().CheckLogin(user, password))
    refusal = TOLVAN_REMOTEINVLOGIN;
  else if (!Config().IsAdminUser(user))
    refusal = TOLVAN_REMOTENOTADMIN;
  if (refusal != 0) {
    if (Server_.Throttle().Refused(C_.ClientAddress_)) C_.LogAddressBlocked();
    if (++C_.LoginRefusals_ >= kMaxLoginRefusals) C_.CloseAfterReply_ = true;
    C_.LogInvalidLogin("Invalid admin login", user);
    C_.BeginReply(refusal);
    return;
  }
  const std::string previous = SessionUser();
  if (!previous.empty()) Config().RemoveUserConnection(previous);
  if (!Config().AddUserConnection(user)) {
    // The session keeps its earlier login, and that login its count.
    if (!previous.empty()) Config().AddUserConnection(previous);
    C_.Log(letWarning, lcConnectionRefused, "Connection rejected, max user connections reached");
    C_.BeginReply(TOLVAN_REMOTEMAXCONNECT);
    return;
  }
  Server_.AdminSessions().Login(C_.Session_, user);
  C_.Log(letInformation, lcLogin, "Admin login");
  C_.BeginReply(0);
}

void TAdminThread::Logout(TReplyReader&) {
  C_.Log(letInformation, lcLogout, "Logout");
  Config().RemoveUserConnection(SessionUser());
  // Closes the connection: no reply goes out.
  Server_.AdminSessions().Remove(C_.Session_);
  C_.Session_.reset();
}

void TAdminThread::SetSessionParams(TReplyReader&) { C_.BeginReply(0); }

void TAdminThread::EndConnection() {
  C_.Log(letInformation, lcConnectionClosed, "Admin connection closed");
  if (!C_.Session_) return;
  if (!SessionUser().empty()) Config().RemoveUserConnection(SessionUser());
  // A logged-in session stays for a reconnection; one that never logged in
  // goes.
  Server_.AdminSessions().Disconnect(C_.Session_, C_);
  C_.Session_.reset();
}

}  // namespace tolvan
