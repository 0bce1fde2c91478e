/*
 * Drives a real remote client against a scripted server over a socket and checks both what goes
 * over the wire and what the caller sees. A test hands Serve a script that plays the server's side
 * of a connection; the script's second argument is the connection's index from 0, so one script
 * can act differently after a reconnect. The client's calls block on the test's thread while the
 * script answers. Results that a script leaves in plain locals are read only after Disconnect and
 * Server->Stop(); counters read while the server may still run are atomic.
 */
#include "engine/sessions/remoteclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient_fixture.h"

namespace tolvan {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

class RemoteClientTest : public testing::Test, public TRemoteSessionFixture {
 protected:
  // Must run before Connect: the client takes the port from the session when it opens its socket,
  // and the port is known only once the server exists.
  void Serve(TFakeServer::TScript script) {
    Server = std::make_unique<TFakeServer>(Engine, std::move(script));
    Session->RemotePort = Server->Port();
  }
  void ConnectAndLogin() {
    Session->Client().Connect();
    Session->Client().Login();
  }
  // A server that connects, logs in and answers every request with an
  // empty success until the client goes.
  static void Plain(TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    // Pings and logouts get no answer because the client sends both without waiting for one. A
    // reply to them would stay in the stream and be taken for the answer to the next request.
    while (peer.Read(r))
      if (r.Code() != REQUEST_PING && r.Code() != REQUEST_LOGOUT) peer.Reply(0);
  }
  // Turns an engine error into its code so that it can be compared in one line. 0 means that
  // nothing was raised; an exception of another type passes through and fails the test.
  uint16_t CodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ETOLVANEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  // A member of the derived class, so it is destroyed before the fixture base and the session kept
  // there.
  std::unique_ptr<TFakeServer> Server;
};

TEST_F(RemoteClientTest, ConnectSendsIdentityAndTagAndReadsTheServersNumbers) {
  std::string identity;
  uint32_t tag = 0;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect(42600, 99);
    identity = peer.Identity;
    tag = peer.Tag;
    peer.WaitForClose();
  });
  Session->Client().Connect();
  // Connect returns at once while the client is connected, which is why the server counts a single
  // connection at the end.
  Session->Client().Connect();  // connected: nothing
  EXPECT_TRUE(Session->Client().Connected());
  EXPECT_EQ(Session->Client().SessionID(), 99u);
  EXPECT_EQ(Session->Client().ServerVersion(), 42600);
  // The client reads this number only from servers of version 42300 or later and otherwise sets it
  // to 0. The 42600 sent above is what makes it part of the reply.
  EXPECT_EQ(Session->Client().ServerValue(), 3u);
  Session->Client().Disconnect();
  Server->Stop();
  EXPECT_EQ(identity, TRemoteClient::ClientIdentity());
  // The identity must end with the process number: the position where it is found plus its length
  // is the whole length. With "box123" and process 123 that is 3 + 3 = 6.
  EXPECT_EQ(identity.find(std::to_string(::getpid())) + std::to_string(::getpid()).size(),
            identity.size());
  EXPECT_EQ(tag, kClientTag);
  EXPECT_EQ(Server->Connections(), 1);
}

TEST_F(RemoteClientTest, ARequestWithoutItemsIsThirtyTwoBytes) {
  size_t size = 0;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (peer.ReadUntil(REQUEST_DELALLPASSWORDS, r)) size = r.Raw.size();
    peer.Reply(0);
    peer.WaitForClose();
  });
  ConnectAndLogin();
  Session->RemoveAllPasswords();
  Session->Client().Disconnect();
  Server->Stop();
  // This is the fixed cost of a frame. The enciphered request tested further down carries 8 bytes
  // of payload in 40, which leaves the same 32.
  EXPECT_EQ(size, 32u);
}

struct TCompressionCase {
  const char* Name;
  int64_t ServerVersion;
  // Counts the four length bytes as well as the text, so it must be at least 4: the test subtracts
  // 4 from an unsigned value. The text is cut at 255 characters, so 259 is the largest payload
  // that is really sent.
  size_t Payload;
  uint8_t Byte;
};

