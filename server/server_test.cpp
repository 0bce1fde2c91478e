// The database server on a real socket: start and stop, connect, login,
// logout, the gates in front of the handlers and the sessions left behind.
#include "server/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "engine/base/errorcodes.h"
#include "server/server_fixture.h"

namespace tolvan {
namespace {

TEST_F(ServerTest, StartAndStopAreLoggedAndUptimeFollows) {
  MakeServer();
  // -1 stands for a server that is not running, before the first start as well as after a stop.
  EXPECT_EQ(Server->GetUptime(), -1);
  Server->StartServer();
  EXPECT_NE(Server->MainPort(), 0);
  // The record gives the port as configured. Port 0 lets the system choose, and MainPort returns
  // the port it chose.
  EXPECT_TRUE(HasRecord(lcStart, "Starting server on address 127.0.0.1 and port 0"));
  Advance(std::chrono::seconds(5));
  // Advance moves the clock the server reads, without real waiting, so the uptime can be compared
  // exactly.
  EXPECT_EQ(Server->GetUptime(), 5);
  Server->StartServer();  // running: nothing happens
  Server->StopServer();
  EXPECT_TRUE(HasRecord(lcStop, "Stopping server on address 127.0.0.1 and port 0"));
  EXPECT_EQ(Server->GetUptime(), -1);
  Server->StopServer();
  Records.clear();
  // An empty admin address is logged as "all addresses". Nothing is started after Records is
  // cleared, so the stop record comes from tearing a server down.
  Settings.ServerAdminAddress.clear();
  Server.reset();
  MakeServer();
  Server.reset();
  EXPECT_TRUE(HasRecord(lcStop, "Stopping admin server on all addresses and port 0"));
}

TEST_F(ServerTest, PortInUseFailsTheStartWithItsRecord) {
  Start();
  // The second server is given the port the first one really listens on, and a configuration file
  // of its own so that the port is all they compete for.
  Settings.ServerMainPort = Server->MainPort();
  Settings.ServerConfigFileName = Dir.File("other");
  TServerOptions options;
  // Logs into the same Records as the first server, under the same lock, since the first one is
  // still running.
  options.Log = [this](const TLogRecord& r) {
    std::lock_guard lock(LogMutex);
    Records.push_back(r);
  };
  TDataServer second(Engine, Settings, options);
  EXPECT_ANY_THROW(second.StartServer());
  // A failed start leaves the server in the not-running state, not half started.
  EXPECT_EQ(second.GetUptime(), -1);
  std::lock_guard lock(LogMutex);
  EXPECT_EQ(Records.back().Message.rfind("Internal error starting server [", 0), 0u);
}

// Surrounding spaces are dropped and the suffix is recognised in either case. Another extension is
// kept and the suffix added after it, so srv.cfg does not become srv.scf.
TEST(ServerConfigName, Resolves) {
  EXPECT_EQ(TDataServer::ResolveConfigFileName(""), "dbsrvr.scf");
  EXPECT_EQ(TDataServer::ResolveConfigFileName("  srv.SCF "), "srv.scf");
  EXPECT_EQ(TDataServer::ResolveConfigFileName("srv.cfg"), "srv.cfg.scf");
  EXPECT_EQ(TDataServer::ResolveConfigFileName("/etc/lumen/srv"), "/etc/lumen/srv.scf");
}

TEST_F(ServerTest, ConnectLoginLogout) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  TReplyReader r(c->LastReply->Payload.data(), c->LastReply->Payload.size());
  // The items have to be read in the order they were written. AtEnd then shows that the fourth is
  // the last one for this client version.
  EXPECT_NE(r.ReadU32(), 0u);
  EXPECT_EQ(r.ReadI64(), kServerVersion);
  EXPECT_EQ(r.ReadU32(), 3u);
  EXPECT_EQ(r.ReadText(), "TOLVANVCLCSSRC");
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(Server->GetSessionCount(), 1u);
  auto cipher = LoginCipher();
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), 0);
  EXPECT_EQ(c->Request(REQUEST_GETSERVERNAME), 0);
  TReplyReader name(c->LastReply->Payload.data(), c->LastReply->Payload.size());
  EXPECT_EQ(name.ReadText(), "TESTSRV");
  // Sent without waiting for a reply, as the answer to a logout is the close. The session goes
  // with it, whereas a logged-in connection that merely drops leaves its session behind.
  c->Send(REQUEST_LOGOUT);
  EXPECT_TRUE(c->ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 0; }));
  EXPECT_TRUE(HasRecord(lcLogout, "Logout"));
}

