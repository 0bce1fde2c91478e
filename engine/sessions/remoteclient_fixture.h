// A scripted stand-in for the database server, for the remote client's tests:
// a plain socket on 127.0.0.1 that accepts connections one after the other
// and runs the test's script on each, reading raw request frames and writing
// whatever replies (well-formed or not) the script makes. Every wait is
// bounded, so a test never hangs.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/cipher.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/digest.h"
#include "engine/storage/replyreader.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"

namespace tolvan {

// One request as the fake server received it.
struct TFakeRequest {
  std::vector<uint8_t> Raw;  // as it came off the wire
  TUnpackedFrame Frame;      // deciphered and inflated
  uint16_t Code() const { return Frame.Header.Code; }
  TReplyReader Items() const { return TReplyReader(Frame.Payload.data(), Frame.Payload.size()); }
};

class TFakePeer {
 public:
  TFakePeer(const TDataEngine& engine, int fd, const std::atomic<bool>& stop)
      : Engine_(engine), Fd_(fd), Stop_(stop) {
    const TDigest key = MD5OfString("quarterlamp");
    Cipher_ = engine.InitCrypto(key.data(), key.size());
  }

  // Frames after the first are enciphered when the client asked for it.
  bool Encrypted = false;
  int64_t ClientVersion = 42600;

  // Reads one frame within 5 s (checking only its length); false when the
  // client closed, the time passed or the server stops.
  bool Read(TFakeRequest& request) {
    request.Raw.clear();
    if (!ReadBytes(request.Raw, 20)) return false;
    const uint32_t total = GetLE32(request.Raw.data() + 16);
    if (total < 32 || total > (1u << 26) || !ReadBytes(request.Raw, total - 20)) return false;
    std::vector<uint8_t> copy = request.Raw;
    request.Frame = UnpackFrame(Engine_, copy, Encrypted && !First_ ? Cipher_.get() : nullptr);
    First_ = false;
    return true;
  }
  // Reads frames until one of `code` (pings and others are skipped).
  bool ReadUntil(uint16_t code, TFakeRequest& request) {
    while (Read(request))
      if (request.Code() == code) return true;
    return false;
  }
  // A well-formed reply, enciphered as the connection is.
  std::vector<uint8_t> Frame(uint16_t code, const std::function<void(TFrameWriter&)>& fill = {},
                             int level = 0) {
    TFrameWriter w;
    w.Begin(code);
    if (fill) fill(w);
    return w.Pack(Engine_, level, ClientVersion,
                  Encrypted && !FirstReply_ ? Cipher_.get() : nullptr);
  }
  void Reply(uint16_t code, const std::function<void(TFrameWriter&)>& fill = {}) {
    Send(Frame(code, fill));
    FirstReply_ = false;
  }
  void Send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(Fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // The connect exchange and an accepted login.
  void AcceptConnect(int64_t serverVersion = 42600, uint32_t sessionID = 7) {
    TFakeRequest r;
    if (!ReadUntil(REQUEST_CONNECTPARAMS, r)) return;
    TReplyReader items = r.Items();
    ClientVersion = items.ReadI64();
    Encrypted = items.ReadByte() != 0;
    Identity = items.ReadShortText();
    Tag = items.ReadU32();
    Reply(0, [&](TFrameWriter& w) {
      w.WriteU32(sessionID);
      w.WriteI64(serverVersion);
      if (serverVersion >= 42300) w.WriteU32(3);
      w.WriteText("fake");
    });
  }
  void AcceptLogin() {
    TFakeRequest r;
    if (ReadUntil(REQUEST_LOGIN, r)) Reply(0);
  }
  void AcceptReconnect() {
    TFakeRequest r;
    if (!ReadUntil(REQUEST_RECONNECT, r)) return;
    TReplyReader items = r.Items();
    ClientVersion = items.ReadI64();
    ReconnectedSession = items.ReadU32();
    Encrypted = items.ReadByte() != 0;
    Identity = items.ReadShortText();
    Tag = items.ReadU32();
    Reply(0);
  }
  // The texts of an error reply.
  static void ErrorTexts(TFrameWriter& w, const std::string& message = {}) {
    for (int i = 0; i < 8; ++i) w.WriteText(i == 5 ? message : std::string());
    w.WriteU32(4);
    w.WriteU32(9);
  }
  // Waits (at most 5 s) until the client closes its end.
  void WaitForClose() {
    std::vector<uint8_t> sink;
    while (ReadBytes(sink, 1)) sink.clear();
  }

  std::string Identity;
  uint32_t Tag = 0;
  uint32_t ReconnectedSession = 0;

 private:
  bool ReadBytes(std::vector<uint8_t>& into, size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t got = 0;
    into.resize(into.size() + count);
    uint8_t* at = into.data() + into.size() - count;
    while (got < count) {
      if (Stop_ || std::chrono::steady_clock::now() > giveUp) return false;
      pollfd p{Fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(Fd_, at + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  const TDataEngine& Engine_;
  int Fd_;
  const std::atomic<bool>& Stop_;
  std::unique_ptr<TCryptoContext> Cipher_;
  bool First_ = true;
  bool FirstReply_ = true;
};

class TFakeServer {
 public:
  using TScript = std::function<void(TFakePeer& peer, int connection)>;

  TFakeServer(const TDataEngine& engine, TScript script)
      : Engine_(engine), Script_(std::move(script)) {
    Listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(Listen_, 8);
    socklen_t length = sizeof a;
    ::getsockname(Listen_, reinterpret_cast<sockaddr*>(&a), &length);
    Port_ = ntohs(a.sin_port);
    Thread_ = std::thread([this] { Run(); });
  }
  ~TFakeServer() { Stop(); }
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;

  uint16_t Port() const { return Port_; }
  int Connections() const { return Connections_; }
  // Stops accepting and ends the running script's waits; later connects
  // are refused.
  void Stop() {
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    if (Listen_ >= 0) ::close(Listen_);
    Listen_ = -1;
  }

 private:
  void Run() {
    while (!Stop_) {
      pollfd p{Listen_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const int fd = ::accept4(Listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int number = Connections_++;
      {
        TFakePeer peer(Engine_, fd, Stop_);
        try {
          Script_(peer, number);
        } catch (...) {
          // A script that meets a malformed request just hangs up.
        }
      }
      ::close(fd);
    }
  }

  const TDataEngine& Engine_;
  TScript Script_;
  int Listen_ = -1;
  uint16_t Port_ = 0;
  std::atomic<bool> Stop_{false};
  std::atomic<int> Connections_{0};
  std::thread Thread_;
};

// A remote engine session of a client engine, logging in as "clerk", with
// a time-out of one second.
class TRemoteSessionFixture {
 protected:
  TRemoteSessionFixture() {
    TDataSession::Install(Engine);
    Session = &static_cast<TDataSession&>(Engine.CreateSession());
    Session->SetRemote(true);
    Session->RemoteTimeout = 1;
    Session->RemoteUser = "clerk";
    Session->RemotePassword = "secret";
  }

  TDataEngine Engine;
  TDataSession* Session = nullptr;
};

}  // namespace tolvan
