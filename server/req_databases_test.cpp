// Database requests over a socket: opening by configured name, rights,
// the session's own in-memory database, transactions, and backup files
// kept inside the database's folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/base/errorcodes.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

using DatabaseRequestTest = DataServerTest;

// Both spellings of the name yield one handle, and the server counts the opens: the first close
// only undoes one of them, the second ends the handle, and the third finds nothing left to close.
TEST_F(DatabaseRequestTest, OpeningTwiceGivesTheSameHandleAndNeedsTwoCloses) {
  auto c = Login();
  const uint32_t first = c->OpenDatabase("Data");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(c->OpenDatabase("data"), first);
  auto close = [&] {
    return c->Call(REQUEST_CLOSEDATADIR, [&](TFrameWriter& w) { w.WriteU32(first); }).Code;
  };
  EXPECT_EQ(close(), 0);
  // The handle must still work after one close, so it is used for a real request and not just
  // compared.
  auto names = c->Call(REQUEST_GETTABLENAMES, [&](TFrameWriter& w) { w.WriteU32(first); });
  ASSERT_EQ(names.Code, 0);
  ASSERT_EQ(names.U32(0), 1u);
  EXPECT_EQ(names.Text(1), "emp");
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(close(), TOLVAN_REMOTEINVREQUEST);
}

TEST_F(DatabaseRequestTest, UnknownOrUnreadableDatabasesDoNotExist) {
  // 0x7FE sets bits 1 to 10 and leaves bit 0 clear, the bit that the read-only test below grants
  // alone.
  AddUserWithRights("writer", 0x7FE);  // everything but read
  auto c = Login("writer");
  EXPECT_EQ(c->OpenDatabase("Data"), 0u);
  // A configured database without the read right gives the same code as a name that is not
  // configured, so the reply does not tell a client which of the two it met.
  EXPECT_EQ(c->LastCode, TOLVAN_REMOTENODB);
  EXPECT_EQ(c->OpenDatabase("Nowhere"), 0u);
  EXPECT_EQ(c->LastCode, TOLVAN_REMOTENODB);
}

TEST_F(DatabaseRequestTest, AUserWithOnlyTheReadRightSeesTheTableReadOnly) {
  AddUserWithRights("reader", 1);
  auto c = Login("reader");
  const uint32_t db = c->OpenDatabase("Data");
  const uint32_t cursor = c->CreateCursor(db);
  auto reply = c->OpenCursor(cursor, "emp");
  ASSERT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Byte(0), 1);  // read-only, though the table is writable
  // The reader's cursor is still open here, so the 0 that bob gets for the same table shows that
  // the flag follows the user's rights and not the table.
  auto bob = Login("bob", "pc2");
  const uint32_t bobCursor = bob->CreateCursor(bob->OpenDatabase("Data"));
  EXPECT_EQ(bob->OpenCursor(bobCursor, "emp").Byte(0), 0);
}

TEST_F(DatabaseRequestTest, MemoryIsTheSessionsOwnWhateverIdentityTheClientSends) {
  // User and identity are equal on purpose: if the in-memory database were keyed by either, the
  // two sessions would share it.
  auto a = Login("bob", "samepc");
  auto b = Login("bob", "samepc");
  const uint32_t memA = a->OpenDatabase("MEMORY");
  const uint32_t memB = b->OpenDatabase("Memory");
  ASSERT_NE(memA, 0u);
  ASSERT_NE(memB, 0u);
  ASSERT_EQ(a->CreateTable(a->CreateCursor(memA), "mine", SmallDefinition()).Code, 0);
  // Only the first session creates "xtra", while "mine" is created in both; the checks below rely
  // on that difference.
  ASSERT_EQ(a->CreateTable(a->CreateCursor(memA), "xtra", SmallDefinition()).Code, 0);
  ASSERT_EQ(b->CreateTable(b->CreateCursor(memB), "mine", SmallDefinition()).Code, 0);
  auto exists = [](TDataClient& c, uint32_t db, const char* name) {
    auto reply = c.Call(REQUEST_TABLEEXISTS, [&](TFrameWriter& w) {
      w.WriteU32(db);
      w.WriteText(name);
    });
    // A failed request counts as absent too, so the expectations of false rest on the last check,
    // which shows that the helper can also return true.
    return reply.Code == 0 && reply.Byte(0) == 1;
  };
  EXPECT_FALSE(exists(*b, memB, "xtra"));
  // Clearing one session's in-memory tables leaves the other's.
  EXPECT_EQ(a->Call(REQUEST_DELALLMEMTABLES, [](TFrameWriter& w) { w.WriteText(""); }).Code, 0);
  EXPECT_FALSE(exists(*a, memA, "mine"));
  EXPECT_FALSE(exists(*a, memA, "xtra"));
  EXPECT_TRUE(exists(*b, memB, "mine"));
}

