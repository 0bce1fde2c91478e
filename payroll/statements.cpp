#include "payroll/statements.h"

#include "core/texthelpers.h"

namespace lumen {

std::string PayrollMonthSql(bool archived) {
  return std::string("select monthyear from payin ") + (archived ? "" : " where not monthend ");
}

std::string MonthArchivedSql(const std::string& monthyear) {
  return "select record from payin where monthend and monthyear='" + monthyear + "'";
}

std::string LeaveSumsSql(TDateTime from, TDateTime to, const char* trantype) {
  return std::string(
             "select erecno, sum(daystaken) as nDays, sum(amount) as "
             "nAmount from leaveadv where (datetaken between ") +
         SqlQuoted(DateToSqlDate(from)) + " and " + SqlQuoted(DateToSqlDate(to)) +
         ") and (trantype='" + trantype + "') group by erecno";
}

std::string DeletePayLinesSql(int32_t record) {
  return "delete from payin2 where payinrecno=" + std::to_string(record);
}

std::string DeletePayRowSql(int32_t record) {
  return "delete from payin where record=" + std::to_string(record);
}

std::vector<TStatementText> PayrollStatements() {
  std::vector<TStatementText> list;
  for (const char* sql : {kSqlEmployeesWithEpfRates,
                          kSqlMarkNeedToProcess,
                          kSqlCompanyNumbers,
                          kSqlOpenPayrollMonthsInOrder,
                          kSqlEmployeeByNumber,
                          kSqlEmployeeNumber,
                          kSqlPayEmployeeByNumber,
                          kSqlOtherPayOfMonth,
                          kSqlArchivedPayOfEmployee,
                          kSqlBenefitsOfMonth,
                          kSqlOpenPayRowsByMonth,
                          kSqlOpenPayRows,
                          kSqlPayLines,
                          kSqlIncomeTypeByCode,
                          kSqlDeletePayLines,
                          kSqlInsertPayLine,
                          kSqlDeletePayRow,
                          kSqlDeleteOpenPayLines,
                          kSqlDeleteOpenPayRows,
                          kSqlDeleteArchivedPayLines,
                          kSqlDeleteArchivedPayRows,
                          kSqlPcbEmployer,
                          kSqlPcbRows,
                          kSqlSocsoSettings,
                          kSqlSocsoRows,
                          kSqlEpfSettings,
                          kSqlEpfRows})
    list.push_back({"MyData", sql});
  for (const std::string& sql :
       {PayrollMonthSql(true), PayrollMonthSql(false), MonthArchivedSql("202403"),
        LeaveSumsSql(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), "UP"), DeletePayLinesSql(1),
        DeletePayRowSql(1)})
    list.push_back({"MyData", sql});
  return list;
}

}  // namespace lumen
