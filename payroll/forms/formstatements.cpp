/*
 * Pairs each statement with the database it is prepared against: MyControl for the tax table,
 * MyData for the others, with the EPF schedule built for both flag values.
 */
#include "payroll/forms/formstatements.h"

#include "payroll/statements.h"

namespace lumen {

std::vector<TStatementText> PayrollFormStatements() {
  return {{"MyData", EpfScheduleSql(true)},    {"MyData", EpfScheduleSql(false)},
          {"MyControl", kSqlPcbTable},         {"MyData", kSqlExportSettings},
          {"MyData", kSqlOpenPayrollMonths},   {"MyData", kSqlStoreExportFolder},
          {"MyData", kSqlLatestMonth},         {"MyData", kSqlOpenMonth},
          {"MyData", kSqlMonthsArchivedFirst}, {"MyData", kSqlPayrollRowCount}};
}

}  // namespace lumen