TEST_F(DatabaseRequestTest, TransactionsCoverAllTablesAndCommitAlwaysEnds) {
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  auto start = [&] {
    // No table names follow the 0, so the request does not pick out tables.
    return c->Call(REQUEST_STARTTRANS, [&](TFrameWriter& w) {
      w.WriteU32(db);
      w.WriteU32(0);
    });
  };
  ASSERT_EQ(start().Code, 0);
  ASSERT_EQ(c->Call(REQUEST_COMMITTRANS,
                    [&](TFrameWriter& w) {
                      w.WriteU32(db);
                      w.WriteByte(0);  // end flag false: it ends all the same
                      w.WriteByte(1);
                    })
                .Code,
            0);
  // A second start succeeds only if the commit has ended the first transaction. The rollback after
  // it then has an open transaction to end.
  EXPECT_EQ(start().Code, 0);
  EXPECT_EQ(c->Call(REQUEST_ROLLBACKTRANS, [&](TFrameWriter& w) { w.WriteU32(db); }).Code, 0);
}

// One path sent as the backup file and the code expected for it. Name becomes the suffix of the
// test's name, so it must be unique and made of letters and digits. A Code of 0 also makes the
// test go on to read the backup's information.
struct TPathCase {
  const char* Name;
  const char* File;
  uint16_t Code;
};

class BackupPathTest : public DataServerTest, public ::testing::WithParamInterface<TPathCase> {};

