// A table component on a remote session against a real server: its record
// count is the count of the set the server reports, filters applied; its
// flush to the disk.
#include <gtest/gtest.h>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "server/testing/datakit.h"

namespace tolvan {

class RemoteDatasetTest : public DataServerTest {
 protected:
  void SetUp() override {
    DataServerTest::SetUp();
    AddRows(10);
    Session = std::make_unique<TTOLVANSession>(nullptr);
    Session->SetSessionName("RemoteSet");
    Session->SetPrivateDir(DataFolder);
    Session->SetSessionType(stRemote);
    Session->SetRemotePort(Server->MainPort());
    Session->SetRemoteUser("bob");
    Session->OnRemoteLogin = [](TTOLVANSession&, std::string&, std::string& password, bool&) {
      password = kPassword;
    };
    Session->Open();
    Database = std::make_unique<TTOLVANDatabase>();
    Database->SetSessionName("RemoteSet");
    Database->SetDatabaseName("RemoteData");
    Database->SetRemoteDatabase("Data");
    Table = std::make_unique<TTOLVANTable>();
    Table->SetSessionName("RemoteSet");
    Table->SetDatabaseName("RemoteData");
    Table->SetTableName("emp");
    Table->Open();
  }
  void TearDown() override {
    Table.reset();
    Database.reset();
    Session->Close();
    Session.reset();
    DefaultEngine().SetFilterRecordCounts(true);
    DefaultEngine().SetActive(false);
    DataServerTest::TearDown();
  }

  std::unique_ptr<TTOLVANSession> Session;
  std::unique_ptr<TTOLVANDatabase> Database;
  std::unique_ptr<TTOLVANTable> Table;
};

TEST_F(RemoteDatasetTest, RecordCountIsTheServersCountOfTheSet) {
  EXPECT_EQ(Table->RecordCount(), 10);
  Table->SetFilterText("num > 6");
  Table->SetFiltered(true);
  Table->First();
  EXPECT_EQ(Table->FieldByName("num")->AsInteger(), 7);
  // Filtered counts: the set; without them, the whole table.
  for (const auto& [filtered, count] : std::vector<std::pair<bool, int>>{{true, 4}, {false, 10}}) {
    DefaultEngine().SetFilterRecordCounts(filtered);
    EXPECT_EQ(Table->RecordCount(), count) << filtered;
  }
  DefaultEngine().SetFilterRecordCounts(true);
  Table->SetFiltered(false);
  EXPECT_EQ(Table->RecordCount(), 10);
}

// Flushing a table's writes to the disk is a request without items either
// way: the client reads no answer the server does not send, and the
// request after it finds the connection in step.
TEST_F(RemoteDatasetTest, FlushingToTheDiskLeavesTheConnectionInStep) {
  Table->Append();
  Table->FieldByName("num")->SetAsInteger(11);
  Table->Post();
  Table->FlushBuffers();
  EXPECT_EQ(Table->RecordCount(), 11);
  Table->Last();
  EXPECT_EQ(Table->FieldByName("num")->AsInteger(), 11);
}

}  // namespace tolvan