struct VersionCase {
  int64_t Version;
  uint16_t Code;
  size_t Items;  // of an accepted connect
};

class ConnectVersionTest : public ServerTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ConnectVersionTest, VersionDecides) {
  Start();
  auto c = Client();
  EXPECT_EQ(c->Connect(GetParam().Version), GetParam().Code);
  // A refused version ends the connection, so there are no items to count.
  if (GetParam().Code != 0) {
    EXPECT_TRUE(c->ClosedByServer());
    return;
  }
  TReplyReader r(c->LastReply->Payload.data(), c->LastReply->Payload.size());
  size_t items = 0;
  // Next steps over an item without asking for its type, so the loop counts the items of whatever
  // reply it is given.
  for (; !r.AtEnd(); ++items) r.Next();
  EXPECT_EQ(items, GetParam().Items);
}

// Versions 40000 to 49999 are accepted; both ends and the values just outside are tried. The
// fourth item depends on the version: 42200 still gets 3 items and 42600 gets 4.
INSTANTIATE_TEST_SUITE_P(Versions, ConnectVersionTest,
                         ::testing::Values(VersionCase{39999, TOLVAN_REMOTEVERSION, 0},
                                           VersionCase{50000, TOLVAN_REMOTEVERSION, 0},
                                           VersionCase{40000, 0, 3}, VersionCase{49999, 0, 4},
                                           VersionCase{42200, 0, 3}, VersionCase{42600, 0, 4}),
                         [](const auto& info) { return "v" + std::to_string(info.param.Version); });

struct GateCase {
  const char* Name;
  // The states build on each other: a logged-in client has gone through the connect first.
  int State;  // 0 not connected, 1 connected, 2 logged in
  uint16_t Code;
};

class GateTest : public ServerTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, AnsweredAsInvalidAndStateKept) {
  Start();
  auto c = Client();
  if (GetParam().State >= 1) {
    ASSERT_EQ(c->Connect(), 0);
  }
  if (GetParam().State >= 2) {
    auto cipher = LoginCipher();
    ASSERT_EQ(c->Login(*cipher, "bob", kPassword), 0);
  }
  EXPECT_EQ(c->Request(GetParam().Code), TOLVAN_REMOTEINVREQUEST);
  TReplyReader r(c->LastReply->Payload.data(), c->LastReply->Payload.size());
  size_t items = 0;
  for (; !r.AtEnd(); ++items) r.Next();
  // The form of an error reply depends on the client's version, which the server learns at
  // connect. Before that it sends the short form of 8 items; this client, once connected, gets 10.
  EXPECT_EQ(items, GetParam().State >= 1 ? 10u : 8u);
  // The connection stays usable.
  c->Send(REQUEST_PING);
  // Shows that the refused request changed nothing: a client that was not logged in before is
  // still turned away.
  EXPECT_EQ(c->Request(REQUEST_SESSIONPARAMS), GetParam().State == 2 ? 0 : TOLVAN_REMOTEINVREQUEST);
}

INSTANTIATE_TEST_SUITE_P(Codes, GateTest,
                         ::testing::Values(GateCase{"LoginBeforeConnect", 0, REQUEST_LOGIN},
                                           GateCase{"OpenBeforeLogin", 1, REQUEST_OPENDATADIR},
                                           GateCase{"AdminCode", 1, 850}),
                         [](const auto& info) { return std::string(info.param.Name); });

class LoggedInGateTest : public ServerTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(LoggedInGateTest, UnknownOrAbsentHandlerIsInvalid) {
  Start();
  auto c = LoggedIn();
  EXPECT_EQ(c->Request(GetParam()), TOLVAN_REMOTEINVREQUEST);
  // A valid request right after the refused one shows that neither the connection nor the login
  // was lost.
  EXPECT_EQ(c->Request(REQUEST_GETSERVERDESC), 0);
}