class RemoteCompressionTest : public RemoteClientTest,
                              public testing::WithParamInterface<TCompressionCase> {};

TEST_P(RemoteCompressionTest, SmallPayloadsGoAtTheLevelTheServerVersionAllows) {
  const TCompressionCase c = GetParam();
  // Starts at a value that no case expects, so a request that never arrives fails the comparison.
  uint8_t byte = 0xFF;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect(c.ServerVersion);
    peer.AcceptLogin();
    TFakeRequest r;
    // Byte 20 is the first one after the digest and the length. It lies in the part that
    // encryption would change, so the check depends on the frame travelling plain.
    if (peer.ReadUntil(REQUEST_ADDPASSWORD, r)) byte = r.Raw[20];
    peer.Reply(0);
    peer.WaitForClose();
  });
  ConnectAndLogin();
  Session->RemoteCompression = 6;
  // One text item: 4 bytes of length and the text.
  Session->AddPassword(std::string(c.Payload - 4, 'x').substr(0, 255));
  Session->Client().Disconnect();
  Server->Stop();
  EXPECT_EQ(byte, c.Byte);
}

// The same two payloads go to a newer and an older server. With a wanted level of 6 the older one
// gets 6 for both, while the newer one gets 60 for 10 bytes and 61 for 259.
INSTANTIATE_TEST_SUITE_P(Levels, RemoteCompressionTest,
                         testing::Values(TCompressionCase{"Tiny42600", 42600, 10, 60},
                                         TCompressionCase{"Small42600", 42600, 259, 61},
                                         TCompressionCase{"Tiny41000", 41000, 10, 6},
                                         TCompressionCase{"Small41000", 41000, 259, 6}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RemoteClientTest, LargePayloadsKeepTheWantedLevel) {
  uint8_t byte = 0xFF;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect(42600);
    peer.AcceptLogin();
    TFakeRequest r;
    if (peer.ReadUntil(REQUEST_STARTTRANS, r)) byte = r.Raw[20];
    peer.Reply(0);
    peer.WaitForClose();
  });
  ConnectAndLogin();
  Session->RemoteCompression = 6;
  TDataDirectory& database = Session->OpenDataDirectory("db", "", false, true);
  // 40 names of 120 characters make 4800 characters of text, far above the 259 bytes of the small
  // cases. The server version is the one that changes the level there, so only the size can
  // explain a 6 here.
  const std::vector<std::string> tables(40, std::string(120, 't'));
  database.StartTransaction(false, &tables);
  Session->Client().Disconnect();
  Server->Stop();
  EXPECT_EQ(byte, 6);
}

TEST_F(RemoteClientTest, AnEncipheredFrameLeavesItsDigestLengthAndLastFourBytesPlain) {
  std::vector<uint8_t> raw;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (peer.ReadUntil(REQUEST_ADDPASSWORD, r)) raw = r.Raw;
    peer.Reply(0);
    peer.WaitForClose();
  });
  // Set before connecting, because the connect exchange, itself sent plain, tells the server
  // whether later frames are enciphered.
  Session->RemoteEncryption = true;
  ConnectAndLogin();
  Session->AddPassword("abcd");  // one item of 4 bytes: payload 8, total 40
  Session->Client().Disconnect();
  Server->Stop();
  // Builds the same request locally without a cipher, to have the plain bytes to compare with.
  TFrameWriter w;
  w.Begin(REQUEST_ADDPASSWORD);
  w.WriteText("abcd");
  const std::vector<uint8_t> plain = w.Pack(Engine, 0, 42600, nullptr);
  ASSERT_EQ(raw.size(), 40u);
  ASSERT_EQ(plain.size(), 40u);
  // The 40 bytes split into 20 + 16 + 4. The first 20 match the plain frame although the middle
  // does not, so the digest is taken over the plain contents. The middle 16 are two whole cipher
  // blocks of 8 bytes.
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 20, plain.begin()));
  EXPECT_FALSE(std::equal(raw.begin() + 20, raw.begin() + 36, plain.begin() + 20));
  EXPECT_TRUE(std::equal(raw.begin() + 36, raw.end(), plain.begin() + 36));
}

