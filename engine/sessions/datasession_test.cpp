/*
 * Checks the session on the engine and disk folder of the TablesTest fixture: password storage and
 * reuse, encrypted tables that ask for a password, how databases are matched, counted and found by
 * handle, and the settings. Identity is tested by comparing addresses, since one database must be
 * one object. The remote case reaches no server and expects the connection error.
 */
#include "engine/sessions/datasession.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

using SessionTest = TablesTest;

TEST_F(SessionTest, PasswordsAreKeptOnceAndComeBackWithTheirContext) {
  TDataSession& s = *Session;
  s.AddPassword("");
  EXPECT_EQ(s.PasswordCount(), 0u);
  s.AddPassword("secret");
  s.AddPassword("secret");
  EXPECT_EQ(s.PasswordCount(), 1u);
  TDataPassword* first = s.FindPassword("secret");
  ASSERT_NE(first, nullptr);
  // Pointer and context are remembered so that the later add can prove it brought back the same
  // entry and did not build a new one.
  TCryptoContext* context = first->Context();
  EXPECT_EQ(s.FindPassword("Secret"), nullptr);  // case-sensitive

  s.RemovePassword("unknown");
  EXPECT_EQ(s.PasswordCount(), 1u);
  s.RemovePassword("secret");
  EXPECT_FALSE(s.HasPassword("secret"));
  s.AddPassword("secret");
  EXPECT_EQ(s.FindPassword("secret"), first);
  EXPECT_EQ(first->Context(), context);

  s.AddPassword("other");
  s.RemoveAllPasswords();
  EXPECT_FALSE(s.HasPassword("secret"));
  EXPECT_FALSE(s.HasPassword("other"));
  // `first` may still be used after the removal, because the session keeps the entry in its
  // removed list.
  EXPECT_EQ(s.FindPasswordByDigest(first->MakeCheckBlock()), nullptr);
}

TEST_F(SessionTest, CheckBlockFindsItsPassword) {
  TDataSession& s = *Session;
  s.AddPassword("alpha");
  s.AddPassword("beta");
  const TDigest block = s.FindPassword("beta")->MakeCheckBlock();
  EXPECT_EQ(s.FindPasswordByDigest(block), s.FindPassword("beta"));
  EXPECT_NE(block, s.FindPassword("beta")->Digest());
}

TEST_F(SessionTest, EncryptedTableAfterAllPasswordsAreRemoved) {
  TDataSession& s = *Session;
  TDataDirectory& db = OpenDatabase(s);
  Create(db, "pay", SmallDefinition("secret"));
  TDataTable& open = db.OpenTable("pay", "", false, false, false, false, false, false);
  open.AcquireWriteLock();
  ASSERT_TRUE(AppendRecord(open, 7));
  // The record is flushed so that the read after DiscardBuffers has to decrypt it from the file
  // and cannot take it from memory.
  open.FlushBuffers(false, false, false, false, false);
  open.ReleaseWriteLock();

  s.RemoveAllPasswords();
  // The open table keeps its copy of the password: it still reads.
  open.DiscardBuffers(true, true, false);
  EXPECT_EQ(ReadNum(open, 1), 7);
  db.CloseTable(open, false, false, false, false);

  // A closed one needs the password again: refused without a handler ...
  EXPECT_EQ(ErrorCodeOf([&] { db.OpenTable("pay", "", false, false, false, false, false, false); }),
            TOLVAN_NOTSUFFTABLERIGHTS);
  // ... and opened once the handler supplies it.
  int asked = 0;
  // The handler adds the password and returns true, which makes the open search the list again;
  // the counter shows that one call is enough.
  s.SetPasswordHandler([&] {
    ++asked;
    s.AddPassword("secret");
    return true;
  });
  TDataTable& again = db.OpenTable("pay", "", false, false, false, false, false, false);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadNum(again, 1), 7);
  EXPECT_EQ(again.Password().Text(), "secret");
  db.CloseTable(again, false, false, false, false);

  // A handler that gives up ends in 10498.
  s.RemoveAllPasswords();
  s.SetPasswordHandler([] { return false; });
  EXPECT_EQ(ErrorCodeOf([&] { db.OpenTable("pay", "", false, false, false, false, false, false); }),
            TOLVAN_NOTSUFFTABLERIGHTS);
}

TEST_F(SessionTest, MemoryDatabaseInAnyCaseIsOneObject) {
  TDataSession& s = *Session;
  TDataDirectory& first = s.OpenDataDirectory("Memory", "");
  TDataDirectory& second = s.OpenDataDirectory("mEMORY", "");
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(first.IsInMemory());
  EXPECT_EQ(first.References(), 2);
  EXPECT_EQ(first.GetDisplayLocation(), "Memory");
  // Two opens gave two references, so the first close leaves the count at one and the object in
  // place; the second frees it.
  s.CloseDataDirectory(first);
  EXPECT_EQ(s.DatabaseCount(), 1u);
  s.CloseDataDirectory(first);
  EXPECT_EQ(s.DatabaseCount(), 0u);
}