// 65535 is the largest code the 16-bit field can hold. The last entry has a named constant and is
// still answered as invalid.
INSTANTIATE_TEST_SUITE_P(Codes, LoggedInGateTest,
                         ::testing::Values(850, 780, 455, 1275, 65535,
                                           REQUEST_GETFILTEROPTIMIZELEVEL),
                         [](const auto& info) { return "code" + std::to_string(info.param); });

TEST_F(ServerTest, PingIsNeverAnswered) {
  Start();
  auto c = Client();
  c->Send(REQUEST_PING);
  EXPECT_TRUE(c->SilentFor(50));
  // The connect between the two pings also catches a late answer to the first, which would be
  // taken for the connect's reply.
  ASSERT_EQ(c->Connect(), 0);
  c->Send(REQUEST_PING);
  EXPECT_TRUE(c->SilentFor(50));
}

TEST_F(ServerTest, ErrorRepliesOfOldClientsHaveEightItems) {
  Start();
  auto c = Client();
  // 40800 is an accepted version, yet old enough to get the short error reply even after a
  // connect, where GateTest sees 10 items.
  ASSERT_EQ(c->Connect(40800), 0);
  EXPECT_EQ(c->Request(REQUEST_OPENDATADIR), TOLVAN_REMOTEINVREQUEST);
  TReplyReader r(c->LastReply->Payload.data(), c->LastReply->Payload.size());
  size_t items = 0;
  for (; !r.AtEnd(); ++items) r.Next();
  EXPECT_EQ(items, 8u);
}

TEST_F(ServerTest, SecondConnectOnAConnectionIsRefused) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  EXPECT_EQ(c->Connect(), TOLVAN_REMOTEINVREQUEST);
  // The second connect neither replaces the session nor adds one.
  EXPECT_EQ(Server->GetSessionCount(), 1u);
}

TEST_F(ServerTest, ConnectionsLeftBeforeLoginFreeTheirSession) {
  Start();
  {
    // The client goes out of scope at the end of the block, which drops the connection without a
    // logout.
    auto c = Client();
    ASSERT_EQ(c->Connect(), 0);
    EXPECT_EQ(Server->GetConnectedSessionCount(), 1u);
  }
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 0; }));
  EXPECT_EQ(Server->GetConnectedSessionCount(), 0u);
}

TEST_F(ServerTest, LoggedInConnectionLeavesADeadSessionThatReconnects) {
  Start();
  uint32_t id = 0;
  {
    auto c = LoggedIn("PC1234");
    // The number is saved because it is needed for the reconnection after this client is gone.
    id = c->SessionID;
  }
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server->GetSessionCount(), 1u);
  auto reconnect = [&](const std::string& identity, uint32_t thread) {
    auto c = Client();
    c->Send(REQUEST_RECONNECT, [&](TFrameWriter& w) {
      w.WriteI64(kTestClientVersion);
      w.WriteU32(id);
      w.WriteByte(0);
      w.WriteText(identity);
      w.WriteU32(thread);
    });
    auto reply = c->Receive();
    // 0xFFFF stands for no reply, so a silent close cannot pass for code 0. The client is returned
    // with the code because its connection would otherwise end with the lambda.
    return std::make_pair(reply ? reply->Header.Code : 0xFFFF, std::move(c));
  };
  // Identity and thread number must both fit the session. The session was opened as "PC1234" with
  // thread 7, so 8 is refused and so is "other", while "pc1234" passes because case is ignored.
  // Refused attempts leave the session in place for the next one.
  EXPECT_EQ(reconnect("pc1234", 8).first, TOLVAN_REMOTECONNECT);
  EXPECT_EQ(reconnect("other", 7).first, TOLVAN_REMOTECONNECT);
  auto [code, client] = reconnect("pc1234", 7);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(client->Request(REQUEST_GETSERVERNAME), 0);
  // Taken over while still attached: the old connection closes.
  auto [code2, second] = reconnect("Pc1234", 7);
  EXPECT_EQ(code2, 0);
  EXPECT_TRUE(client->ClosedByServer());
  EXPECT_EQ(second->Request(REQUEST_GETSERVERNAME), 0);
  // A takeover moves the one session to the new connection; it does not make a second.
  EXPECT_EQ(Server->GetSessionCount(), 1u);
}

