// Every statement of payroll's plain units prepares against a company folder.
#include "payroll/statements.h"

#include <gtest/gtest.h>

#include "core/statementcheck_fixture.h"

namespace lumen {
namespace {

using PayrollStatementTest = CoreDataTest;

TEST_F(PayrollStatementTest, EveryStatementPreparesOnACompanyFolder) {
  ExpectEveryStatementPrepares(PayrollStatements());
}

}  // namespace
}  // namespace lumen
