/*
 * Builds the SQL texts that depend on a month, date, record, column or table, and gathers them
 * with the header's constants into one list. The builders return text and run nothing, so the
 * order of running is left to the caller. Lines in payin2 are found through their payin rows, so
 * for a span of months the lines have to be deleted before the rows. The three pcb2 statements
 * draw on one column list and one naming rule, which keeps columns and parameters in step.
 */
#include "payroll/statements.h"

#include "core/texthelpers.h"

namespace lumen {

// With archived set there is no condition, so open months come back as well as archived ones. A
// month appears once for each of its pay rows, in no set order.
std::string PayrollMonthSql(bool archived) {
  return std::string("select monthyear from payin ") + (archived ? "" : " where not monthend ");
}

// Finds one row for each archived pay row of the month, so an empty result means not archived, as
// it does for a month without pay rows.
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

// The numbers become quoted text because monthyear is compared as text: 202401 turns into
// '202401'. With six digits on both sides, text order and month order agree.
std::string PayRowCountOfMonthsSql(int32_t fromYearMonth, int32_t toYearMonth) {
  return "select count(record) as nCount from payin where monthyear between " +
         SqlQuoted(std::to_string(fromYearMonth)) + " and " +
         SqlQuoted(std::to_string(toYearMonth));
}

std::string ArchivedLoanInstalmentsSql(const std::string& monthyear) {
  return "select erecno, loanrepay, noformula from payin where monthend and monthyear=" +
         SqlQuoted(monthyear);
}

// Clears monthend, the very flag the condition looks for, so ArchivedLoanInstalmentsSql finds
// nothing for the month afterwards; instalments that are still needed have to be read first.
std::string UnarchiveMonthSql(const std::string& monthyear) {
  return "update payin set monthend=False, noformula=False where monthend and monthyear=" +
         SqlQuoted(monthyear);
}

namespace {

// Starts with a space so that the column name can stand straight in front of it; both dates are
// included.
std::string DatesBetween(TDateTime from, TDateTime to) {
  return " between " + SqlQuoted(DateToSqlDate(from)) + " and " + SqlQuoted(DateToSqlDate(to));
}

std::string MonthsFromTo(const std::string& from, const std::string& to) {
  return "monthyear>=" + SqlQuoted(from) + " and monthyear<=" + SqlQuoted(to);
}

}  // namespace

std::string DeleteAdvancesSql(TDateTime from, TDateTime to) {
  return "delete from leaveadv where trantype='AV' and datetaken" + DatesBetween(from, to);
}

std::string DeleteLeaveSql(TDateTime from, TDateTime to) {
  return "delete from leaveadv where trantype<>'AV' and datetaken" + DatesBetween(from, to);
}

std::string DeleteClaimsSql(TDateTime from, TDateTime to) {
  return "delete from claim where date" + DatesBetween(from, to);
}

// Has to run before DeletePayRowsOfMonthsSql for the same months. The subquery finds the lines
// through the payin rows; once those are gone it matches nothing and the lines stay behind.
std::string DeletePayLinesOfMonthsSql(const std::string& from, const std::string& to) {
  return "delete from payin2 where payinrecno in (select record from payin where " +
         MonthsFromTo(from, to) + ")";
}

// There is no test on monthend, so open rows within the months go too.
std::string DeletePayRowsOfMonthsSql(const std::string& from, const std::string& to) {
  return "delete from payin where " + MonthsFromTo(from, to);
}

// column goes bare inside sum(), so it has to be a column name such as amount or daystaken. The
// result is called nSum whichever column is summed.
std::string LeaveColumnSumsSql(const char* trantype, TDateTime from, TDateTime to,
                               const char* column) {
  return std::string("select erecno, sum(") + column + ") as nSum from leaveadv " +
         "where (datetaken between " + SqlQuoted(DateToSqlDate(from)) + " and " +
         SqlQuoted(DateToSqlDate(to)) + ") and (trantype=" + SqlQuoted(trantype) +
         ") group by erecno";
}

std::string TaxBandsSql(const char* table) {
  return std::string("select * from ") + table + " order by pfrom";
}

// Unlike monthyear, year is compared as a number and goes in without quotes. Several tp3 rows of
// one employee add up to one.
std::string EarlierPayOfYearSql(const std::string& year) {
  return "select erecno, sum(grosspay) as nY, sum(epf) as nK, sum(zakat) as nZ, "
         "sum(pcb) as nX from tp3 where year=" +
         year + " group by erecno";
}

std::string ArchivedPayOfMonthsSql(const std::string& from, const std::string& to) {
  return "select erecno, ttlincome, xfornormincamt, xforaddincamt, xforexincamt, eeepf, zakat, "
         "pcbdeduct from payin where monthend and (monthyear between " +
         SqlQuoted(from) + " and " + SqlQuoted(to) + ")";
}

// For 2024 the bounds '202400' and '202499' enclose 202401 to 202412 as text. The inner join
// leaves out a tp1 header without lines.
std::string DeductionClaimsOfYearSql(const std::string& year) {
  return "select t.erecno, t.monthyear, d.amt from tp1 t join tp1d d on "
         "d.tp1recno=t.record where t.monthyear between " +
         SqlQuoted(year + "00") + " and " + SqlQuoted(year + "99");
}

std::string BenefitsOfMonthsSql(const std::string& columns, const std::string& from,
                                const std::string& to) {
  return "select " + columns + " from eaben where monthyear between " + SqlQuoted(from) + " and " +
         SqlQuoted(to);
}

std::string EpfScheduleSql(bool schedule21) {
  return std::string("select * from ") + (schedule21 ? "epfsch21" : "epfsch19");
}

namespace {

// The PCB 2 columns in the statements' order: the monthly PCB and CP38
// amounts, their references and dates, then the three previous-year lines.
std::vector<std::string> Pcb2Columns(bool withLines) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  std::vector<std::string> columns;
  // With lines, six kinds for twelve months make 72 columns, three lines of six fields add 18 and
  // the totals 2, so 92 altogether; without them it is 24 and 2, so 26.
  const std::vector<const char*> kinds =
      withLines ? std::vector<const char*>{"pcbamt",  "cp38amt", "pcbrct",
                                           "cp38rct", "pcbdate", "cp38date"}
                : std::vector<const char*>{"pcbamt", "cp38amt"};
  for (const char* kind : kinds)
    for (const char* month : months) columns.push_back(std::string(month) + kind);
  if (withLines) {
    for (const char* line : {"1", "2", "3"})
      for (const char* field : {"inctype", "month", "year", "pcbamt", "rct", "date"})
        columns.push_back(std::string(field) + line);
  }
  columns.push_back("pcbtotal");
  columns.push_back("cp38total");
  return columns;
}

}  // namespace

