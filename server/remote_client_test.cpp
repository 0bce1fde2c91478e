// The engine's remote client against the real database server on
// 127.0.0.1: login, databases, transactions, passwords, a session that an
// administrator disconnected coming back into the same server session, and
// the server's callbacks that wait for the client's answer.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"
#include "server/testing/droppingproxy.h"

namespace tolvan {
namespace {

// Runs a second engine as the client of the server that the base fixture starts. SetUp only
// prepares the session; each test calls LogIn itself, so that it can first change the port,
// password, encryption or compression.
class RemoteClientServerTest : public DataServerTest {
 protected:
  void SetUp() override {
    DataServerTest::SetUp();
    // Install comes before CreateSession because the cast below is unchecked: it holds only if the
    // engine creates its sessions as TDataSession.
    TDataSession::Install(ClientEngine);
    Client = &static_cast<TDataSession&>(ClientEngine.CreateSession());
    Client->SetRemote(true);
    Client->RemotePort = Server->MainPort();
    Client->RemoteUser = "bob";
    Client->RemotePassword = kPassword;
    Client->RemoteTimeout = 5;
  }
  void TearDown() override {
    // The client logs out before the base fixture's teardown runs.
    Client->Client().Logout();
    DataServerTest::TearDown();
  }
  // Connects, logs in and sends the session's parameters, in that order. Settings such as
  // RemotePort must be in place before this call.
  void LogIn() {
    Client->Client().Connect();
    Client->Client().Login();
    Client->Client().SendSessionParams();
  }

  // Separate from the server fixture's Engine, so that both ends live in one process without
  // sharing an engine. Client points at a session this engine created, and nothing here deletes
  // it.
  TDataEngine ClientEngine;
  TDataSession* Client = nullptr;
};

TEST_F(RemoteClientServerTest, LogsInAndOpensADatabaseOnTheServer) {
  LogIn();
  EXPECT_TRUE(Client->Client().LoggedIn());
  EXPECT_EQ(Client->ServerVersion, 42600);
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  // A remote database is known by the handle the server gave it and has no folder on the client's
  // side.
  EXPECT_NE(database.ServerHandle, 0u);
  EXPECT_TRUE(database.Folder.empty());
  std::vector<std::string> names;
  database.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"emp"});
  EXPECT_TRUE(database.TableExists("emp", false));
  EXPECT_FALSE(database.TableExists("nothere", false));
  // The same name again is the same database.
  EXPECT_EQ(&Client->OpenDataDirectory("data", ""), &database);
  // Each open adds a reference, even when it returns a database already open. Two opens therefore
  // need the two closes below before the session's count is back to 0.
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
  // An open that failed leaves no half-made database behind in the session.
  EXPECT_EQ(Client->DatabaseCount(), 0u);
}

TEST_F(RemoteClientServerTest, AWrongPasswordIsRefusedThreeTimes) {
  Client->RemotePassword = "wrong";
  int asked = 0;
  // Keeps offering the same wrong password and returns true, so it is not the handler that gives
  // up but the limit on attempts.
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
  // The first attempt uses RemotePassword without asking; the handler is asked only for the second
  // and third. Three attempts thus make two questions, and the last refusal also ends the
  // connection.
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(Client->Client().Connected());
}

