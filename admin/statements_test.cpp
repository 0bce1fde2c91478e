// Every statement of admin/ and its forms runs once on a company folder,
// with a sample value for each parameter: a statement naming a table or a
// column the company's tables lack fails here, before any form opens it.
#include "admin/statements.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/datareset.h"
#include "admin/preferrules.h"
#include "core/statementcheck_fixture.h"
#include "core/statements.h"

namespace lumen {
namespace {

class AdminStatements : public CoreDataTest {
 protected:
  static void Run(const std::string& sql, const std::string& database = "MyData") {
    ExpectStatementRuns(sql, database);
  }
};

TEST_F(AdminStatements, TheBranchImportStatementsRunOnACompanyFolder) {
  // The tables a branch import reads and clears.
  for (const char* table : {"empdata", "race", "religion", "clmtype", "clmtype2", "mnpsmain",
                            "payin", "advance", "leaveadv", "claim", "eaben", "otcalc", "uleave"})
    Run(adminsql::AllRows(table));
  Run(adminsql::BranchEmployees(2));
  for (const char* table :
       {"advance", "claim", "clmtype2", "eaben", "leaveadv", "otcalc", "payin", "uleave"})
    Run(adminsql::DeleteRowsOfEmployees(table, "1,2"));
  Run(adminsql::DeleteBranchEmployees(2));
}

TEST_F(AdminStatements, TheResetStatementsRunOnACompanyFolder) {
  for (const TResetGroup& group : ResetGroups())
    for (const std::string& table : group.Tables) Run(adminsql::ClearTable(table));
  Run(adminsql::kResetDone);
}

TEST_F(AdminStatements, TheRestoreCheckStatementRunsOnACompanyFolder) {
  for (const char* table : {"prefer", "empdata", "payin"}) Run(adminsql::VerifyTable(table));
}

TEST_F(AdminStatements, ThePreferenceAndUserStatementsRunOnACompanyFolder) {
  Run(kSqlChildReliefLimit);
  Run(ChildReliefStatement({1, 1, 4, 4, 3, 7}, 2000));
  Run(adminsql::kUsersNamed);
  Run(adminsql::kEmployeeByNumber);
  Run(adminsql::kUsersOfEmployee);
  Run(adminsql::kEmployeeNumberAndName);
  Run(adminsql::kModules, "MyControl");
  Run(adminsql::OnlySuperUser(1));
  Run(adminsql::kUserCount);
  Run(adminsql::kIsSuperUser);
  Run(adminsql::kClaimsOfUser);
  Run(adminsql::kPlannerEntriesOfUser);
  Run(adminsql::kUserModules);
  Run(adminsql::kBranchList);
}

}  // namespace
}  // namespace lumen
