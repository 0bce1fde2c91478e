// Malformed and hostile frames on a real socket: each closes its connection
// (or is answered with 15002 where an item is bad) while another client is
// served and the server's counts stay right.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine/base/errorcodes.h"
#include "server/server_fixture.h"

namespace tolvan {
namespace {

// The helpers need a running server, since the clients they make connect to its port. A test
// builds its bytes with one client, damages them, and sends them on a second connection, so the
// client that built the frame plays no part in the outcome.
class FrameTest : public ServerTest {
 protected:
  // Frames are built by a client that is closed at once.
  template <typename Fill>
  std::vector<uint8_t> BuildFrame(uint16_t code, Fill fill, int level = 0) {
    TTestClient builder(Engine, Server->MainPort());
    return builder.Frame(code, fill, level);
  }
  std::vector<uint8_t> ConnectFrame() {
    return BuildFrame(REQUEST_CONNECTPARAMS, [](TFrameWriter& w) {
      w.WriteI64(kTestClientVersion);
      w.WriteByte(0);
      w.WriteText("pc1");
      w.WriteU32(1);
    });
  }
  // A frame header with a good digest and `total` as TotalLength.
  std::vector<uint8_t> Header(uint32_t total) {
    std::vector<uint8_t> bytes(Engine.SignatureDigest().begin(), Engine.SignatureDigest().end());
    // The length goes lowest byte first, right after the digest: a total of 33 is written as 21 00
    // 00 00 in hex.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(total >> (8 * i)));
    return bytes;
  }
  // Sends `bytes`, ends the sending side, and expects the server to close
  // the connection without a reply; another client is served meanwhile.
  void ExpectClosed(const std::vector<uint8_t>& bytes, bool endSending = true) {
    // The bad connection is opened first and left as it is while the other client does a whole
    // connect, so a server that stalls on the bad bytes fails here as well.
    auto c = Client();
    c->SendRaw(bytes);
    auto other = Client();
    EXPECT_EQ(other->Connect(), 0);
    // A frame cut short looks merely unfinished until the sender ends. SHUT_WR ends the sending
    // side and keeps the receiving side open, so the close can still be seen. Tests that pass
    // false want the refusal to come from the bytes themselves, not from the end of input.
    if (endSending) ::shutdown(c->Fd(), SHUT_WR);
    EXPECT_FALSE(c->Receive().has_value());
  }
  void ExpectConsistent() {
    // The client may see the close before the server has finished cleaning up, so both counts are
    // waited for, not read once.
    EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 0; }));
    EXPECT_TRUE(Eventually([&] { return Server->OpenConnections() == 0; }));
  }
};

TEST_F(FrameTest, EveryTruncationOfAValidFrameCloses) {
  Start();
  auto frame = ConnectFrame();
  // Runs from one byte to one byte short of the whole frame, so each round stops at a different
  // place in the header or the items.
  for (size_t n = 1; n < frame.size(); ++n) {
    SCOPED_TRACE(n);
    ExpectClosed({frame.begin(), frame.begin() + static_cast<ptrdiff_t>(n)});
  }
  ExpectConsistent();
}

class FrameLengthTest : public FrameTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FrameLengthTest, RefusedBeforeAnyBufferGrows) {
  Start();
  auto bytes = Header(GetParam());
  // 64 bytes are sent whatever the header claims. For 0, 26, 31 and 33 the claimed bytes are
  // already there; for the two huge values a server that waited for the rest would hang, because
  // the sending side stays open.
  bytes.resize(64, 0);
  ExpectClosed(bytes, false);
  ExpectConsistent();
}

// 31 and 33 lie on either side of 32, the length WrongDigestCloses uses. 0x80000000 is the first
// value that turns negative as a signed 32-bit number, and 0xFFFFFFFF is the largest that fits.
INSTANTIATE_TEST_SUITE_P(Lengths, FrameLengthTest,
                         ::testing::Values(0u, 26u, 31u, 33u, 0x80000000u, 0xFFFFFFFFu),
                         [](const auto& info) { return "len" + std::to_string(info.param); });

TEST_F(FrameTest, WrongDigestCloses) {
  Start();
  auto bytes = Header(32);
  // XOR with 0xFF flips each bit of the byte, so the digest differs whatever it was. The 32 bytes
  // sent match the claimed total, so the server has no reason to wait for more.
  bytes[0] ^= 0xFF;
  bytes.resize(32, 0);
  ExpectClosed(bytes, false);
  ExpectConsistent();
}

