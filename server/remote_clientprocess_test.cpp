// Client processes on one table: two helper programs take record locks,
// semaphores and transactions on the table "emp", once both through the
// database server and once both on the folder itself, and every step answers
// the same; a client killed while it holds a transaction, a record lock and a
// semaphore is swept from the server, and its work with it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/helperprocess.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"
#include "server/server_fixture.h"
#include "server/serverlog.h"

namespace tolvan {
namespace {

// A server with the database "Data" (the table "emp" with the rows 1 and 2)
// and client processes that open it through the server or on its folder.
class ClientProcessTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Table locks another session holds are given up within a second.
    Engine.ChangeSettings([](TEngineSettings& s) {
      s.TableReadLockRetryCount = 100;
      s.TableWriteLockRetryCount = 100;
      s.TableTransLockRetryCount = 100;
    });
    DataFolder = Dir.File("data");
    std::filesystem::create_directories(DataFolder);
    {
      TDataSession session(Engine);
      TDataDirectory& db = session.OpenDataDirectory("local", DataFolder);
      CreateTableIn(db, "emp", {}, SmallDefinition(), false);
      TDataCursor cursor(db);
      cursor.SetTableName("emp");
      cursor.Open();
      std::vector<uint8_t> record(cursor.GetRecordBufferLength());
      for (int32_t num : {1, 2}) {
        cursor.InitRecord(record);
        cursor.SetFieldText(1, record, "row");
        cursor.SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&num), sizeof num);
        cursor.AppendRecord(record);
      }
    }
    MakeServer();
    bool folderFailed = false;
    Server->Config().AddDatabase("Data", "test data", DataFolder, folderFailed);
    Server->Config().AddDatabaseUser("Data", "bob", 0x7FF);
    Server->StartServer();
  }

  // A client process with the table open: through the server, or (`local`)
  // on the folder.
  std::unique_ptr<THelper> Client(bool local, const std::string& protocol = "pessimistic") {
    auto helper = std::make_unique<THelper>(LUMEN_HELPER_REMOTECLIENT_HELPER);
    EXPECT_EQ(helper->Ask("protocol " + protocol), "ok");
    const std::string open =
        local ? "local " + DataFolder
              : "remote " + std::to_string(Server->MainPort()) + " bob " + std::string(kPassword);
    EXPECT_EQ(helper->AskWithin(open, std::chrono::seconds(30)), "ok");
    return helper;
  }

  // "clean" when the table's files verify clean, else what was found or
  // the last error; waits (bounded) until no session holds the table open.
  std::string Verify() {
    TDataSession session(Engine);
    TDataDirectory& db = session.OpenDataDirectory("local", DataFolder);
    uint16_t code = 0;
    for (int i = 0; i < 500; ++i) {
      TDataCursor cursor(db);
      cursor.SetTableName("emp");
      cursor.Exclusive = true;
      try {
        return cursor.RepairTable(true, false, false, false) ? "clean" : "findings";
      } catch (const ETOLVANEngineError& e) {
        code = e.ErrorCode();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return "error " + std::to_string(code);
  }

  std::string DataFolder;
};

// One step: which client, its command, and the answer expected.
struct TStep {
  int Client;
  std::string Command;
  std::string Answer;
};

struct TTwoClientCase {
  std::string Name;
  std::string Protocols[2];  // of client 0 and client 1
  std::vector<TStep> Steps;
};

const std::vector<TTwoClientCase>& TwoClientCases() {
  static const std::vector<TTwoClientCase> cases = {
      {"PessimisticLockRefusedThenStaleCopyRefused",
       {"pessimistic", "pessimistic"},
       {{0, "first", "ok 1"},
        {1, "first", "ok 1"},
        {0, "lock", "ok 1"},
        {1, "lock", "error 10258"},
        {0, "modify 11", "ok"},
        {1, "lock", "error 8708"},
        {1, "read", "ok 11"},
        {1, "lock", "ok 11"},
        {1, "modify 12", "ok"},
        {0, "nums", "ok 12,2"}}},
      {"OptimisticLaterWriterOfAStaleCopyRefused",
       {"optimistic", "optimistic"},
       {{0, "first", "ok 1"},
        {1, "first", "ok 1"},
        {0, "lock", "ok 1"},
        {1, "lock", "ok 1"},
        {0, "modify 11", "ok"},
        {1, "modify 12", "error 8708"},
        {1, "read", "ok 11"},
        {1, "lock", "ok 11"},
        {1, "modify 12", "ok"},
        {0, "nums", "ok 12,2"}}},
      {"OptimisticWriteRefusedWhileAPessimisticEditHoldsTheRecord",
       {"pessimistic", "optimistic"},
       {{0, "first", "ok 1"},
        {1, "first", "ok 1"},
        {0, "lock", "ok 1"},
        {1, "lock", "ok 1"},
        {1, "modify 12", "error 10258"},
        {0, "modify 11", "ok"},
        {1, "modify 12", "error 8708"},
        {1, "read", "ok 11"},
        {0, "nums", "ok 11,2"}}},
      {"Semaphores",
       {"pessimistic", "pessimistic"},
       {{0, "sem 5", "yes"},
        {1, "sem 5", "no"},
        {1, "sem 6", "yes"},
        {0, "sem 5", "no"},
        {1, "unsem 5", "no"},
        {0, "unsem 5", "yes"},
        {1, "sem 5", "yes"},
        {0, "sem 6", "no"}}},
      {"TransactionsShowTheirChangesOnlyWhenCommitted",
       {"pessimistic", "pessimistic"},
       {{0, "start", "ok"},
        {0, "append 3", "ok"},
        {0, "first", "ok 1"},
        {0, "lock", "ok 1"},
        {0, "modify 11", "ok"},
        {0, "nums", "ok 11,2,3"},
        {1, "nums", "ok 1,2"},
        {0, "rollback", "ok"},
        {0, "nums", "ok 1,2"},
        {0, "start", "ok"},
        {0, "append 4", "ok"},
        {0, "commit", "ok"},
        {1, "nums", "ok 1,2,4"}}},
  };
  return cases;
}

class TwoClientTest : public ClientProcessTest,
                      public testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(TwoClientTest, AnswersAsTwoLocalSessionsDo) {
  const auto& [index, local] = GetParam();
  const TTwoClientCase& c = TwoClientCases()[index];
  std::unique_ptr<THelper> clients[] = {Client(local, c.Protocols[0]),
                                        Client(local, c.Protocols[1])};
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    const TStep& step = c.Steps[i];
    EXPECT_EQ(clients[step.Client]->AskWithin(step.Command, std::chrono::seconds(30)), step.Answer)
        << "step " << i + 1 << ": client " << step.Client << " " << step.Command;
  }
  for (auto& client : clients) EXPECT_EQ(client->Quit(), 0);
  EXPECT_EQ(Verify(), "clean");
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoClientTest,
                         testing::Combine(testing::Range<size_t>(0, TwoClientCases().size()),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           return TwoClientCases()[std::get<0>(info.param)].Name +
                                  (std::get<1>(info.param) ? "_Local" : "_Remote");
                         });

