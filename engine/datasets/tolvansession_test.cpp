/*
 * Tests the session component against the real default engine, scratch folders on disk and, for
 * the remote cases, a fake server run in the test. Most cases build a session through the fixture,
 * change settings, open it and compare the component with the engine session behind it. The
 * default session and engine are shared with other tests, so a test that changes them puts its
 * change back. Others follow linked databases through opening, closing and dropping, and check how
 * database names are compared. Errors are mostly compared by their full text, including the
 * component name in front when one is set.
 */
#include "engine/datasets/tolvansession.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/datasets/components_fixture.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class SessionComponentTest : public ComponentsTest {
 protected:
  // A session named `name` whose private folder is the scratch folder.
  std::unique_ptr<TTOLVANSession> MakeSession(const std::string& name,
                                              TComponent* owner = nullptr) {
    // The session is returned inactive, so a test can still change the settings that are refused
    // once it is open. It has a session name but no component name, so its error texts carry no
    // "Name: " prefix.
    auto session = std::make_unique<TTOLVANSession>(owner);
    session->SetSessionName(name);
    session->SetPrivateDir(Dir.Path().string());
    return session;
  }
  std::string Folder(const std::string& name) {
    // Creates the folder as well as naming it, and may be called again for the same name:
    // create_directories accepts a folder that already exists.
    fs::create_directories(Dir.Path() / name);
    return (Dir.Path() / name).string();
  }
};

TEST_F(SessionComponentTest, DefaultSessionExistsFromTheStart) {
  EXPECT_EQ(DefaultSession().SessionName(), "Default");
  EXPECT_EQ(DefaultEngine().DefaultSessionComponent(), &DefaultSession());
  EXPECT_EQ(DefaultSession().EngineVersion(), "4.26 Build 3");
}

TEST_F(SessionComponentTest, SettersKeepTheirRules) {
  auto session = MakeSession("Rules");
  session->SetRemoteTimeout(10);
  session->SetRemotePingInterval(5);
  // 150 is over the limit of 100 and is ignored, not cut to 100, so the default 20 stays. The two
  // times above are raised to their minimum instead: 10 becomes 60 and 5 becomes 30.
  session->SetProgressSteps(150);
  EXPECT_EQ(session->RemoteTimeout(), 60);
  EXPECT_EQ(session->RemotePingInterval(), 30);
  EXPECT_EQ(session->ProgressSteps(), 20);
  session->SetProgressSteps(50);
  session->Open();
  // From here the setters must also reach the open engine session, so the checks below read its
  // fields and not the component's.
  session->SetLockWaitTime(7);
  session->SetProgressSteps(10);
  EXPECT_EQ(session->EngineSession()->LockWaitTime, 7);
  EXPECT_EQ(session->EngineSession()->ProgressSteps, 10);
}

TEST_F(SessionComponentTest, ConnectionSettingsAreRefusedWhileActive) {
  auto session = MakeSession("Busy");
  session->Open();
  const std::string active = "Busy: Cannot perform this operation on an active session";
  // The component name is set after opening, and it is what puts "Busy: " in front of the expected
  // text. SetSessionName in MakeSession does not do that.
  session->SetName("Busy");
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"RemoteAddress", [&] { session->SetRemoteAddress("10.0.0.9"); }},
      {"SessionType", [&] { session->SetSessionType(stRemote); }},
      {"RemoteUser", [&] { session->SetRemoteUser("ali"); }},
      {"RemotePort", [&] { session->SetRemotePort(1); }},
      {"SessionName", [&] { session->SetSessionName("Other"); }},
      {"AutoSessionName", [&] { session->SetAutoSessionName(true); }},
  };
  for (const auto& [name, change] : changes) EXPECT_EQ(ErrorOf(change), active) << name;
  EXPECT_EQ(ErrorOf([&] { session->SetRemoteAddress("127.0.0.1"); }), "");
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Busy"); }), "");
}

TEST_F(SessionComponentTest, ActivatingAnotherSessionActivatesTheDefaultFirst) {
  auto session = MakeSession("Second");
  std::vector<std::string> order;
  DefaultSession().OnStartup = [&](TTOLVANSession&) { order.push_back("Default"); };
  session->OnStartup = [&](TTOLVANSession&) { order.push_back("Second"); };
  session->Open();
  // The default session outlives this test, and its handler holds a reference to the local vector,
  // so it must be removed before the test ends.
  DefaultSession().OnStartup = nullptr;
  EXPECT_TRUE(DefaultSession().Active());
  // The opened session announces its startup first and the default session second, although
  // opening one brings up both.
  EXPECT_EQ(order, (std::vector<std::string>{"Second", "Default"}));
  // Two components never give the engine one session name.
  EXPECT_NE(session->EngineSession()->Name, DefaultSession().EngineSession()->Name);
  // rfind with position 0 tests for a prefix. The engine's name is the session name with a suffix
  // after "Second_", so it is not equal to SessionName().
  EXPECT_EQ(session->EngineSession()->Name.rfind("Second_", 0), 0u);
}

