// SQL statement requests over a socket: preparing and executing, the result
// cursor used as any cursor, transactions that name their tables, rights of
// the databases a statement touches, and forged lengths and counts.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/errorcodes.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expsave.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

class StatementRequestTest : public DataServerTest {
 protected:
  // Call this first in a test: the other helpers use the client and the statement handle it sets.
  // A failed ASSERT in here ends this helper, not the test that called it.
  void Start(const std::string& user = "bob") {
    C = Login(user, user);
    Db = C->OpenDatabase("Data");
    ASSERT_NE(Db, 0u);
    Stmt = C->Call(REQUEST_CREATESTMT, [&](TFrameWriter& w) { w.WriteU32(Db); }).U32(0);
    ASSERT_NE(Stmt, 0u);
  }
  TDataReply Prepare(const std::string& sql, bool live = false) {
    // The item order is the one PrepareStatement reads: handle, text length, text, live flag, row
    // limit, then start line and column. The length must equal the size of the text item or the
    // request is refused.
    return C->Call(REQUEST_PREPARESTMT, [&](TFrameWriter& w) {
      w.WriteU32(Stmt);
      w.WriteU32(static_cast<uint32_t>(sql.size()));
      w.WriteText(sql);
      w.WriteByte(live ? 1 : 0);
      // The server reads this as a signed number, so the row limit arrives as -1.
      w.WriteU32(0xFFFFFFFF);
      w.WriteU32(1);
      w.WriteU32(1);
    });
  }
  TDataReply Execute() {
    // No parameters, then the plan, progress, data-lost and log flags, all off. The reply starts
    // with the execution time and the affected rows, so what depends on the statement's kind
    // begins at item 2.
    return C->Call(REQUEST_EXECUTESTMT, [&](TFrameWriter& w) {
      w.WriteU32(Stmt);
      w.WriteU16(0);
      w.WriteByte(0);
      w.WriteByte(0);
      w.WriteByte(0);
      w.WriteByte(0);
    });
  }

  // Up to `count` records forward from the cursor's known position.
  TDataReply NextRecords(uint32_t cursor, uint32_t count) {
    // The prefix carries the position the kit remembers for this cursor, so Remember or ToBegin
    // must have run for it before.
    return C->Call(REQUEST_GETNEXTRECORD, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      C->WritePrefix(w, cursor);
      w.WriteU32(count);
    });
  }

  // Puts `cursor` before its first record, as the kit then knows it.
  void ToBegin(uint32_t cursor) {
    auto begun = C->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(cursor); });
    EXPECT_EQ(begun.Code, 0) << begun.Text(5);
    // The reply is nothing but the cursor state, hence item 0. Without storing it, the next prefix
    // would send an outdated position.
    C->Remember(cursor, ReadState(begun, 0));
  }
  // The nums of the records `cursor` reads forward from its beginning.
  std::vector<int32_t> ReadNums(uint32_t cursor) {
    ToBegin(cursor);
    // Twenty is more than the rows these tests add, so one request reaches the end of the result.
    auto rows = NextRecords(cursor, 20);
    EXPECT_EQ(rows.Code, 0) << rows.Text(5);
    std::vector<int32_t> nums;
    // A record takes 12 items: its code first, its bytes at offset 11. Two records fill items 0 to
    // 23, and the end code at item 24 stops the loop. The bound on the count keeps a short last
    // entry from being read past its end.
    for (size_t at = 0; at + 11 < rows.Count() && rows.U16(at) == 0; at += 12)
      nums.push_back(NumOf(rows.Items[at + 11]));
    return nums;
  }
  // An active expression filter of `text` on `cursor`: its handle.
  uint32_t AddActiveFilter(uint32_t cursor, const std::string& text) {
    // The filter text is parsed on the client's side and travels as a saved expression tree, with
    // its size in front.
    TExpressionParser parser;
    const std::vector<uint8_t> tree =
        SaveExpressionTree(parser.ParseFilter(text, "Data", "emp").get());
    auto added = C->Call(REQUEST_ADDEXPRFILTER, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      w.WriteU32(static_cast<uint32_t>(tree.size()));
      w.WriteItem(tree.data(), tree.size());
      w.WriteByte(0);
      w.WriteByte(0);
      w.WriteByte(0);
    });
    EXPECT_EQ(added.Code, 0) << added.Text(5);
    // Adding a filter does not switch it on. The position is renewed first because the activating
    // request sends it in its prefix.
    ToBegin(cursor);
    EXPECT_EQ(FilterRequest(REQUEST_ACTIVATEFILTER, cursor, added.U32(0)).Code, 0);
    return added.U32(0);
  }
  TDataReply FilterRequest(uint16_t code, uint32_t cursor, uint32_t filter) {
    return C->Call(code, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      C->WritePrefix(w, cursor);
      w.WriteU32(filter);
    });
  }
  TDataReply FreeStatement() {
    // Stmt keeps its old number afterwards; a test that goes on needs a new statement.
    return C->Call(REQUEST_FREESTMT, [&](TFrameWriter& w) { w.WriteU32(Stmt); });
  }

  std::unique_ptr<TDataClient> C;
  uint32_t Db = 0;
  uint32_t Stmt = 0;
};

