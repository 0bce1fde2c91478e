/*
 * Tests the database component against sessions and folders made for the purpose: linking, stored
 * forms of names, connecting, error texts, use counts and the closing of datasets. The fixture
 * supplies a session "Work" and a closed database "MyData" on the folder "data", and a test opens
 * what it needs. Refusals are checked by comparing the full text that ErrorOf returns for an
 * action, so a reworded message fails them. Errors that the component reports rather than throws
 * are collected through the application exception handler.
 */
#include "engine/datasets/tolvandatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/components_fixture.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class DatabaseComponentTest : public ComponentsTest {
 protected:
  // The session gets its name before the database is made, because the database constructor copies
  // that name. The database is left closed, so tests can still change its properties.
  void SetUp() override {
    ComponentsTest::SetUp();
    Session = std::make_unique<TTOLVANSession>();
    Session->SetSessionName("Work");
    Session->SetPrivateDir(Dir.Path().string());
    Data = std::make_unique<TTOLVANDatabase>(Session.get());
    Data->SetDatabaseName("MyData");
    Data->SetDirectory(Folder("data"));
  }
  // The database goes first, so its destructor still finds a live session to leave.
  void TearDown() override {
    Data.reset();
    Session.reset();
    ComponentsTest::TearDown();
  }
  std::string Folder(const std::string& name) {
    fs::create_directories(Dir.Path() / name);
    return (Dir.Path() / name).string();
  }

  std::unique_ptr<TTOLVANSession> Session;
  std::unique_ptr<TTOLVANDatabase> Data;
};

// Opening the database is enough to activate the session. The engine object's folder ends in "/",
// while Directory() drops it, hence the separator added below. Closing removes the engine object
// from the engine session.
TEST_F(DatabaseComponentTest, ConnectsThroughItsSession) {
  EXPECT_EQ(Data->Session(), Session.get());
  EXPECT_EQ(Data->SessionName(), "Work");
  Data->Open();
  EXPECT_TRUE(Session->Active());
  ASSERT_NE(Data->DataDirectory(), nullptr);
  EXPECT_EQ(Data->DataDirectory()->Name, "MyData");
  EXPECT_EQ(Data->DataDirectory()->Folder, Folder("data") + "/");
  Data->Close();
  EXPECT_EQ(Data->DataDirectory(), nullptr);
  EXPECT_EQ(Session->EngineSession()->DatabaseCount(), 0u);
}

// No folder is set: for this name DoConnect asks the engine session for the path. The database is
// still open at the end and is closed by its destructor.
TEST_F(DatabaseComponentTest, MemoryDatabaseNeedsNoFolder) {
  TTOLVANDatabase memory(Session.get());
  memory.SetDatabaseName("Memory");
  memory.Open();
  EXPECT_TRUE(memory.DataDirectory()->IsInMemory());
}

// One row: a setter call with a raw value, the way to read it back, and the text expected to be
// stored. Name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
struct TPathCase {
  const char* Name;
  std::function<void(TTOLVANDatabase&)> Set;
  std::function<std::string(TTOLVANDatabase&)> Get;
  const char* Stored;
};

void PrintTo(const TPathCase& c, std::ostream* os) { *os << c.Name; }

class DatabasePath : public DatabaseComponentTest,
                     public ::testing::WithParamInterface<TPathCase> {};

