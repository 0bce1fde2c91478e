// Shared fixture of the server tests: a server engine's database server on
// 127.0.0.1 with a port the system picks, a scratch folder for its
// configuration, the log records heard, a clock the tests move, and a plain
// TCP client that speaks frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/replyreader.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"
#include "server/server.h"

namespace tolvan {

// Goes both into the Connect request and into the packing of each frame. Passing another version
// to Connect changes only the field in the request.
constexpr int64_t kTestClientVersion = 42600;

// A client on a real socket; every wait is bounded so a test never hangs.
class TTestClient {
 public:
  // Connects to `host` (an IPv4 or IPv6 literal) at `port`.
  TTestClient(const TDataEngine& engine, uint16_t port, const std::string& host = "127.0.0.1")
      : Engine_(engine) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const bool six = ::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1;
    if (!six) ::inet_pton(AF_INET, host.c_str(), &v4.sin_addr);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    Fd_ = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    ::setsockopt(Fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Connected_ = six ? ::connect(Fd_, reinterpret_cast<sockaddr*>(&v6), sizeof v6) == 0
                     : ::connect(Fd_, reinterpret_cast<sockaddr*>(&v4), sizeof v4) == 0;
  }
  ~TTestClient() { Close(); }
  TTestClient(const TTestClient&) = delete;
  TTestClient& operator=(const TTestClient&) = delete;

