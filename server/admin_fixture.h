// Fixture of the admin port's tests: the server of the server tests with its
// admin port open and an administrator "root", and an admin client on a real
// socket that enciphers every frame after its connect request.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "server/server_fixture.h"

namespace tolvan {

class TAdminTestClient : public TTestClient {
 public:
  TAdminTestClient(const TDataEngine& engine, uint16_t port, const std::string& password)
      : TTestClient(engine, port) {
    auto key = MD5OfString(password);
    FrameCipher_ = engine.InitCrypto(key.data(), key.size());
    LoginCipher_ = engine.InitCrypto(key.data(), key.size());
  }

  // CONNECTPARAMS asking for an enciphered connection (or not); after an
  // accepted one every frame is enciphered.
  uint16_t ConnectAdmin(int64_t version = kTestClientVersion, bool encrypt = true,
                        const std::string& identity = "adminpc", uint32_t thread = 9) {
    Version = version;
    const uint16_t code = Connect(version, identity, thread, encrypt);
    if (code == 0 && encrypt) Cipher_ = FrameCipher_.get();
    return code;
  }
  // RECONNECT of session `id`; enciphered from the next frame on.
  uint16_t ReconnectAdmin(uint32_t id, const std::string& identity, uint32_t thread) {
    Send(REQUEST_RECONNECT, [&](TFrameWriter& w) {
      w.WriteI64(kTestClientVersion);
      w.WriteU32(id);
      w.WriteByte(1);
      w.WriteText(identity);
      w.WriteU32(thread);
    });
    auto reply = Receive();
    LastReply = reply;
    if (reply && reply->Header.Code == 0) Cipher_ = FrameCipher_.get();
    return reply ? reply->Header.Code : 0xFFFF;
  }
  uint16_t LoginAs(const std::string& user, const std::string& password) {
    return Login(*LoginCipher_, user, password);
  }
  // Sends `code` with the items `fill` writes; answers the reply's code.
  template <typename Fill>
  uint16_t Ask(uint16_t code, Fill fill) {
    Send(code, fill);
    auto reply = Receive();
    LastReply = reply;
    return reply ? reply->Header.Code : 0xFFFF;
  }
  uint16_t Ask(uint16_t code) { return Request(code); }
  // The items of the last reply.
  TReplyReader Items() const {
    return TReplyReader(LastReply->Payload.data(), LastReply->Payload.size());
  }
  size_t ItemCount() const {
    TReplyReader r = Items();
    size_t n = 0;
    for (; !r.AtEnd(); ++n) r.Next();
    return n;
  }
  // Context text `i` of the last error reply (0 user, 1 database, 6
  // procedure, 7 event).
  std::string ErrorText(int i) const {
    TReplyReader r = Items();
    for (int k = 0; k < i; ++k) r.Next();
    return r.ReadText();
  }
  std::vector<std::string> ReadNames(TReplyReader& r) const {
    std::vector<std::string> names(r.ReadU32());
    for (auto& name : names) name = r.ReadText();
    return names;
  }

  int64_t Version = kTestClientVersion;

 private:
  std::unique_ptr<TCryptoContext> FrameCipher_;
  std::unique_ptr<TCryptoContext> LoginCipher_;
};

class AdminServerTest : public ServerTest {
 protected:
  static constexpr const char* kRootPassword = "R00t-pw";

  // The server with both ports open and "root" an administrator.
  void StartBoth() {
    Start();
    Server->StartAdminServer();
    ASSERT_TRUE(Server->Config().AddUser("root", kRootPassword, "", true, 100));
  }
  std::unique_ptr<TAdminTestClient> AdminClient() {
    return std::make_unique<TAdminTestClient>(Engine, Server->AdminPort(),
                                              Settings.ServerEncryptionPassword);
  }
  // Connected and logged in as root.
  std::unique_ptr<TAdminTestClient> Admin(int64_t version = kTestClientVersion,
                                          const std::string& identity = "adminpc") {
    auto c = AdminClient();
    EXPECT_EQ(c->ConnectAdmin(version, true, identity), 0);
    EXPECT_EQ(c->LoginAs("root", kRootPassword), 0);
    return c;
  }
  bool HasRecordFor(uint8_t category, const std::string& message, const std::string& user) {
    std::lock_guard lock(LogMutex);
    for (const auto& r : Records)
      if (r.Category == category && r.Message == message && r.UserName == user) return true;
    return false;
  }
};

}  // namespace tolvan
