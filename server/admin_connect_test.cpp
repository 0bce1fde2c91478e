// The admin port on a real socket: who may connect and log in, the gates in
// front of the administration requests, reconnection, the connection cap,
// the login throttle, demoted administrators and dead admin sessions.
#include <gtest/gtest.h>

#include "server/admin_fixture.h"

namespace tolvan {
namespace {

// Code is the expected reply to the connect request, where 0 means accepted.
struct ConnectCase {
  const char* Name;
  int64_t Version;
  bool Encrypt;
  uint16_t Code;
  size_t Items;  // of the reply
};

class AdminConnectTest : public AdminServerTest,
                         public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(AdminConnectTest, VersionAndEncryptionDecide) {
  const ConnectCase& c = GetParam();
  StartBoth();
  auto client = AdminClient();
  EXPECT_EQ(client->ConnectAdmin(c.Version, c.Encrypt), c.Code);
  EXPECT_EQ(client->ItemCount(), c.Items);
  if (c.Code != 0) {
    // A refusal carries no items in these cases, and the server hangs up after sending it.
    EXPECT_TRUE(client->ClosedByServer());
    return;
  }
  // The reader only moves forward, so the items must be read in the order they were sent. Skipping
  // the optional third one when it is present would shift the text after it.
  TReplyReader r = client->Items();
  EXPECT_EQ(r.ReadU32(), client->SessionID);
  EXPECT_EQ(r.ReadI64(), kServerVersion);
  if (c.Items == 4) {
    EXPECT_EQ(r.ReadU32(), 3u);
  }
  EXPECT_EQ(r.ReadText(), "TOLVANVCLCSSRC");
  EXPECT_TRUE(HasRecord(lcConnect, "Admin connection accepted"));
}

// 42200 and 42300 lie on either side of the version from which the reply has its fourth item. The
// plain connection uses a version between accepted and refused ones, so that the missing
// encryption is what decides. The case names become test names, which may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminConnectTest,
    ::testing::Values(ConnectCase{"v41000", 41000, true, 0, 3},
                      ConnectCase{"v42200WithoutTheValue3", 42200, true, 0, 3},
                      ConnectCase{"v42300WithTheValue3", 42300, true, 0, 4},
                      ConnectCase{"v50000", 50000, true, TOLVAN_REMOTEVERSION, 0},
                      ConnectCase{"PlainConnection", 42600, false, TOLVAN_REMOTEENCRYPTREQ, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AdminServerTest, EmptyAllowedAddressesShutEveryoneOut) {
  StartBoth();
  TConfigSettings s;
  // The current settings are read first, so that writing them back changes nothing but the
  // addresses. The server is already running, and the next connection must obey the new list.
  Server->Config().GetSettings(s);
  s.AllowedAddresses.clear();
  Server->Config().SetSettings(s);
  auto c = AdminClient();
  EXPECT_EQ(c->ConnectAdmin(), TOLVAN_REMOTEADDRESSBLOCK);
  EXPECT_TRUE(HasRecord(lcAddressBlocked, "Admin connection rejected, address is blocked"));
}

// Code is the reply expected to the login, not to the connect request, which succeeds in each
// case.
struct LoginCase {
  const char* Name;
  const char* User;
  const char* Password;
  uint16_t Code;
};

class AdminLoginTest : public AdminServerTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(AdminLoginTest, RefusedLoginsSayInvalidAdminLoginAndKeepTheConnection) {
  const LoginCase& c = GetParam();
  StartBoth();
  auto client = AdminClient();
  ASSERT_EQ(client->ConnectAdmin(), 0);
  EXPECT_EQ(client->LoginAs(c.User, c.Password), c.Code);
  // The log has the same message for all three cases, although the reply tells a missing
  // administrator right from a wrong name or password.
  EXPECT_TRUE(HasRecordFor(lcInvalidLogin, "Invalid admin login", c.User));
  // The same connection is used again: one refusal is below the three that close it, so the right
  // password must still be taken and a request answered.
  EXPECT_EQ(client->LoginAs("root", kRootPassword), 0);
  EXPECT_EQ(client->Ask(REQUEST_GETSERVERNAME), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminLoginTest,
    ::testing::Values(LoginCase{"WrongPassword", "root", "nope", TOLVAN_REMOTEINVLOGIN},
                      LoginCase{"UnknownUser", "nobody", "x", TOLVAN_REMOTEINVLOGIN},
                      LoginCase{"NoAdministrator", "bob", "Secret1", TOLVAN_REMOTENOTADMIN}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AdminServerTest, UserLimitCountsLoginsOfBothPorts) {
  StartBoth();
  // The last argument is the login limit. At 1, the login on the main port uses up what the admin
  // port would need.
  Server->Config().ModifyUser("root", kRootPassword, "", true, 1);
  auto main = Client();
  ASSERT_EQ(main->Connect(), 0);
  auto cipher = LoginCipher();
  ASSERT_EQ(main->Login(*cipher, "root", kRootPassword), 0);
  auto admin = AdminClient();
  ASSERT_EQ(admin->ConnectAdmin(), 0);
  EXPECT_EQ(admin->LoginAs("root", kRootPassword), TOLVAN_REMOTEMAXCONNECT);
  main->Send(REQUEST_LOGOUT);
  // The close is awaited before the next try, because the login counts until the server has
  // handled the logout.
  EXPECT_TRUE(main->ClosedByServer());
  EXPECT_EQ(admin->LoginAs("root", kRootPassword), 0);
}

// Here Code is the request to send; the expected reply is the same for each case.
struct GateCase {
  const char* Name;
  bool LoggedIn;
  uint16_t Code;
};

class AdminGateTest : public AdminServerTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(AdminGateTest, InvalidRequestAndTheConnectionStays) {
  StartBoth();
  auto c = AdminClient();
  ASSERT_EQ(c->ConnectAdmin(), 0);
  if (GetParam().LoggedIn) {
    ASSERT_EQ(c->LoginAs("root", kRootPassword), 0);
  }
  EXPECT_EQ(c->Ask(GetParam().Code), TOLVAN_REMOTEINVREQUEST);
  // The second request shows that the connection survived. Without a login it is refused too, but
  // a refusal is still a reply, whereas a closed connection would make Ask answer 0xFFFF.
  EXPECT_EQ(c->Ask(REQUEST_GETUSERNAMES), GetParam().LoggedIn ? 0 : TOLVAN_REMOTEINVREQUEST);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminGateTest,
    ::testing::Values(GateCase{"UserNamesBeforeLogin", false, REQUEST_GETUSERNAMES},
                      GateCase{"MainThreadCacheSize", true, REQUEST_GETMAINTHREADCACHESIZE},
                      GateCase{"AdminThreadCacheSize", true, REQUEST_GETADMINTHREADCACHESIZE},
                      GateCase{"DataRequest", true, REQUEST_OPENDATADIR},
                      GateCase{"UnknownCode", true, 65535}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AdminServerTest, RequestsBeforeConnectAreInvalid) {
  StartBoth();
  auto c = AdminClient();
  EXPECT_EQ(c->Ask(REQUEST_GETUSERNAMES), TOLVAN_REMOTEINVREQUEST);
  // Even a login needs an accepted connect request first. That this second request gets an answer
  // shows that the first refusal left the socket open.
  EXPECT_EQ(c->Ask(REQUEST_LOGIN), TOLVAN_REMOTEINVREQUEST);
}

TEST_F(AdminServerTest, LogoutClosesWithoutAReplyAndFreesTheSession) {
  StartBoth();
  auto c = Admin();
  EXPECT_EQ(Server->AdminSessions().SessionCount(), 1u);
  c->Send(REQUEST_LOGOUT);
  EXPECT_TRUE(c->ClosedByServer());
  // Polled, since the server may remove the session a little after the client sees the close.
  EXPECT_TRUE(Eventually([&] { return Server->AdminSessions().SessionCount() == 0; }));
  EXPECT_TRUE(HasRecord(lcLogout, "Logout"));
  // The user's count went back: a limit of 1 lets the next login in.
  Server->Config().ModifyUser("root", kRootPassword, "", true, 1);
  Admin();
}

TEST_F(AdminServerTest, LostConnectionKeepsTheSessionForAReconnect) {
  StartBoth();
  uint32_t id = 0;
  {
    // The client goes at the end of this block without a logout request, so the server loses the
    // connection but must keep the session.
    auto c = Admin(kTestClientVersion, "AdminPC");
    id = c->SessionID;
  }
  EXPECT_TRUE(Eventually([&] { return Server->AdminSessions().ConnectedCount() == 0; }));
  EXPECT_EQ(Server->AdminSessions().SessionCount(), 1u);
  EXPECT_TRUE(HasRecord(lcConnectionClosed, "Admin connection closed"));
  {
    auto other = AdminClient();
    // The thread number differs from the 9 that Admin connected with, so a known session id and
    // the right identity are not enough.
    EXPECT_EQ(other->ReconnectAdmin(id, "adminpc", 10), TOLVAN_REMOTECONNECT);
    EXPECT_TRUE(other->ClosedByServer());
  }
  auto c = AdminClient();
  // Identity and thread now match. The session was opened as "AdminPC", so the comparison must
  // ignore case.
  ASSERT_EQ(c->ReconnectAdmin(id, "adminpc", 9), 0);
  // This request needs a login and none was sent on the new connection: the session brought its
  // login along.
  EXPECT_EQ(c->Ask(REQUEST_GETUSERNAMES), 0);
  EXPECT_TRUE(HasRecord(lcReconnect, "Admin re-connection accepted"));
  // Taken over while still attached: the old connection closes.
  auto second = AdminClient();
  ASSERT_EQ(second->ReconnectAdmin(id, "ADMINPC", 9), 0);
  EXPECT_TRUE(c->ClosedByServer());
  EXPECT_EQ(second->Ask(REQUEST_GETUSERNAMES), 0);
  EXPECT_EQ(Server->AdminSessions().SessionCount(), 1u);
}

TEST_F(AdminServerTest, AdministratorsChangeTheConfigurationAtOnce) {
  StartBoth();
  std::vector<std::thread> threads;
  // Atomic because four threads count in it.
  std::atomic<int> added{0};
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value; by reference, a thread could see the number of a
    // later one.
    threads.emplace_back([&, t] {
      auto c = Admin(kTestClientVersion, "pc" + std::to_string(t));
      for (int i = 0; i < 10; ++i) {
        const std::string name = "u" + std::to_string(t) + "_" + std::to_string(i);
        // Each thread uses names of its own, u0_0 to u3_9, so no addition fails as a duplicate and
        // all 40 must be counted.
        const uint16_t code = c->Ask(REQUEST_ADDUSER, [&](TFrameWriter& w) {
          for (const std::string& text : {name, std::string("pw"), std::string()})
            w.WriteText(text);
          w.WriteByte(0);
          w.WriteU16(1);
        });
        if (code == 0) ++added;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(added, 40);
  std::vector<std::string> names;
  Server->Config().GetUserNames(names);
  // 4 threads with 10 users each make 40, plus the 3 that were there before. An update lost
  // between two threads would leave fewer.
  EXPECT_EQ(names.size(), 43u);  // with Admin, bob and root
  // Every change reached the file.
  TConfiguration reread(Engine);
  // A second configuration object reads the same file, so what it finds came from disk and not
  // from the server's memory.
  reread.SetFileName(Server->Config().FileName());
  reread.SetPassword(TConfiguration::kDefaultPassword);
  reread.LoadFromFile();
  EXPECT_TRUE(reread.CheckLogin("u3_9", "pw"));
  names.clear();
  reread.GetUserNames(names);
  EXPECT_EQ(names.size(), 43u);
}

TEST_F(AdminServerTest, ConnectionsBeyondTheCapAreRefused) {
  StartBoth();
  // Holds the clients, as a destroyed one would free its place under the cap.
  std::vector<std::unique_ptr<TAdminTestClient>> clients;
  for (uint32_t i = 0; i < 8; ++i) {
    clients.push_back(AdminClient());
    ASSERT_EQ(clients.back()->ConnectAdmin(), 0) << i;
  }
  auto ninth = AdminClient();
  EXPECT_EQ(ninth->ConnectAdmin(), TOLVAN_REMOTEMAXCONNECT);
  EXPECT_TRUE(HasRecord(lcConnectionRefused, "Admin connection rejected, max connections reached"));
  clients.pop_back();
  // The server must have noticed the lost connection before the next attempt, or that attempt
  // could still meet the full cap.
  EXPECT_TRUE(Eventually([&] { return Server->AdminSessions().ConnectedCount() == 7; }));
  EXPECT_EQ(AdminClient()->ConnectAdmin(), 0);
}

TEST_F(AdminServerTest, RefusedAdminLoginsAreThrottled) {
  StartBoth();
  // 5 connections with 2 refusals each make 10. A third refusal on one of them would close it,
  // which is why the attempts are spread out.
  for (int i = 0; i < 5; ++i) {
    auto c = AdminClient();
    ASSERT_EQ(c->ConnectAdmin(), 0);
    EXPECT_EQ(c->LoginAs("root", "bad"), TOLVAN_REMOTEINVLOGIN);
    EXPECT_EQ(c->LoginAs("root", "bad"), TOLVAN_REMOTEINVLOGIN);
  }
  auto c = AdminClient();
  ASSERT_EQ(c->ConnectAdmin(), 0);
  // The password is right, yet the reply is the one for a wrong password, so the client cannot
  // tell that it is being throttled. This is the first refusal on this connection, which therefore
  // stays open for the login after the wait.
  EXPECT_EQ(c->LoginAs("root", kRootPassword), TOLVAN_REMOTEINVLOGIN);
  Advance(std::chrono::minutes(16));
  EXPECT_EQ(c->LoginAs("root", kRootPassword), 0);
}

TEST_F(AdminServerTest, ThirdRefusedLoginClosesTheConnection) {
  StartBoth();
  auto c = AdminClient();
  ASSERT_EQ(c->ConnectAdmin(), 0);
  EXPECT_EQ(c->LoginAs("root", "a"), TOLVAN_REMOTEINVLOGIN);
  EXPECT_EQ(c->LoginAs("root", "b"), TOLVAN_REMOTEINVLOGIN);
  // The third attempt still gets its reply; the close comes after it.
  EXPECT_EQ(c->LoginAs("root", "c"), TOLVAN_REMOTEINVLOGIN);
  EXPECT_TRUE(c->ClosedByServer());
}

// Change works on the server's configuration directly, while the administrator under test stays
// connected.
struct DemotionCase {
  const char* Name;
  std::function<void(TConfiguration&)> Change;
};

class AdminDemotionTest : public AdminServerTest,
                          public ::testing::WithParamInterface<DemotionCase> {};

TEST_P(AdminDemotionTest, LosesTheAdminRequestsAtOnce) {
  StartBoth();
  auto c = Admin();
  ASSERT_EQ(c->Ask(REQUEST_GETUSERNAMES), 0);
  // The session logged in before the change and is told nothing, so the next refusal shows that
  // the right is looked up with each request and not remembered from the login.
  GetParam().Change(Server->Config());
  EXPECT_EQ(c->Ask(REQUEST_GETUSERNAMES), TOLVAN_REMOTENOTADMIN);
  EXPECT_EQ(c->ErrorText(0), "root");
  EXPECT_EQ(c->Ask(REQUEST_GETCONFIG), TOLVAN_REMOTENOTADMIN);
  // Logging out still works.
  c->Send(REQUEST_LOGOUT);
  EXPECT_TRUE(c->ClosedByServer());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminDemotionTest,
    ::testing::Values(DemotionCase{"FlagTaken",
                                   [](TConfiguration& c) {
                                     // The password changes along with the flag, but the open
                                     // session does not log in again and so never meets it.
                                     c.ModifyUser("root", "x", "", false, 100);
                                   }},
                      DemotionCase{"UserDeleted", [](TConfiguration& c) { c.DeleteUser("root"); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AdminServerTest, DeadAdminSessionsAreSweptByTheMainRules) {
  StartBoth();
  TConfigSettings s;
  Server->Config().GetSettings(s);
  // In seconds: the sweep below comes first before this time has passed and then at 61.
  s.DeadSessionLifetime = 60;
  Server->Config().SetSettings(s);
  uint32_t id = 0;
  {
    auto c = Admin();
    id = c->SessionID;
  }
  EXPECT_TRUE(Eventually([&] { return Server->AdminSessions().ConnectedCount() == 0; }));
  auto live = Admin(kTestClientVersion, "livepc");
  Server->RemoveDeadSessions();
  // The dead session is younger than its lifetime and stays, beside the live one.
  EXPECT_EQ(Server->AdminSessions().SessionCount(), 2u);
  Advance(std::chrono::seconds(61));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->AdminSessions().SessionCount(), 1u);
  {
    // The server's threads write to the same records, so reading them needs the lock.
    std::lock_guard lock(LogMutex);
    EXPECT_EQ(Records.back().Category, lcDeadSession);
    EXPECT_EQ(Records.back().Message, "Dead admin session removed");
    // The id tells that the session swept was the lost one and not the live one.
    EXPECT_EQ(Records.back().SessionID, id);
  }
  // The live session is past 60 seconds too, but a session with a connection is not dead.
  EXPECT_EQ(live->Ask(REQUEST_GETUSERNAMES), 0);

  // With both limits at 0, a session may go as soon as its connection is lost, so no time is
  // advanced before the last sweep.
  s.MaxDeadSessions = 0;
  s.DeadSessionLifetime = 0;
  Server->Config().SetSettings(s);
  live->Close();
  EXPECT_TRUE(Eventually([&] { return Server->AdminSessions().ConnectedCount() == 0; }));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->AdminSessions().SessionCount(), 0u);
}

}  // namespace
}  // namespace tolvan