// A client whose session the daemon no longer knows (it restarted) is no
// password guesser: its refused reconnections never block its address.
TEST_F(ServerTest, ReconnectionsToAnUnknownSessionDoNotCountTowardTheLoginThrottle) {
  Start();
  // Fifteen is past the ten refusals that block an address, so if these counted, the login below
  // would fail. No session has been opened yet, so the number sent is unknown to the server.
  for (int i = 0; i < 15; ++i) {
    auto c = Client();
    c->Send(REQUEST_RECONNECT, [&](TFrameWriter& w) {
      w.WriteI64(kTestClientVersion);
      w.WriteU32(4242);
      w.WriteByte(0);
      w.WriteText("pc1");
      w.WriteU32(1);
    });
    auto reply = c->Receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Header.Code, TOLVAN_REMOTECONNECT);
  }
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  auto cipher = LoginCipher();
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), 0);
}

// One address holds at most its share of the connections: the client past
// the limit is told why, and past twice the limit it is closed at once.
TEST_F(ServerTest, ConnectionsFromOneAddressAreLimited) {
  PerAddress = 3;
  Start();
  std::vector<std::unique_ptr<TTestClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(Client());
    ASSERT_EQ(held.back()->Connect(), 0);
  }
  auto fourth = Client();
  // This client is over the limit of 3 but within twice the limit, so the server still hears its
  // connect and answers with a code.
  EXPECT_EQ(fourth->Connect(), TOLVAN_REMOTEMAXCONNECT);
  // The refused connection is gone before the next ones come.
  EXPECT_TRUE(Eventually([&] { return Server->ConnectionsFrom("127.0.0.1") == 3; }));
  // Silent connections up to twice the limit; the next is closed unheard.
  std::vector<std::unique_ptr<TTestClient>> silent;
  // Three held and three silent make 6, twice the limit. The silent ones send no connect, so they
  // stay open without having been refused.
  for (int i = 0; i < 3; ++i) silent.push_back(Client());
  EXPECT_TRUE(Eventually([&] { return Server->ConnectionsFrom("127.0.0.1") >= 6; }));
  auto refused = Client();
  // The seventh connection is closed although it has sent nothing, so it gets no code.
  EXPECT_TRUE(refused->ClosedByServer());
  // Room again once others leave.
  held.clear();
  silent.clear();
  EXPECT_TRUE(Eventually([&] { return Server->ConnectionsFrom("127.0.0.1") == 0; }));
  auto again = Client();
  EXPECT_EQ(again->Connect(), 0);
}

// A connection that has not logged in by the login deadline is closed; a
// logged-in one stays.
TEST_F(ServerTest, AConnectionThatDoesNotLogInIsClosedAtTheLoginDeadline) {
  // Has to be set before Start. The test sleeps 1.5 seconds of real time to get past it and does
  // not move the clock.
  LoginDeadline = std::chrono::seconds(1);
  Start();
  auto idle = Client();
  // The idle client has connected, so this shows that a connect alone does not satisfy the
  // deadline.
  ASSERT_EQ(idle->Connect(), 0);
  auto user = LoggedIn("pc1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(idle->ClosedByServer());
  EXPECT_EQ(user->Request(REQUEST_GETSERVERNAME), 0);
}

// The tenth wrong password from one address blocks it, and the log says so.
TEST_F(ServerTest, AnAddressBlockedByTheLoginThrottleIsLogged) {
  Start();
  auto cipher = LoginCipher();
  for (int refused = 0; refused < 10;) {
    auto c = Client();
    ASSERT_EQ(c->Connect(), 0);
    // Three tries per connection, because the third refusal closes it. Ten refusals therefore take
    // four connections: 3 + 3 + 3 + 1. Both loops share the counter, which the inner one raises.
    for (int i = 0; i < 3 && refused < 10; ++i, ++refused)
      EXPECT_EQ(c->Login(*cipher, "bob", "wrong"), TOLVAN_REMOTEINVLOGIN);
  }
  std::lock_guard lock(LogMutex);
  int blocked = 0;
  for (const auto& r : Records)
    if (r.Category == lcAddressBlocked &&
        r.Message.find("blocked for 15 minutes") != std::string::npos)
      ++blocked;
  // The block is logged once, when it begins, and not for the refusals that led up to it.
  EXPECT_EQ(blocked, 1);
}

TEST_F(ServerTest, WrongPasswordKeepsTheConnectionUntilTheThirdRefusal) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  auto cipher = LoginCipher();
  EXPECT_EQ(c->Login(*cipher, "bob", "nope"), TOLVAN_REMOTEINVLOGIN);
  // The refused login leaves the client connected but not logged in, so it can still try again
  // with the right password.
  EXPECT_EQ(c->Request(REQUEST_OPENDATADIR), TOLVAN_REMOTEINVREQUEST);
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), 0);

  auto d = Client();
  ASSERT_EQ(d->Connect(), 0);
  EXPECT_EQ(d->Login(*cipher, "bob", "x"), TOLVAN_REMOTEINVLOGIN);
  // An unknown user gets the same code as a wrong password and counts toward the same three
  // refusals.
  EXPECT_EQ(d->Login(*cipher, "nobody", "x"), TOLVAN_REMOTEINVLOGIN);
  EXPECT_EQ(d->Login(*cipher, "bob", "y"), TOLVAN_REMOTEINVLOGIN);
  EXPECT_TRUE(d->ClosedByServer());
  EXPECT_TRUE(HasRecord(lcInvalidLogin, "Invalid login"));
}

