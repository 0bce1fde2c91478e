#include "payroll/forms/formstatements.h"

namespace lumen {

std::string EpfScheduleSql(bool rate21) {
  return std::string("select * from epfsch") + (rate21 ? "21" : "19");
}

std::vector<TStatementText> PayrollFormStatements() {
  return {{"MyData", EpfScheduleSql(true)},    {"MyData", EpfScheduleSql(false)},
          {"MyControl", kSqlPcbTable},         {"MyData", kSqlExportSettings},
          {"MyData", kSqlOpenPayrollMonths},   {"MyData", kSqlStoreExportFolder},
          {"MyData", kSqlLatestMonth},         {"MyData", kSqlOpenMonth},
          {"MyData", kSqlMonthsArchivedFirst}, {"MyData", kSqlPayrollRowCount}};
}

}  // namespace lumen
