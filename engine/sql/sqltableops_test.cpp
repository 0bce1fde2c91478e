// The table statements run through the table operations of their target:
// each of them once on a fresh table, the existence tests of IF EXISTS and
// IF NOT EXISTS, and the handlers of the statement handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sql/sqlexec_fixture.h"
#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

// Each test starts with its own table t of 250 rows, with a primary key on k and no secondary
// index.
class SqlTableStatementTest : public SqlExecTest {
 protected:
  SqlTableStatementTest() {
    Run("CREATE TABLE t (k INTEGER, name VARCHAR(20), amount FLOAT, PRIMARY KEY (k))");
    std::vector<std::vector<TTestValue>> rows;
    // Row 4 is 4, "n4", 6.0. Multiples of 1.5 this small are exact in binary, so amounts can be
    // compared as text after a round trip.
    for (int i = 1; i <= 250; ++i) rows.push_back({int64_t{i}, "n" + std::to_string(i), i * 1.5});
    Insert("t", rows);
  }

  // Lists the secondary indexes only: t has a primary key, yet the result is empty while no other
  // index exists.
  std::vector<std::string> Indexes(const std::string& table) {
    TDataCursor cursor(*Db);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::string> names;
    for (uint8_t slot = 1; slot <= cursor.GetIndexCount(); ++slot)
      if (const TIndexDescriptor* index = cursor.GetIndexDesc(slot)) names.push_back(index->Name);
    return names;
  }

  std::string Count(const std::string& table) {
    return Query("SELECT COUNT(*) FROM " + table).front();
  }
};

TEST_F(SqlTableStatementTest, CreateTableIfNotExistsLeavesTheTableAlone) {
  // The column differs from those of t on purpose: had the table been replaced, its 250 rows would
  // be gone.
  EXPECT_EQ(Run("CREATE TABLE IF NOT EXISTS t (other INTEGER)"), 0);
  EXPECT_EQ(Count("t"), "250");
  uint16_t code = 0;
  ErrorOf([&] { Run("CREATE TABLE t (other INTEGER)"); }, &code);
  EXPECT_NE(code, 0);
  EXPECT_EQ(Count("t"), "250");
}

TEST_F(SqlTableStatementTest, EmptyTableReportsTheRecordsRemoved) {
  EXPECT_EQ(Run("EMPTY TABLE t"), 250);
  EXPECT_EQ(Count("t"), "0");
  EXPECT_EQ(Run("EMPTY TABLE IF EXISTS missing"), 0);
}

TEST_F(SqlTableStatementTest, AlterAndOptimizeKeepTheRows) {
  Run("ALTER TABLE t ADD COLUMN extra INTEGER");
  // COUNT(extra) skips NULL, so 0 beside 250 shows that the old rows survived and hold no value in
  // the new column.
  EXPECT_EQ(Query("SELECT COUNT(*), COUNT(extra) FROM t"), std::vector<std::string>{"250 | 0"});
  EXPECT_EQ(Run("ALTER TABLE IF EXISTS missing ADD COLUMN extra INTEGER"), 0);
  EXPECT_EQ(Run("OPTIMIZE TABLE t NOBACKUP"), 250);
  EXPECT_EQ(Count("t"), "250");
}

TEST_F(SqlTableStatementTest, AlterTableThatChangesNothingOpensNothing) {
  // The column name already exists, so there is nothing to alter, and execution has to return
  // before it opens its cursor.
  auto statement = Prepared("ALTER TABLE t ADD COLUMN IF NOT EXISTS name VARCHAR(20)");
  // Another user of the table would refuse the exclusive open a change needs.
  TDataCursor other(*Db);
  other.SetTableName("t");
  other.Open();
  TDataCursor* cursor = nullptr;
  EXPECT_EQ(ErrorOf([&] { statement->Execute(cursor); }), "");
}

