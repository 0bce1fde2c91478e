// A statement outliving its database: the database (or the whole session)
// going away first closes the statement's source and result tables and
// gives back the other databases it holds, so the statement is left without
// a prepared query and without any pointer into freed memory (the tests run
// under the address sanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

class SqlStatementLifeTest : public SqlExecTest {
 protected:
  SqlStatementLifeTest() {
    MakeEmpTable();
    Session->SetPrivateDir(Private.Path().string());
    // A table in a second folder, which a statement opens as a database of
    // its own.
    MakeTableInFolder(Other.Path().string(), "far");
  }

  // Statements of every kind of table use: a canned result (a temporary
  // table in the private folder), a live result with a filter, a table of
  // the second folder, run once each.
  std::vector<std::unique_ptr<TQueryStatement>> RunStatements() {
    std::vector<std::unique_ptr<TQueryStatement>> statements;
    statements.push_back(Prepared("SELECT name, dept FROM emp WHERE dept = 1 ORDER BY dept"));
    statements.push_back(Prepared("SELECT name FROM emp WHERE id = 2", true));
    statements.push_back(Prepared("SELECT * FROM \"" + Other.Path().string() + "/far\""));
    for (auto& statement : statements) {
      TDataCursor* cursor = nullptr;
      statement->Execute(cursor);
      EXPECT_NE(cursor, nullptr);
    }
    return statements;
  }

  static void ExpectReleased(TQueryStatement& statement) {
    EXPECT_EQ(statement.Directory, nullptr);
    EXPECT_EQ(statement.Query, nullptr);
    EXPECT_EQ(statement.GetResultCursor(), nullptr);
    TDataCursor* cursor = nullptr;
    try {
      statement.Execute(cursor);
      ADD_FAILURE() << "a statement without its database ran";
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLEXEC);
    }
  }

  ScratchDir Other{"lumen_sqllife"};
  ScratchDir Private{"lumen_sqlprivate"};
};

TEST_F(SqlStatementLifeTest, DatabaseClosedFirstClosesTheStatementsTables) {
  auto statements = RunStatements();
  const std::string result = statements[0]->Query->TargetCursor->GetTableName();
  ASSERT_EQ(Db->References(), 1);
  Session->CloseDataDirectory(*Db);
  Db = nullptr;
  for (auto& statement : statements) ExpectReleased(*statement);
  // The second folder's database and the private folder's were given back:
  // opened again they are new, and the temporary result table is gone.
  TDataDirectory& there = Session->OpenDataDirectory("", Other.Path().string());
  EXPECT_EQ(there.References(), 1);
  TDataDirectory& temporary = Session->OpenDataDirectory("", Private.Path().string());
  EXPECT_EQ(temporary.References(), 1);
  EXPECT_FALSE(temporary.TableExists(result, true));
  EXPECT_FALSE(temporary.TableExists(result, false));
  statements.clear();
}

TEST_F(SqlStatementLifeTest, SessionFreedFirstClosesTheStatementsTables) {
  auto statements = RunStatements();
  Engine.FreeSession(Session);
  Session = nullptr;
  Db = nullptr;
  for (auto& statement : statements) ExpectReleased(*statement);
}

TEST_F(SqlStatementLifeTest, StatementFreedFirstLeavesTheDatabaseWhole) {
  {
    auto statements = RunStatements();
  }
  Session->CloseDataDirectory(*Db);
  Db = &OpenDatabase(*Session);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM emp"), std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace tolvan
