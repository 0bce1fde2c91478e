// Every statement of core's plain units prepares against a company folder.
#include "core/statements.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "core/statementcheck_fixture.h"

namespace lumen {
namespace {

using CoreStatementTest = CoreDataTest;

TEST_F(CoreStatementTest, EveryStatementPreparesOnACompanyFolder) {
  ExpectEveryStatementPrepares(CoreStatements());
}

// A wrong column or table fails the check with the statement's text, in
// each kind of statement.
TEST_F(CoreStatementTest, AStatementNamingAMissingColumnOrTableFails) {
  for (const char* sql :
       {"select startdate, colour from planner",
        "update prefer set needtoproc=True where nosuchcolumn=1",
        "insert into inctype (code, nosuchcolumn) values ('X', 1)",
        "delete from nosuchtable where record=1",
        "insert into inctype (code) values ('A');insert into inctype (nosuch) values (1)"}) {
    EXPECT_NONFATAL_FAILURE(ExpectEveryStatementPrepares({{"MyData", sql}}), sql);
  }
}

}  // namespace
}  // namespace lumen
