// The remote client against replies that are cut short, mis-sized, damaged
// or never finished: each ends in 11276 or 15002 within the time-out, never
// in a crash, a hang or an over-read.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/sessions/remoteclient_fixture.h"

namespace tolvan {
namespace {

using TClock = std::chrono::steady_clock;

// A reply to damage: one count item and one text of 40 characters.
std::vector<uint8_t> GoodReply(const TDataEngine& engine, int level = 0) {
  TFrameWriter w;
  w.Begin(0);
  w.WriteU32(1);
  w.WriteText(std::string(40, 'n'));
  return w.Pack(engine, level, 42600, nullptr);
}

struct TBadReply {
  const char* Name;
  std::function<std::vector<uint8_t>(const TDataEngine&)> Make;
  bool HoldOpen;  // the server keeps the connection after sending
  uint16_t Expected;
};

std::vector<uint8_t> WithLength(const TDataEngine& engine, uint32_t total) {
  std::vector<uint8_t> frame = GoodReply(engine);
  PutLE32(frame.data() + 16, total);
  return frame;
}

const TBadReply kBadReplies[] = {
    {"LengthZero", [](const TDataEngine& e) { return WithLength(e, 0); }, false, 11276},
    {"LengthBelowMinimum", [](const TDataEngine& e) { return WithLength(e, 24); }, false, 11276},
    {"LengthNotWholeBlocks", [](const TDataEngine& e) { return WithLength(e, 81); }, false, 11276},
    {"LengthLargest", [](const TDataEngine& e) { return WithLength(e, 0xFFFFFFFFu); }, false,
     11276},
    {"LengthAboveCap", [](const TDataEngine& e) { return WithLength(e, kDefaultFrameCap + 8); },
     false, 11276},
    {"LengthBeyondWhatComes", [](const TDataEngine& e) { return WithLength(e, 4096); }, false,
     11276},
    {"StopsHalfway",
     [](const TDataEngine& e) {
       std::vector<uint8_t> f = GoodReply(e);
       f.resize(f.size() / 2);
       return f;
     },
     true, 11276},
    {"NeverAnswers", [](const TDataEngine&) { return std::vector<uint8_t>(); }, true, 11276},
    {"AnotherSignature",
     [](const TDataEngine& e) {
       std::vector<uint8_t> f = GoodReply(e);
       f[3] ^= 0x55;
       return f;
     },
     false, 11276},
    {"PayloadPastTheFrame",
     [](const TDataEngine& e) {
       std::vector<uint8_t> f = GoodReply(e);
       PutLE32(f.data() + 23, static_cast<uint32_t>(f.size()));
       return f;
     },
     true, 15002},
    {"BadDeflate",
     [](const TDataEngine& e) {
       std::vector<uint8_t> f = GoodReply(e);
       f[20] = 6;  // claims level 6 over a stored payload
       return f;
     },
     true, 15002},
    {"ItemPastThePayload",
     [](const TDataEngine& e) {
       TFrameWriter w;
       w.Begin(0);
       w.WriteU32(1);
       uint8_t claim[8] = {0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 'd'};
       w.WriteItem(claim, sizeof claim);
       std::vector<uint8_t> f = w.Pack(e, 0, 42600, nullptr);
       // The text item's own length now claims more than the frame holds.
       PutLE32(f.data() + 27 + 8, 0x7FFFFFF0u);
       return f;
     },
     true, 15002},
    {"TextLongerThanItsDestination",
     [](const TDataEngine& e) {
       TFrameWriter w;
       w.Begin(0);
       w.WriteU32(1);
       w.WriteText(std::string(300, 'x'));
       return w.Pack(e, 0, 42600, nullptr);
     },
     true, 15002},
};

class RemoteReplyRobustTest : public testing::TestWithParam<TBadReply>,
                              public TRemoteSessionFixture {
 protected:
  RemoteReplyRobustTest() {
    // No second try: each case shows what its one reply does.
    Session->Client().Handlers.Reconnect = [](bool& keepGoing, bool&) { keepGoing = false; };
  }
  // Connects, sends a request that reads a count and a name, and answers
  // the code it ended with (0 when it read both).
  uint16_t Exchange() {
    try {
      Session->Client().Connect();
      Session->Client().Login();
      TRemoteRequest request(*Session, REQUEST_GETTABLENAMES);
      request.Items().WriteU32(1);
      TReplyReader& reply = request.Run();
      reply.ReadU32();
      reply.ReadShortText();
    } catch (const ETOLVANEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }
};

TEST_P(RemoteReplyRobustTest, EndsInTheEnginesErrorWithinTheTimeOut) {
  const TBadReply c = GetParam();
  const std::vector<uint8_t> bytes = c.Make(Engine);
  TFakeServer server(Engine, [&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (!peer.ReadUntil(REQUEST_GETTABLENAMES, r)) return;
    peer.Send(bytes);
    if (c.HoldOpen) peer.WaitForClose();
  });
  Session->RemotePort = server.Port();
  const auto start = TClock::now();
  EXPECT_EQ(Exchange(), c.Expected);
  EXPECT_LT(TClock::now() - start, std::chrono::milliseconds(2500));
}

INSTANTIATE_TEST_SUITE_P(Replies, RemoteReplyRobustTest, testing::ValuesIn(kBadReplies),
                         [](const auto& info) { return std::string(info.param.Name); });

class RemoteTruncationTest : public RemoteReplyRobustTest {};

// Every cut of a good reply, the server hanging up after it: a lost
// connection, and a good reply read in full.
TEST_F(RemoteTruncationTest, EveryCutOfAReplyIsALostConnection) {
  for (int level : {0, 6}) {
    const std::vector<uint8_t> full = GoodReply(Engine, level);
    for (size_t cut = 0; cut <= full.size(); ++cut) {
      TFakeServer server(Engine, [&](TFakePeer& peer, int) {
        peer.AcceptConnect();
        peer.AcceptLogin();
        TFakeRequest r;
        if (!peer.ReadUntil(REQUEST_GETTABLENAMES, r)) return;
        peer.Send(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
      });
      Session->RemotePort = server.Port();
      EXPECT_EQ(Exchange(), cut == full.size() ? 0 : 11276) << "level " << level << " cut " << cut;
      Session->Client().Disconnect();
    }
  }
}

TEST_F(RemoteTruncationTest, AReplyUnderAnotherKeyIsRefused) {
  // The server deciphers the client's frames with the default key but
  // answers under another one.
  TDataEngine other;
  const TDigest key = MD5OfString("not the key");
  std::unique_ptr<TCryptoContext> cipher = other.InitCrypto(key.data(), key.size());
  TFakeServer server(Engine, [&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (!peer.ReadUntil(REQUEST_GETTABLENAMES, r)) return;
    TFrameWriter w;
    w.Begin(0);
    w.WriteU32(1);
    w.WriteText(std::string(2000, 'k'));
    peer.Send(w.Pack(Engine, 6, 42600, cipher.get()));
    peer.WaitForClose();
  });
  Session->RemotePort = server.Port();
  Session->RemoteEncryption = true;
  const uint16_t code = Exchange();
  EXPECT_TRUE(code == 15002 || code == 11276) << code;
}

}  // namespace
}  // namespace tolvan