TEST_F(SessionComponentTest, NameAndStateErrorsHaveTheirTexts) {
  auto session = MakeSession("");
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    const char* Error;
  };
  // The cases share one session and run in order. The refused renames must leave the name empty,
  // or the last case would open the session instead of failing for a missing name.
  const std::vector<TCase> cases = {
      {"PasswordWhileInactive", [&] { session->AddPassword("secret"); },
       "Cannot perform this operation on an inactive session"},
      {"RemovePasswordWhileInactive", [&] { session->RemoveAllPasswords(); },
       "Cannot perform this operation on an inactive session"},
      {"NameOfAnother", [&] { session->SetSessionName("Default"); },
       "Session name 'Default' already exists"},
      {"NameOfAnotherInOtherCase", [&] { session->SetSessionName("DEFAULT"); },
       "Session name 'DEFAULT' already exists"},
      {"NoName", [&] { session->Open(); }, "Session name is missing"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Action), c.Error) << c.Name;
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(session->EngineSession(), nullptr);
}

TEST_F(SessionComponentTest, RemoteActivationWithoutAServerFailsAndLeavesTheSessionInactive) {
  auto session = MakeSession("Remote");
  session->SetSessionType(stRemote);
  // Nothing listens on port 1 of this machine.
  session->SetRemotePort(1);
  // Opened before the sessions are counted. Opening another session activates the default one too,
  // and that would otherwise raise the count and hide whether the failed session was removed.
  DefaultSession().Open();
  const size_t sessions = DefaultEngine().DataEngine().SessionCount();
  // Caught by hand because the error code and the server in its context are checked, while ErrorOf
  // yields just the text.
  try {
    session->Open();
    FAIL() << "a remote session activated";
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11280);
    EXPECT_EQ(error.Context().Server, "127.0.0.1");
  }
  EXPECT_FALSE(session->Active());
  // An unchanged count shows that the engine session made for the attempt was taken out again when
  // connecting failed.
  EXPECT_EQ(DefaultEngine().DataEngine().SessionCount(), sessions);
}

TEST_F(SessionComponentTest, ARemoteSessionLogsInSendsItsSettingsAndLogsOut) {
  // The server's handler counts and the test body reads, hence atomics.
  std::atomic<int> params{0};
  std::atomic<int> logouts{0};
  TDataEngine serverEngine;
  TFakeServer server(serverEngine, [&](TFakePeer& peer, int) {
    peer.AcceptConnect();
    TFakeRequest r;
    while (peer.Read(r)) {
      // A logout ends the conversation without a reply. Pings are read but not answered, and other
      // requests get result 0.
      if (r.Code() == REQUEST_LOGOUT) {
        ++logouts;
        return;
      }
      // Counted before the reply goes out, so a client that waits for its reply finds the count
      // already raised.
      if (r.Code() == REQUEST_SESSIONPARAMS) ++params;
      if (r.Code() != REQUEST_PING) peer.Reply(0);
    }
  });
  auto session = MakeSession("Remote");
  session->SetSessionType(stRemote);
  session->SetRemotePort(server.Port());
  session->SetRemoteUser("clerk");
  int asked = 0;
  session->OnRemoteLogin = [&](TTOLVANSession&, std::string& user, std::string& password,
                               bool& continueLogin) {
    ++asked;
    // The event starts with the configured user name and with continueLogin true. The handler can
    // leave both alone and fill in the password through its reference.
    EXPECT_EQ(user, "clerk");
    EXPECT_TRUE(continueLogin);
    password = "secret";
  };
  session->Open();
  ASSERT_TRUE(session->Active());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(session->EngineSession()->Client().LoggedIn());
  // Opening sends the parameters once. The lock wait time set next is a session parameter too, so
  // it sends them again and the count becomes 2.
  EXPECT_EQ(params, 1);
  session->SetLockWaitTime(250);  // forwarded, and sent to the server
  EXPECT_EQ(params, 2);
  // The raised value is what gets forwarded: 10 becomes 60 before it reaches the engine session.
  session->SetRemoteTimeout(10);
  EXPECT_EQ(session->EngineSession()->RemoteTimeout, 60);
  session->SetRemoteCompression(6);
  EXPECT_EQ(session->EngineSession()->RemoteCompression, 6);
  EXPECT_EQ(ErrorOf([&] { session->SetRemoteAddress("10.0.0.1"); }),
            "Cannot perform this operation on an active session");
  session->Close();
  // The server is stopped before the logouts are read, so that its handler has finished with the
  // request that Close sent.
  server.Stop();
  EXPECT_EQ(logouts, 1);
}

