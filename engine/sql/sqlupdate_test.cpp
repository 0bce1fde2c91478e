// INSERT, UPDATE and DELETE statements run against small tables: stored
// values, the own transaction and its interval commits, and the rows an
// UPDATE meets again after moving them in the index it walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/sqlexec_fixture.h"
#include "engine/sql/sqlupdatecommits.h"
#include "engine/storage/filefaults.h"

namespace tolvan {
namespace {

class SqlDataChangeTest : public SqlExecTest {
 protected:
  // n rows (k, x) with k = 1..n and x = `x` each.
  void Fill(const std::string& table, int n, int64_t x) {
    std::vector<std::vector<TTestValue>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({int64_t{i}, x});
    Insert(table, rows);
  }
};

TEST_F(SqlDataChangeTest, InsertStoresNullAndGivesUnlistedColumnsTheirDefaults) {
  Run("CREATE TABLE d (id INTEGER, a INTEGER DEFAULT 7, s VARCHAR(10) DEFAULT 'dflt')");
  EXPECT_EQ(Run("INSERT INTO d (id) VALUES (1)"), 1);
  EXPECT_EQ(Run("INSERT INTO d (id, a, s) VALUES (2, NULL, NULL)"), 1);
  EXPECT_EQ(Query("SELECT id, a, s FROM d ORDER BY id"),
            (std::vector<std::string>{"1 | 7 | dflt", "2 | NULL | NULL"}));
}

TEST_F(SqlDataChangeTest, MemoTakesNullAndTextWithoutItsTerminatingZero) {
  Run("CREATE TABLE m (id INTEGER, note MEMO)");
  Run("INSERT INTO m VALUES (1, 'start')");
  Run("UPDATE m SET note = NULL");
  EXPECT_EQ(Query("SELECT id, note FROM m"), std::vector<std::string>{"1 | NULL"});
  Run("UPDATE m SET note = 'abc'");
  EXPECT_EQ(Query("SELECT LENGTH(note) FROM m"), std::vector<std::string>{"3"});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM m WHERE note = 'abc'"), std::vector<std::string>{"1"});
}

TEST_F(SqlDataChangeTest, ValuesTakeTheTypeOfTheirColumn) {
  Run("CREATE TABLE v (f FLOAT, s SMALLINT, l LARGEINT, b BOOLEAN, t VARCHAR(3))");
  Run("INSERT INTO v VALUES (1, 2, 3, TRUE, 'abcdef')");
  EXPECT_EQ(Query("SELECT f, s, l, b, t FROM v"), std::vector<std::string>{"1 | 2 | 3 | 1 | abc"});
  Run("UPDATE v SET f = s + 0.5, s = l * 2, l = s, t = 'xy'");
  EXPECT_EQ(Query("SELECT f, s, l, b, t FROM v"), std::vector<std::string>{"2.5 | 6 | 2 | 1 | xy"});
}

TEST_F(SqlDataChangeTest, LongTextIsCutAt512CharactersAndTerminated) {
  Run("CREATE TABLE w (id INTEGER, s VARCHAR(512))");
  Run("INSERT INTO w VALUES (1, '" + std::string(700, 'z') + "')");
  EXPECT_EQ(Query("SELECT LENGTH(s) FROM w"), std::vector<std::string>{"512"});
  Run("UPDATE w SET s = '" + std::string(600, 'y') + "'");
  EXPECT_EQ(Query("SELECT LENGTH(s) FROM w"), std::vector<std::string>{"512"});
}

// A prepared UPDATE run again stores each run's parameter and its
// constants (one of another type than its column) in the rows of that run.
TEST_F(SqlDataChangeTest, PreparedUpdateStoresEachRunsValues) {
  Run("CREATE TABLE p (id INTEGER, s VARCHAR(10), n INTEGER, f FLOAT)");
  Run("INSERT INTO p VALUES (1, 'a', 1, 1)");
  Run("INSERT INTO p VALUES (2, 'b', 2, 2)");
  Run("INSERT INTO p VALUES (3, 'c', 3, 3)");
  auto statement = Prepared("UPDATE p SET s = ?, n = 5, f = 2 WHERE id >= ?");
  const struct {
    const char* Text;
    int32_t From;
    std::vector<std::string> Rows;
  } runs[] = {
      {"x", 2, {"1 | a | 1 | 1", "2 | x | 5 | 2", "3 | x | 5 | 2"}},
      {"yy", 3, {"1 | a | 1 | 1", "2 | x | 5 | 2", "3 | yy | 5 | 2"}},
      {"z", 1, {"1 | z | 5 | 2", "2 | z | 5 | 2", "3 | z | 5 | 2"}},
  };
  for (const auto& run : runs) {
    TTOLVANParams params;
    params.AddParam()->SetAsString(run.Text);
    params.AddParam()->SetAsInteger(run.From);
    TEngineParams form;
    params.BuildEngineValues(form);
    statement->BindParams(form, 2);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    EXPECT_EQ(statement->Query->RowsAffected, 4 - run.From) << run.Text;
    EXPECT_EQ(Query("SELECT id, s, n, f FROM p ORDER BY id"), run.Rows) << run.Text;
  }
}

TEST_F(SqlDataChangeTest, ValueThatDoesNotConvertNamesColumnAndValue) {
  // The checks refuse such a constant in the statement's text; the store
  // itself refuses a value that reaches it all the same.
  Run("CREATE TABLE c (id INTEGER, a DATE)");
  auto statement = Prepared("INSERT INTO c (id, a) VALUES (1, NULL)");
  TDataQuery& query = *statement->Query;
  query.UpdateValues[1]->ValueText = "'x'";
  TExpToken value;
  value.DataType = fldSTRING;
  value.SetStringValue("x");
  std::vector<uint8_t> record(query.SourceTables.front()->Cursor->GetRecordBufferLength());
  uint16_t code = 0;
  const std::string message = ErrorOf([&] { query.StoreUpdateValue(1, value, record); }, &code);
  EXPECT_EQ(code, TOLVAN_SQLEXEC);
  EXPECT_NE(message.find("Internal error: type mismatch between column a and constant value 'x' "
                         "in INSERT statement"),
            std::string::npos)
      << message;
}

TEST_F(SqlDataChangeTest, InsertSelectCopiesTheSelectedRows) {
  Run("CREATE TABLE a (k INTEGER, x INTEGER)");
  Run("CREATE TABLE b (k INTEGER, x INTEGER)");
  Fill("a", 30, 4);
  EXPECT_EQ(Run("INSERT INTO b SELECT k, x * k FROM a WHERE k > 20"), 10);
  EXPECT_EQ(Query("SELECT COUNT(*), SUM(x) FROM b"), std::vector<std::string>{"10 | 1020"});
  // The selected rows are read from the SELECT's result: a table copied
  // into itself doubles once.
  EXPECT_EQ(Run("INSERT INTO a SELECT k + 100, x FROM a"), 30);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM a"), std::vector<std::string>{"60"});
}

TEST_F(SqlDataChangeTest, UpdateAndDeleteTakeTheRowsTheirWhereSelects) {
  Run("CREATE TABLE a (k INTEGER, x INTEGER, PRIMARY KEY (k))");
  Fill("a", 10, 0);
  EXPECT_EQ(Run("UPDATE a SET x = k * 2 WHERE k <= 4"), 4);
  EXPECT_EQ(Run("DELETE FROM a WHERE x = 0 AND k > 6"), 4);
  EXPECT_EQ(Query("SELECT k, x FROM a"),
            (std::vector<std::string>{"1 | 2", "2 | 4", "3 | 6", "4 | 8", "5 | 0", "6 | 0"}));
  EXPECT_EQ(Run("DELETE FROM a"), 6);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM a"), std::vector<std::string>{"0"});
}

// An IN sub-query over the table that the UPDATE or DELETE changes answers
// from the rows as they were before the change. Its column is indexed, so
// that its result could be the table itself; read live, it would follow the
// statement's own writes and the second row would lose its match.
TEST_F(SqlDataChangeTest, InSubQueryOverTheChangedTableReadsItAsItWasBefore) {
  struct TCase {
    const char* Change;
    std::vector<std::string> Rows;  // k | a | b afterwards
  };
  const TCase cases[] = {
      {"UPDATE s SET b = 'q' WHERE a IN (SELECT b FROM s)", {"1 | x | q", "2 | x | q"}},
      {"UPDATE s SET b = 'q' WHERE a IN (SELECT b FROM s WHERE k < 2)",
       {"1 | x | q", "2 | x | q"}},
      {"UPDATE s SET a = 'y' WHERE a IN (SELECT a FROM s WHERE k < 2)",
       {"1 | y | x", "2 | y | w"}},
      {"DELETE FROM s WHERE a IN (SELECT a FROM s WHERE k < 2)", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    if (Db->TableExists("s", false)) Db->DeleteTable("s");
    Run("CREATE TABLE s (k INTEGER, a VARCHAR(8), b VARCHAR(8), PRIMARY KEY (k))");
    Run("CREATE INDEX sa ON s (a)");
    Run("CREATE INDEX sb ON s (b)");
    Run("INSERT INTO s VALUES (1, 'x', 'x')");
    Run("INSERT INTO s VALUES (2, 'x', 'w')");
    Run(c.Change);
    EXPECT_EQ(Query("SELECT k, a, b FROM s ORDER BY k"), c.Rows);
  }
}

TEST_F(SqlDataChangeTest, SetValuesReadTheRowAsItWasBefore) {
  Run("CREATE TABLE a (k INTEGER, x INTEGER)");
  Insert("a", {{int64_t{1}, int64_t{2}}});
  Run("UPDATE a SET k = x, x = k");
  EXPECT_EQ(Query("SELECT k, x FROM a"), std::vector<std::string>{"2 | 1"});
}

struct TMoveCase {
  const char* Name;
  const char* Set;
  int64_t Delta;  // what the SET adds to every key
};

class SqlKeyMoveTest : public SqlDataChangeTest, public testing::WithParamInterface<TMoveCase> {};

// The walked index is the primary index on x: rows whose key moves ahead of
// the scan are met again, rows moved behind it must not make it skip any.
TEST_P(SqlKeyMoveTest, EveryRowOfTheWalkedIndexIsUpdatedExactlyOnce) {
  const TMoveCase& c = GetParam();
  Run("CREATE TABLE a (x INTEGER, y INTEGER, PRIMARY KEY (x))");
  std::vector<std::vector<TTestValue>> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back({int64_t{i * 10}, int64_t{0}});
  Insert("a", rows);
  EXPECT_EQ(Run(std::string("UPDATE a SET ") + c.Set), 40);
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back(std::to_string(i * 10 + c.Delta) + " | 1");
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a) < std::stoll(b);
  });
  EXPECT_EQ(Query("SELECT x, y FROM a"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, SqlKeyMoveTest,
    testing::Values(TMoveCase{"AheadBetweenRows", "x = x + 15, y = y + 1", 15},
                    TMoveCase{"AheadPastTheEnd", "x = x + 1000, y = y + 1", 1000},
                    TMoveCase{"BehindBetweenRows", "x = x - 15, y = y + 1", -15},
                    TMoveCase{"BehindTheStart", "x = x - 1000, y = y + 1", -1000},
                    TMoveCase{"KeyUnchanged", "y = y + 1", 0}),
    [](const testing::TestParamInfo<TMoveCase>& info) { return info.param.Name; });

struct TMixedMoveCase {
  const char* Name;
  const char* Statement;
  bool MovesX, MovesG;  // the column that takes d
};

class SqlMixedMoveTest : public SqlDataChangeTest,
                         public testing::WithParamInterface<TMixedMoveCase> {};

// Rows that keep their key in the walked index mixed with rows that move
// (d is 25 on every third row), walking the unique primary index or a
// non-unique one with runs of equal keys: every row is written once and
// the walk goes on from each in index order.
TEST_P(SqlMixedMoveTest, EveryRowIsUpdatedOnceWhetherItsKeyMovesOrStays) {
  const TMixedMoveCase& c = GetParam();
  Run("CREATE TABLE m (x INTEGER, g INTEGER, d INTEGER, n INTEGER, PRIMARY KEY (x))");
  Run("CREATE INDEX byg ON m (g)");
  std::vector<std::vector<TTestValue>> rows;
  std::vector<std::vector<int64_t>> expected;
  for (int64_t i = 1; i <= 60; ++i) {
    const int64_t d = i % 3 == 0 ? 25 : 0;
    rows.push_back({i * 10, i % 4, d, int64_t{0}});
    expected.push_back({i * 10 + (c.MovesX ? d : 0), i % 4 + (c.MovesG ? d : 0), 1});
  }
  Insert("m", rows);
  EXPECT_EQ(Run(c.Statement), 60);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> lines;
  for (const auto& row : expected)
    lines.push_back(std::to_string(row[0]) + " | " + std::to_string(row[1]) + " | " +
                    std::to_string(row[2]));
  EXPECT_EQ(Query("SELECT x, g, n FROM m ORDER BY x"), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, SqlMixedMoveTest,
    testing::Values(
        TMixedMoveCase{"PrimaryKeysMoveAndStay", "UPDATE m SET x = x + d, n = n + 1", true, false},
        TMixedMoveCase{"SecondaryKeysMoveAndStay", "UPDATE m SET g = g + d, n = n + 1 WHERE g >= 0",
                       false, true},
        TMixedMoveCase{"SecondaryKeysStay", "UPDATE m SET n = n + 1 WHERE g >= 0", false, false},
        TMixedMoveCase{"SecondaryWalkMovesPrimaryKeys",
                       "UPDATE m SET x = x + d, n = n + 1 WHERE g >= 0", true, false}),
    [](const testing::TestParamInfo<TMixedMoveCase>& info) { return info.param.Name; });

// An UPDATE that takes its rows out of the set its WHERE's index gives, as
// month-end marks a month's rows done, behind rows that were done already
// and with done rows between: each row of the set written once, no other;
// a DELETE of such a set removes exactly it.
TEST_F(SqlDataChangeTest, RowsLeavingTheWheresIndexSetAreWrittenOnce) {
  Run("CREATE TABLE p (id INTEGER, done INTEGER, n INTEGER, PRIMARY KEY (id))");
  Run("CREATE INDEX bydone ON p (done)");
  std::vector<std::vector<TTestValue>> rows;
  std::vector<std::string> expected;
  int64_t open = 0;
  for (int64_t id = 1; id <= 90; ++id) {
    const bool done = id <= 30 || id % 4 == 0;
    rows.push_back({id, int64_t{done ? 1 : 0}, int64_t{0}});
    expected.push_back(std::to_string(id) + " | 1 | " + (done ? "0" : "1"));
    if (!done) ++open;
  }
  Insert("p", rows);
  for (const char* where : {"done = 0", "NOT (done = 1)"}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(Run(std::string("UPDATE p SET done = 1, n = n + 1 WHERE ") + where), open);
    EXPECT_EQ(Query("SELECT id, done, n FROM p ORDER BY id"), expected);
    Run("UPDATE p SET done = 0, n = 0 WHERE n = 1");
  }
  EXPECT_EQ(Run("DELETE FROM p WHERE done = 0"), open);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM p WHERE n = 0"),
            std::vector<std::string>{std::to_string(90 - open)});
}

TEST_F(SqlDataChangeTest, SelfUpdateMarksEveryCursorOnTheTargetTable) {
  Run("CREATE TABLE a (k INTEGER, x INTEGER)");
  Run("CREATE TABLE c (k INTEGER)");
  auto statement = Prepared("UPDATE a SET x = 1 FROM a, a AS b, c WHERE a.k = b.k AND b.k = c.k");
  TDataQuery& query = *statement->Query;
  auto marks = [&] {
    std::vector<bool> on;
    for (auto& table : query.SourceTables) on.push_back(table->Cursor->RefreshSuspended);
    return on;
  };
  query.MarkTargetSelfUpdate(true);
  std::vector<bool> expected;
  for (auto& table : query.SourceTables) expected.push_back(table->TableName != "c");
  EXPECT_EQ(marks(), expected);
  query.MarkTargetSelfUpdate(false);
  EXPECT_EQ(marks(), std::vector<bool>(query.SourceTables.size(), false));
}

TEST_F(SqlDataChangeTest, JoinedUpdateWritesARowOncePerCombinationAndDeleteOnce) {
  Run("CREATE TABLE a (k INTEGER, n INTEGER)");
  Run("CREATE TABLE b (k INTEGER)");
  Insert("a", {{int64_t{1}, int64_t{0}}, {int64_t{2}, int64_t{0}}, {int64_t{3}, int64_t{0}}});
  Insert("b", {{int64_t{1}}, {int64_t{1}}, {int64_t{1}}, {int64_t{2}}});
  EXPECT_EQ(Run("UPDATE a SET n = n + 1 FROM a, b WHERE a.k = b.k"), 4);
  EXPECT_EQ(Query("SELECT k, n FROM a"), (std::vector<std::string>{"1 | 3", "2 | 1", "3 | 0"}));
  EXPECT_EQ(Run("DELETE FROM a, b WHERE a.k = b.k"), 2);
  EXPECT_EQ(Query("SELECT k FROM a"), std::vector<std::string>{"3"});
}

TEST_F(SqlDataChangeTest, JoinedUpdateMovingKeysWritesEachCombinationOnce) {
  Run("CREATE TABLE a (x INTEGER, y INTEGER, PRIMARY KEY (x))");
  Run("CREATE TABLE b (y INTEGER)");
  std::vector<std::vector<TTestValue>> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back({int64_t{i * 10}, int64_t{0}});
  Insert("a", rows);
  Insert("b", {{int64_t{0}}, {int64_t{0}}, {int64_t{0}}});
  // Each combination moves the row past every other: three writes per row,
  // and no row comes back as a later driver row.
  EXPECT_EQ(Run("UPDATE a SET x = x + 1000 FROM a, b WHERE a.y = b.y"), 60);
  std::vector<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(std::to_string(i * 10 + 3000));
  EXPECT_EQ(Query("SELECT x FROM a"), expected);
}

TEST_F(SqlDataChangeTest, JoinedUpdateOrdersItsJoinsAndSetsEveryTargetRow) {
  Run("CREATE TABLE t (k INTEGER, c INTEGER)");
  Run("CREATE TABLE u (k INTEGER, v INTEGER, PRIMARY KEY (k))");
  std::vector<std::vector<TTestValue>> rows;
  for (int i = 1; i <= 30; ++i) rows.push_back({int64_t{i}, int64_t{99}});
  rows.push_back({TTestValue{}, int64_t{99}});
  Insert("t", rows);
  // u is the smaller table and reached through its index, yet the target
  // stays the driver.
  Insert("u", {{int64_t{2}, int64_t{20}}, {int64_t{5}, int64_t{50}}, {int64_t{31}, int64_t{0}}});
  auto statement =
      Prepared("UPDATE t a SET c = COALESCE(b.v, 0) FROM t a LEFT JOIN u b ON (a.k = b.k)");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  EXPECT_EQ(statement->Query->RowsAffected, 31);
  const std::string plan = statement->GetPlanText();
  EXPECT_NE(plan.find("Join Ordering"), std::string::npos) << plan;
  EXPECT_NE(plan.find("The driver table is the t table (a)"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Optimized Join Ordering"), std::string::npos) << plan;
  std::vector<std::string> expected;
  for (int i = 1; i <= 30; ++i)
    expected.push_back(std::to_string(i) + " | " + (i == 2 ? "20" : i == 5 ? "50" : "0"));
  expected.push_back("NULL | 0");
  std::vector<std::string> got = Query("SELECT k, c FROM t");
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // A DELETE through the same index deletes each matching target row once.
  EXPECT_EQ(Run("DELETE FROM t a INNER JOIN u b ON (a.k = b.k)"), 2);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), std::vector<std::string>{"29"});
}

TEST_F(SqlDataChangeTest, SelfJoinThroughTheTargetsOwnIndexWritesEachRowOnce) {
  Run("CREATE TABLE a (x INTEGER, y INTEGER, PRIMARY KEY (x))");
  std::vector<std::vector<TTestValue>> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back({int64_t{i * 10}, int64_t{i % 3}});
  Insert("a", rows);
  // b reaches a's rows through the primary index that the UPDATE moves
  // them in; each row meets only itself.
  EXPECT_EQ(Run("UPDATE a SET x = x + 1000 FROM a, a AS b WHERE a.x = b.x"), 20);
  std::vector<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(std::to_string(i * 10 + 1000));
  EXPECT_EQ(Query("SELECT x FROM a"), expected);
  EXPECT_EQ(Run("DELETE FROM a, a AS b WHERE a.x = b.x AND b.y = 1"), 7);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM a"), std::vector<std::string>{"13"});
}

struct TIntervalCase {
  const char* Name;
  uint32_t RecordSize;
  int32_t BufferSize, BufferCount;
  uint32_t Interval;
};

class DefaultCommitIntervalTest : public testing::TestWithParam<TIntervalCase> {};

TEST_P(DefaultCommitIntervalTest, IsTwiceTheBufferOverTheRecordWithinItsBounds) {
  const TIntervalCase& c = GetParam();
  EXPECT_EQ(DefaultCommitInterval(c.RecordSize, c.BufferSize, c.BufferCount), c.Interval);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultCommitIntervalTest,
    testing::Values(TIntervalCase{"HundredByteRecords", 100, 32768, 8192, 655},
                    TIntervalCase{"TinyRecordsMeetTheCount", 4, 32768, 8192, 8192},
                    TIntervalCase{"RecordLargerThanTwoBuffers", 16385, 8192, 8192, 1},
                    TIntervalCase{"NoBufferStillCommits", 100, 0, 8192, 1}),
    [](const testing::TestParamInfo<TIntervalCase>& info) { return info.param.Name; });

class SqlIntervalCommitTest : public SqlDataChangeTest {
 protected:
  // 2000 rows of about 100 bytes (records take whole multiples of 8
  // bytes); answers the rows between the own transaction's commits.
  uint32_t MakeHundredByteTable() {
    Run("CREATE TABLE big (k INTEGER, x INTEGER, pad VARCHAR(60))");
    TDataCursor cursor(*Db);
    cursor.SetTableName("big");
    cursor.Open();
    EXPECT_EQ(cursor.GetPhysicalRecordSize(), 104u);
    Fill("big", 2000, 0);
    return DefaultCommitInterval(cursor.GetPhysicalRecordSize(), 32768, 8192);
  }

  // Runs the UPDATE and stops it once progress reaches `percent`.
  int32_t RunStopped(const std::string& text, uint16_t percent) {
    auto statement = Prepared(text);
    statement->QueryProgressHandler = [percent](uint16_t now, bool& abort) {
      if (now >= percent) abort = true;
    };
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    return statement->Query->RowsAffected;
  }

  std::string UpdatedCount() { return Query("SELECT COUNT(*) FROM big WHERE x = 1").front(); }
};

TEST_F(SqlIntervalCommitTest, StoppedUpdateKeepsTheRowsOfItsIntervalCommits) {
  const uint32_t interval = MakeHundredByteTable();
  ASSERT_EQ(interval, 630u);
  // A stop rolls back what came after the last interval commit.
  EXPECT_EQ(RunStopped("UPDATE big SET x = 1", 40), 630);
  EXPECT_EQ(UpdatedCount(), "630");
  Run("UPDATE big SET x = 0");
  EXPECT_EQ(RunStopped("UPDATE big SET x = 1", 70), 1260);
  EXPECT_EQ(UpdatedCount(), "1260");
  EXPECT_FALSE(Db->InTransaction);
  // Finished, the rest is committed at the end.
  EXPECT_EQ(Run("UPDATE big SET x = 1 WHERE x = 0"), 740);
  EXPECT_EQ(UpdatedCount(), "2000");
}

TEST_F(SqlIntervalCommitTest, ErrorBeforeTheFirstCommitLeavesTheTableAsItWas) {
  Run("CREATE TABLE u (k INTEGER, x INTEGER, PRIMARY KEY (k))");
  Fill("u", 50, 0);
  // The second row written collides with the first on the primary key.
  uint16_t code = 0;
  ErrorOf([&] { Run("UPDATE u SET k = 1000, x = 9"); }, &code);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(Db->InTransaction);
  EXPECT_EQ(Query("SELECT COUNT(*), SUM(k), SUM(x) FROM u"),
            std::vector<std::string>{"50 | 1275 | 0"});
}

TEST_F(SqlIntervalCommitTest, CommitIntervalCommitsTheCallersTransactionAndKeepsItOpen) {
  Run("CREATE TABLE u (k INTEGER, x INTEGER)");
  Fill("u", 25, 0);
  auto statement = Prepared("UPDATE u SET x = 1 COMMIT INTERVAL 10 FLUSH");
  Db->StartTransaction();
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  EXPECT_EQ(statement->Query->RowsAffected, 25);
  EXPECT_TRUE(Db->InTransaction);
  Db->Rollback();
  // Rows 1 to 20 were committed; the last five went with the rollback.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM u WHERE x = 1"), std::vector<std::string>{"20"});
}

TEST_F(SqlIntervalCommitTest, FailedInsertSelectLeavesTheTargetAsItWas) {
  Run("CREATE TABLE a (k INTEGER, x INTEGER)");
  Run("CREATE TABLE b (k INTEGER, x INTEGER, PRIMARY KEY (x))");
  Fill("a", 30, 0);
  Insert("b", {{int64_t{100}, int64_t{7}}});
  uint16_t code = 0;
  // The first rows go in; the row whose x repeats 7 breaks the key.
  ErrorOf([&] { Run("INSERT INTO b SELECT k, k FROM a"); }, &code);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(Db->InTransaction);
  EXPECT_EQ(Query("SELECT k, x FROM b"), std::vector<std::string>{"100 | 7"});
}

TEST_F(SqlIntervalCommitTest, StoppedInsertSelectKeepsItsIntervalCommits) {
  Run("CREATE TABLE a (k INTEGER, x INTEGER)");
  Run("CREATE TABLE b (k INTEGER, x INTEGER)");
  Fill("a", 100, 0);
  auto statement = Prepared("INSERT INTO b SELECT k, x FROM a COMMIT INTERVAL 25");
  // The SELECT reports its own progress first, up to 100 percent.
  bool selected = false;
  statement->QueryProgressHandler = [&](uint16_t percent, bool& abort) {
    if (!selected) {
      selected = percent == 100;
      return;
    }
    abort = percent >= 60;
  };
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  EXPECT_EQ(statement->Query->RowsAffected, 50);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM b"), std::vector<std::string>{"50"});
}

// A write failing anywhere in an UPDATE leaves whole interval commits and
// nothing else: the updated rows are a multiple of the interval.
TEST_F(SqlIntervalCommitTest, FailedWriteKeepsOnlyWholeIntervalCommits) {
  Run("CREATE TABLE u (k INTEGER, x INTEGER, PRIMARY KEY (k))");
  const std::string text = "UPDATE u SET x = 1 COMMIT INTERVAL 10";
  TFileFaults::Reset();
  Fill("u", 40, 0);
  Run(text);
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    Run("UPDATE u SET x = 0");
    auto statement = Prepared(text);
    uint16_t code = 0;
    {
      TFileFaultScope fault(TFileOp::Write, n);
      TDataCursor* cursor = nullptr;
      ErrorOf([&] { statement->Execute(cursor); }, &code);
    }
    EXPECT_FALSE(Db->InTransaction);
    const int updated = std::stoi(Query("SELECT COUNT(*) FROM u WHERE x = 1").front());
    EXPECT_EQ(updated % 10, 0);
    if (code == 0) {
      EXPECT_EQ(updated, 40);
    } else {
      // A commit whose later writes fail may have made its rows lasting:
      // at most that one interval more than reported.
      const int32_t reported = statement->Query->RowsAffected;
      EXPECT_GE(updated, reported);
      EXPECT_LE(updated, reported + 10);
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM u").front(), "40");
  }
}

TEST_F(SqlIntervalCommitTest, DeleteInItsOwnTransactionCommitsAtTheEnd) {
  Run("CREATE TABLE u (k INTEGER, x INTEGER)");
  Fill("u", 30, 0);
  EXPECT_EQ(Run("DELETE FROM u WHERE k > 5 COMMIT INTERVAL 7"), 25);
  EXPECT_FALSE(Db->InTransaction);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM u"), std::vector<std::string>{"5"});
}

}  // namespace
}  // namespace tolvan