TEST_F(StatementRequestTest, StartTransactionWithTwoTablesAnswersTheirNames) {
  // The second table is made before the login, so it is there when the statement names both.
  CreateLocalTable("doc", SmallDefinition());
  Start();
  auto prepared = Prepare("START TRANSACTION WITH emp, doc");
  ASSERT_EQ(prepared.Code, 0) << prepared.Text(5);
  // The first reply byte is the statement's kind; 18 is the one for START TRANSACTION.
  EXPECT_EQ(prepared.Byte(0), 18);
  auto done = Execute();
  ASSERT_EQ(done.Code, 0) << done.Text(5);
  // Item 2 is the number of tables and the names follow it, in the order the statement gave them.
  ASSERT_EQ(done.U32(2), 2u);
  EXPECT_EQ(done.Text(3), "emp");
  EXPECT_EQ(done.Text(4), "doc");
  // The rollback ends the transaction and, by succeeding, shows that one had been started.
  EXPECT_EQ(C->Call(REQUEST_ROLLBACKTRANS, [&](TFrameWriter& w) { w.WriteU32(Db); }).Code, 0);
}

TEST_F(StatementRequestTest, TheResultOfASelectIsReadLikeAnyCursor) {
  // The rows get the nums 1 to 4, so the condition num > 2 leaves two of them, 3 and 4.
  AddRows(4);
  Start();
  auto prepared = Prepare("SELECT name, num FROM emp WHERE num > 2 ORDER BY num");
  ASSERT_EQ(prepared.Code, 0) << prepared.Text(5);
  EXPECT_EQ(prepared.Byte(0), 1);
  auto done = Execute();
  ASSERT_EQ(done.Code, 0) << done.Text(5);
  EXPECT_EQ(done.U32(1), 2u);
  // Four bytes (kind, live, source cursor, select all) and the parameter count come first, so the
  // result handle is item 5. A live result puts the database name and handle before it, which
  // moves it to item 7.
  const uint32_t result = prepared.U32(5);
  ASSERT_NE(result, 0u);
  // The state after a SELECT runs stands at item 2 of the execute reply. Remembering it lets the
  // next request send a valid prefix.
  C->Remember(result, ReadState(done, 2));
  auto rows = NextRecords(result, 5);
  ASSERT_EQ(rows.Code, 0) << rows.Text(5);
  EXPECT_EQ(rows.U16(0), 0);
  EXPECT_EQ(rows.U16(12), 0);
  // Five records were asked for and two exist, so the third entry, at item 2 * 12 = 24, holds the
  // end code.
  EXPECT_EQ(rows.U16(24), TOLVAN_EOF);
  // Freed with its statement.
  ASSERT_EQ(C->Call(REQUEST_FREESTMT, [&](TFrameWriter& w) { w.WriteU32(Stmt); }).Code, 0);
  EXPECT_EQ(C->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(result); }).Code,
            TOLVAN_REMOTEINVREQUEST);
}