  bool Connected() const { return Connected_; }
  int Fd() const { return Fd_; }
  void Close() {
    if (Fd_ >= 0) ::close(Fd_);
    // Clearing the descriptor makes a second Close, such as the destructor's after a test has
    // closed by hand, do nothing.
    Fd_ = -1;
  }
  bool SendRaw(const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a false result; otherwise SIGPIPE
    // would end the whole test process. A partial send counts as failure too.
    return ::send(Fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Builds and sends one request frame; `fill` writes its items.
  template <typename Fill>
  std::vector<uint8_t> Frame(uint16_t code, Fill fill, int level = 0) {
    TFrameWriter w;
    w.Begin(code);
    fill(w);
    return w.Pack(Engine_, level, kTestClientVersion, Cipher_);
  }
  template <typename Fill>
  bool Send(uint16_t code, Fill fill, int level = 0) {
    return SendRaw(Frame(code, fill, level));
  }
  bool Send(uint16_t code) {
    return Send(code, [](TFrameWriter&) {});
  }
  // The next reply, or nothing when the connection closed or stayed silent.
  std::optional<TUnpackedFrame> Receive() {
    TFrameReceiver receiver(Engine_);
    uint8_t chunk[kFrameChunk];
    for (;;) {
      // The receiver lives for this call only, so the read asks for no more than Wanted(): bytes
      // taken from beyond this reply would be lost to the next Receive.
      ssize_t n = ::recv(Fd_, chunk, receiver.Wanted(), 0);
      if (n <= 0) return std::nullopt;
      size_t used = 0;
      auto state = receiver.Feed(chunk, static_cast<size_t>(n), used);
      if (state == TFrameReceiver::TState::Bad) return std::nullopt;
      if (state == TFrameReceiver::TState::Complete) {
        auto frame = receiver.TakeFrame();
        // Copied before unpacking, so LastFrame holds the reply as it came over the wire.
        LastFrame = frame;
        return UnpackFrame(Engine_, frame, Cipher_);
      }
    }
  }
  // Whether the server closed the connection (rather than answering).
  bool ClosedByServer() {
    uint8_t b;
    return ::recv(Fd_, &b, 1, 0) <= 0 && errno != EAGAIN;
  }
  // Whether nothing arrives within `ms`.
  bool SilentFor(int ms) {
    // The wait is given in microseconds, so 200 becomes 200000. Keep ms between 1 and 999: zero
    // would mean waiting without limit, and tv_usec must stay below one million.
    timeval tv{0, ms * 1000};
    ::setsockopt(Fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t b;
    errno = 0;
    // Peeking leaves an arriving byte in the socket for a later Receive. A closed connection
    // returns 0 and therefore doesn't count as silence.
    ssize_t n = ::recv(Fd_, &b, 1, MSG_PEEK);
    bool silent = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // Puts back the five-second limit that the constructor set, on which later receives rely.
    tv = {5, 0};
    ::setsockopt(Fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return silent;
  }

  // CONNECTPARAMS; answers the reply code and keeps the session identifier.
  uint16_t Connect(int64_t version = kTestClientVersion, const std::string& identity = "pc1234",
                   uint32_t thread = 7, bool encrypt = false) {
    // The items have no labels, so their order is part of the request: version, encryption flag,
    // identity, thread.
    Send(REQUEST_CONNECTPARAMS, [&](TFrameWriter& w) {
      w.WriteI64(version);
      w.WriteByte(encrypt ? 1 : 0);
      w.WriteText(identity);
      w.WriteU32(thread);
    });
    auto reply = Receive();
    // 0xFFFF stands for no reply. LastReply then keeps its earlier value, whereas Request clears
    // it in the same case.
    if (!reply) return 0xFFFF;
    // The session identifier is read only from a reply with code 0, so a refused Connect leaves
    // SessionID unchanged.
    if (reply->Header.Code == 0) {
      TReplyReader r(reply->Payload.data(), reply->Payload.size());
      SessionID = r.ReadU32();
    }
    LastReply = reply;
    return reply->Header.Code;
  }
  // Packs user and password, each behind a one-byte length, and encrypts the block in place. The
  // length byte limits each text to 255 bytes.
  static std::vector<uint8_t> LoginBlock(const TDataEngine& engine, TCryptoContext& cipher,
                                         const std::string& user, const std::string& password) {
    std::vector<uint8_t> block;
    block.push_back(static_cast<uint8_t>(user.size()));
    block.insert(block.end(), user.begin(), user.end());
    block.push_back(static_cast<uint8_t>(password.size()));
    block.insert(block.end(), password.begin(), password.end());
    // Rounds up to a multiple of 8 with zero bytes: "bob" and "Secret1" take 1+3+1+7 = 12 bytes,
    // which become 16.
    block.resize((block.size() + 7) / 8 * 8);
    engine.EncryptBuffer(cipher, block.data(), block.size());
    return block;
  }
  // The login block has its own encryption with loginCipher, apart from Cipher_, which is used for
  // the frame as a whole. Returns the reply code, or 0xFFFF without a reply.
  uint16_t Login(TCryptoContext& loginCipher, const std::string& user,
                 const std::string& password) {
    auto block = LoginBlock(Engine_, loginCipher, user, password);
    Send(REQUEST_LOGIN, [&](TFrameWriter& w) {
      w.WriteU32(static_cast<uint32_t>(block.size()));
      w.WriteItem(block.data(), block.size());
    });
    auto reply = Receive();
    return reply ? reply->Header.Code : 0xFFFF;
  }
  uint16_t Request(uint16_t code) {
    Send(code);
    auto reply = Receive();
    LastReply = reply;
    return reply ? reply->Header.Code : 0xFFFF;
  }

  uint32_t SessionID = 0;
  std::optional<TUnpackedFrame> LastReply;
  std::vector<uint8_t> LastFrame;
  // Not owned: a test that sets it must keep the context alive for as long as this client sends or
  // receives.
  TCryptoContext* Cipher_ = nullptr;

 private:
  const TDataEngine& Engine_;
  int Fd_ = -1;
  bool Connected_ = false;
};

class ServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "Secret1";

  void SetUp() override {
    Settings.ServerName = "TESTSRV";
    Settings.ServerDescription = "test server";
    Settings.ServerMainAddress = "127.0.0.1";
    Settings.ServerAdminAddress = "127.0.0.1";
    Settings.ServerEncryptionPassword = "quarterlamp";
    Settings.ServerConfigFileName = Dir.File("server");
  }
  // Destroying the server joins its threads while the log, the clock and the other fields that its
  // callbacks use still exist.
  void TearDown() override { Server.reset(); }

  // Makes the server with the user "bob" and a short connection time-out.
  void MakeServer(uint16_t timeout = 30) {
    TServerOptions options;
    // Runs on whichever server thread logs, hence the lock around Records.
    options.Log = [this](const TLogRecord& r) {
      std::lock_guard lock(LogMutex);
      Records.push_back(r);
    };
    // Sessions, throttling and uptime see time move only through Advance. The sweep thread still
    // waits in real time, so a test that advances the clock calls RemoveDeadSessions itself.
    options.Clock = [this] { return std::chrono::steady_clock::time_point(Duration(Now.load())); };
    // Shorter than the client's five-second receive limit, so this wait can run out before Receive
    // gives up.
    options.ReconnectWait = std::chrono::milliseconds(2000);
    // These fields are copied here, so a test must change them before MakeServer or Start; later
    // changes don't reach the server.
    options.FrameCap = FrameCap;
    options.ConnectionsPerAddress = PerAddress;
    options.LoginDeadline = LoginDeadline;
    options.SessionEvents = Events;
    Server = std::make_unique<TDataServer>(Engine, Settings, options);
    TConfigSettings s;
    // Reads the current settings and changes two of them, so the others keep the values the
    // configuration gave them.
    Server->Config().GetSettings(s);
    s.ConnectionTimeout = timeout;
    s.TempFolder = Dir.File("temp");
    Server->Config().SetSettings(s);
    Server->Config().AddUser("bob", kPassword, "", false, 100);
  }
  void Start() {
    // A test that needs another time-out calls MakeServer first, and that server is then kept.
    if (!Server) MakeServer();
    Server->StartServer();
  }
  std::unique_ptr<TTestClient> Client() {
    // Call this after Start, since the port is asked from the running listener.
    return std::make_unique<TTestClient>(Engine, Server->MainPort());
  }
  std::unique_ptr<TCryptoContext> LoginCipher() {
    // The same derivation as the server's CipherKey_, so both ends hold the same key.
    auto key = MD5OfString(Settings.ServerEncryptionPassword);
    return Engine.InitCrypto(key.data(), key.size());
  }
  // A client connected and logged in as bob.
  std::unique_ptr<TTestClient> LoggedIn(const std::string& identity = "pc1234") {
    auto c = Client();
    // A failed expectation is recorded but doesn't stop the helper, so the client is returned even
    // when the login was refused.
    EXPECT_EQ(c->Connect(kTestClientVersion, identity), 0);
    auto cipher = LoginCipher();
    EXPECT_EQ(c->Login(*cipher, "bob", kPassword), 0);
    return c;
  }
  // Now counts raw steady_clock ticks, so the seconds are converted first. It is atomic because
  // server threads read it meanwhile.
  void Advance(std::chrono::seconds s) { Now += std::chrono::duration_cast<Duration>(s).count(); }
  bool HasRecord(uint8_t category, const std::string& message) {
    std::lock_guard lock(LogMutex);
    for (const auto& r : Records)
      if (r.Category == category && r.Message == message) return true;
    return false;
  }
  // Waits (bounded) until `condition` holds; connection threads finish
  // their end of a connection asynchronously.
  template <typename Condition>
  bool Eventually(Condition condition) {
    // Up to 500 tries 10 milliseconds apart, about five seconds, and then one last check after the
    // final sleep.
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  using Duration = std::chrono::steady_clock::duration;
  TDataEngine Engine;
  ScratchDir Dir{"server"};
  TServerSettings Settings;
  uint32_t FrameCap = kDefaultFrameCap;
  uint32_t PerAddress = 16;
  std::chrono::seconds LoginDeadline{10};
  TSessionEvents Events;
  std::atomic<int64_t> Now{Duration(std::chrono::hours(1000)).count()};
  std::mutex LogMutex;
  std::vector<TLogRecord> Records;
  std::unique_ptr<TDataServer> Server;
};

}  // namespace tolvan
