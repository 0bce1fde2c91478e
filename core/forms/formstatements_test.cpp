// Every statement of the core forms prepares against a company folder.
#include "core/forms/formstatements.h"

#include <gtest/gtest.h>

#include "core/statementcheck_fixture.h"

namespace lumen {
namespace {

using CoreFormStatementTest = CoreDataTest;

TEST_F(CoreFormStatementTest, EveryStatementPreparesOnACompanyFolder) {
  ExpectEveryStatementPrepares(CoreFormStatements());
}

}  // namespace
}  // namespace lumen