TEST_F(RemoteClientServerTest, ADisconnectedSessionComesBackIntoTheSameServerSession) {
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  const uint32_t id = Client->Client().SessionID();
  int asked = 0;
  // Leaves both flags as they come and only counts the calls; the client reconnects on their
  // preset values.
  Client->Client().Handlers.Reconnect = [&](bool&, bool&) { ++asked; };
  // This ends the connection but keeps the session, which is why the same id and database handle
  // can be used again below.
  ASSERT_TRUE(Server->Sessions().Disconnect(id));
  // The server's end closes asynchronously.
  ASSERT_TRUE(Eventually([&] {
    // The server's threads add records while this one looks, so the scan holds the log's mutex.
    // Waiting for this record ensures that the next request meets a closed connection, which the
    // single reconnect counted below depends on.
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

// An administrator disconnects the session again and again while its
// client keeps sending requests: the session is attached to the client's
// new connection only once the old one's request has ended, so no two
// threads ever use its objects at once (the sanitizers watch).
TEST_F(RemoteClientServerTest, RepeatedDisconnectsDuringRequestsNeverShareTheSession) {
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  const uint32_t id = Client->Client().SessionID();
  // Written by this thread and read by the administrator's, hence atomic.
  std::atomic<bool> stop{false};
  std::thread admin([&] {
    while (!stop) {
      Server->Sessions().Disconnect(id);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  int served = 0;
  // The load runs for two seconds with a disconnect about every 3 ms, so disconnects fall at many
  // different points of a request.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    try {
      std::vector<std::string> names;
      database.GetTableNames(names);
      database.StartTransaction();
      database.Rollback();
      ++served;
    } catch (const ETOLVANEngineError& e) {
      // A change whose reply was lost is reported, never sent twice.
      if (e.ErrorCode() != TOLVAN_REMOTECOMMLOST) {
        // FAIL returns from the test at once, and destroying a thread that is still joinable would
        // terminate the process. The administrator is therefore stopped and joined first.
        stop = true;
        admin.join();
        FAIL() << e.what();
      }
      // When the lost reply was the rollback's, the client still counts itself in a transaction.
      // It is rolled back here before the next round starts another; this attempt may lose its
      // reply too, so its error is ignored.
      if (database.InTransaction) {
        try {
          database.Rollback();
        } catch (const ETOLVANEngineError&) {
        }
      }
    }
  }
  stop = true;
  admin.join();
  // Without this the test would also pass if every round had failed with a lost reply.
  EXPECT_GT(served, 0);
  // One session and the old id show that the reconnects went back into the same session instead of
  // leaving new ones behind.
  EXPECT_EQ(Server->GetSessionCount(), 1u);
  EXPECT_EQ(Client->Client().SessionID(), id);
}

TEST_F(RemoteClientServerTest, AnEncipheredCompressedSessionWorksAsAPlainOne) {
  Client->RemoteEncryption = true;
  Client->RemoteCompression = 6;
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  EXPECT_TRUE(database.TableExists("emp", false));
  // One name repeated 300 times makes the request both long and easy to compress.
  const std::vector<std::string> many(300, "emp");
  database.StartTransaction(false, &many);  // a large, compressed request
  database.Rollback();
  EXPECT_FALSE(database.InTransaction);
}

TEST_F(RemoteClientServerTest, AReadWhoseReplyIsLostIsSentAgain) {
  TDroppingProxy proxy(Server->MainPort(), REQUEST_TABLEEXISTS);
  // Set before LogIn, so that the whole session runs through the proxy.
  Client->RemotePort = proxy.Port;
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  const uint32_t id = Client->Client().SessionID();
  EXPECT_TRUE(database.TableExists("emp", false));
  // The request passed twice: once with its reply lost, and once more after the reconnect. A
  // repeated read changes nothing, so the caller sees only the answer.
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
  // Starting a transaction changes the server's state, so the request passed once and the caller
  // got the error instead of a second try.
  EXPECT_EQ(proxy.Seen, 1);
  EXPECT_FALSE(database.InTransaction);
  // Reconnected into the same server session, where the transaction runs:
  // rolling it back there is a request like any other.
  EXPECT_TRUE(Client->Client().Connected());
  // The lost reply left the client's flag false although the server did start the transaction.
  // Setting it by hand brings both ends into line for the rollback.
  database.InTransaction = true;
  EXPECT_NO_THROW(database.Rollback());
}

// ---- Callbacks that wait for the client's answer ----

TEST_F(RemoteClientServerTest, TheSessionsHandlerAnswersAProceduresProgress) {
  LogIn();
  Server->Config().AddProcedure("Count", "");
  Server->Config().AddProcedureUser("Count", "bob", 1);
  Engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
  std::atomic<int> steps{0};
  Engine.SetServerProcedureHandler([&](TDataSessionBase& session, const std::string&,
                                       const std::vector<TEngineParam>&,
                                       std::vector<TEngineParam>&) {
    for (uint16_t step = 1; step <= 3; ++step) {
      // A true result means the client asked to abort. Step 1 reports 33 and is counted; step 2
      // reports 66 and is aborted before the count, so steps stays 1 and step 3 is not reached.
      if (session.DoProcedureProgress("step " + std::to_string(step), step * 33)) break;
      ++steps;
    }
  });
  std::vector<std::string> seen;
  Client->Client().Handlers.ProcedureProgress = [&](const std::string& status, int percent,
                                                    bool& abort) {
    seen.push_back(status + " " + std::to_string(percent));
    abort = seen.size() == 2;
  };
  {
    TRemoteRequest call(*Client, REQUEST_PROCEDURE);
    call.Items().WriteText("Count");
    call.Items().WriteU16(0);
    call.Run();
    EXPECT_EQ(call.CallbackKind(), 0xFFFF);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"step 1 33", "step 2 66"}));
  EXPECT_EQ(steps, 1);
  // The handler holds a reference to the local steps, so it is removed before that variable goes.
  Engine.SetServerProcedureHandler(nullptr);
}

struct TBuildCase {
  const char* Name;
  // What the handler answers when asked about the duplicate key.
  bool KeepGoing;
  uint16_t Raised;  // 0: the build succeeds
  // Records left in the table afterwards, out of the four put in.
  uint32_t Records;
};

class RemoteIndexBuildTest : public RemoteClientServerTest,
                             public testing::WithParamInterface<TBuildCase> {};

// A remote cursor held alone on a new table "doc" of "Data", holding a
// record for each number.
void OpenDoc(TDataCursor& cursor, std::initializer_list<int32_t> nums) {
  cursor.SetTableName("doc");
  cursor.Exclusive = true;
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  for (int32_t num : nums) {
    cursor.InitRecord(record);
    uint8_t value[4];
    PutLE32(value, static_cast<uint32_t>(num));
    cursor.SetFieldData(2, record, value, sizeof value);
    cursor.AppendRecord(record);
  }
}

TEST_P(RemoteIndexBuildTest, TheCursorsHandlerAnswersADuplicateKey) {
  const TBuildCase& k = GetParam();
  CreateLocalTable("doc", SmallDefinition());
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  TDataCursor cursor(database);
  OpenDoc(cursor, {1, 2, 3, 2});
  std::vector<std::string> asked;
  // The answer arrives preset to going on and asking again; the handler changes only keepGoing.
  cursor.SetIndexErrorHandler(
      [&](uint8_t, const std::string& index, bool& stopAsking, bool& keepGoing) {
        asked.push_back(index);
        EXPECT_TRUE(keepGoing);
        EXPECT_FALSE(stopAsking);
        keepGoing = k.KeepGoing;
        return true;
      });
  TIndexDescriptor index;
  index.Name = "bynum";
  // Field numbers start at 1, and 2 is the number that OpenDoc fills in.
  index.FieldNumbers[0] = 2;
  index.FieldCount = 1;
  index.Unique = true;
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AddSecondaryIndex(index); }), k.Raised);
  // The numbers 1, 2, 3, 2 hold one duplicate, hence one question. Going on drops a record and
  // leaves 3; stopping raises the key violation and keeps all 4.
  EXPECT_EQ(asked.size(), 1u);
  cursor.Refresh();
  EXPECT_EQ(cursor.GetRemoteRecordCount(), k.Records);
  cursor.Close();
  Client->CloseDataDirectory(database);
}