TEST_F(RemoteClientTest, ARepliesWithTheDefaultSignatureIsAcceptedAfterTheSignatureChanged) {
  TDataEngine serverEngine;  // keeps the built-in signature
  // Built by hand instead of through Serve, because this server needs an engine of its own whose
  // signature stays the built-in one when the client's changes.
  Server =
      std::make_unique<TFakeServer>(serverEngine, [](TFakePeer& peer, int c) { Plain(peer, c); });
  Session->RemotePort = Server->Port();
  Engine.SetSignature("another signature");
  // Without a real difference between the two digests the test would pass even if the client
  // accepted nothing but its own signature.
  ASSERT_FALSE(SameDigest(Engine.SignatureDigest(), TDataEngine::DefaultSignatureDigest()));
  ConnectAndLogin();
  EXPECT_NO_THROW(Session->RemoveAllPasswords());
  Session->Client().Logout();
}

TEST_F(RemoteClientTest, ATimeOutHandlerThatStaysIsAskedAgainUntilTheReplyComes) {
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (!peer.ReadUntil(REQUEST_DELALLPASSWORDS, r)) return;
    // With a time-out each second, the handler is asked after about 1 and 2 seconds, and the reply
    // comes at 2.5. That gives the two calls expected below.
    std::this_thread::sleep_for(2500ms);
    peer.Reply(0);
    peer.WaitForClose();
  });
  ConnectAndLogin();
  int asked = 0;
  Session->Client().Handlers.Timeout = [&](bool& stay) {
    ++asked;
    stay = true;
  };
  EXPECT_NO_THROW(Session->RemoveAllPasswords());
  EXPECT_GE(asked, 2);  // once per second of the wait
  EXPECT_TRUE(Session->Client().Connected());
}

TEST_F(RemoteClientTest, ATimeOutWithoutHandlerIsALostConnectionAndAHandlerMayEndSilently) {
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    peer.WaitForClose();  // never answers
  });
  ConnectAndLogin();
  // A request that changes something is not sent again.
  Session->Client().Handlers.Reconnect = [](bool& keepGoing, bool&) { keepGoing = false; };
  // A refused reconnect raises EAbort by itself, yet the caller must get the lost-connection code:
  // it has to learn that the outcome of its request is unknown.
  EXPECT_EQ(CodeOf([&] { Session->OpenDataDirectory("db", ""); }), TOLVAN_REMOTECOMMLOST);
  EXPECT_FALSE(Session->Client().Connected());
  // An open that failed leaves no entry behind in the session.
  EXPECT_EQ(Session->DatabaseCount(), 0u);
}

TEST_F(RemoteClientTest, ATimeOutHandlerThatLetsGoEndsTheRequestSilently) {
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    peer.WaitForClose();
  });
  ConnectAndLogin();
  Session->Client().Handlers.Timeout = [](bool& stay) { stay = false; };
  EXPECT_THROW(Session->RemoveAllPasswords(), EAbort);
  // The connection has to go with the request, since a reply arriving later would otherwise be
  // read as the answer to the next one.
  EXPECT_FALSE(Session->Client().Connected());
}

TEST_F(RemoteClientTest, AnItemLongerThanWhatIsLeftRaises15002AndLeavesTheDestination) {
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (!peer.ReadUntil(REQUEST_GETTABLENAMES, r)) return;
    peer.Reply(0, [](TFrameWriter& w) {
      // An item that claims 100 bytes where 50 follow.
      uint8_t bytes[54] = {100, 0, 0, 0};
      std::memset(bytes + 4, 'z', 50);
      // The outer item states its true length of 54, so the reply itself is well formed. Only a
      // reader placed over the inner bytes meets the false length of 100.
      w.WriteItem(bytes, sizeof bytes);
    });
    peer.WaitForClose();
  });
  ConnectAndLogin();
  TRemoteRequest request(*Session, REQUEST_GETTABLENAMES);
  // The argument true allows the request to be sent again after a lost reply, which suits a
  // request that only reads.
  TReplyReader& reply = request.Run(true);
  auto inner = reply.Next();
  TReplyReader items(inner.data(), inner.size());
  uint8_t destination[100];
  // A known fill shows any partial copy. The length has to be checked before copying, as not even
  // the 50 bytes that are there may reach the destination.
  std::memset(destination, 0xAB, sizeof destination);
  EXPECT_EQ(CodeOf([&] { items.ReadExact(destination, 100); }), TOLVAN_UNCOMPRESS);
  EXPECT_TRUE(std::all_of(destination, destination + 100, [](uint8_t b) { return b == 0xAB; }));
}