TEST_P(DatabasePath, IsStoredNormalised) {
  GetParam().Set(*Data);
  EXPECT_EQ(GetParam().Get(*Data), GetParam().Stored);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DatabasePath,
    ::testing::Values(TPathCase{"DirectoryLosesTrailingSeparators",
                                [](TTOLVANDatabase& d) { d.SetDirectory("/srv/pay//"); },
                                [](TTOLVANDatabase& d) { return d.Directory(); }, "/srv/pay"},
                      TPathCase{"DirectoryBackslashes",
                                [](TTOLVANDatabase& d) { d.SetDirectory("\\srv\\pay\\"); },
                                [](TTOLVANDatabase& d) { return d.Directory(); }, "/srv/pay"},
                      TPathCase{"DirectoryRootStays",
                                [](TTOLVANDatabase& d) { d.SetDirectory("/"); },
                                [](TTOLVANDatabase& d) { return d.Directory(); }, "/"},
                      TPathCase{"RemoteDatabaseLosesBothEnds",
                                [](TTOLVANDatabase& d) { d.SetRemoteDatabase("\\pay/data\\"); },
                                [](TTOLVANDatabase& d) { return d.RemoteDatabase(); }, "pay/data"},
                      TPathCase{"TemporaryNameKeepsItsFolder",
                                [](TTOLVANDatabase& d) {
                                  // Made temporary so that a folder is accepted as its name. It
                                  // dies when this setter returns, so its stored "/srv/pay" is
                                  // passed on through RemoteDatabase, which cuts the leading
                                  // separator too and leaves "srv/pay".
                                  TTOLVANDatabase temporary(d.Session(), true);
                                  temporary.SetDatabaseName("\\srv\\pay");
                                  d.SetRemoteDatabase(temporary.DatabaseName());
                                },
                                [](TTOLVANDatabase& d) { return d.RemoteDatabase(); }, "srv/pay"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DatabaseComponentTest, RulesRaiseTheirTexts) {
  const std::string folder = Folder("elsewhere");
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    std::string Error;
  };
  TTOLVANDatabase unnamed(Session.get());
  // The order matters: the refused "mydata", which clashes with "MyData" because case is ignored,
  // leaves the component nameless, and the last row relies on that.
  const std::vector<TCase> closed = {
      {"FolderAsName", [&] { Data->SetDatabaseName(folder); },
       "Database name '" + folder + "' is not valid"},
      {"SecondOfOneName", [&] { unnamed.SetDatabaseName("mydata"); },
       "Database name 'mydata' already exists"},
      {"CommitWithoutTransaction", [&] { Data->Commit(); },
       "Cannot perform this operation on a closed database"},
      {"NoName", [&] { unnamed.Open(); }, "Database name is missing"},
  };
  for (const TCase& c : closed) EXPECT_EQ(ErrorOf(c.Action), c.Error) << c.Name;
  EXPECT_EQ(Data->DatabaseName(), "MyData");
  EXPECT_FALSE(unnamed.Connected());

  Data->Open();
  const std::vector<TCase> open = {
      {"Commit", [&] { Data->Commit(); }, "Database 'MyData' has no active transaction"},
      {"Rollback", [&] { Data->Rollback(); }, "Database 'MyData' has no active transaction"},
      {"KeepTablesOpen", [&] { Data->SetKeepTablesOpen(true); },
       "Cannot perform this operation on an open database"},
      {"Rename", [&] { Data->SetDatabaseName("Other"); },
       "Cannot perform this operation on an open database"},
      {"Directory", [&] { Data->SetDirectory(folder); },
       "Cannot perform this operation on an open database"},
  };
  for (const TCase& c : open) EXPECT_EQ(ErrorOf(c.Action), c.Error) << c.Name;
  // The refused second start does not disturb the first transaction, so the Commit below still has
  // one to end; after either ending a new start is possible.
  Data->StartTransaction();
  EXPECT_TRUE(Data->GetInTransaction());
  EXPECT_EQ(ErrorOf([&] { Data->StartTransaction(); }),
            "Database 'MyData' already has an active transaction");
  Data->Commit();
  EXPECT_FALSE(Data->GetInTransaction());
  Data->StartTransaction();
  Data->Rollback();
  EXPECT_FALSE(Data->GetInTransaction());
}

// A component with a name of its own puts it before the text, as in "dbaData: "; the fixture
// leaves it unnamed, so the other texts have no prefix.
TEST_F(DatabaseComponentTest, NamedComponentErrorsCarryItsName) {
  Data->SetName("dbaData");
  Data->Open();
  EXPECT_EQ(ErrorOf([&] { Data->Rollback(); }),
            "dbaData: Database 'MyData' has no active transaction");
}

TEST_F(DatabaseComponentTest, UnusedTemporaryDatabaseGivesWayToANamedOne) {
  const std::string folder = Folder("temp");
  TTOLVANDatabase& temporary = Session->OpenDatabase("Memory");
  Session->CloseDatabase(temporary);
  ASSERT_EQ(Session->FindDatabase("Memory"), &temporary);
  TTOLVANDatabase named(Session.get());
  // Matches "Memory" without regard to case and deletes the temporary component, so the reference
  // above must not be used from here on.
  named.SetDatabaseName("MEMORY");
  EXPECT_EQ(Session->FindDatabase("memory"), &named);
  TTOLVANDatabase& used = Session->OpenDatabase(folder);
  EXPECT_EQ(used.Directory(), folder);
  // Temporary as well, so the folder passes as a name and the duplicate check is what refuses it:
  // the component in use is not deleted.
  TTOLVANDatabase other(Session.get(), true);
  EXPECT_EQ(ErrorOf([&] { other.SetDatabaseName(folder); }),
            "Database name '" + folder + "' already exists");
}

TEST_F(DatabaseComponentTest, UnknownSessionIsRefusedOnConnect) {
  Data->SetSessionName("Nowhere");
  EXPECT_EQ(Data->Session(), Session.get());  // no such session: the link stays
  EXPECT_EQ(ErrorOf([&] { Data->Open(); }), "Session name 'Nowhere' is not valid");
  EXPECT_FALSE(Data->Connected());
  // The empty name finds the default session, and moving there takes the database off the list of
  // "Work".
  Data->SetSessionName("");
  EXPECT_EQ(Data->Session(), &DefaultSession());
  EXPECT_EQ(Session->FindDatabase("MyData"), nullptr);
}

// A database left by its freed session goes to the default session as a
// SessionName change takes it there: a name the default session already
// has is dropped, with the error shown, rather than held twice.
TEST_F(DatabaseComponentTest, DatabaseOfAFreedSessionDropsANameTheDefaultSessionHas) {
  TTOLVANDatabase resident;
  resident.SetDatabaseName("Shared");
  auto other = std::make_unique<TTOLVANSession>();
  other->SetSessionName("Other");
  TTOLVANDatabase moved;
  // The session is set before the name; in the default session "Shared" would be refused because
  // of the first component.
  moved.SetSessionName("Other");
  moved.SetDatabaseName("Shared");
  TTOLVANDatabase unique;
  unique.SetSessionName("Other");
  unique.SetDatabaseName("OnlyHere");
  ASSERT_EQ(moved.Session(), other.get());
  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  // Freeing the session moves both databases. One clash is reported, and the handler is then reset
  // because it refers to a local vector.
  other.reset();
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(moved.Session(), &DefaultSession());
  EXPECT_EQ(moved.DatabaseName(), "");
  EXPECT_EQ(DefaultSession().FindDatabase("Shared"), &resident);
  EXPECT_EQ(shown, (std::vector<std::string>{"Database name 'Shared' already exists"}));
  EXPECT_EQ(unique.Session(), &DefaultSession());
  EXPECT_EQ(DefaultSession().FindDatabase("OnlyHere"), &unique);
}

TEST_F(DatabaseComponentTest, KeepConnectionFalseClosesAnUnusedDatabase) {
  Data->Open();
  Data->SetKeepConnection(false);
  EXPECT_FALSE(Data->Connected());
  // This opens the database again and counts one use, so the setter leaves it open until
  // CloseDatabase gives that use back.
  Session->OpenDatabase("MyData");
  Data->SetKeepConnection(false);
  EXPECT_TRUE(Data->Connected());
  Session->CloseDatabase(*Data);
  EXPECT_FALSE(Data->Connected());
  EXPECT_FALSE(Data->Temporary());
}

TEST_F(DatabaseComponentTest, ClosingTheDatabaseClosesItsDatasetsFirst) {
  TArrayDataSet first(nullptr, {{"n", ftInteger}});
  TArrayDataSet second(nullptr, {{"n", ftInteger}});
  Data->Open();
  Data->RegisterClient(&first);
  Data->RegisterClient(&second);
  first.Open();
  second.Open();
  std::vector<TDataSet*> closed;
  first.AfterClose = [&](TDataSet& d) { closed.push_back(&d); };
  second.AfterClose = [&](TDataSet& d) { closed.push_back(&d); };
  Data->Close();
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(closed, (std::vector<TDataSet*>{&second, &first}));
  EXPECT_FALSE(Data->Connected());
}

TEST_F(DatabaseComponentTest, DatasetThatStaysOpenMakesTheDisconnectFail) {
  // A dataset that opens again as it is closed still holds the database:
  // the disconnect walks the list once and fails instead of looping.
  TArrayDataSet stubborn(nullptr, {{"n", ftInteger}});
  Data->Open();
  Data->RegisterClient(&stubborn);
  stubborn.Open();
  int closes = 0;
  stubborn.AfterClose = [&](TDataSet& d) {
    ++closes;
    d.Open();
  };
  // The walk closes the dataset, its handler opens it again, and DoDisconnect then finds it active
  // and throws before releasing the directory.
  EXPECT_EQ(ErrorOf([&] { Data->Close(); }), "Database 'MyData' is still in use by a dataset");
  EXPECT_TRUE(Data->Connected());
  EXPECT_GT(closes, 0);
  // Without the handler the same Close succeeds, which shows that the failed one left the
  // component usable.
  stubborn.AfterClose = nullptr;
  Data->Close();
  EXPECT_FALSE(Data->Connected());
  EXPECT_FALSE(stubborn.Active());
}

TEST_F(DatabaseComponentTest, AttachedDirectoryIsOnlyLetGo) {
  Data->Open();
  TDataDirectory& directory = *Data->DataDirectory();
  {
    TTOLVANDatabase attached(Session.get());
    attached.AttachDirectory(directory);
    EXPECT_TRUE(attached.Connected());
    EXPECT_EQ(attached.DatabaseName(), "MyData");
    EXPECT_EQ(attached.Directory(), Folder("data"));
  }
  // Attaching took no reference and the destructor gave none back, so the one from Data remains.
  EXPECT_EQ(directory.References(), 1);
  EXPECT_EQ(Data->DataDirectory(), &directory);
}

}  // namespace
}  // namespace tolvan