TEST_F(SessionComponentTest, RemoteSessionIsRefusedWithTheServerEngine) {
  auto session = MakeSession("Remote");
  session->SetSessionType(stRemote);
  DefaultEngine().SetEngineType(etServer);
  EXPECT_EQ(ErrorOf([&] { session->Open(); }),
            "Cannot activate a remote session with the server engine");
  // The engine type belongs to the shared engine and must be put back for later tests. The refusal
  // also has to come before the engine is activated, as the next check shows.
  DefaultEngine().SetEngineType(etClient);
  EXPECT_FALSE(DefaultEngine().Active());
}

TEST_F(SessionComponentTest, PasswordRequestsAskTheEvent) {
  auto session = MakeSession("Ask");
  session->Open();
  EXPECT_FALSE(session->EngineSession()->DoPassword());  // no event, no dialog
  int asked = 0;
  session->OnPassword = [&](TTOLVANSession& sender, bool& continueAsking) {
    EXPECT_EQ(&sender, session.get());
    EXPECT_FALSE(continueAsking);
    ++asked;
    // The password is added from inside the request, through the component, and lands in the same
    // engine session that is asking.
    sender.AddPassword("secret");
    // The flag comes in false, so a handler that does nothing refuses. Setting it true makes
    // DoPassword return true.
    continueAsking = true;
  };
  EXPECT_TRUE(session->EngineSession()->DoPassword());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(session->EngineSession()->HasPassword("secret"));
  session->RemovePassword("secret");
  EXPECT_FALSE(session->EngineSession()->HasPassword("secret"));
}

TEST_F(SessionComponentTest, DeactivationFreesTemporaryDatabasesAndClosesTheOthers) {
  auto session = MakeSession("Work");
  // On the stack but owned by the session. It is declared after the session and so destroyed
  // before it, which keeps the owner from reaching a dead component.
  TTOLVANDatabase named(session.get());
  named.SetDatabaseName("MyData");
  named.SetDirectory(Folder("named"));
  named.Open();
  TTOLVANDatabase& temporary = session->OpenDatabase(Folder("temp"));
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_EQ(temporary.Directory(), Folder("temp"));
  EXPECT_EQ(session->DatabaseCount(), 2);
  session->Close();
  // The temporary database is gone although its use was never given back: closing the session does
  // not wait for use counts. The named one stays linked, merely disconnected.
  EXPECT_EQ(session->DatabaseCount(), 1);
  EXPECT_EQ(session->Databases(0), &named);
  EXPECT_FALSE(named.Connected());
  EXPECT_EQ(session->FindDatabase(Folder("temp")), nullptr);
}

TEST_F(SessionComponentTest, DropConnectionsFreesOnlyUnusedTemporaryDatabases) {
  auto session = MakeSession("Drop");
  TTOLVANDatabase named(session.get());
  named.SetDatabaseName("MyData");
  named.SetDirectory(Folder("named"));
  TTOLVANDatabase& used = session->OpenDatabase(Folder("used"));
  TTOLVANDatabase& unused = session->OpenDatabase(Folder("unused"));
  session->CloseDatabase(unused);  // kept open: KeepConnections
  EXPECT_TRUE(unused.Connected());
  // Opened and given back once, so the named database is also without a use. What spares it below
  // is that it is not temporary.
  session->OpenDatabase("MyData");
  session->CloseDatabase(named);
  session->DropConnections();
  EXPECT_EQ(session->FindDatabase(Folder("unused")), nullptr);
  EXPECT_EQ(session->FindDatabase(Folder("used")), &used);
  // A database name is found whatever its case, unlike a folder.
  EXPECT_EQ(session->FindDatabase("mydata"), &named);
  EXPECT_EQ(used.UseCount(), 1);
}

TEST_F(SessionComponentTest, TemporaryDatabaseWithoutKeepConnectionGoesAtItsLastUse) {
  auto session = MakeSession("Short");
  session->SetKeepConnections(false);
  TTOLVANDatabase& database = session->OpenDatabase(Folder("short"));
  // A trailing separator does not make another folder, so this returns the same component and
  // raises its use count to 2.
  EXPECT_EQ(&session->OpenDatabase(Folder("short") + "/"), &database);
  session->CloseDatabase(database);
  // The first close took the count from 2 to 1, so the component still exists. The second takes it
  // to 0 and frees it, after which `database` dangles and the check has to search by name.
  EXPECT_EQ(session->FindDatabase(Folder("short")), &database);
  session->CloseDatabase(database);
  EXPECT_EQ(session->FindDatabase(Folder("short")), nullptr);
}