TEST_F(RemoteClientTest, TwoRefusedLoginsThenSuccessAsksTheHandlerTwice) {
  std::atomic<int> logins{0};
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    TFakeRequest r;
    while (peer.ReadUntil(REQUEST_LOGIN, r)) {
      // Refuses the first two logins and accepts the third. The first uses the login stored in the
      // session; each refusal clears it, so the handler is asked before the second and the third.
      if (++logins < 3) {
        peer.Reply(TOLVAN_REMOTEINVLOGIN, [](TFrameWriter& w) { TFakePeer::ErrorTexts(w); });
      } else {
        peer.Reply(0);
      }
    }
  });
  int asked = 0;
  Session->Client().Handlers.Login = [&](std::string& user, std::string& password) {
    ++asked;
    user = "clerk";
    password = "try" + std::to_string(asked);
    return true;
  };
  ConnectAndLogin();
  EXPECT_TRUE(Session->Client().LoggedIn());
  EXPECT_EQ(asked, 2);
  // The handler writes straight into the session's fields, so the login that was accepted stays
  // there. Starting a new session later depends on it.
  EXPECT_EQ(Session->RemotePassword, "try2");
  Session->Client().Disconnect();
  Server->Stop();
  EXPECT_EQ(logins, 3);
}

TEST_F(RemoteClientTest, ThreeRefusalsEndTheLoginWithoutAFourthTry) {
  std::atomic<int> logins{0};
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    TFakeRequest r;
    while (peer.ReadUntil(REQUEST_LOGIN, r)) {
      ++logins;
      peer.Reply(TOLVAN_REMOTEINVLOGIN, [](TFrameWriter& w) { TFakePeer::ErrorTexts(w); });
    }
  });
  int asked = 0;
  Session->Client().Handlers.Login = [&](std::string& user, std::string& password) {
    ++asked;
    user = "clerk";
    password = "wrong";
    return true;
  };
  Session->Client().Connect();
  EXPECT_EQ(CodeOf([&] { Session->Client().Login(); }), TOLVAN_REMOTEINVLOGIN);
  EXPECT_FALSE(Session->Client().Connected());
  EXPECT_FALSE(Session->Client().LoggedIn());
  Server->Stop();
  EXPECT_EQ(logins, 3);
  // Three logins but two questions: the first try used the stored login, and after the third
  // refusal the client disconnects and raises without asking again.
  EXPECT_EQ(asked, 2);
}

TEST_F(RemoteClientTest, AStoredNameWithoutPasswordAsksTheHandlerAtOnce) {
  Serve([](TFakePeer& peer, int c) { Plain(peer, c); });
  // Either field being empty is enough for Login to ask before it sends anything. The name is
  // kept, so the handler receives it and only has to fill in the password.
  Session->RemotePassword.clear();
  int asked = 0;
  Session->Client().Handlers.Login = [&](std::string& user, std::string& password) {
    ++asked;
    EXPECT_EQ(user, "clerk");
    password = "secret";
    return true;
  };
  ConnectAndLogin();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Session->Client().LoggedIn());
}