TEST_F(ServerTest, TenRefusalsFromAnAddressRefuseItForFifteenMinutes) {
  Start();
  auto cipher = LoginCipher();
  // Five connections with two refusals each make ten, while each stays below the third refusal
  // that would close it.
  for (int i = 0; i < 5; ++i) {
    auto c = Client();
    ASSERT_EQ(c->Connect(), 0);
    EXPECT_EQ(c->Login(*cipher, "bob", "bad"), TOLVAN_REMOTEINVLOGIN);
    EXPECT_EQ(c->Login(*cipher, "bob", "bad"), TOLVAN_REMOTEINVLOGIN);
  }
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  // The right password is refused with the same code as a wrong one, so the reply does not tell
  // the client that its address is blocked.
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), TOLVAN_REMOTEINVLOGIN);
  Advance(std::chrono::minutes(14));
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), TOLVAN_REMOTEINVLOGIN);
  // The old client has been refused twice by now. A new one starts its own count of refusals.
  c = Client();
  ASSERT_EQ(c->Connect(), 0);
  // 14 + 2 minutes is past the 15. The attempt at minute 14 did not start the block anew, or this
  // login would fail.
  Advance(std::chrono::minutes(2));
  EXPECT_EQ(c->Login(*cipher, "bob", kPassword), 0);
}

TEST(LoginThrottle, OtherAddressesAreNotRefused) {
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  // The clock is read through a reference to `now`, so adding to it below moves the throttle's
  // time.
  TLoginThrottle t([&] { return now; });
  // Nine is one short of the ten that block.
  for (int i = 0; i < 9; ++i) t.Refused("10.0.0.1");
  EXPECT_FALSE(t.Blocked("10.0.0.1"));
  now += std::chrono::minutes(11);
  t.Refused("10.0.0.1");  // the first nine are out of the window
  EXPECT_FALSE(t.Blocked("10.0.0.1"));
  // With the one refusal after the pause these nine make ten within the window, and the address is
  // blocked.
  for (int i = 0; i < 9; ++i) t.Refused("10.0.0.1");
  EXPECT_TRUE(t.Blocked("10.0.0.1"));
  EXPECT_FALSE(t.Blocked("10.0.0.2"));
}

TEST_F(ServerTest, DeadSessionsBeyondTheMaximumGoNewestFirst) {
  Start();
  TConfigSettings s;
  Server->Config().GetSettings(s);
  s.MaxDeadSessions = 2;
  // 0 switches off expiry by age: after the 100 hours below, two sessions are still there. Only
  // the maximum takes effect.
  s.DeadSessionLifetime = 0;
  Server->Config().SetSettings(s);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    auto c = LoggedIn("pc" + std::to_string(i));
    ids.push_back(c->SessionID);
    c->Close();
    // Each session must be dead before the next is opened, so that the order of their ends is
    // certain and ids[2] is the newest.
    EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  }
  // Going over the maximum removes nothing by itself; the surplus goes when RemoveDeadSessions
  // runs.
  EXPECT_EQ(Server->GetSessionCount(), 3u);
  Advance(std::chrono::hours(100));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 2u);
  std::lock_guard lock(LogMutex);
  EXPECT_EQ(Records.back().Category, lcDeadSession);
  EXPECT_EQ(Records.back().SessionID, ids[2]);
}