// The type is read from the column name alone, with date tested ahead of text: janpcbdate gives
// dJanpcbdate, inctype1 gives cInctype1 and month1 gives nMonth1. A new text or date column needs
// a name that fits these tests, or it is taken for a number.
std::string Pcb2Param(const std::string& column) {
  const bool text = column.find("rct") != std::string::npos || column.rfind("inctype", 0) == 0;
  const bool date = column.find("date") != std::string::npos;
  std::string name = column;
  // The arithmetic holds for a first letter from a to z, so the column may not be empty or start
  // with anything else.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return std::string(date ? "d" : text ? "c" : "n") + name;
}

// Names and values grow in the same loop, so the column and parameter at each position belong
// together. The second statement in the text returns the new row's record number as lastrec.
std::string InsertPcb2Sql() {
  std::string names = "erecno, year", values = ":nErecno, :nYear";
  for (const std::string& column : Pcb2Columns(true)) {
    names += ", " + column;
    values += ", :" + Pcb2Param(column);
  }
  return "insert into pcb2 (" + names + ") values (" + values +
         "); select lastautoinc('pcb2') as lastrec from pcb2";
}

std::string UpdatePcb2Sql() {
  std::string sql = "update pcb2 set erecno=:nErecno, year=:nYear";
  for (const std::string& column : Pcb2Columns(true))
    sql += ", " + column + "=:" + Pcb2Param(column);
  return sql + " where record=:nRecord";
}