TEST_F(RemoteClientTest, PingsComeAtTheIntervalFromOneThread) {
  std::atomic<int> pings{0};
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    while (peer.Read(r)) {
      if (r.Code() == REQUEST_PING) ++pings;
    }
  });
  Session->RemotePingInterval = 1;
  // Only the setting is stored at this point; the successful login then starts the thread. The
  // call must change the value, because setting it to what it already is does nothing.
  Session->Client().SetRemotePing(true);  // not logged in yet: no thread
  EXPECT_FALSE(Session->Client().PingThreadRunning());
  ConnectAndLogin();
  EXPECT_TRUE(Session->Client().PingThreadRunning());
  // A change of interval restarts the one thread.
  Session->Client().SetRemotePingInterval(2);
  // Each call differs from the interval in force, since an equal value returns early. A change
  // stops and joins the running thread before another one starts, so two never ping side by side.
  Session->Client().SetRemotePingInterval(1);
  EXPECT_TRUE(Session->Client().PingThreadRunning());
  const auto start = TClock::now();
  while (pings < 2 && TClock::now() - start < 10s) std::this_thread::sleep_for(20ms);
  // Two pings take two intervals, never less.
  EXPECT_EQ(pings, 2);
  // The clock is read just after the timer restarted, so two intervals of one second can measure
  // slightly under 2000 ms. The limit leaves room for that.
  EXPECT_GE(TClock::now() - start, 1900ms);
  // Logout stops the pings before it takes the client's lock, and stopping joins the thread, so
  // none is left when it returns.
  Session->Client().Logout();
  EXPECT_FALSE(Session->Client().PingThreadRunning());
}

TEST_F(RemoteClientTest, StopAskingEndsLaterRequestsSilentlyWithoutAsking) {
  Serve([&](TFakePeer& peer, int connection) {
    if (connection > 0) return;
    peer.AcceptConnect();
    peer.AcceptLogin();
    // Hangs up: the next request finds the connection gone.
  });
  ConnectAndLogin();
  int asked = 0;
  Session->Client().Handlers.Reconnect = [&](bool& keepGoing, bool& stopAsking) {
    ++asked;
    keepGoing = false;
    stopAsking = true;
  };
  // Gives the hang-up time to reach the client, so that the next request notices the dead socket
  // before sending and goes to the reconnect question.
  std::this_thread::sleep_for(100ms);
  EXPECT_THROW(Session->RemoveAllPasswords(), EAbort);
  EXPECT_THROW(Session->RemoveAllPasswords(), EAbort);
  // The first refusal stores the wish not to be asked. The second request finds it set and raises
  // EAbort before the handler is called; a new Connect would clear it.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Session->Client().StopAsking());
  EXPECT_FALSE(Session->Client().Connected());
}

TEST_F(RemoteClientTest, LogoutWithTheServerGoneReturnsQuietly) {
  Serve([](TFakePeer& peer, int connection) {
    if (connection == 0) Plain(peer, connection);
  });
  ConnectAndLogin();
  Server->Stop();
  // Logout finds the socket dead and tries to reconnect, which fails as nobody listens any more.
  // It swallows that error and disconnects, because a logout must not fail.
  EXPECT_NO_THROW(Session->Client().Logout());
  EXPECT_FALSE(Session->Client().Connected());
}

TEST_F(RemoteClientTest, AReadWhoseReplyWasLostIsSentAgainIntoTheSameSession) {
  // Counts over both connections, so it has to live outside the script: the first request seen is
  // dropped and the second, on the new connection, is answered.
  std::atomic<int> reads{0};
  std::atomic<uint32_t> resumed{0};
  Serve([&](TFakePeer& peer, int connection) {
    if (connection == 0) {
      peer.AcceptConnect(42600, 31);
      peer.AcceptLogin();
    } else {
      peer.AcceptReconnect();
      resumed = peer.ReconnectedSession;
    }
    TFakeRequest r;
    while (peer.Read(r)) {
      if (r.Code() != REQUEST_TABLEEXISTS) continue;
      if (++reads == 1) return;  // the reply is lost
      peer.Reply(0, [](TFrameWriter& w) { w.WriteByte(1); });
    }
  });
  ConnectAndLogin();
  // The script answers nothing but REQUEST_TABLEEXISTS, so opening with these arguments must not
  // send a request that waits for a reply.
  TDataDirectory& database = Session->OpenDataDirectory("db", "", false, true);
  EXPECT_TRUE(database.TableExists("emp", false));
  EXPECT_EQ(reads, 2);
  // The reconnect exchange carries the number given at the first connect, which is how the server
  // finds the old session again.
  EXPECT_EQ(resumed, 31u);
}

