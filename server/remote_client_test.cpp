// The engine's remote client against the real database server on
// 127.0.0.1: login, databases, transactions, passwords, and a session that
// an administrator disconnected coming back into the same server session.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/datafilebytes.h"
#include "server/testing/datakit.h"
#include "server/testing/droppingproxy.h"

namespace tolvan {
namespace {

class RemoteClientServerTest : public DataServerTest {
 protected:
  void SetUp() override {
    DataServerTest::SetUp();
    TDataSession::Install(ClientEngine);
    Client = &static_cast<TDataSession&>(ClientEngine.CreateSession());
    Client->SetRemote(true);
    Client->RemotePort = Server->MainPort();
    Client->RemoteUser = "bob";
    Client->RemotePassword = kPassword;
    Client->RemoteTimeout = 5;
  }
  void TearDown() override {
    Client->Client().Logout();
    DataServerTest::TearDown();
  }
  void LogIn() {
    Client->Client().Connect();
    Client->Client().Login();
    Client->Client().SendSessionParams();
  }

  TDataEngine ClientEngine;
  TDataSession* Client = nullptr;
};

TEST_F(RemoteClientServerTest, LogsInAndOpensADatabaseOnTheServer) {
  LogIn();
  EXPECT_TRUE(Client->Client().LoggedIn());
  EXPECT_EQ(Client->ServerVersion, 42600);
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  EXPECT_NE(database.ServerHandle, 0u);
  EXPECT_TRUE(database.Folder.empty());
  std::vector<std::string> names;
  database.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"emp"});
  EXPECT_TRUE(database.TableExists("emp", false));
  EXPECT_FALSE(database.TableExists("nothere", false));
  // The same name again is the same database.
  EXPECT_EQ(&Client->OpenDataDirectory("data", ""), &database);
  EXPECT_EQ(database.References(), 2);
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction);
  database.Commit(true, true);
  EXPECT_FALSE(database.InTransaction);
  Client->AddPassword("table key");
  Client->RemovePassword("table key");
  Client->RemoveAllPasswords();
  Client->CloseDataDirectory(database);
  Client->CloseDataDirectory(database);
  EXPECT_EQ(Client->DatabaseCount(), 0u);
}

TEST_F(RemoteClientServerTest, AnUnknownDatabaseIsTheServersErrorWithItsLocation) {
  LogIn();
  try {
    Client->OpenDataDirectory("Nowhere", "");
    ADD_FAILURE() << "opened";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTENODB);
    EXPECT_EQ(e.Context().Server, "127.0.0.1");
    EXPECT_EQ(e.Context().Database, "Nowhere");
  }
  EXPECT_EQ(Client->DatabaseCount(), 0u);
}

TEST_F(RemoteClientServerTest, AWrongPasswordIsRefusedThreeTimes) {
  Client->RemotePassword = "wrong";
  int asked = 0;
  Client->Client().Handlers.Login = [&](std::string&, std::string& password) {
    ++asked;
    password = "wrong";
    return true;
  };
  Client->Client().Connect();
  try {
    Client->Client().Login();
    ADD_FAILURE() << "logged in";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTEINVLOGIN);
  }
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(Client->Client().Connected());
}

TEST_F(RemoteClientServerTest, ADisconnectedSessionComesBackIntoTheSameServerSession) {
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  const uint32_t id = Client->Client().SessionID();
  int asked = 0;
  Client->Client().Handlers.Reconnect = [&](bool&, bool&) { ++asked; };
  ASSERT_TRUE(Server->Sessions().Disconnect(id));
  // The server's end closes asynchronously.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(LogMutex);
    for (const auto& r : Records)
      if (r.Message == "Connection closed") return true;
    return false;
  }));
  std::vector<std::string> names;
  database.GetTableNames(names);  // the same database handle still serves
  EXPECT_EQ(names, std::vector<std::string>{"emp"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Client->Client().SessionID(), id);
  EXPECT_TRUE(HasRecord(lcReconnect, "Re-connection accepted"));
}

TEST_F(RemoteClientServerTest, AnEncipheredCompressedSessionWorksAsAPlainOne) {
  Client->RemoteEncryption = true;
  Client->RemoteCompression = 6;
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  EXPECT_TRUE(database.TableExists("emp", false));
  const std::vector<std::string> many(300, "emp");
  database.StartTransaction(false, &many);  // a large, compressed request
  database.Rollback();
  EXPECT_FALSE(database.InTransaction);
}

TEST_F(RemoteClientServerTest, AReadWhoseReplyIsLostIsSentAgain) {
  TDroppingProxy proxy(Server->MainPort(), REQUEST_TABLEEXISTS);
  Client->RemotePort = proxy.Port;
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  const uint32_t id = Client->Client().SessionID();
  EXPECT_TRUE(database.TableExists("emp", false));
  EXPECT_EQ(proxy.Seen, 2);
  EXPECT_EQ(Client->Client().SessionID(), id);
  EXPECT_TRUE(HasRecord(lcReconnect, "Re-connection accepted"));
}

TEST_F(RemoteClientServerTest, AChangeWhoseReplyIsLostIsNotSentAgain) {
  TDroppingProxy proxy(Server->MainPort(), REQUEST_STARTTRANS);
  Client->RemotePort = proxy.Port;
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  try {
    database.StartTransaction();
    ADD_FAILURE() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTECOMMLOST);
  }
  EXPECT_EQ(proxy.Seen, 1);
  EXPECT_FALSE(database.InTransaction);
  // Reconnected into the same server session, where the transaction runs:
  // rolling it back there is a request like any other.
  EXPECT_TRUE(Client->Client().Connected());
  database.InTransaction = true;
  EXPECT_NO_THROW(database.Rollback());
}

}  // namespace
}  // namespace tolvan
