// Every statement of hr/ and its forms runs once on a company folder, with a
// sample value for each parameter: a statement naming a table or a column
// the company's tables lack fails here, before any form opens it.
#include "hr/statements.h"

#include <gtest/gtest.h>

#include <string>

#include "core/statementcheck_fixture.h"
#include "core/statements.h"
#include "hr/masterlist.h"

namespace lumen {
namespace {

class HrStatements : public CoreDataTest {
 protected:
  // MyData is the default because all the statements here but one run on it; kAddCountry names
  // MyControl instead.
  static void Run(const std::string& sql, const std::string& database = "MyData") {
    ExpectStatementRuns(sql, database);
  }
};

TEST_F(HrStatements, TheMasterListStatementsRunOnACompanyFolder) {
  // DeleteRow builds its text from the table name, so each of the six tables needs a run of its
  // own.
  for (const char* table : {"empdata", "race", "religion", "branch", "inctype", "todo"})
    Run(hrsql::DeleteRow(table));
  Run(hrsql::CopyEmployee(kRehireEno));
  Run(hrsql::kLastEmployeeRecord);
  Run(hrsql::kDropEmployeeCopy);
  Run(hrsql::kMonthlyRateMissing);
  Run(hrsql::kRepairMonthlyRates);
  // The build runs first: the list, row count and employee lookup below it take the same name,
  // emppages.
  Run(hrsql::PageBuildSql("emppages", false));
  Run(hrsql::PageListSql("emppages"));
  Run(hrsql::PageRowCount("emppages"));
  Run(hrsql::PageOfEmployee("emppages"));
  // A second name keeps this build, made with the other flag value, apart from the emppages one
  // above.
  Run(hrsql::PageBuildSql("emppages2", true));
}

TEST_F(HrStatements, TheFormStatementsRunOnACompanyFolder) {
  Run(hrsql::UserBranchList(1));
  // race and religion go through the same four builders with the flag false; branch, below, takes
  // only the insert and the update, with the flag true.
  for (const char* table : {"race", "religion"}) {
    Run(hrsql::AddNamedRow(table));
    Run(hrsql::RowNamed(table));
    Run(hrsql::InsertListRow(table, false));
    Run(hrsql::UpdateListRow(table, false));
  }
  Run(hrsql::InsertListRow("branch", true));
  Run(hrsql::UpdateListRow("branch", true));
  Run(hrsql::kBranchByCode);
  Run(hrsql::kChildWeights);
  Run(kSqlChildReliefLimit);
  Run(hrsql::kAddCountry, "MyControl");
  Run(hrsql::kEmployeeByNumber);
  Run(hrsql::kOpenPayOfEmployee);
  Run(hrsql::kIncomeTypeByCode);
  Run(hrsql::kInsertIncomeType);
  Run(hrsql::kUpdateIncomeType);
  Run(hrsql::kPayrollNeedsProcessing);
  Run(hrsql::kInsertTodo);
  Run(hrsql::kUpdateTodo);
}

TEST_F(HrStatements, TheLeaveStatementsRunOnACompanyFolder) {
  Run(hrsql::kEmployeeForLeave);
  Run(hrsql::kEmployeeOfRecord);
  Run(hrsql::kLeaveOnDate);
  // Both flag values run, because each may give a different text: two builders by two values make
  // four statements.
  for (bool advances : {true, false}) {
    Run(hrsql::LeaveListSql(advances));
    Run(hrsql::DeleteLeaveRangeSql(advances));
  }
}

TEST_F(HrStatements, TheClaimStatementsRunOnACompanyFolder) {
  // The elements of a braced list in a range-for must deduce to one type, so a constant of another
  // type cannot join it and needs a Run of its own.
  for (const char* sql :
       {hrsql::kClaimEntitlement,  hrsql::kInsertClaim,       hrsql::kUpdateClaim,
        hrsql::kClaimsNumbered,    hrsql::kClaimMarks,        hrsql::kUserName,
        hrsql::kVerifyClaim,       hrsql::kApproveClaim,      hrsql::kCancelClaim,
        hrsql::kDeleteClaim,       hrsql::kClaimTypesCoded,   hrsql::kEntitlementsOf,
        hrsql::kClaimTypeEntitled, hrsql::kClaimTypeClaimed,  hrsql::kInsertClaimType,
        hrsql::kUpdateClaimType,   hrsql::kDeleteClaimType,   hrsql::kRemoveEntitlements,
        hrsql::kAllowEntitlement,  hrsql::kDeleteEntitlement, hrsql::kInsertEntitlement,
        hrsql::kUpdateEntitlement, hrsql::kClaimTypeOfCode})
    Run(sql);
  Run(hrsql::kEmployeeForEntitlement);
}

}  // namespace
}  // namespace lumen