TEST_F(ClientProcessTest, AKilledClientsSessionIsSweptWithItsWorkAndLocks) {
  TConfigSettings s;
  Server->Config().GetSettings(s);
  s.DeadSessionCheckInterval = 1;
  s.DeadSessionLifetime = 2;
  Server->Config().SetSettings(s);
  Server->DeadSessionIntervalChanged();

  auto doomed = Client(false);
  ASSERT_EQ(doomed->Ask("start"), "ok");
  ASSERT_EQ(doomed->Ask("append 3"), "ok");
  ASSERT_EQ(doomed->Ask("first"), "ok 1");
  ASSERT_EQ(doomed->Ask("lock"), "ok 1");
  ASSERT_EQ(doomed->Ask("modify 11"), "ok");
  ASSERT_EQ(doomed->Ask("next"), "ok 2");
  ASSERT_EQ(doomed->Ask("lock"), "ok 2");
  ASSERT_EQ(doomed->Ask("sem 5"), "yes");
  auto other = Client(false);
  ASSERT_EQ(other->Ask("sem 5"), "no");
  ASSERT_EQ(other->Ask("first"), "ok 1");
  ASSERT_EQ(other->Ask("next"), "ok 2");
  ASSERT_EQ(other->Ask("lock"), "error 10258");

  doomed->Kill();
  // The connection's end leaves a dead session; the server's clock passes
  // its lifetime, and the check that runs every second removes it.
  ASSERT_TRUE(Eventually([&] { return Server->Sessions().ConnectedCount() == 1; }));
  EXPECT_EQ(Server->Sessions().SessionCount(), 2u);
  Advance(std::chrono::seconds(3));
  ASSERT_TRUE(Eventually([&] { return HasRecord(lcDeadSession, "Dead session removed"); }));
  EXPECT_EQ(Server->Sessions().SessionCount(), 1u);

  EXPECT_EQ(other->Ask("lock"), "ok 2");
  EXPECT_EQ(other->Ask("sem 5"), "yes");
  EXPECT_EQ(other->Ask("cancel"), "ok");
  EXPECT_EQ(other->Ask("nums"), "ok 1,2");
  EXPECT_EQ(other->Quit(), 0);
  EXPECT_EQ(Verify(), "clean");
}

}  // namespace
}  // namespace tolvan
