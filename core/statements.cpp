/*
 * Builds SQL text for the caller to run; nothing here opens a database or keeps state between
 * calls. Values are put into the text directly, not as parameters: integers through
 * std::to_string, most text through SqlQuoted, dates through DateToSqlDate. Some string arguments
 * go in exactly as given, so the caller must pass them in the form the statement needs.
 * CoreStatements calls the builders with sample arguments and pairs each text with its database,
 * in the list form that ExpectEveryStatementPrepares prepares without running.
 */
#include "core/statements.h"

#include <algorithm>

#include "core/texthelpers.h"

namespace lumen {

namespace {

// Starts with "and", so it fits only after an existing where condition. The subquery keeps an
// employee with twelve payin rows in the year to one row in the outer count.
std::string YearCondition(int32_t year) {
  return "and record in (select erecno from payin where left(monthyear,4)='" +
         std::to_string(year) + "') ";
}

// Shared by the limits and the sum, so both select on the same claim type and employee. It brings
// neither "where" nor "and".
std::string ClaimKeys(int32_t claimType, int32_t employee) {
  return "clmrecno=" + std::to_string(claimType) + " and erecno=" + std::to_string(employee);
}

}  // namespace

// There is no where clause: every row of prefer gets the value.
std::string SetNeedToProcessSql(bool value) {
  return std::string("update prefer set needtoproc=") + (value ? "True" : "False") + " ";
}

// Only rows whose reference is 0 or null change, so references already set are kept. The column
// name is pasted in as it stands.
std::string FillEmployeeReferenceSql(const std::string& column, int32_t record) {
  return "update empdata set " + column + "=" + std::to_string(record) + " where " + column +
         "=0 or " + column + " is null";
}

// The day must arrive as a quoted SQL date, as CoreStatements passes it. Before, on and after that
// day are separate tests, so a row adds to at most one of the three sums.
std::string TodoCountsSql(const std::string& day) {
  return "select count(record) as nCount, sum(if(duedate<" + day +
         ",1,0)) as nPastdue, sum(if(duedate=" + day + ",1,0)) as nDuetoday, sum(if(duedate>" +
         day + ",1,0)) as nUpcoming from todo ";
}

// Counts leave rows of each type, not days; LeaveTakenSql is the one that adds up daystaken. The
// day comes already quoted here too.
std::string TodaysLeaveSql(const std::string& day) {
  return "select sum(if(trantype='MC',1,0)) as nMc, sum(if(trantype='UP',1,0)) as nUp, "
         "sum(if(trantype='AN',1,0)) as nAn from leaveadv where datetaken=" +
         day;
}

std::string DeleteTodoSql(int32_t record) {
  return "delete from todo where record=" + std::to_string(record);
}

// The brackets around the two "or" tests are needed: YearCondition adds an "and", which binds
// tighter and would otherwise limit only the second test to the year.
std::string FormEMissingIdentitySql(int32_t year) {
  return "select count(eno) as nCount from empdata where (trim(both ' ' from "
         "enewicno+eoldicno+epassport)='' or length(trim(both ' ' from "
         "enewicno+eoldicno+epassport))<10) " +
         YearCondition(year);
}

std::string FormENotSingleSql(int32_t year) {
  return "select count(eno) as nCount from empdata where lower(emstatus)<>'single' and "
         "enumchild=0 " +
         YearCondition(year);
}

// The user is a record number in text form, such as "1", and goes in without quotes.
std::string UserBranchListSql(const std::string& user) {
  return "select brlist from mnpsmain where record=" + user;
}

// Underscores on both sides make the match exact: record 1 is looked for as "_1_", which is in
// "_1_12_" but not in "_12_". Without an order by, a list naming several branches can return
// several rows in no promised order.
std::string FirstListedBranchSql(const std::string& brlist) {
  return "select code from branch where pos('_'+cast(record as "
         "varchar(10))+'_'," +
         SqlQuoted(brlist) + ")>0";
}

// Replaces the whole list with one branch: 3 is stored as "_3_", the delimited form the pos()
// searches rely on.
std::string SetUserBranchListSql(int32_t branch, const std::string& user) {
  return "update mnpsmain set brlist='_" + std::to_string(branch) + "_' where record=" + user;
}

std::string BranchByCodeSql(const std::string& code) {
  return "select record, code, name from branch where code=" + SqlQuoted(code);
}

std::string ClaimLimitsSql(int32_t claimType, int32_t employee) {
  return "select record, maxperclaim, maxperday, maxperweek, maxpermonth, maxperyear, allow from "
         "clmtype2 where " +
         ClaimKeys(claimType, employee);
}

// Both dates count as part of the range. The record in except is left out of the sum, so a stored
// claim can be kept out of its own total.
std::string ClaimedSumSql(int32_t claimType, int32_t employee, TDateTime from, TDateTime to,
                          int32_t except) {
  return "select sum(amt) as nAmt from claim where " + ClaimKeys(claimType, employee) +
         " and date between '" + DateToSqlDate(from) + "' and '" + DateToSqlDate(to) +
         "' and record<>" + std::to_string(except);
}

// A leaveOut of 0 adds no condition; 7 adds "and record<>7". A leave type with no rows in the year
// gives no result row, rather than a zero.
std::string LeaveTakenSql(int32_t employee, int32_t year, int32_t leaveOut) {
  return "select trantype, sum(daystaken) as taken from leaveadv where erecno=" +
         std::to_string(employee) + " and datetaken between '" +
         DateToSqlDate(EncodeDate(year, 1, 1)) + "' and '" +
         DateToSqlDate(EncodeDate(year, 12, 31)) + "'" +
         (leaveOut != 0 ? " and record<>" + std::to_string(leaveOut) : std::string()) +
         " group by trantype";
}

std::string WorkTableNamesSql(const std::string& key) {
  return "select filename from tfilelst where ipadd=" + SqlQuoted(key);
}

// Only the column is lowercased in the statement, so the caller must pass the name in lower case
// or it will not match.
std::string WorkTableNameCountSql(const std::string& lowerName) {
  return "select count(*) as nCount from tfilelst where lower(filename)=" + SqlQuoted(lowerName);
}

// The insert does not look for a name already listed; WorkTableNameCountSql answers that.
std::string ReserveWorkTableSql(const std::string& key, const std::string& name) {
  return "insert into tfilelst (ipadd, filename) values (" + SqlQuoted(key) + ", " +
         SqlQuoted(name) + ") ";
}

std::string DropWorkTableSql(const std::string& name) {
  return "drop table if exists \"" + name + "\"";
}

// Each statement finds rows that still refer to record n of the given table, so a row from any of
// them means the record is in use. Table names are compared exactly, in lower case.
std::vector<std::string> ReferenceCheckSql(const std::string& tableName, const std::string& n) {
  if (tableName == "branch") {
    return {"select record from empdata where brrecno=" + n,
            "select record from mnpsmain where pos('_" + n + "_',brlist)>0 "};
  }
  if (tableName == "empdata") {
    return {"select record from claim where erecno=" + n,
            "select record from clmtype2 where erecno=" + n,
            "select record from eaben where erecno=" + n,
            "select record from leaveadv where erecno=" + n,
            "select record from payin where erecno=" + n,
            "select record from tp1 where erecno=" + n,
            "select record from tp3 where erecno=" + n,
            "select record from pcb2 where erecno=" + n};
  }
  if (tableName == "clmtype") {
    return {"select record from clmtype2 where clmrecno=" + n,
            "select record from claim where clmrecno=" + n};
  }
  if (tableName == "inctype") return {"select record from payin2 where increcno=" + n};
  if (tableName == "race") return {"select record from empdata where eracerecno=" + n};
  if (tableName == "religion") return {"select record from empdata where ereligionrecno=" + n};
  if (tableName == "taxallow") return {"select record from tp1d where allowrecno=" + n};
  // A table not named above has no statements, which a caller sees as nothing to check.
  return {};
}

std::string RepairTableSql(const std::string& name) {
  return "repair table if exists \"" + name + "\" forceindexrebuild ";
}

std::string VerifyTableSql(const std::string& name) {
  return "verify table if exists \"" + name + "\" ";
}

// Unlike the repair and verify statements, this has no "if exists", so a missing table is an
// error.
std::string TableRecordCountSql(const std::string& name) {
  return "select count(*) as n from \"" + name + "\"";
}

// Turns the semicolon-separated field list into quoted columns: "a;b" becomes "a", "b" with the
// quotes kept.
std::string RestoreIndexSql(const std::string& table, const IndexDef& index) {
  std::string columns;
  std::string_view rest = index.fields;
  while (!rest.empty()) {
    // At the last field find returns npos, which min cuts to the remaining length.
    const size_t end = std::min(rest.find(';'), rest.size());
    columns += (columns.empty() ? "\"" : ", \"") + std::string(rest.substr(0, end)) + "\"";
    // Skips the separator too; min stops at the end, since removing more than is left is
    // undefined.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // The index name is used only for a secondary index, and only that form tolerates an index that
  // already exists.
  std::string sql = index.primary
                        ? "alter table \"" + table + "\" add primary key (" + columns + ")"
                        : "create index if not exists \"" + std::string(index.name) + "\" on \"" +
                              table + "\" (" + columns + ")";
  if (index.compression == tolvan::icFull) sql += " compress full";
  return sql + " ";
}

std::string RenamePcbWorkTableSql(const std::string& workName) {
  return "RENAME TABLE \"" + workName + "\" TO \"pcbtbl\"";
}

// A builder added above is covered by the prepare check only once a sample call is added here.
std::vector<TStatementText> CoreStatements() {
  const std::string data = "MyData";
  std::vector<TStatementText> list;
  for (const char* sql : {kSqlControlString,        kSqlInsertControlString,
                          kSqlUpdateControlString,  kSqlControlStringFile,
                          kSqlOpenPayrollCount,     kSqlOpenPayrollRows,
                          kSqlPayrollMonths,        kSqlLatestPayrollMonth,
                          kSqlProcessingState,      kSqlLastBackupDate,
                          kSqlCompanySettings,      kSqlPreferSettings,
                          kSqlUnpaidLeaveCutoff,    kSqlMissingTaxNumbers,
                          kSqlOpenPayrollWithEpf,   kSqlOpenPayrollWithPcb,
                          kSqlOpenPayrollWithSocso, kSqlMonthlyRateMissingCount,
                          kSqlFillMonthlyRate,      kSqlPayinWithoutMethodCount,
                          kSqlUnknownRace,          kSqlUnknownCountry,
                          kSqlUnknownReligion,      kSqlEmployeeCounts,
                          kSqlPlannerMonth,         kSqlMainBranch,
                          kSqlChildReliefLimit})
    list.push_back({data, sql});
  const std::string day = SqlQuoted(DateToSqlDate(EncodeDate(2024, 3, 5)));
  // LeaveTakenSql appears twice because its optional condition gives two different texts.
  for (const std::string& sql :
       {SetNeedToProcessSql(true),
        SetNeedToProcessSql(false),
        FillEmployeeReferenceSql("eracerecno", 1),
        TodoCountsSql(day),
        TodaysLeaveSql(day),
        DeleteTodoSql(7),
        FormEMissingIdentitySql(2024),
        FormENotSingleSql(2024),
        UserBranchListSql("1"),
        FirstListedBranchSql("_1_"),
        SetUserBranchListSql(1, "1"),
        BranchByCodeSql("MAIN"),
        ClaimLimitsSql(1, 2),
        ClaimedSumSql(1, 2, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), 3),
        LeaveTakenSql(2, 2024),
        LeaveTakenSql(2, 2024, 7),
        WorkTableNamesSql("10.0.0.7"),
        WorkTableNameCountSql("tmp0001.dat"),
        ReserveWorkTableSql("10.0.0.7", "tmp0001.dat"),
        DropWorkTableSql("tmp0001.dat")})
    list.push_back({data, sql});
  // These are the tables ReferenceCheckSql has a branch for; a new branch there needs its name
  // here as well.
  for (const char* table :
       {"branch", "empdata", "clmtype", "inctype", "race", "religion", "taxallow"})
    for (const std::string& sql : ReferenceCheckSql(table, "1")) list.push_back({data, sql});
  list.push_back({data, kSqlDefaultIncomeTypes});
  list.push_back({data, RepairTableSql("prefer.dat")});
  list.push_back({data, VerifyTableSql("prefer.dat")});
  list.push_back({data, TableRecordCountSql("prefer.dat")});
  list.push_back({data, RenamePcbWorkTableSql("pcbtbl_w1")});
  // The primary key's statement is refused while the key exists; the
  // integrity check's tests run it on a table that lost it.
  for (const IndexDef& index : FindTableDef("uleave")->indexes)
    if (!index.primary) list.push_back({data, RestoreIndexSql("uleave", index)});
  list.push_back({"MyControl", kSqlModuleCodes});
  return list;
}

}  // namespace lumen