// Leaves receipts, dates and the previous-year lines as stored, since it uses the short column
// list. Rows are matched by employee and year, so no record number is needed.
std::string UpdatePcb2AmountsSql() {
  std::string sql = "update pcb2 set ";
  // No fixed column precedes the list here, so the first one must go without a comma.
  bool first = true;
  for (const std::string& column : Pcb2Columns(false)) {
    sql += (first ? "" : ", ") + column + "=:" + Pcb2Param(column);
    first = false;
  }
  return sql + " where erecno=:nErecno and year=:nYear";
}

// The list is kept by hand, so a new constant or builder has to be added here for the test to
// prepare it.
std::vector<TStatementText> PayrollStatements() {
  std::vector<TStatementText> list;
  for (const char* sql : {kSqlEmployeesWithEpfRates,
                          kSqlMarkNeedToProcess,
                          kSqlPayRowKey,
                          kSqlOlderEmployeesToCheck,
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
                          kSqlEpfRows,
                          kSqlOpenPayRowCount,
                          kSqlLastArchivedMonth,
                          kSqlOpenLoanInstalments,
                          kSqlArchiveOpenPayroll,
                          kSqlIncomeTypesByCode,
                          kSqlOpenPayLineAmounts,
                          kSqlCompanyDeductionLimits,
                          kSqlTaxEmployeeByNumber,
                          kSqlTp3OfEmployeeYear,
                          kSqlInsertTp3,
                          kSqlUpdateTp3,
                          kSqlDeleteTp3,
                          kSqlPrevEmpHeader,
                          kSqlInsertPrevEmpHeader,
                          kSqlDeletePrevEmpLines,
                          kSqlDeletePrevEmpHeaders,
                          kSqlDeletePrevEmpPlaceholders,
                          kSqlTp1OfEmployeeMonth,
                          kSqlInsertTp1,
                          kSqlUpdateTp1,
                          kSqlDeleteTp1,
                          kSqlTp1Lines,
                          kSqlDeleteTp1Lines,
                          kSqlInsertTp1Line,
                          kSqlTaxallowByCode,
                          kSqlTp1CodeOfYear,
                          kSqlPayOfEmployeeYear,
                          kSqlDeleteBenefits,
                          kSqlPayPcbOfEmployeeYear,
                          kSqlPcb2OfEmployeeYear,
                          kSqlPayPcbOfPcb2Year,
                          kSqlDeletePcb2})
    list.push_back({"MyData", sql});
  // Some builders appear in more than one form, as their text changes with the argument:
  // PayrollMonthSql with and without its condition, TaxBandsSql for two tables.
  for (const std::string& sql :
       {PayrollMonthSql(true),
        PayrollMonthSql(false),
        MonthArchivedSql("202403"),
        LeaveSumsSql(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), "UP"),
        DeletePayLinesSql(1),
        DeletePayRowSql(1),
        PayRowCountOfMonthsSql(202401, 202403),
        ArchivedLoanInstalmentsSql("202403"),
        UnarchiveMonthSql("202403"),
        DeleteAdvancesSql(EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31)),
        DeleteLeaveSql(EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31)),
        DeleteClaimsSql(EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31)),
        DeletePayLinesOfMonthsSql("202401", "202403"),
        DeletePayRowsOfMonthsSql("202401", "202403"),
        LeaveColumnSumsSql("AV", EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), "amount"),
        LeaveColumnSumsSql("UP", EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), "daystaken"),
        TaxBandsSql("taxtbl"),
        TaxBandsSql("taxtbl2"),
        EarlierPayOfYearSql("2024"),
        ArchivedPayOfMonthsSql("202401", "202402"),
        DeductionClaimsOfYearSql("2024"),
        BenefitsOfMonthsSql("erecno, residence, electric, driver, gratuity", "202401", "202403"),
        InsertPcb2Sql(),
        UpdatePcb2Sql(),
        UpdatePcb2AmountsSql()})
    list.push_back({"MyData", sql});
  // The EPF schedules are listed under MyControl, not MyData, and both tables are covered.
  for (bool schedule21 : {true, false}) list.push_back({"MyControl", EpfScheduleSql(schedule21)});
  return list;
}

}  // namespace lumen