TEST_F(FrameTest, PayloadLengthPastTheFrameCloses) {
  Start();
  auto frame = ConnectFrame();
  // TotalLength stays as built, so the frame arrives whole and the fault shows when the payload is
  // taken out of it.
  frame[23] = 0xF0;  // PayloadLength far beyond TotalLength
  ExpectClosed(frame, false);
  ExpectConsistent();
  // The record may be written after the client has seen the close, hence the wait. rfind with
  // position 0 matches at the start of the message alone.
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(LogMutex);
    for (const auto& r : Records)
      if (r.Message.rfind("Internal error processing request [", 0) == 0) return true;
    return false;
  }));
}

TEST_F(FrameTest, BadDeflateCloses) {
  Start();
  auto frame = ConnectFrame();
  frame[20] = 6;  // claims a deflated payload; the items are not one
  ExpectClosed(frame, false);
  ExpectConsistent();
}

TEST_F(FrameTest, DeflateBombIsCutAtTheCap) {
  FrameCap = 1 << 20;
  Start();
  std::vector<uint8_t> zeros(4 << 20, 0);
  auto frame = BuildFrame(
      REQUEST_CONNECTPARAMS, [&](TFrameWriter& w) { w.WriteItem(zeros.data(), zeros.size()); }, 9);
  // The packed frame has to be under the cap; otherwise it could be refused for its size as sent,
  // and nothing would be shown about the 4 MiB it unpacks to.
  ASSERT_LT(frame.size(), size_t{1} << 20);
  ExpectClosed(frame, false);
  ExpectConsistent();
}

TEST_F(FrameTest, OverLongItemIsAnsweredWith15002) {
  Start();
  auto c = Client();
  c->Send(REQUEST_CONNECTPARAMS, [](TFrameWriter& w) {
    w.WriteI64(kTestClientVersion);
    w.WriteByte(0);
    w.WriteText(std::string(300, 'x'));
    w.WriteU32(1);
  });
  auto reply = c->Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Header.Code, TOLVAN_UNCOMPRESS);
  // The items are read before a session is made, or the session is undone: either way a refused
  // connect leaves none behind.
  EXPECT_EQ(Server->GetSessionCount(), 0u);
  // A number of the wrong width is refused alike.
  c->Send(REQUEST_CONNECTPARAMS, [](TFrameWriter& w) {
    // The version is written as 32 bits here, where a valid connect has 64.
    w.WriteU32(kTestClientVersion);
    w.WriteByte(0);
    w.WriteText("pc");
    w.WriteU32(1);
  });
  reply = c->Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Header.Code, TOLVAN_UNCOMPRESS);
  // Only the items were bad, not the frame around them, so the server still knows where the next
  // frame begins and a proper connect on the same socket succeeds.
  EXPECT_EQ(c->Connect(), 0);
}

TEST_F(FrameTest, LoginBlockOfAnotherKeyIsRefused) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  // The key is the MD5 of a text, so another text gives another key. User name and password are
  // the right ones, which leaves the key as the reason for the refusal.
  auto key = MD5OfString("another password");
  auto other = Engine.InitCrypto(key.data(), key.size());
  EXPECT_NE(c->Login(*other, "bob", kPassword), 0);
  auto right = LoginCipher();
  EXPECT_EQ(c->Login(*right, "bob", kPassword), 0);
}

TEST_F(FrameTest, EncryptedConnectionWithAnotherKeyIsDropped) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(kTestClientVersion, "pc1", 7, true), 0);
  auto key = MD5OfString("another password");
  auto other = Engine.InitCrypto(key.data(), key.size());
  // The client gets a plain pointer, so the cipher object has to outlive its use there.
  c->Cipher_ = other.get();
  c->Send(REQUEST_GETSERVERNAME);
  auto reply = c->Receive();
  // Two endings pass: a close without a reply, or a reply whose code, as this client reads it, is
  // not 0.
  EXPECT_TRUE(!reply.has_value() || reply->Header.Code != 0);
  c.reset();
  ExpectConsistent();
}

