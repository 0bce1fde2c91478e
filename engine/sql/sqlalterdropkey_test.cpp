// ALTER TABLE ... DROP of a column that an index keys on: refused when the
// statement is prepared, with a message that names the column and the
// index, and the table left as it was; dropped together with a new
// definition of that index (or after DROP INDEX) it goes through, and the
// word search over the columns left keeps working.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// docs (id, title, notes, tag): primary key on id, the index bytag on tag
// and the text index over title and notes.
class SqlAlterDropKeyTest : public SqlExecTest {
 protected:
  SqlAlterDropKeyTest() {
    Run("CREATE TABLE docs (id INTEGER, title VARCHAR(40), notes MEMO, tag VARCHAR(10), "
        "PRIMARY KEY (id) TEXT INDEX (title, notes))");
    Run("CREATE INDEX bytag ON docs (tag)");
    Run("INSERT INTO docs VALUES (1, 'monthly payroll', 'green slip', 'a')");
    Run("INSERT INTO docs VALUES (2, 'leave report', 'payroll notes', 'b')");
    Run("INSERT INTO docs VALUES (3, 'claims', 'red form', 'c')");
  }

  std::vector<std::string> Found(const std::string& word, const std::string& column) {
    return Query("SELECT id FROM docs WHERE TEXTSEARCH('" + word + "' IN " + column + ")");
  }

  std::vector<std::string> Columns() {
    TDataCursor cursor(*Db);
    cursor.SetTableName("docs");
    cursor.Open();
    return ColumnNames(cursor);
  }
};

struct TDropKeyCase {
  const char* Name;
  const char* Sql;
  const char* Message;
};

class SqlAlterDropKeyRefusal : public SqlAlterDropKeyTest,
                               public testing::WithParamInterface<TDropKeyCase> {};

TEST_P(SqlAlterDropKeyRefusal, NamesTheColumnAndTheIndexAndKeepsTheTable) {
  uint16_t code = 0;
  const std::string message = ErrorOf([&] { Run(GetParam().Sql); }, &code);
  EXPECT_EQ(code, TOLVAN_SQLPARSE) << message;
  EXPECT_NE(message.find(GetParam().Message), std::string::npos) << message;
  EXPECT_EQ(Columns(), (std::vector<std::string>{"id", "title", "notes", "tag"}));
  EXPECT_EQ(Found("payroll", "notes"), std::vector<std::string>{"2"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlAlterDropKeyRefusal,
    testing::Values(
        TDropKeyCase{"TextIndexColumn", "ALTER TABLE docs DROP notes",
                     "Column notes is part of the text index and cannot be dropped (redefine the "
                     "TEXT INDEX without it)"},
        TDropKeyCase{"TextIndexColumnAmongOthers", "ALTER TABLE docs ADD extra INTEGER, DROP title",
                     "Column title is part of the text index"},
        TDropKeyCase{"SecondaryIndexColumn", "ALTER TABLE docs DROP COLUMN tag",
                     "Column tag is part of the index bytag and cannot be dropped (drop the index "
                     "first)"},
        TDropKeyCase{"PrimaryIndexColumn", "ALTER TABLE docs DROP id",
                     "Column id is part of the primary index and cannot be dropped (drop or "
                     "redefine the PRIMARY KEY with it)"},
        TDropKeyCase{"TextIndexRedefinedStillWithIt",
                     "ALTER TABLE docs DROP notes TEXT INDEX (notes)", "Expected column name"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SqlAlterDropKeyTest, DropWithTheTextIndexRedefinedKeepsTheSearchOverTheRest) {
  Run("ALTER TABLE docs DROP notes TEXT INDEX (title)");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"id", "title", "tag"}));
  EXPECT_EQ(Found("payroll", "title"), std::vector<std::string>{"1"});
  EXPECT_EQ(Found("rep*", "title"), std::vector<std::string>{"2"});
  EXPECT_EQ(Found("green", "title"), std::vector<std::string>{});
  EXPECT_EQ(Query("SELECT id, title FROM docs WHERE tag = 'c'"),
            std::vector<std::string>{"3 | claims"});
  // The words kept are those of the columns left.
  TDataCursor cursor(*Db);
  cursor.SetTableName("docs");
  cursor.Open();
  const TIndexDescriptor* text = cursor.GetIndexDesc(TextIndexSlot);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->FieldCount, 1);
  EXPECT_EQ(cursor.GetFieldDesc(text->FieldNumbers[0]).Name, "title");
  cursor.Close();
  Run("VERIFY TABLE docs");
}

TEST_F(SqlAlterDropKeyTest, DropOfEveryTextColumnWithAnEmptyTextIndex) {
  Run("ALTER TABLE docs DROP notes, DROP title TEXT INDEX ()");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"id", "tag"}));
  EXPECT_EQ(Query("SELECT id FROM docs WHERE tag = 'b'"), std::vector<std::string>{"2"});
}

TEST_F(SqlAlterDropKeyTest, DropAfterItsIndexOrWithThePrimaryKeyGoesThrough) {
  Run("DROP INDEX docs.bytag");
  Run("ALTER TABLE docs DROP tag");
  Run("ALTER TABLE docs DROP PRIMARY KEY, DROP id");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"title", "notes"}));
  EXPECT_EQ(Query("SELECT title FROM docs WHERE TEXTSEARCH('payroll' IN notes)"),
            std::vector<std::string>{"leave report"});
}

}  // namespace
}  // namespace tolvan