TEST_F(RemoteClientTest, AChangeWhoseReplyWasLostIsNotSentAgain) {
  // Counts the REQUEST_STARTTRANS requests that reach the server, over both connections.
  std::atomic<int> adds{0};
  Serve([&](TFakePeer& peer, int connection) {
    if (connection == 0) {
      peer.AcceptConnect();
      peer.AcceptLogin();
    } else {
      peer.AcceptReconnect();
    }
    TFakeRequest r;
    while (peer.Read(r)) {
      if (r.Code() != REQUEST_STARTTRANS) continue;
      if (++adds == 1) return;
      peer.Reply(0);
    }
  });
  ConnectAndLogin();
  TDataDirectory& database = Session->OpenDataDirectory("db", "", false, true);
  EXPECT_EQ(CodeOf([&] { database.StartTransaction(); }), TOLVAN_REMOTECOMMLOST);
  // The server may have started the transaction before its reply was lost. The client marks one as
  // open only after a reply that says so.
  EXPECT_FALSE(database.InTransaction);
  // Reconnected for the next request, which goes through.
  EXPECT_TRUE(Session->Client().Connected());
  EXPECT_NO_THROW(database.StartTransaction());
  EXPECT_TRUE(database.InTransaction);
  // One whose reply was lost and one from the caller's second call; a silent repeat by the client
  // would make it three.
  EXPECT_EQ(adds, 2);
}

// The server restarted: it refuses to resume the session. The client logs
// in again once with the login it holds, forgets its transaction and tells
// the caller once; the next transaction goes to the new session.
TEST_F(RemoteClientTest, ASessionTheServerNoLongerKnowsIsStartedAgainAndItsTransactionForgotten) {
  std::atomic<int> startsOnTheNewSession{0};
  // Three connections are expected: 0 is the original session 31, 1 is the attempt to resume it,
  // which is refused, and 2 is the fresh session 32.
  Serve([&](TFakePeer& peer, int connection) {
    TFakeRequest r;
    if (connection == 0) {
      peer.AcceptConnect(42600, 31);
      peer.AcceptLogin();
      while (peer.Read(r)) {
        if (r.Code() == REQUEST_TABLEEXISTS) return;  // the server goes away
        peer.Reply(0);
      }
    } else if (connection == 1) {
      // The code matters: only TOLVAN_REMOTECONNECT, and only for a client that was logged in,
      // leads to a new session. Another code is simply raised.
      if (peer.ReadUntil(REQUEST_RECONNECT, r))
        peer.Reply(TOLVAN_REMOTECONNECT, [](TFrameWriter& w) { TFakePeer::ErrorTexts(w); });
    } else {
      peer.AcceptConnect(42600, 32);
      peer.AcceptLogin();
      while (peer.Read(r)) {
        if (r.Code() == REQUEST_STARTTRANS) ++startsOnTheNewSession;
        // The client also sends its session settings after the new login and waits for the answer,
        // so this loop has to reply to more than transactions.
        if (r.Code() != REQUEST_PING && r.Code() != REQUEST_LOGOUT) peer.Reply(0);
      }
    }
  });
  // No login handler is set here, so the second login can succeed only with the name and password
  // that the session still holds.
  Session->RemoteUser = "bob";
  Session->RemotePassword = "pw";
  ConnectAndLogin();
  TDataDirectory& database = Session->OpenDataDirectory("db", "", false, true);
  database.StartTransaction();
  ASSERT_TRUE(database.InTransaction);
  // The error is raised although the new session is already up. The read is not repeated there, so
  // that the caller learns that its transaction is gone.
  EXPECT_EQ(CodeOf([&] { database.TableExists("emp", false); }), TOLVAN_REMOTECONNECT);
  EXPECT_FALSE(database.InTransaction);
  EXPECT_EQ(Session->Client().SessionID(), 32u);
  EXPECT_TRUE(Session->Client().LoggedIn());
  EXPECT_NO_THROW(database.StartTransaction());
  EXPECT_TRUE(database.InTransaction);
  EXPECT_EQ(startsOnTheNewSession, 1);
}