// Session folders a crashed daemon left go when the server starts; those of
// a running daemon, and folders of other programs, stay.
TEST_F(ServerTest, StartRemovesTheSessionFoldersOfADaemonThatNoLongerRuns) {
  namespace fs = std::filesystem;
  MakeServer();
  const fs::path temp = Dir.File("temp");
  // The bool says whether the folder must survive. Removal needs the whole pattern: "session-",
  // the number of a process that is not running, and six characters. 999999999 is above the
  // process numbers Linux gives out, and getpid() is this test, which is running. The other three
  // names each break the pattern in one place.
  const std::vector<std::pair<std::string, bool>> folders = {
      {"session-999999999-Ab12Cd", false},
      {"session-" + std::to_string(::getpid()) + "-Ab12Cd", true},
      {"session-Ab12Cd", true},
      {"session-999999999-long-name", true},
      {"other-999999999-Ab12Cd", true},
  };
  // The subfolder makes sure that a folder with contents is removed too.
  for (const auto& [name, kept] : folders) fs::create_directories(temp / name / "inner");
  Start();
  for (const auto& [name, kept] : folders) EXPECT_EQ(fs::exists(temp / name), kept) << name;
}

// While the first administrator can log in with its first password, every
// start warns.
TEST_F(ServerTest, EveryStartWarnsWhileTheFirstAdministratorKeepsItsPassword) {
  auto warnings = [&] {
    std::lock_guard lock(LogMutex);
    int n = 0;
    for (const auto& r : Records)
      if (r.EventType == letWarning && r.Message.find("first password") != std::string::npos) ++n;
    return n;
  };
  Start();
  EXPECT_EQ(warnings(), 1);
  Server->StopServer();
  Server->Config().DeleteUser("Admin");
  Server->StartServer();
  // Records is not cleared between the starts, so a total still at 1 means the second start added
  // no warning once the user was gone.
  EXPECT_EQ(warnings(), 1);
}

TEST_F(ServerTest, DeadSessionsExpireByLifetimeAndMaximumZero) {
  Start();
  TConfigSettings s;
  Server->Config().GetSettings(s);
  s.DeadSessionLifetime = 60;
  Server->Config().SetSettings(s);
  LoggedIn()->Close();
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  // At exactly 60 seconds the session is kept; one second later it goes. The age must exceed the
  // lifetime.
  Advance(std::chrono::seconds(60));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 1u);
  Advance(std::chrono::seconds(1));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 0u);

  // With the lifetime at 0, age plays no part, so the removal below comes from the maximum of 0.
  // The session that is still connected is not a dead one and stays.
  s.MaxDeadSessions = 0;
  s.DeadSessionLifetime = 0;
  Server->Config().SetSettings(s);
  auto live = LoggedIn("live");
  LoggedIn()->Close();
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 1; }));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 1u);
}

TEST_F(ServerTest, SessionFoldersArePrivateAndRemoved) {
  Start();
  auto c = Client();
  ASSERT_EQ(c->Connect(), 0);
  std::vector<std::filesystem::path> folders;
  // The folder is made at connect, before any login, and one client accounts for exactly one
  // folder.
  for (const auto& e : std::filesystem::directory_iterator(Dir.File("temp"))) folders.push_back(e);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
  c->Close();
  // This client has not logged in, so its session ends with the connection and takes the folder
  // along.
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(folders[0]); }));
}