TEST_F(SqlTableStatementTest, ExportThenImportWithDelimiterAndHeadersRoundTrips) {
  const std::string file = Path("t.txt");
  EXPECT_EQ(Run("EXPORT TABLE t TO \"" + file + "\" DELIMITER ';' WITH HEADERS"), 250);
  std::ifstream in(file);
  std::string header;
  std::getline(in, header);
  // Without a column list every column goes out in field order.
  EXPECT_NE(header.find("k"), std::string::npos);
  EXPECT_LT(header.find("name"), header.find("amount"));
  EXPECT_NE(header.find(';'), std::string::npos);
  // Taken before the table is emptied, so the final comparison can only succeed with values that
  // came back through the file.
  const std::vector<std::string> before = Query("SELECT k, name, amount FROM t");
  Run("EMPTY TABLE t");
  EXPECT_EQ(Run("IMPORT TABLE t FROM \"" + file + "\" DELIMITER ';' WITH HEADERS"), 250);
  EXPECT_EQ(Query("SELECT k, name, amount FROM t"), before);
}

// On a server the file names come from clients: only files inside the
// database's folder are written or read; a relative name starts there.
TEST_F(SqlTableStatementTest, OnAServerTextFilesStayInsideTheDatabasesFolder) {
  // Switched after the fixture has filled t; from here on TextFilePath checks the names instead of
  // passing them through.
  Engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
  EXPECT_EQ(Run("EXPORT TABLE t TO \"inside.txt\""), 250);
  EXPECT_TRUE(std::filesystem::exists(Path("inside.txt")));
  EXPECT_EQ(Run("EXPORT TABLE t TO \"" + Path("whole.txt") + "\""), 250);
  Run("EMPTY TABLE t");
  EXPECT_EQ(Run("IMPORT TABLE t FROM \"inside.txt\""), 250);
  const std::filesystem::path outside = std::filesystem::path(Dir).parent_path();
  // The link lies inside the folder but points to its parent. A purely textual check would accept
  // link/x.txt; only resolving the link shows that the file lies outside.
  std::filesystem::create_directory_symlink(outside, Path("link"));
  // The folder's own name goes into the outside file names, so that they do not collide with
  // unrelated files in the parent.
  const std::string tag = std::filesystem::path(Dir).filename().string();
  // In order: up by "..", an absolute path elsewhere, down and then up twice, through the link,
  // and the folder itself, which is no file.
  for (const std::string& name :
       {"../" + tag + "-out.txt", (outside / (tag + "-abs.txt")).string(),
        "sub/../../" + tag + "-up.txt", "link/" + tag + "-link.txt", std::string(".")}) {
    SCOPED_TRACE(name);
    // Export and import call the path check separately, so each name is tried with both.
    for (const char* verb : {"EXPORT TABLE t TO", "IMPORT TABLE t FROM"}) {
      uint16_t code = 0;
      ErrorOf([&] { Run(std::string(verb) + " \"" + name + "\""); }, &code);
      EXPECT_EQ(code, TOLVAN_OSEACCES);
    }
  }
  for (const char* leftover : {"-out.txt", "-abs.txt", "-up.txt", "-link.txt"})
    EXPECT_FALSE(std::filesystem::exists(outside / (tag + leftover))) << leftover;
  // The import before the loop refilled the table; still 250 means that no refused import added
  // rows.
  EXPECT_EQ(Count("t"), "250");
}

TEST_F(SqlTableStatementTest, ExportOfListedColumnsWritesThemInListOrder) {
  const std::string file = Path("cols.txt");
  // The list reverses the field order, in which k comes first, so a passing test cannot come from
  // the default order.
  EXPECT_EQ(Run("EXPORT TABLE t TO \"" + file + "\" COLUMNS (name, k)"), 250);
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  // rfind with position 0 tests for a prefix: the line has to begin with the quoted name, the
  // default comma and the unquoted number.
  EXPECT_EQ(first.rfind("\"n1\",1", 0), 0u) << first;
}

