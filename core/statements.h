// The statements the plain units of core/ run, by name: fixed texts as
// constants, texts built from values as functions. CoreStatements lists
// them all (the built ones with representative values) for the test that
// prepares each against a company folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/datehelpers.h"
#include "core/statementtext.h"
#include "schema/tabledefs.h"

namespace lumen {

// ---- The company's control string (conames) --------------------------------
constexpr const char* kSqlControlString = "select ctrl from conames";
constexpr const char* kSqlInsertControlString = "insert into conames (ctrl) values (:cCtrl)";
constexpr const char* kSqlUpdateControlString = "update conames set ctrl=:cCtrl";
// The same table by its file name, as the start-up reads it.
constexpr const char* kSqlControlStringFile = "select ctrl from \"conames.dat\" ";

// ---- Payroll state and settings ---------------------------------------------
constexpr const char* kSqlOpenPayrollCount =
    "select count(record) as nCount from payin where not monthend ";
constexpr const char* kSqlOpenPayrollRows = "select * from payin where not monthend ";
constexpr const char* kSqlPayrollMonths = "select distinct monthyear from payin ";
constexpr const char* kSqlLatestPayrollMonth = "select max(monthyear) as monthyear from payin ";
std::string SetNeedToProcessSql(bool value);
constexpr const char* kSqlProcessingState = "select needtoproc, procdonedate from prefer ";
constexpr const char* kSqlLastBackupDate = "select lastbackupdate from prefer";
constexpr const char* kSqlCompanySettings = "select coname, branchyes, showreset from prefer";
constexpr const char* kSqlPreferSettings =
    "select allowdate1, allowdate2, otratex, hrdfyes, useepf20 from prefer ";
constexpr const char* kSqlUnpaidLeaveCutoff = "select lastday4unpaid from prefer";
// The relief per child, as hr's employee form and admin's preferences read it.
constexpr const char* kSqlChildReliefLimit = "select limitamt from taxallow where code='CHILD' ";
constexpr const char* kSqlMissingTaxNumbers =
    "select record from prefer where coitaxno='' or coitaxbranch='' ";
// The open payroll's rows with EPF, with PCB or CP38, with Socso.
constexpr const char* kSqlOpenPayrollWithEpf =
    "select record from payin where not monthend and (eeepf>0 or erepf>0.00) ";
constexpr const char* kSqlOpenPayrollWithPcb =
    "select record from payin where not monthend and (pcbdeduct>0.00 or cp38>0.00) ";
constexpr const char* kSqlOpenPayrollWithSocso =
    "select record from payin where not monthend and (eesocso>0.00 or ersocso>0.00) ";

// ---- Table upkeep ----------------------------------------------------------------
// Rebuilds a table's (file name "<table>.dat") indexes, when the table is there.
std::string RepairTableSql(const std::string& name);
// Checks every record's hash and the indexes of a table, changing nothing.
std::string VerifyTableSql(const std::string& name);
// The record count of a table (file name "<table>.dat", column n) as its
// header keeps it: no record is read, so a damaged one does not stand in
// the way.
std::string TableRecordCountSql(const std::string& name);
// Makes one index of a table's definition again: the primary key by ALTER
// TABLE (it takes the place of the record identity's), a secondary index by
// CREATE INDEX; fields of the definition are separated by ";".
std::string RestoreIndexSql(const std::string& table, const IndexDef& index);
// Gives the built PCB table, `workName`, its own name.
std::string RenamePcbWorkTableSql(const std::string& workName);

// ---- Start-up fixes of old data -------------------------------------------------
constexpr const char* kSqlMonthlyRateMissingCount =
    "select count(record) as nCount from empdata where ums='MONTHLY' and "
    "monthlyrate<=0.00 ";
constexpr const char* kSqlFillMonthlyRate =
    "update empdata set monthlyrate=ebasic where ums='MONTHLY' and "
    "monthlyrate<=0.00 ";
constexpr const char* kSqlPayinWithoutMethodCount =
    "select count(record) as nCount from payin where ums='' or ums is null";
constexpr const char* kSqlUnknownRace = "select record from race where name='Unknown' ";
constexpr const char* kSqlUnknownCountry = "select record from country where code='Z!' ";
constexpr const char* kSqlUnknownReligion = "select record from religion where name='Unknown' ";
// Sets an employee reference `column` that is 0 or NULL to `record`.
std::string FillEmployeeReferenceSql(const std::string& column, int32_t record);
// The seven income types a new company starts with, one script.
constexpr const char* kSqlDefaultIncomeTypes =
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*BASIC', 'Basic', 'Normal', True, True, True, True, True, 'basic');"
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*OT', 'Overtime', 'Additional', False, True, True, True, False, "
    "'totalot');"
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*FOODALL', 'Food Allowance', 'Additional', False, False, False, "
    "True, False, 'foodallow');"
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*BONUS', 'Bonus', 'Additional', True, False, False, True, False, "
    "'bonus');"
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*COMM', 'Commission', 'Additional', True, True, True, True, False, "
    "'comm');"
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*OTINC', 'Other Income', 'Additional', False, True, True, True, "
    "False, 'otincome');"
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values ('*ALLOW', 'Allowance', 'Normal', True, True, True, True, True, "
    "'allow')";
constexpr const char* kSqlModuleCodes = "select module from mdaccess";

// ---- The dashboard ---------------------------------------------------------------
constexpr const char* kSqlEmployeeCounts =
    "select sum(if(eleft=null and (not eomit),1,0)) as nActive, sum(if((eleft=null) "
    "and eomit,1,0)) as nOmit, sum(if(eleft<>null,1,0)) as nLeft, count(record) as "
    "nTotal from empdata ";
// The to-do items past due, due and upcoming on `day` (an SQL literal).
std::string TodoCountsSql(const std::string& day);
// The medical, unpaid and annual leave taken on `day` (an SQL literal).
std::string TodaysLeaveSql(const std::string& day);
std::string DeleteTodoSql(int32_t record);
// The items covering days of the planner's month (:dStart up to :dEnd, the
// next month's first day), by start: those starting in it, and those
// starting earlier that end in it or later.
constexpr const char* kSqlPlannerMonth =
    "select starttime, endtime, colour from planner where starttime<:dEnd and "
    "(starttime>=:dStart or endtime>=:dStart) order by starttime";

// ---- Form E checks of employees with payroll in `year` ---------------------------
std::string FormEMissingIdentitySql(int32_t year);
std::string FormENotSingleSql(int32_t year);

// ---- Branches of the user logged in ----------------------------------------------
std::string UserBranchListSql(const std::string& user);
// The code of the first branch whose "_record_" is in `brlist`.
std::string FirstListedBranchSql(const std::string& brlist);
constexpr const char* kSqlMainBranch = "select record from branch where code='MAIN' ";
std::string SetUserBranchListSql(int32_t branch, const std::string& user);
std::string BranchByCodeSql(const std::string& code);

// ---- Claims and leave ------------------------------------------------------------
// The limits of an employee's claim type.
std::string ClaimLimitsSql(int32_t claimType, int32_t employee);
// The employee's claims of the type dated from..to, but the claim `except`.
std::string ClaimedSumSql(int32_t claimType, int32_t employee, TDateTime from, TDateTime to,
                          int32_t except);
// The days of each leave type an employee took in `year`, the leave row
// `leaveOut` (a row being changed) not counted; 0 counts every row.
std::string LeaveTakenSql(int32_t employee, int32_t year, int32_t leaveOut = 0);

// ---- Work tables -----------------------------------------------------------------
// The work table names a workstation `key` holds.
std::string WorkTableNamesSql(const std::string& key);
// Whether a work table name (lower case) is taken.
std::string WorkTableNameCountSql(const std::string& lowerName);
std::string ReserveWorkTableSql(const std::string& key, const std::string& name);
std::string DropWorkTableSql(const std::string& name);

// ---- References to a row ---------------------------------------------------------
// The statements that find a reference to record `n` of `tableName`; none
// for a table nothing refers to.
std::vector<std::string> ReferenceCheckSql(const std::string& tableName, const std::string& n);

// Every statement above with its database.
std::vector<TStatementText> CoreStatements();

}  // namespace lumen