TEST_P(BackupPathTest, BackupFilesStayInsideTheDatabaseFolder) {
  AddRows(3);
  std::filesystem::create_directories(DataFolder + "/sub");
  // A sibling target that no case may write to; it stays empty for the accepted paths as well.
  const std::string outside = Dir.File("outside");
  std::filesystem::create_directories(outside);
  // Both links sit inside the database's folder and lead out of it. Their paths hold no "..", so
  // looking at the text alone would accept them. Setting them up is asserted because without the
  // link "pw.bak" would be an ordinary inside name, like "x.bak".
  ASSERT_EQ(::symlink(outside.c_str(), (DataFolder + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (DataFolder + "/pw.bak").c_str()), 0);
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  auto reply = c->Call(REQUEST_BACKUP, [&](TFrameWriter& w) {
    w.WriteU32(db);
    w.WriteText(GetParam().File);
    w.WriteText("nightly");
    w.WriteByte(6);
    w.WriteU32(1);
    w.WriteText("emp");
    w.WriteByte(0);
    w.WriteByte(0);
  });
  EXPECT_EQ(reply.Code, GetParam().Code);
  // Checked before the early return, so that a request which is refused but has already created a
  // file behind the link fails the test.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  if (GetParam().Code != 0) return;
  EXPECT_EQ(reply.Byte(0), 1);
  // The information is read back from the file by a second request, which shows that the accepted
  // path was really written and can be found again under the same name.
  auto info = c->Call(REQUEST_BACKUPINFO, [&](TFrameWriter& w) {
    w.WriteU32(db);
    w.WriteText(GetParam().File);
  });
  ASSERT_EQ(info.Code, 0);
  EXPECT_EQ(info.Byte(0), 1);
  EXPECT_EQ(info.Text(1), "nightly");
  // Item 3 is the number of tables and item 4 the first name, matching the single "emp" sent
  // above.
  EXPECT_EQ(info.U32(3), 1u);
  EXPECT_EQ(info.Text(4), "emp");
}

// In "a/../../x" the first ".." only cancels "a" and the second leaves the folder, so a check of
// the path's beginning is not enough. The last two cases show that a subfolder and a plain name
// still work.
INSTANTIATE_TEST_SUITE_P(Paths, BackupPathTest,
                         ::testing::Values(TPathCase{"Absolute", "/etc/passwd", TOLVAN_OSEACCES},
                                           TPathCase{"Parent", "../x", TOLVAN_OSEACCES},
                                           TPathCase{"ClimbsOut", "a/../../x", TOLVAN_OSEACCES},
                                           TPathCase{"FolderLinkOut", "out/x.bak", TOLVAN_OSEACCES},
                                           TPathCase{"FileLinkOut", "pw.bak", TOLVAN_OSEACCES},
                                           TPathCase{"Empty", "", TOLVAN_OSEACCES},
                                           TPathCase{"Inside", "sub/x.bak", 0},
                                           TPathCase{"Plain", "x.bak", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(DatabaseRequestTest, ADroppedSessionSweptLetsGoOfItsTables) {
  AddRows(2);
  {
    auto c = Login();
    const uint32_t db = c->OpenDatabase("Data");
    const uint32_t cursor = c->Cursor(db);
    ASSERT_NE(cursor, 0u);
    ASSERT_EQ(c->Call(REQUEST_LOCKTABLE, [&](TFrameWriter& w) { w.WriteU32(cursor); }).Code, 0);
    // Closing the socket without logging out leaves the session on the server, with its lock and
    // cursor, as a dead one.
    c->Raw().Close();
  }
  // The server notices the hang-up some time after the close, so the count is polled. Sweeping
  // earlier could meet a session that still counts as connected.
  ASSERT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server->GetSessionCount(), 1u);
  TConfigSettings s;
  // The settings are read first and written back whole, so that only the one limit changes.
  Server->Config().GetSettings(s);
  s.MaxDeadSessions = 0;
  Server->Config().SetSettings(s);
  // With a limit of 0 dead sessions the sweep removes this one without the clock being moved.
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 0u);
  // The table lock and the cursor went with the session: another session
  // locks the table at once.
  auto other = Login("bob", "pc2");
  const uint32_t cursor = other->Cursor(other->OpenDatabase("Data"));
  EXPECT_EQ(other->Call(REQUEST_LOCKTABLE, [&](TFrameWriter& w) { w.WriteU32(cursor); }).Code, 0);
}

// A client killed inside a transaction (or holding a lock) must not block
// every other writer for the dead-session lifetime: after a minute its
// session is rolled back and removed. An idle dead session stays for
// reconnection.
TEST_F(DatabaseRequestTest, ADeadSessionHoldingATransactionGoesAfterAMinuteAnIdleOneStays) {
  AddRows(2);
  // Leaves one dead session behind: logs in under the given identity, starts a transaction if
  // asked, and hangs up.
  auto dropped = [&](const std::string& identity, bool inTransaction) {
    auto c = Login("bob", identity);
    const uint32_t db = c->OpenDatabase("Data");
    if (inTransaction) {
      EXPECT_EQ(c->Call(REQUEST_STARTTRANS,
                        [&](TFrameWriter& w) {
                          w.WriteU32(db);
                          w.WriteU32(0);
                        })
                    .Code,
                0);
    }
    c->Raw().Close();
  };
  dropped("pc1", true);
  dropped("pc2", false);
  ASSERT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  // The test moves the clock instead of sleeping: 59 seconds are just short of the minute, and 2
  // more make 61, just past it.
  Advance(std::chrono::seconds(59));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 2u);
  Advance(std::chrono::seconds(2));
  Server->RemoveDeadSessions();
  // The count alone does not say which session went; the transaction started below shows that it
  // was the one holding the other.
  EXPECT_EQ(Server->GetSessionCount(), 1u);
  // The transaction is gone: another session starts one at once.
  auto other = Login("bob", "pc3");
  const uint32_t db = other->OpenDatabase("Data");
  EXPECT_EQ(other
                ->Call(REQUEST_STARTTRANS,
                       [&](TFrameWriter& w) {
                         w.WriteU32(db);
                         w.WriteU32(0);
                       })
                .Code,
            0);
}

}  // namespace
}  // namespace tolvan