TEST_F(SessionTest, OneFolderIsOneDatabaseHoweverNamed) {
  TDataSession& s = *Session;
  // The link stands beside the folder, not in it, so the guard below removes it separately, even
  // when a check ends the test early.
  fs::create_symlink(Dir, Path("../" + fs::path(Dir).filename().string() + "_link"));
  const std::string link = Dir + "_link";
  struct Cleanup {
    std::string Link;
    ~Cleanup() { fs::remove(Link); }
  } cleanup{link};

  TDataDirectory& byName = s.OpenDataDirectory("data", Dir);
  EXPECT_EQ(&s.OpenDataDirectory("other", Dir + "/"), &byName);
  EXPECT_EQ(&s.OpenDataDirectory("data", link), &byName);
  EXPECT_EQ(&s.OpenDataDirectory("data", Dir + "/./"), &byName);
  // The four opens above returned the same object and each added a reference: by name, with a
  // slash, through the link and with a dot part.
  EXPECT_EQ(byName.References(), 4);
  // With MatchName the name counts as well.
  TDataDirectory& named = s.OpenDataDirectory("other", Dir, false, false, true);
  EXPECT_NE(&named, &byName);
  // The in-memory database opened with that folder is not the folder's.
  TDataDirectory& memory = s.OpenDataDirectory("memory", Dir);
  EXPECT_NE(&memory, &byName);
  EXPECT_TRUE(memory.IsInMemory());
  // A folder is never case-folded.
  std::string upper = Dir;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A path without lowercase letters equals its uppercase form and would prove nothing, so the
  // check is skipped then.
  if (upper != Dir) {
    EXPECT_NE(&s.OpenDataDirectory("data", upper), &byName);
  }
}

TEST_F(SessionTest, EmptyPathIsTheCurrentFolder) {
  TDataDirectory& db = Session->OpenDataDirectory("data", "");
  EXPECT_EQ(db.GetDisplayLocation() + "/", db.Folder);
  EXPECT_EQ(&Session->OpenDataDirectory("x", GetOSCurrentFolder()), &db);
}

TEST_F(SessionTest, MissingFolderOpensNoDatabase) {
  EXPECT_NE(ErrorCodeOf([&] { Session->OpenDataDirectory("data", Dir + "/none"); }), 0);
  EXPECT_EQ(Session->DatabaseCount(), 0u);
}

TEST_F(SessionTest, LongDatabaseNameKeepsSixty) {
  const std::string name(70, 'd');
  TDataDirectory& db = Session->OpenDataDirectory(name, Dir);
  EXPECT_EQ(db.Name, name.substr(0, 60));
}

TEST_F(SessionTest, DatabasesAreNamedByHandles) {
  TDataDirectory& db = OpenDatabase(*Session);
  const uint32_t handle = db.Handle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(Session->FindDatabase(handle), &db);
  EXPECT_EQ(Session->FindDatabase(handle + 1), nullptr);
  Session->CloseDataDirectory(db);
  // Closing the last reference takes the handle out of use; a stale number gives null, not a
  // dangling pointer.
  EXPECT_EQ(Session->FindDatabase(handle), nullptr);
  // Another session does not know this session's handles.
  TDataDirectory& again = OpenDatabase(*Session);
  EXPECT_EQ(NewSession().FindDatabase(again.Handle()), nullptr);
}

TEST_F(SessionTest, RemoteOperationsNameTheServer) {
  TDataSession& s = NewSession();
  s.SetRemote(true);
  s.RemoteHost = "payroll-server";
  try {
    s.OpenDataDirectory("MyData", "");
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTECONNECT);
    // The error names RemoteHost, which goes before the default RemoteAddress when both are set.
    EXPECT_EQ(e.Context().Server, "payroll-server");
  }
  // Adding a password on a remote session is a request too, so it fails the same way and stores
  // nothing locally.
  EXPECT_EQ(ErrorCodeOf([&] { s.AddPassword("x"); }), TOLVAN_REMOTECONNECT);
}

TEST_F(SessionTest, ProgressStepAndSettings) {
  TDataSession& s = *Session;
  // The percent step is 100 divided by the steps in whole numbers: 100 / 20 is 5 and 100 / 3 is
  // 33. Zero steps give 100, the same as one step.
  const std::pair<uint16_t, int32_t> cases[] = {{0, 100}, {1, 100}, {20, 5}, {3, 33}};
  for (auto [steps, percent] : cases) {
    s.SetProgressSteps(steps);
    EXPECT_EQ(s.GetProgressPercentStep(), percent) << steps;
  }
  EXPECT_EQ(s.LockRetryCount, 15);
  EXPECT_EQ(s.LockWaitTime, 100);
  s.SetPrivateDir("  /tmp/x ");
  EXPECT_EQ(s.GetPrivateDir(), "/tmp/x/");
  s.SetPrivateDir("");
  EXPECT_EQ(s.GetPrivateDir(), GetOSCurrentFolder() + "/");
}

TEST_F(SessionTest, ServerEventSwapsThePasswordHandler) {
  TDataSession& s = *Session;
  s.SetPasswordHandler([] { return true; });
  s.SetInServerEvent(true);
  // Replaces the handler inside the event; leaving the event must bring back the one that returns
  // true.
  s.SetPasswordHandler(nullptr);
  EXPECT_FALSE(s.DoPassword());
  s.SetInServerEvent(false);
  EXPECT_TRUE(s.DoPassword());
}

}  // namespace
}  // namespace tolvan