// A client may free the handle of a result cursor; the cursor stays the
// statement's, which can still run again (naming it anew) and be freed.
TEST_F(StatementRequestTest, AFreedResultHandleLeavesTheStatementWhole) {
  AddRows(3);
  Start();
  // The first round frees the statement right after its result handle; the second runs it once
  // more in between.
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "run again" : "freed");
    auto prepared = Prepare("SELECT name, num FROM emp WHERE num > 1");
    ASSERT_EQ(prepared.Code, 0) << prepared.Text(5);
    ASSERT_EQ(Execute().Code, 0);
    const uint32_t result = prepared.U32(5);
    ASSERT_EQ(C->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(result); }).Code, 0);
    EXPECT_EQ(C->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(result); }).Code,
              TOLVAN_REMOTEINVREQUEST);
    if (again) {
      ASSERT_EQ(Execute().Code, 0);
      // The number from the prepare reply names the new result again. Of the nums 1 to 3, the
      // condition num > 1 leaves 2 and 3.
      EXPECT_EQ(ReadNums(result), (std::vector<int32_t>{2, 3}));
    }
    auto freed = FreeStatement();
    EXPECT_EQ(freed.Code, 0) << freed.Text(5);
    EXPECT_EQ(C->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(result); }).Code,
              TOLVAN_REMOTEINVREQUEST);
    // The old statement is gone, so the next round needs a new one.
    Stmt = C->Call(REQUEST_CREATESTMT, [&](TFrameWriter& w) { w.WriteU32(Db); }).U32(0);
  }
}

// Running a statement again gives a fresh result: the filters the client
// put on the last one are gone with their handles, and a handle of theirs
// never reaches a filter made since.
TEST_F(StatementRequestTest, ARunAgainStartsTheResultWithoutTheClientsFilters) {
  AddRows(4);
  Start();
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto prepared = Prepare("SELECT name, num FROM emp", live);
    ASSERT_EQ(prepared.Code, 0) << prepared.Text(5);
    ASSERT_EQ(Execute().Code, 0);
    const uint32_t result = prepared.U32(live ? 7 : 5);
    // This handle is kept across the second run to show that it has gone stale.
    const uint32_t old = AddActiveFilter(result, "num > 2");
    EXPECT_EQ(ReadNums(result), (std::vector<int32_t>{3, 4}));
    ASSERT_EQ(Execute().Code, 0);
    // All four rows are back, so the filter itself is gone and not just its handle.
    EXPECT_EQ(ReadNums(result), (std::vector<int32_t>{1, 2, 3, 4}));
    AddActiveFilter(result, "num = 1");
    // If handle numbers were given out again from the start, the old one could now hit the new
    // filter. The refusal and the filtered read below show that it does not.
    EXPECT_EQ(FilterRequest(REQUEST_DROPFILTER, result, old).Code, TOLVAN_REMOTEINVREQUEST);
    EXPECT_EQ(ReadNums(result), (std::vector<int32_t>{1}));
  }
}

TEST_F(StatementRequestTest, StatementsNeedTheRightsOfTheDatabasesTheyTouch) {
  AddRows(1);
  // Bit 1 is the insert right; every other right stays, so the refusal can have no other cause.
  AddUserWithRights("noinsert", kAll & ~(1u << 1));
  Start("noinsert");
  auto refused = Prepare("INSERT INTO emp (name, num) VALUES ('x', 7)");
  EXPECT_EQ(refused.Code, TOLVAN_REMOTENOTAUTH);
  EXPECT_EQ(refused.Text(0), "noinsert");
  // A refused prepare must not leave a statement behind that can still run.
  EXPECT_NE(Execute().Code, 0);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1}));
}