TEST_F(SqlTableStatementTest, VerifyAndRepairPassTheirLogLinesToTheHandle) {
  for (const char* text : {"VERIFY TABLE t", "REPAIR TABLE t FORCEINDEXREBUILD"}) {
    auto statement = Prepared(text);
    std::vector<std::string> lines;
    // Set between preparing and executing: the cursor's log handler goes through the statement
    // handle, so a handler set this late still receives the lines.
    statement->LogHandler = [&](const std::string& line) { lines.push_back(line); };
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    EXPECT_FALSE(lines.empty()) << text;
  }
  EXPECT_EQ(Count("t"), "250");
}

TEST_F(SqlTableStatementTest, UpgradeOfACurrentTableLeavesIt) {
  Run("UPGRADE TABLE t");
  EXPECT_EQ(Count("t"), "250");
  EXPECT_EQ(Run("UPGRADE TABLE IF EXISTS missing"), 0);
}

TEST_F(SqlTableStatementTest, RenameAndDropTable) {
  Run("RENAME TABLE t TO u");
  EXPECT_FALSE(Db->TableExists("t", false));
  EXPECT_EQ(Count("u"), "250");
  Run("DROP TABLE u");
  EXPECT_FALSE(Db->TableExists("u", false));
  // u is gone by now, so both IF EXISTS statements have to pass silently, while the plain DROP
  // TABLE after them has to fail.
  Run("DROP TABLE IF EXISTS u");
  Run("RENAME TABLE IF EXISTS u TO v");
  uint16_t code = 0;
  ErrorOf([&] { Run("DROP TABLE u"); }, &code);
  EXPECT_NE(code, 0);
}

TEST_F(SqlTableStatementTest, CreateIndexIfNotExistsOnAnExistingIndexDoesNothing) {
  Run("CREATE INDEX byname ON t (name)");
  EXPECT_EQ(Indexes("t"), std::vector<std::string>{"byname"});
  // Same name, other column. Field 2 is name and field 3 is amount, so the 2 expected below proves
  // that the first index was kept.
  Run("CREATE INDEX IF NOT EXISTS byname ON t (amount)");
  TDataCursor cursor(*Db);
  cursor.SetTableName("t");
  cursor.Open();
  ASSERT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_EQ(cursor.GetIndexDesc(1)->FieldNumbers[0], 2);
}

TEST_F(SqlTableStatementTest, DropIndexAndThePrimaryIndex) {
  Run("CREATE INDEX byname ON t (name)");
  Run("DROP INDEX t.byname");
  EXPECT_TRUE(Indexes("t").empty());
  Run("DROP INDEX IF EXISTS t.byname");
  // Drops the key declared by the fixture, after which the table falls back to its default primary
  // index.
  Run("DROP INDEX t.PRIMARY");
  {
    // The block ends this cursor's life before the next DROP INDEX, which opens the table
    // exclusively.
    TDataCursor cursor(*Db);
    cursor.SetTableName("t");
    cursor.Open();
    EXPECT_TRUE(cursor.IsDefaultPrimaryIndex());
  }
  // Only the default primary index is left: nothing to drop.
  Run("DROP INDEX IF EXISTS t.PRIMARY");
  EXPECT_EQ(Count("t"), "250");
}

TEST_F(SqlTableStatementTest, DuplicateKeysOfANewUniqueIndexGoToTheDataLostHandler) {
  Run("CREATE TABLE d (k INTEGER, v INTEGER)");
  // The v values 5, 5 and 6 hold exactly one duplicate, hence one question to the handler.
  Insert("d", {{int64_t{1}, int64_t{5}}, {int64_t{2}, int64_t{5}}, {int64_t{3}, int64_t{6}}});
  auto statement = Prepared("CREATE UNIQUE INDEX byv ON d (v)");
  int asked = 0;
  statement->DataLostHandler = [&](uint8_t, const std::string&, bool& keepGoing, bool&) {
    ++asked;
    // Declining stops the build: the index must not remain, and all three rows must.
    keepGoing = false;
  };
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Indexes("d").empty());
  EXPECT_EQ(Count("d"), "3");
}

}  // namespace
}  // namespace tolvan