TEST_F(FrameTest, EncryptedConnectionLeavesFirstExchangeAndLastBytesPlain) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(kTestClientVersion, "pc1", 7, true), 0);
  // The connect reply is read from the raw bytes without deciphering, which works only if the
  // server sent it plain.
  EXPECT_EQ(ReadFrameHeader(c->LastFrame.data()).Code, 0);
  auto cipher = LoginCipher();
  c->Cipher_ = cipher.get();
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), 0);
  EXPECT_EQ(c->Request(REQUEST_GETSERVERNAME), 0);
  TReplyReader name(c->LastReply->Payload.data(), c->LastReply->Payload.size());
  EXPECT_EQ(name.ReadText(), "TESTSRV");
  // The raw reply: its header is enciphered, its last 4 bytes are not.
  const auto& raw = c->LastFrame;
  std::vector<uint8_t> copy = raw;
  Engine.DecryptBuffer(*cipher, copy.data() + kFrameCipherOffset, copy.size() - kFrameCipherOffset);
  // The deciphered copy is held against the raw bytes. The last 4 must be untouched; bytes 20 to
  // 26 of the header must have changed, which shows they travelled enciphered.
  EXPECT_TRUE(std::equal(raw.end() - 4, raw.end(), copy.end() - 4));
  EXPECT_FALSE(std::equal(raw.begin() + 20, raw.begin() + 27, copy.begin() + 20));
}

TEST_F(FrameTest, TricklingSenderIsDroppedAfterOneTimeout) {
  MakeServer(1);
  Server->StartServer();
  auto frame = ConnectFrame();
  auto c = Client();
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (size_t i = 0; i < frame.size() && !closed; ++i) {
    // A byte arrives about every 100 ms, so a timeout that began anew with each byte would not run
    // out. The close must come from a limit on the whole frame. It shows up either as a failed
    // send or as an end to the silence.
    closed = !c->SendRaw({frame[i]});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = closed || !c->SilentFor(1);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ExpectConsistent();
}

TEST_F(FrameTest, ClientVanishingMidFrameLeavesNoSession) {
  Start();
  auto c = LoggedIn();
  auto frame = c->Frame(REQUEST_GETSERVERNAME, [](TFrameWriter&) {});
  // Ten bytes end inside the header, so the server is still waiting for the rest when the client
  // goes.
  c->SendRaw({frame.begin(), frame.begin() + 10});
  c->Close();
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server->GetSessionCount(), 1u);  // kept for reconnection
  EXPECT_TRUE(Eventually([&] { return Server->OpenConnections() == 0; }));
}

TEST_F(FrameTest, OpenConnectionsAreCapped) {
  Start();
  TConfigSettings s;
  Server->Config().GetSettings(s);
  s.MaxConnections = 1;
  Server->Config().SetSettings(s);
  std::vector<std::unique_ptr<TTestClient>> idle;
  for (uint32_t i = 0; i < Server->ConnectionCap(); ++i) idle.push_back(Client());
  // A client's connect can succeed before the server has counted it. Without this wait the refused
  // client might not be the one past the cap.
  EXPECT_TRUE(Eventually([&] { return Server->OpenConnections() == Server->ConnectionCap(); }));
  auto refused = Client();
  EXPECT_TRUE(refused->ClosedByServer());
  EXPECT_TRUE(HasRecord(lcConnectionRefused, "Connection rejected, max connections reached"));
  idle.clear();
  EXPECT_TRUE(Eventually([&] { return Server->OpenConnections() == 0; }));
  EXPECT_EQ(Client()->Connect(), 0);
}

// Before login a frame may hold at most 64 KiB, packed or unpacked; once
// logged in the server's cap holds.
TEST_F(FrameTest, BeforeLoginAFrameOver64KiBCloses) {
  FrameCap = 1 << 20;
  Start();
  // 100 * 1024 is 102400 bytes: over the 65536 allowed before login and well under the 1 MiB set
  // above, so only the login makes the difference between the refusals and the answer at the end.
  // At level 9 the repeated letter packs small, so there the unpacked size is what counts.
  std::vector<uint8_t> bytes(100 * 1024, 'x');
  // Stored (not deflated) and deflated: both over the pre-login cap.
  for (int level : {0, 9}) {
    SCOPED_TRACE(level);
    ExpectClosed(BuildFrame(
                     REQUEST_CONNECTPARAMS,
                     [&](TFrameWriter& w) { w.WriteItem(bytes.data(), bytes.size()); }, level),
                 false);
  }
  ExpectConsistent();
  auto c = LoggedIn("pc1");
  c->Send(REQUEST_GETSERVERNAME, [&](TFrameWriter& w) { w.WriteItem(bytes.data(), bytes.size()); });
  auto reply = c->Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Header.Code, 0);
}

}  // namespace
}  // namespace tolvan
