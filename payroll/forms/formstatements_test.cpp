// Every statement of the payroll forms prepares against a company folder.
#include "payroll/forms/formstatements.h"

#include <gtest/gtest.h>

#include "core/statementcheck_fixture.h"

namespace lumen {
namespace {

using PayrollFormStatementTest = CoreDataTest;

TEST_F(PayrollFormStatementTest, EveryStatementPreparesOnACompanyFolder) {
  ExpectEveryStatementPrepares(PayrollFormStatements());
}

}  // namespace
}  // namespace lumen