TEST_F(SessionComponentTest, FolderNamesCompareAsWholeFoldersExactly) {
  // Folders that differ only in case, or only past 255 characters, are
  // different databases on this system.
  auto session = MakeSession("Folders");
  const std::string upper = Folder("Pay");
  const std::string lower = Folder("pay");
  TTOLVANDatabase& a = session->OpenDatabase(upper);
  TTOLVANDatabase& b = session->OpenDatabase(lower);
  EXPECT_NE(&a, &b);
  // Grows by 41 characters a turn until it has at least 300, so the two folders made from it first
  // differ past character 255. Each part stays at 40 characters, short enough for a file name.
  std::string deep = Dir.Path().string();
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  fs::create_directories(deep + "/one");
  fs::create_directories(deep + "/two");
  EXPECT_NE(&session->OpenDatabase(deep + "/one"), &session->OpenDatabase(deep + "/two"));
  EXPECT_EQ(&session->OpenDatabase(upper + "//"), &a);
}

// One comparison: two names and whether they mean the same database. Name labels the case in the
// test's name and in failure output.
struct TNameCase {
  const char* Name;
  const char* A;
  const char* B;
  bool Same;
};

// Found by GoogleTest through the argument's type. Without it a failing case would be printed as
// raw bytes.
void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.Name; }

class DatabaseNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(DatabaseNames, Compare) {
  EXPECT_EQ(SameDatabaseName(GetParam().A, GetParam().B), GetParam().Same);
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation. The root case guards the trimming of separators: "//" must come down to "/" and not
// to an empty name.
INSTANTIATE_TEST_SUITE_P(
    SameDatabase, DatabaseNames,
    ::testing::Values(TNameCase{"NamesIgnoreCase", "MyData", "MYDATA", true},
                      TNameCase{"FoldersKeepCase", "/data/Pay", "/data/pay", false},
                      TNameCase{"TrailingSeparatorAside", "/data/pay/", "/data/pay", true},
                      TNameCase{"BackslashIsASeparator", "\\data\\pay", "/data/pay", true},
                      TNameCase{"RootStaysRoot", "/", "//", true},
                      TNameCase{"FolderIsNoName", "data", "/data", false},
                      TNameCase{"EmptyNames", "", "", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SessionComponentTest, AutoSessionNamesFollowTheComponentName) {
  TComponent owner;
  auto* session = new TTOLVANSession(&owner);
  session->SetName("sesWork");
  auto* database = new TTOLVANDatabase(&owner);
  // Turning the option on renames the session at once, to "sesWork_" and a number, and gives the
  // new name to the database of the same owner.
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName().rfind("sesWork_", 0), 0u);
  EXPECT_EQ(database->SessionName(), session->SessionName());
  EXPECT_EQ(database->Session(), session);
  session->SetName("sesOther");
  EXPECT_EQ(session->SessionName().rfind("sesOther_", 0), 0u);
  // The rename must not break the link: the database gets the new session name and still finds the
  // same session.
  EXPECT_EQ(database->Session(), session);
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Mine"); }),
            "sesOther: Cannot perform this operation on the active auto-session");
  // The constructor itself refuses, since the owner already holds an auto-session. The text has no
  // prefix because the new component has no name yet.
  EXPECT_EQ(ErrorOf([&] { new TTOLVANSession(&owner); }), "This auto-session already exists");
  session->SetAutoSessionName(false);
  // Allowed now that the option is off. With two sessions under one owner, the option cannot be
  // turned on again.
  auto* second = new TTOLVANSession(&owner);
  EXPECT_EQ(ErrorOf([&] { session->SetAutoSessionName(true); }),
            "sesOther: The active auto-session can be the only active session");
  delete second;
}

TEST_F(SessionComponentTest, AttachedEngineSessionIsNeverFreedByTheComponent) {
  auto owner = MakeSession("Owner");
  // Differs from the default 15, so reading 3 from the attached component below proves the value
  // was taken from the engine session.
  owner->SetLockRetryCount(3);
  owner->Open();
  TDataSession& engineSession = *owner->EngineSession();
  {
    // Lives in its own block so that its destructor runs while the owner still uses the engine
    // session. Closing the owner afterwards needs that session intact.
    TTOLVANSession attached;
    attached.AttachEngineSession(engineSession);
    EXPECT_TRUE(attached.Active());
    EXPECT_TRUE(attached.IsAttached());
    EXPECT_EQ(attached.SessionName(), engineSession.Name);
    EXPECT_EQ(attached.LockRetryCount(), 3);
  }
  EXPECT_EQ(owner->EngineSession(), &engineSession);
  owner->Close();
}

}  // namespace
}  // namespace tolvan
