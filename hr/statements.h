// The SQL statements of hr/ and its forms, in one place: statements_test.cpp
// runs each on a company folder, so that a statement naming a table or a
// column the company's tables lack fails a test. Values reach a statement
// as ":name" parameters whose first letter gives their type (c text,
// n integer, l logical, d date); table names, which cannot be parameters,
// come from the program's own lists, never from typing.
#pragma once

#include <cstdint>
#include <string>

namespace lumen::hrsql {

// ---- The master lists (masterlist.h) ----

// Deletes row :nRecord of `table`.
std::string DeleteRow(const std::string& table);
// Copies employee :nRecord into a new row: every column of empdata but the
// record number, which the table's counter gives, with the employee number
// `eno` and no branch.
std::string CopyEmployee(const std::string& eno);
// The record number of the row last added to empdata (lastrec).
inline constexpr const char* kLastEmployeeRecord =
    "select lastautoinc('empdata') as lastrec from empdata top 1";
// Deletes employee :nRecord, but only while its number is still :cEno.
inline constexpr const char* kDropEmployeeCopy =
    "delete from empdata where record=:nRecord and eno=:cEno";
// A monthly-paid employee whose monthly rate is not above 0; and the
// statement that gives those employees their basic pay as monthly rate.
inline constexpr const char* kMonthlyRateMissing =
    "select record from empdata where ums='MONTHLY' and (monthlyrate is null or monthlyrate<=0) "
    "top 1";
inline constexpr const char* kRepairMonthlyRates =
    "update empdata set monthlyrate=ebasic where ums='MONTHLY' and (monthlyrate is null or "
    "monthlyrate<=0)";

// The statement that builds the work table: every employee numbered in
// name order with what the list shows; with `branchFilter` only the rows
// without a branch and those of the branches whose codes lie between
// :cCode1 and :cCode2. The statements that list one page of it, count its
// rows (nRows) and find the row of employee :cEno (nCount).
std::string PageBuildSql(const std::string& workTable, bool branchFilter);
std::string PageListSql(const std::string& workTable);
std::string PageRowCount(const std::string& workTable);
std::string PageOfEmployee(const std::string& workTable);

// ---- The forms ----

// The branches user `userRecord` may choose (brlist).
std::string UserBranchList(int32_t userRecord);
// Adds a row named :cName to the lookup list `table` (race, religion).
std::string AddNamedRow(const std::string& table);
// The company's child relief weights, in the order of the employee's
// child counts (the relief per child is core's kSqlChildReliefLimit).
inline constexpr const char* kChildWeights =
    "select childeqlt18, childmt18study, childmt18dip, childmt18deg, childdis, childdisdipdeg "
    "from prefer ";
// Adds country :cCode named :cName (on the control database).
inline constexpr const char* kAddCountry =
    "insert into country (code, name) values (:cCode, :cName) ";
// The employee numbered :cEno, and an open pay record of employee :nErecno.
inline constexpr const char* kEmployeeByNumber =
    "select record from empdata where eno=:cEno and record>0 ";
inline constexpr const char* kOpenPayOfEmployee =
    "select record from payin where not monthend and erecno=:nErecno";
// The income type coded :cCode, and the saves of an income type.
inline constexpr const char* kIncomeTypeByCode = "select record from inctype where code=:cCode";
inline constexpr const char* kUpdateIncomeType =
    "update inctype set code=:cCode, name=:cName, type=:cType, epfyes=:lEpfyes, "
    "socsoyes=:lSocsoyes, eisyes=:lEisyes, pcbyes=:lPcbyes, hrdfyes=:lHrdfyes, "
    "mapfield=:cMapfield where record=:nRecord ";
inline constexpr const char* kInsertIncomeType =
    "insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
    "mapfield) values (:cCode, :cName, :cType, :lEpfyes, :lSocsoyes, :lEisyes, :lPcbyes, "
    ":lHrdfyes, :cMapfield)";
// Marks the payroll as needing processing again.
inline constexpr const char* kPayrollNeedsProcessing = "update prefer set needtoproc=True ";
// The branch coded :cCode; the row of `table` named :cName (upper case).
inline constexpr const char* kBranchByCode =
    "select record from branch where code=:cCode and record>0 ";
std::string RowNamed(const std::string& table);
// The saves of a row of a lookup list (race, religion; branch, which
// `withCode` too): the insert answers the new row's record (lastrec).
std::string InsertListRow(const std::string& table, bool withCode);
std::string UpdateListRow(const std::string& table, bool withCode);
// The saves of a to-do item.
inline constexpr const char* kUpdateTodo =
    "update todo set desc=:cDesc, duedate=:dDuedate, grace=:nGrace where record=:nRecord ";
inline constexpr const char* kInsertTodo =
    "insert into todo (desc, duedate, grace) values (:cDesc, :dDuedate, :nGrace) ";

// ---- Leave and advances ----

// The employee numbered :cEno, and the employee of record :nRecord, with
// what the leave form shows and checks of them.
inline constexpr const char* kEmployeeForLeave =
    "select record, ename, ums from empdata where eno=:cEno and record>0 ";
inline constexpr const char* kEmployeeOfRecord =
    "select eno, ename, ums, eannual, emedical from empdata where record=:nRecord ";
// The leave rows (advances never count) of employee :nErecno on :dDatetaken.
inline constexpr const char* kLeaveOnDate =
    "select record from leaveadv where erecno=:nErecno and datetaken=:dDatetaken and "
    "trantype<>'AV' and record>0 ";
// The list of the leave and advance browser: advances, or leave of every
// type, of all employees and years, by date.
std::string LeaveListSql(bool advances);
// Deletes the advances (or the leave rows) dated :dDate1 to :dDate2.
std::string DeleteLeaveRangeSql(bool advances);

}  // namespace lumen::hrsql