TEST_F(RemoteClientTest, PasswordAndProcedureCallbacksAreAnsweredOnTheRequestingThread) {
  std::vector<uint8_t> answers;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (!peer.ReadUntil(REQUEST_ADDPASSWORD, r)) return;
    // A callback comes in place of the final reply. The client runs the handler, answers with
    // REQUEST_CALLBACKRESPONSE and goes on waiting, so AddPassword returns only after the plain
    // reply at the end.
    peer.Reply(kReplyServerCallback, [](TFrameWriter& w) { w.WriteU16(0); });
    if (!peer.ReadUntil(REQUEST_CALLBACKRESPONSE, r)) return;
    answers.push_back(r.Items().ReadByte());
    peer.Reply(kReplyServerCallback, [](TFrameWriter& w) {
      w.WriteU16(7);
      w.WriteText("step");
      w.WriteU16(40);
      w.WriteByte(0);
    });
    if (!peer.ReadUntil(REQUEST_CALLBACKRESPONSE, r)) return;
    answers.push_back(r.Items().ReadByte());
    peer.Reply(0);
    peer.WaitForClose();
  });
  ConnectAndLogin();
  const auto caller = std::this_thread::get_id();
  Session->SetPasswordHandler([&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    return true;
  });
  std::string status;
  Session->Client().Handlers.ProcedureProgress = [&](const std::string& s, int percent,
                                                     bool& abort) {
    status = s + std::to_string(percent);
    abort = true;
  };
  Session->AddPassword("x");
  Session->Client().Disconnect();
  Server->Stop();
  // The first 1 is the password handler's true, the second the abort flag set by the progress
  // handler.
  EXPECT_EQ(answers, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(status, "step40");
}

TEST_F(RemoteClientTest, AFailedReplyRaisesTheServersErrorWithItsTextsAndPosition) {
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (peer.ReadUntil(REQUEST_ADDPASSWORD, r))
      peer.Reply(TOLVAN_REMOTENODB, [](TFrameWriter& w) { TFakePeer::ErrorTexts(w, "why"); });
    peer.WaitForClose();
  });
  // A host name is preferred to the address when the socket is opened, and it is also what the
  // error reports as its server.
  Session->RemoteHost = "localhost";
  ConnectAndLogin();
  try {
    Session->AddPassword("x");
    // Reached only if no error was raised; without it the test would pass with none of the checks
    // below having run.
    ADD_FAILURE();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTENODB);
    EXPECT_EQ(e.Context().Message, "why");
    EXPECT_EQ(e.Context().Server, "localhost");
    EXPECT_EQ(e.Context().Line, 4);
    EXPECT_EQ(e.Context().Column, 9);
  }
}

TEST_F(RemoteClientTest, TraceRecordsFollowTheConnectionAndEachRequest) {
  Serve([](TFakePeer& peer, int c) { Plain(peer, c); });
  std::vector<TTraceRecord> records;
  Session->RemoteTrace = true;
  Session->Client().Handlers.Trace = [&](const TTraceRecord& r) { records.push_back(r); };
  ConnectAndLogin();
  // Drops the records of connecting and logging in, so that the count below covers one request,
  // its reply and the disconnect.
  records.clear();
  Session->RemoveAllPasswords();
  Session->Client().Disconnect();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].EventType, kTraceRequest);
  EXPECT_EQ(records[0].RequestCode, REQUEST_DELALLPASSWORDS);
  EXPECT_EQ(records[0].RequestName, "REQUEST_DELALLPASSWORDS");
  EXPECT_EQ(records[0].RequestSize, 32);
  EXPECT_EQ(records[1].EventType, kTraceReply);
  EXPECT_EQ(records[1].ReplyCode, 0);
  EXPECT_EQ(records[2].EventType, kTraceDisconnect);
}