// A result that is not live is the session's own copy: a user who may only
// read the table may still delete the copy's rows; a live result is the
// table itself.
TEST_F(StatementRequestTest, OnlyALiveResultKeepsTheRightsOfItsDatabase) {
  AddRows(2);
  // Bit 0 alone lets the user read and do nothing else.
  AddUserWithRights("reader", 1u << 0);
  Start("reader");
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto prepared = Prepare("SELECT name, num FROM emp", live);
    ASSERT_EQ(prepared.Code, 0) << prepared.Text(5);
    // A user with the read right still gets a live result when asking for one; the right to change
    // rows is tested at the delete.
    ASSERT_EQ(prepared.Byte(1), live ? 1 : 0);
    auto done = Execute();
    ASSERT_EQ(done.Code, 0) << done.Text(5);
    const uint32_t result = prepared.U32(live ? 7 : 5);
    C->Remember(result, ReadState(done, 2));
    auto rows = NextRecords(result, 1);
    ASSERT_EQ(rows.Code, 0) << rows.Text(5);
    ASSERT_EQ(rows.U16(0), 0);
    // Item 11 of the entry is the record itself, which the delete request sends back as the row it
    // means.
    const std::vector<uint8_t> record = rows.Items[11];
    auto deleted = C->Call(REQUEST_DELETERECORD, [&](TFrameWriter& w) {
      w.WriteU32(result);
      C->WritePrefix(w, result);
      w.WriteItem(record.data(), record.size());
      w.WriteByte(0);
    });
    EXPECT_EQ(deleted.Code, live ? TOLVAN_REMOTENOTAUTH : 0) << deleted.Text(5);
  }
  // Both rows are still in the table: one delete took a row from the copy, the other was refused.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2}));
}

TEST_F(StatementRequestTest, SavingAResultNeedsTheCreateRightOnTheDestination) {
  AddRows(2);
  const std::string other = Dir.File("other");
  std::filesystem::create_directories(other);
  bool failed = false;
  Server->Config().AddDatabase("Other", "", other, failed);
  // Bit 4 is the create right. Bob may do everything else in Other, so the database is known to
  // him and the save fails on the right alone.
  Server->Config().AddDatabaseUser("Other", "bob", kAll & ~(1u << 4));
  Start();
  ASSERT_EQ(Prepare("SELECT * FROM emp").Code, 0);
  ASSERT_EQ(Execute().Code, 0);
  auto save = [&](const char* database) {
    return C->Call(REQUEST_SAVERESULT, [&](TFrameWriter& w) {
      w.WriteU32(Stmt);
      w.WriteText(database);
      w.WriteText("copy");
      w.WriteByte(0);
    });
  };
  EXPECT_EQ(save("Other").Code, TOLVAN_REMOTENOTAUTH);
  // The check has to come before the copy starts, so not even an empty file may be left.
  EXPECT_FALSE(std::filesystem::exists(other + "/copy.dat"));
  // An unknown name is an error and is not taken for a folder.
  EXPECT_EQ(save("Nowhere").Code, TOLVAN_REMOTENODB);
  EXPECT_EQ(save("Memory").Code, 0);
  // No name: the statement's own database.
  EXPECT_EQ(save("").Code, 0);
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/copy.dat"));
}

TEST_F(StatementRequestTest, ForgedLengthsAndCountsAreRefused) {
  Start();
  auto longText = C->Call(REQUEST_PREPARESTMT, [&](TFrameWriter& w) {
    w.WriteU32(Stmt);
    // The text item holds 17 bytes, far fewer than this length claims, and the server compares the
    // two before using the text.
    w.WriteU32(0x7FFFFFFF);
    w.WriteText("SELECT * FROM emp");
    w.WriteByte(0);
    w.WriteU32(0xFFFFFFFF);
    w.WriteU32(1);
    w.WriteU32(1);
  });
  EXPECT_EQ(longText.Code, TOLVAN_UNCOMPRESS);
  ASSERT_EQ(Prepare("SELECT * FROM emp").Code, 0);
  auto manyParams = C->Call(REQUEST_EXECUTESTMT, [&](TFrameWriter& w) {
    w.WriteU32(Stmt);
    // The count is above the limit of 1024 and is refused on its own, before descriptors are read;
    // none are sent here.
    w.WriteU16(65535);
  });
  EXPECT_EQ(manyParams.Code, TOLVAN_UNCOMPRESS);
  // A statement handle is no cursor, and a cursor no statement.
  EXPECT_EQ(C->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(Stmt); }).Code,
            TOLVAN_REMOTEINVREQUEST);
  // Statements and cursors are both named by plain numbers, so each request must check the kind of
  // object behind the handle.
  const uint32_t cursor = C->CreateCursor(Db);
  EXPECT_EQ(C->Call(REQUEST_FREESTMT, [&](TFrameWriter& w) { w.WriteU32(cursor); }).Code,
            TOLVAN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace tolvan
