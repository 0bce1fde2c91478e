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

// ---- Claims (claimrules.h, claimstore.h) ----

// The entitlement row of employee :nErecno for claim type :nClmrecno.
inline constexpr const char* kClaimEntitlement =
    "select record, allow from clmtype2 where clmrecno=:nClmrecno and erecno=:nErecno";
// The saves of a claim. Neither writes the marks (verified, approved,
// cancelled): they belong to the browser, and a change must not wipe a mark
// set meanwhile by another user. The insert answers the new row (lastrec).
inline constexpr const char* kInsertClaim =
    "insert into claim (date, tranno, erecno, clmrecno, \"desc\", amt, srcdoc, remarks) values "
    "(:dDate, :cTranno, :nErecno, :nClmrecno, :cDesc, :nAmt, :cSrcdoc, :cRemarks); "
    "select lastautoinc('claim') as lastrec from claim top 1";
inline constexpr const char* kUpdateClaim =
    "update claim set date=:dDate, tranno=:cTranno, erecno=:nErecno, clmrecno=:nClmrecno, "
    "\"desc\"=:cDesc, amt=:nAmt, srcdoc=:cSrcdoc, remarks=:cRemarks where record=:nRecord";
// The claims numbered :cTranno.
inline constexpr const char* kClaimsNumbered =
    "select record from claim where tranno=:cTranno and record>0";
// The marks of claim :nRecord as stored, and the name of user :nRecord.
inline constexpr const char* kClaimMarks =
    "select verifyrecno, approverecno, cancelled from claim where record=:nRecord";
inline constexpr const char* kUserName = "select name from mnpsmain where record=:nRecord";
// Verify and approve claim :nRecord as user :nUser, each only while the
// mark is still unset, so that no user's mark is overwritten.
inline constexpr const char* kVerifyClaim =
    "update claim set verifyrecno=:nUser where record=:nRecord and verifyrecno=0";
inline constexpr const char* kApproveClaim =
    "update claim set approverecno=:nUser where record=:nRecord and approverecno=0";
// Cancels (or un-cancels) and deletes claim :nRecord.
inline constexpr const char* kCancelClaim =
    "update claim set cancelled=:lCancelled where record=:nRecord";
inline constexpr const char* kDeleteClaim = "delete from claim where record=:nRecord";

// ---- Claim types and entitlements (claimtypes.h) ----

// The claim types coded :cCode; the entitlement rows of employee :nErecno
// for claim type :nClmrecno; a use of claim type :nRecord.
inline constexpr const char* kClaimTypesCoded =
    "select record from clmtype where code=:cCode and record>0";
// The claim type coded :cCode with its name, for the claim entry form.
inline constexpr const char* kClaimTypeOfCode =
    "select record, name from clmtype where code=:cCode and record>0";
inline constexpr const char* kEntitlementsOf =
    "select record from clmtype2 where clmrecno=:nClmrecno and erecno=:nErecno and record>0";
inline constexpr const char* kClaimTypeEntitled =
    "select record from clmtype2 where clmrecno=:nRecord top 1";
inline constexpr const char* kClaimTypeClaimed =
    "select record from claim where clmrecno=:nRecord top 1";
// The employee numbered :cEno, with what the entitlement form shows of them.
inline constexpr const char* kEmployeeForEntitlement =
    "select record, ename, brrecno from empdata where eno=:cEno and record>0";
// The saves and the delete of a claim type; the insert answers lastrec.
inline constexpr const char* kInsertClaimType =
    "insert into clmtype (code, name) values (:cCode, :cName); "
    "select lastautoinc('clmtype') as lastrec from clmtype top 1";
inline constexpr const char* kUpdateClaimType =
    "update clmtype set code=:cCode, name=:cName where record=:nRecord";
inline constexpr const char* kDeleteClaimType = "delete from clmtype where record=:nRecord";
// Entitles every employee (record above 0) not yet entitled to claim type
// :nClmrecno, with no limits. A select list takes no parameters, so the
// type's record number (the program's own, never typed) is written into it
// as well.
std::string EntitleAll(int32_t claimType);
// Removes every entitlement to claim type :nClmrecno; allows or disallows
// and deletes entitlement :nRecord.
inline constexpr const char* kRemoveEntitlements = "delete from clmtype2 where clmrecno=:nClmrecno";
inline constexpr const char* kAllowEntitlement =
    "update clmtype2 set allow=:lAllow where record=:nRecord";
inline constexpr const char* kDeleteEntitlement = "delete from clmtype2 where record=:nRecord";
// The saves of an entitlement; the insert answers lastrec.
inline constexpr const char* kInsertEntitlement =
    "insert into clmtype2 (clmrecno, erecno, allow, maxperclaim, maxperday, maxperweek, "
    "maxpermonth, maxperyear) values (:nClmrecno, :nErecno, :lAllow, :nMaxperclaim, :nMaxperday, "
    ":nMaxperweek, :nMaxpermonth, :nMaxperyear); "
    "select lastautoinc('clmtype2') as lastrec from clmtype2 top 1";
inline constexpr const char* kUpdateEntitlement =
    "update clmtype2 set clmrecno=:nClmrecno, erecno=:nErecno, allow=:lAllow, "
    "maxperclaim=:nMaxperclaim, maxperday=:nMaxperday, maxperweek=:nMaxperweek, "
    "maxpermonth=:nMaxpermonth, maxperyear=:nMaxperyear where record=:nRecord";

// ---- The planner (planner.h) ----

// The items starting from day :dFrom up to, not including, day :dTo.
inline constexpr const char* kPlannerItems =
    "select record, starttime, endtime, subject, notes, userrecno, ph, colour from planner where "
    "starttime>=:dFrom and starttime<:dTo order by starttime, endtime";
// The saves and the delete of an item; the insert answers lastrec.
inline constexpr const char* kInsertPlannerItem =
    "insert into planner (starttime, endtime, subject, notes, userrecno, ph, colour) values "
    "(:dStarttime, :dEndtime, :cSubject, :cNotes, :nUserrecno, :lPh, :nColour); "
    "select lastautoinc('planner') as lastrec from planner top 1";
inline constexpr const char* kUpdatePlannerItem =
    "update planner set starttime=:dStarttime, endtime=:dEndtime, subject=:cSubject, "
    "notes=:cNotes, userrecno=:nUserrecno, ph=:lPh, colour=:nColour where record=:nRecord";
inline constexpr const char* kDeletePlannerItem = "delete from planner where record=:nRecord";
// Deletes the items starting from day :dFrom up to, not including, day
// :dTo; the second keeps public holidays.
inline constexpr const char* kDeletePlannerRange =
    "delete from planner where starttime>=:dFrom and starttime<:dTo";
inline constexpr const char* kDeletePlannerRangeKeepPh =
    "delete from planner where starttime>=:dFrom and starttime<:dTo and ph=False";

}  // namespace lumen::hrsql