TEST_F(RemoteClientTest, ADatabaseIsOpenedOnceOnTheServerAndClosedAtItsLastReference) {
  std::vector<uint16_t> codes;
  uint32_t closed = 0;
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    while (peer.Read(r)) {
      codes.push_back(r.Code());
      if (r.Code() == REQUEST_OPENDATADIR) {
        // The first value is the handle that the client must send back when closing; the byte
        // after it arrives as NoLocking.
        peer.Reply(0, [](TFrameWriter& w) {
          w.WriteU32(77);
          w.WriteByte(1);
        });
      } else {
        if (r.Code() == REQUEST_CLOSEDATADIR) closed = r.Items().ReadU32();
        peer.Reply(0);
      }
    }
  });
  ConnectAndLogin();
  TDataDirectory& database = Session->OpenDataDirectory("Data", "");
  // Names are matched without regard to case or outer spaces, so this adds a reference to the open
  // database and sends nothing. The spelling of the first open stays the one displayed.
  EXPECT_EQ(&Session->OpenDataDirectory(" data ", ""), &database);
  EXPECT_EQ(database.ServerHandle, 77u);
  EXPECT_TRUE(database.NoLocking);
  EXPECT_EQ(database.GetDisplayLocation(), "Data");
  // Two opens need two closes. The first only drops a reference; the second sends the close
  // request with handle 77 and removes the database from the session.
  Session->CloseDataDirectory(database);
  EXPECT_EQ(Session->DatabaseCount(), 1u);
  Session->CloseDataDirectory(database);
  EXPECT_EQ(Session->DatabaseCount(), 0u);
  Session->Client().Disconnect();
  Server->Stop();
  EXPECT_EQ(codes, (std::vector<uint16_t>{REQUEST_OPENDATADIR, REQUEST_CLOSEDATADIR}));
  EXPECT_EQ(closed, 77u);
}

TEST_F(RemoteClientTest, ABackupPassesTheServersProgressAndLogLinesOn) {
  Serve([&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    peer.AcceptLogin();
    TFakeRequest r;
    if (!peer.ReadUntil(REQUEST_BACKUP, r)) return;
    // The log and progress callbacks are sent one after the other with no wait for a response in
    // between, as they only inform the client.
    peer.Reply(kReplyServerCallback, [](TFrameWriter& w) {
      w.WriteU16(kCallbackBackupLog);
      w.WriteText("Backing up emp");
    });
    peer.Reply(kReplyServerCallback, [](TFrameWriter& w) {
      w.WriteU16(kCallbackBackupProgress);
      w.WriteText("emp (data)");
      w.WriteU16(50);
    });
    // The byte of the final reply becomes the result of Backup.
    peer.Reply(0, [](TFrameWriter& w) { w.WriteByte(1); });
    peer.WaitForClose();
  });
  ConnectAndLogin();
  TDataDirectory& database = Session->OpenDataDirectory("db", "", false, true);
  // Both handlers write to one list, so the check covers the order in which the calls arrive as
  // well as their texts.
  std::vector<std::string> seen;
  database.SetLogHandler([&](const std::string& line) { seen.push_back(line); });
  database.SetProgressHandler([&](const std::string& text, int percent) {
    seen.push_back(text + std::to_string(percent));
  });
  EXPECT_TRUE(database.Backup("b.bkp", "", 0, {"emp"}, true, true));
  EXPECT_EQ(seen, (std::vector<std::string>{"Backing up emp", "emp (data)50"}));
}

TEST_F(RemoteClientTest, ARefusedConnectRaisesTheServersCodeAndDisconnects) {
  Serve([](TFakePeer& peer, int) {
    TFakeRequest r;
    if (peer.ReadUntil(REQUEST_CONNECTPARAMS, r)) peer.Reply(TOLVAN_REMOTEENCRYPTREQ);
  });
  EXPECT_EQ(CodeOf([&] { Session->Client().Connect(); }), TOLVAN_REMOTEENCRYPTREQ);
  EXPECT_FALSE(Session->Client().Connected());
}

TEST_F(RemoteClientTest, NoServerIs11280) {
  Serve([](TFakePeer&, int) {});
  // The server is started only to obtain a port, then stopped so that nothing listens on it.
  // Opening the socket fails, which the client reports with the same code as a refused resume.
  Server->Stop();
  EXPECT_EQ(CodeOf([&] { Session->Client().Connect(); }), TOLVAN_REMOTECONNECT);
}

}  // namespace
}  // namespace tolvan