TEST_F(ServerTest, ManyConnectionsAtOnce) {
  PerAddress = 64;  // every client comes from the loopback address
  Start();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 40; ++i) {
    threads.emplace_back([&, i] {
      auto c = Client();
      auto cipher = LoginCipher();
      if (c->Connect(kTestClientVersion, "pc" + std::to_string(i)) == 0 &&
          c->Login(*cipher, "bob", kPassword) == 0)
        ++ok;
      // The 20 clients with an even number log out and their sessions go. The other 20 just drop,
      // and their sessions are kept for reconnection, which gives the count of 20 below.
      if (i % 2 == 0) c->Send(REQUEST_LOGOUT);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 40);
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 20; }));
  // A stop and start after the load shows that the server can be used again.
  Server->StopServer();
  Server->StartServer();
  auto c = LoggedIn();
  EXPECT_EQ(c->Request(REQUEST_GETSERVERNAME), 0);
}

TEST_F(ServerTest, StopClosesOpenConnections) {
  Start();
  auto a = LoggedIn();
  auto b = Client();
  // Three bytes are an unfinished frame, so the stop has to end a connection that is still waiting
  // for input.
  b->SendRaw({1, 2, 3});
  Server->StopServer();
  EXPECT_TRUE(a->ClosedByServer());
  EXPECT_TRUE(b->ClosedByServer());
  // What remains is the session of the logged-in client; the other client had not connected and
  // had none.
  EXPECT_EQ(Server->GetSessionCount(), 1u);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

struct RefusalCase {
  const char* Name;
  std::function<void(TConfigSettings&)> Change;
  // Kept apart from Change because it is a server setting that is needed before the start, while
  // Change edits the configuration of the running server.
  bool EncryptedOnly;
  bool Login;  // refused at login, not at connect
  uint16_t Code;
  uint8_t Category;
};

class RefusalTest : public ServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedWithItsCodeAndRecord) {
  const RefusalCase& c = GetParam();
  Settings.ServerEncryptedOnly = c.EncryptedOnly;
  Start();
  TConfigSettings s;
  Server->Config().GetSettings(s);
  c.Change(s);
  Server->Config().SetSettings(s);
  auto client = Client();
  if (!c.Login) {
    EXPECT_EQ(client->Connect(), c.Code);
    EXPECT_TRUE(client->ClosedByServer());
  } else {
    ASSERT_EQ(client->Connect(), 0);
    auto cipher = LoginCipher();
    EXPECT_EQ(client->Login(*cipher, "bob", kPassword), c.Code);
    // A refusal at login leaves the connection open but not logged in, so the request is answered
    // as invalid. A refusal at connect closes it.
    EXPECT_EQ(client->Request(REQUEST_GETSERVERNAME), TOLVAN_REMOTEINVREQUEST);
  }
  std::lock_guard lock(LogMutex);
  bool logged = false;
  for (const auto& r : Records)
    logged = logged || (r.Category == c.Category && r.EventType == letWarning);
  EXPECT_TRUE(logged);
}

