/*
 * Prepares SQL statements against two small tables and checks what preparation leaves in the
 * query: column and index descriptors, flags, or an error text with its code. The fixture builds
 * the tables anew for each test, one helper turns a failed preparation into text, and another
 * lists column names in layout order. Refusals that differ only in their SQL and message run as
 * one parameterized test. Two tests also execute the statement and read the rows and the primary
 * index of the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// k (a INTEGER, b INTEGER, c VARCHAR(10)) with a user primary key on a; p
// (a INTEGER, b INTEGER) with the default primary index.
class SqlCheckTest : public SqlExecTest {
 protected:
  SqlCheckTest() {
    MakeTable("k",
              {MakeField(1, "a", fldINTEGER), MakeField(2, "b", fldINTEGER),
               MakeField(3, "c", fldSTRING, fldstVARCHAR, 10)},
              {Index("", {1}, true)});
    // No index is given here, so ADD PRIMARY KEY succeeds on p where k refuses it.
    MakeTable("p", {MakeField(1, "a", fldINTEGER), MakeField(2, "b", fldINTEGER)});
  }

  // Prepares only, without executing. The tests take an empty text to mean the statement was
  // accepted; code is optional.
  std::string Refusal(const std::string& text, uint16_t* code = nullptr) {
    return ErrorOf([&] { Prepared(text); }, code);
  }

  // Lists names in descriptor order, which is the new layout and can differ from the order of
  // FieldNo.
  static std::vector<std::string> Names(const TDataQuery& q) {
    std::vector<std::string> names;
    for (const auto& desc : q.FieldDescriptors) names.push_back(desc.Name);
    return names;
  }
};

// Name becomes the suffix of the test name. Message need only occur somewhere in the error text,
// so position details around it do not matter.
struct TRefusalCase {
  const char* Name;
  const char* Sql;
  const char* Message;
};

class SqlCheckRefusals : public SqlCheckTest, public ::testing::WithParamInterface<TRefusalCase> {};

// The code is checked besides the text, so that a failure of another sort cannot pass.
TEST_P(SqlCheckRefusals, NameTheFault) {
  uint16_t code = 0;
  const std::string message = Refusal(GetParam().Sql, &code);
  EXPECT_EQ(code, TOLVAN_SQLPARSE) << message;
  EXPECT_NE(message.find(GetParam().Message), std::string::npos) << message;
}

const TRefusalCase kRefusals[] = {
    {"AddExistingColumn", "ALTER TABLE k ADD a INTEGER", "Duplicate a column not allowed"},
    {"DropMissingColumn", "ALTER TABLE k DROP x", "Expected column name"},
    {"AddPrimaryOverUserKey", "ALTER TABLE k ADD PRIMARY KEY (b)",
     "Cannot REDEFINE an existing primary index using the ADD keyword"},
    {"PrimaryKeyOnMissingColumn", "CREATE TABLE n (a INTEGER, PRIMARY KEY (b))",
     "Expected column name"},
    {"HavingWithoutGroupBy", "SELECT a FROM k HAVING a > 1",
     "A GROUP BY clause must exist in order to use the HAVING clause"},
};

// GoogleTest needs each name to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SqlCheckRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SqlCheckTest, AlterColumnActionsBuildTheNewLayout) {
  // Column a exists already, so the clause changes nothing and no restructure is due.
  auto quiet = Prepared("ALTER TABLE k ADD IF NOT EXISTS a INTEGER");
  EXPECT_FALSE(quiet->Query->RestructureNeeded);
  EXPECT_EQ(Names(*quiet->Query), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(Prepared("ALTER TABLE k DROP IF EXISTS x")->Query->RestructureNeeded);

  // AT counts from 1, so d goes in front. Its number is 4, as k already uses 1 to 3.
  auto first = Prepared("ALTER TABLE k ADD d INTEGER AT 1");
  EXPECT_TRUE(first->Query->RestructureNeeded);
  EXPECT_EQ(Names(*first->Query), (std::vector<std::string>{"d", "a", "b", "c"}));
  EXPECT_EQ(first->Query->FieldDescriptors[0].FieldNo, 4);  // above the highest

  // A position past the end, 9 in a table of three columns, appends the column.
  auto beyond = Prepared("ALTER TABLE k ADD d INTEGER AT 9");
  EXPECT_EQ(Names(*beyond->Query), (std::vector<std::string>{"a", "b", "c", "d"}));

  // With neither type nor new name given, c only moves and keeps its number 3.
  auto moved = Prepared("ALTER TABLE k REDEFINE c AT 1");
  EXPECT_TRUE(moved->Query->RestructureNeeded);
  EXPECT_EQ(Names(*moved->Query), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(moved->Query->FieldDescriptors[0].FieldNo, 3);

  // Numbers are never reused, even after a drop.
  auto again = Prepared("ALTER TABLE k DROP c, ADD e INTEGER");
  // Dropping c frees number 3, yet e gets 4.
  EXPECT_EQ(Names(*again->Query), (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(again->Query->FieldDescriptors[2].FieldNo, 4);
}

TEST_F(SqlCheckTest, AlterKeysAndOptions) {
  // The drop counts for the ADD after it in the same statement; without it, ADD is refused on k.
  EXPECT_TRUE(Refusal("ALTER TABLE k DROP PRIMARY KEY, ADD PRIMARY KEY (b)").empty());
  // REDEFINE replaces the user key directly: the key's first column is now b, number 2.
  auto redefined = Prepared("ALTER TABLE k REDEFINE PRIMARY KEY (b)");
  EXPECT_EQ(redefined->Query->IndexDescriptors[0].FieldNumbers[0], 2);
  EXPECT_TRUE(Refusal("ALTER TABLE p ADD PRIMARY KEY (b)").empty());

  // A description alone asks for a restructure but leaves the columns as they are.
  auto described = Prepared("ALTER TABLE k DESCRIPTION 'x'");
  const TDataQuery& q = *described->Query;
  EXPECT_TRUE(q.RestructureNeeded);
  EXPECT_EQ(q.Description, "x");
  EXPECT_EQ(Names(q), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(q.UserMajorVersion, 0);  // the table's, not the statement's default
  EXPECT_EQ(q.BlobBlockSize, 512);

  // IF EXISTS turns a missing table into a statement with nothing to do instead of an error.
  auto missing = Prepared("ALTER TABLE IF EXISTS nosuch ADD a INTEGER");
  EXPECT_TRUE(missing->Query->NothingToAlter);
}

TEST_F(SqlCheckTest, CreateTableKeysFindTheirColumns) {
  // RecordID is not among the declared columns; it is stored in the key as field number 0xFFFF.
  auto byId = Prepared("CREATE TABLE n (a INTEGER, PRIMARY KEY (RecordID))");
  const TIndexDescriptor& primary = byId->Query->IndexDescriptors[0];
  EXPECT_EQ(primary.FieldCount, 1);
  EXPECT_EQ(primary.FieldNumbers[0], 0xFFFF);

  // A column UNIQUE written first becomes the primary index.
  auto unique = Prepared("CREATE TABLE n (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))");
  EXPECT_EQ(unique->Query->IndexDescriptors[0].FieldNumbers[0], 1);
  EXPECT_EQ(unique->Query->IndexDescriptors[1].FieldNumbers[0], 2);
  // Two slots are filled but the count is 1, since slot 0 is not counted.
  EXPECT_EQ(unique->Query->IndexCount, 1);
}

TEST_F(SqlCheckTest, DescriptorSlotsAreBoundedBeforeTheyAreFilled) {
  // Leaves the parenthesis open so that callers can append a key clause. A count of 2 with "
  // UNIQUE" gives "CREATE TABLE n (c1 INTEGER UNIQUE, c2 INTEGER UNIQUE".
  auto columns = [](int count, const char* extra) {
    std::string text = "CREATE TABLE n (";
    for (int i = 1; i <= count; ++i)
      text += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER" + extra;
    return text;
  };
  uint16_t code = 0;
  EXPECT_NE(Refusal(columns(1025, "") + ")", &code).find("Maximum number of columns (1024)"),
            std::string::npos);
  EXPECT_EQ(code, TOLVAN_SQLPARSE);
  // Each limit is tried on both sides: 1025 columns fail and 1024 pass.
  EXPECT_TRUE(Refusal(columns(1024, "") + ")").empty());

  // 32 key definitions: the 32nd would take the text index's slot.
  EXPECT_NE(Refusal(columns(32, " UNIQUE") + ")", &code).find("Maximum number of indexes"),
            std::string::npos);
  EXPECT_EQ(code, TOLVAN_SQLPARSE);
  EXPECT_TRUE(Refusal(columns(31, " UNIQUE") + ")").empty());

  // 129 columns are well under the column limit, so only the length of the key can cause the
  // refusal.
  std::string wide = columns(129, "") + ", PRIMARY KEY (";
  for (int i = 1; i <= 129; ++i) wide += (i > 1 ? ", c" : "c") + std::to_string(i);
  EXPECT_NE(Refusal(wide + "))", &code).find("Maximum number of index columns (128)"),
            std::string::npos);
}

TEST_F(SqlCheckTest, AlterAddBeyondTheColumnLimitIsRefused) {
  // Fills the table exactly to the limit, so that a single added column exceeds it.
  std::vector<TFieldDescriptor> fields;
  for (uint16_t i = 1; i <= 1024; ++i)
    fields.push_back(MakeField(i, "c" + std::to_string(i), fldINTEGER));
  MakeTable("full", fields);
  uint16_t code = 0;
  EXPECT_NE(Refusal("ALTER TABLE full ADD extra INTEGER", &code).find("Maximum number of columns"),
            std::string::npos);
  EXPECT_EQ(code, TOLVAN_SQLPARSE);
}

TEST_F(SqlCheckTest, DistinctWithGroupByRunsGrouped) {
  auto statement = Prepared("SELECT DISTINCT a FROM k GROUP BY a");
  EXPECT_FALSE(statement->Query->Distinct);
  auto count = Prepared("SELECT COUNT(*) FROM k");
  EXPECT_TRUE(count->Query->ImplicitGroup);
}

TEST_F(SqlCheckTest, ResultIntoMemoryAndOrderByPrimaryKeyThenRecordID) {
  // Rows go in as 3, 1, 2 so that the ordered result below cannot come from insertion order.
  Insert("k", {{int64_t{3}, int64_t{1}, std::string("x")},
               {int64_t{1}, int64_t{2}, std::string("y")},
               {int64_t{2}, int64_t{3}, std::string("z")}});
  // The dialect's backslash names the database, quoted or not.
  auto bare = Prepared("SELECT a INTO Memory\\bare FROM k");
  TDataCursor* plain = nullptr;
  bare->Execute(plain);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetDatabaseName(), "Memory");
  EXPECT_EQ(plain->GetTableName(), "bare");
  auto into = Prepared("SELECT a, c INTO \"Memory\\res\" FROM k");
  TDataCursor* cursor = nullptr;
  into->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetDatabaseName(), "Memory");
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1 | y", "2 | z", "3 | x"}));
  const TIndexDescriptor* primary = cursor->GetIndexDesc(0);
  ASSERT_NE(primary, nullptr);
  // The result's key is a, field 1, followed by RecordID as 0xFFFF.
  ASSERT_EQ(primary->FieldCount, 2);
  EXPECT_EQ(primary->FieldNumbers[0], 1);
  EXPECT_EQ(primary->FieldNumbers[1], 0xFFFF);
}

TEST_F(SqlCheckTest, SavedResultLeavesHiddenColumnsOut) {
  // Group 1 averages 4 and 6, group 2 has only 5, so both rows show 5.
  Insert("p", {{int64_t{1}, int64_t{4}}, {int64_t{1}, int64_t{6}}, {int64_t{2}, int64_t{5}}});
  auto statement = Prepared("SELECT a, AVG(b) FROM p GROUP BY a");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  statement->SaveResult("", "saved");
  TDataCursor saved(*Db);
  saved.SetTableName("saved");
  saved.Open();
  // Any helper column the result holds for the average would show up here as a third name.
  EXPECT_EQ(ColumnNames(saved), (std::vector<std::string>{"a", "Average Of b"}));
  EXPECT_EQ(Rows(saved), (std::vector<std::string>{"1 | 5", "2 | 5"}));
}

}  // namespace
}  // namespace tolvan