// The case's name becomes part of the test's name, where only letters and digits belong.
INSTANTIATE_TEST_SUITE_P(Answers, RemoteIndexBuildTest,
                         testing::Values(TBuildCase{"GoOn", true, 0, 3},
                                         TBuildCase{"Stop", false, TOLVAN_KEYVIOL, 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TAlterCase {
  const char* Name;
  bool KeepGoing;
  // The table starts with two fields: dropping one leaves 1, a refusal leaves 2.
  int32_t Fields;  // after the alteration
};

class RemoteAlterTest : public RemoteClientServerTest,
                        public testing::WithParamInterface<TAlterCase> {};

TEST_P(RemoteAlterTest, TheCursorsHandlerAnswersBeforeAColumnIsDropped) {
  const TAlterCase& k = GetParam();
  CreateLocalTable("doc", SmallDefinition());
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  TDataCursor cursor(database);
  OpenDoc(cursor, {1});
  TTextIndexParams text;
  TTableDefinition definition = cursor.GetOpenTableDefinition(text);
  // Takes away the last field, "num", which is the name the handler is then asked about.
  definition.Fields.pop_back();
  cursor.Close();
  std::vector<std::string> asked;
  cursor.SetDataLostHandler(
      [&](uint8_t, const std::string& context, bool& stopAsking, bool& keepGoing) {
        asked.push_back(context);
        EXPECT_FALSE(stopAsking);
        EXPECT_TRUE(keepGoing);
        keepGoing = k.KeepGoing;
      });
  // A refusal raises no error, unlike the index build above: the call returns normally in both
  // cases, and only the field count after reopening tells them apart.
  cursor.AlterTable(definition, nullptr, true);
  EXPECT_EQ(asked, std::vector<std::string>{"num"});
  cursor.Open();
  EXPECT_EQ(cursor.GetFieldCount(), k.Fields);
  cursor.Close();
  Client->CloseDataDirectory(database);
}

INSTANTIATE_TEST_SUITE_P(Answers, RemoteAlterTest,
                         testing::Values(TAlterCase{"GoOn", true, 1}, TAlterCase{"Stop", false, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RemoteClientServerTest, AnAppendWhoseReplyIsLostIsNotSentAgain) {
  TDroppingProxy proxy(Server->MainPort(), REQUEST_APPENDRECORD);
  Client->RemotePort = proxy.Port;
  LogIn();
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  TDataCursor cursor(database);
  cursor.SetTableName("emp");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  auto append = [&](int32_t num) {
    cursor.InitRecord(record);
    cursor.SetFieldText(1, record, "row");
    cursor.SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&num), sizeof num);
    cursor.AppendRecord(record);
  };
  try {
    append(7);
    ADD_FAILURE() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTECOMMLOST);
  }
  EXPECT_EQ(proxy.Seen, 1);
  // The server did store the record and only its reply was lost. Sending the append again would
  // have put 7 in the table twice.
  EXPECT_EQ(Nums(), std::vector<int32_t>{7});
  // The session and its cursor carry on in the same server session.
  append(8);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(cursor.GetRemoteRecordCount(), 2u);
}

}  // namespace
}  // namespace tolvan