// The clients here connect without encryption, which is enough for the first case. A maximum of 0
// turns away even the first client, and the pattern 127.0.0.* covers the loopback address the
// tests come from.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusalTest,
    ::testing::Values(RefusalCase{"EncryptionRequired", [](TConfigSettings&) {}, true, false,
                                  TOLVAN_REMOTEENCRYPTREQ, lcConnectionRefused},
                      RefusalCase{"MaxConnections",
                                  [](TConfigSettings& s) { s.MaxConnections = 0; }, false, false,
                                  TOLVAN_REMOTEMAXCONNECT, lcConnectionRefused},
                      RefusalCase{"AddressBlocked",
                                  [](TConfigSettings& s) { s.BlockedAddresses = {"127.0.0.*"}; },
                                  false, false, TOLVAN_REMOTEADDRESSBLOCK, lcAddressBlocked},
                      RefusalCase{"LoginsDenied", [](TConfigSettings& s) { s.LoginsDenied = true; },
                                  false, true, TOLVAN_REMOTENOLOGIN, lcLoginsDenied}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServerTest, UserConnectionLimitRefusesTheNextLogin) {
  Start();
  Server->Config().ModifyUser("bob", kPassword, "", false, 1);
  auto first = LoggedIn();
  auto second = Client();
  // The second connect succeeds because the limit belongs to the user, who is not known until the
  // login.
  ASSERT_EQ(second->Connect(), 0);
  auto cipher = LoginCipher();
  EXPECT_EQ(second->Login(*cipher, "bob", kPassword), TOLVAN_REMOTEMAXCONNECT);
  first->Send(REQUEST_LOGOUT);
  EXPECT_TRUE(first->ClosedByServer());
  // The one session left is that of the second client. Waiting for it makes sure the first login
  // no longer counts when the second is tried again, on the same connection.
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 1; }));
  EXPECT_EQ(second->Login(*cipher, "bob", kPassword), 0);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(ServerTest, IdleThreadsStayWithinTheCache) {
  Settings.ServerMainThreadCacheSize = 3;
  Start();
  {
    std::vector<std::unique_ptr<TTestClient>> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(Client());
      // The clients are held together until the block ends, so eight connections are served at the
      // same time, more than the cache of 3 can keep afterwards.
      ASSERT_EQ(clients.back()->Connect(kTestClientVersion, "pc" + std::to_string(i)), 0);
    }
  }
  EXPECT_TRUE(Eventually([&] { return Server->OpenConnections() == 0; }));
  // Of the threads that served the eight clients three stay and the rest end. A thread becomes
  // idle a little after its connection is gone, so the number is waited for.
  EXPECT_TRUE(Eventually([&] { return Server->IdleThreads() == 3; }));
  // The cached threads serve the next connections.
  for (int i = 0; i < 5; ++i) {
    auto c = Client();
    EXPECT_EQ(c->Connect(), 0);
  }
  EXPECT_TRUE(Eventually([&] { return Server->OpenConnections() == 0; }));
  // An upper bound, since the last thread may not be back in the cache at this moment.
  EXPECT_LE(Server->IdleThreads(), 3u);
  Server->StopServer();
  // Read without waiting: when StopServer returns, the cached threads are gone too.
  EXPECT_EQ(Server->IdleThreads(), 0u);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

class SessionEventTest : public ServerTest {
 protected:
  void SetUp() override {
    // The base class is set up first. The handlers have to be in place before a test calls Start.
    ServerTest::SetUp();
    auto count = [this](const char* name) {
      return [this, name](const TServerSession& s) {
        // The handlers can run while the test reads the list, so both sides take the lock.
        std::lock_guard lock(EventMutex);
        Fired.push_back(std::string(name) + ":" + std::to_string(s.SessionID));
      };
    };
    Events.Connect = count("connect");
    Events.Reconnect = count("reconnect");
    Events.Login = count("login");
    Events.Disconnect = count("disconnect");
    Events.Logout = count("logout");
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(EventMutex);
    // Empties the list as it returns it, so each check sees just the events since the one before,
    // in the order they fired.
    return std::exchange(Fired, {});
  }
  std::mutex EventMutex;
  std::vector<std::string> Fired;
};

TEST_F(SessionEventTest, EverySessionEndFiresLogoutOnce) {
  Start();
  uint32_t id = 0;
  {
    auto c = Client();
    ASSERT_EQ(c->Connect(), 0);
    id = c->SessionID;
  }
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 0; }));
  const std::string sid = std::to_string(id);
  // A session left before login goes straight to logout; there is no disconnect, because nothing
  // is kept for a reconnection.
  EXPECT_EQ(Take(), (std::vector<std::string>{"connect:" + sid, "logout:" + sid}));

  {
    auto c = LoggedIn();
    id = c->SessionID;
  }
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  const std::string dead = std::to_string(id);
  // After a login the drop fires disconnect and no logout yet, since the session lives on. Its
  // logout comes when RemoveDeadSessions takes it away below.
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"connect:" + dead, "login:" + dead, "disconnect:" + dead}));
  TConfigSettings s;
  Server->Config().GetSettings(s);
  s.MaxDeadSessions = 0;
  Server->Config().SetSettings(s);
  Server->RemoveDeadSessions();
  EXPECT_EQ(Take(), (std::vector<std::string>{"logout:" + dead}));

  auto c = LoggedIn();
  const std::string live = std::to_string(c->SessionID);
  c->Send(REQUEST_LOGOUT);
  EXPECT_TRUE(c->ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 0; }));
  // A logout by request ends the session at once, so no disconnect is fired before it.
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"connect:" + live, "login:" + live, "logout:" + live}));
}

}  // namespace
}  // namespace tolvan
