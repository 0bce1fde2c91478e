// The SQL statements of admin/ and its forms, in one place:
// statements_test.cpp runs each on a company folder, so that a statement
// naming a table or a column the company's tables lack fails a test. Values
// reach a statement as ":name" parameters whose first letter gives their
// type (c text, n integer); table names, which cannot be parameters, and
// the record numbers of a branch import come as text, never from typing.
#pragma once

#include <cstdint>
#include <string>

namespace lumen::adminsql {

// ---- Branch import (branchimport.h) ----

// Every row of `table`; every employee of branch `branch`.
std::string AllRows(const std::string& table);
std::string BranchEmployees(int32_t branch);
// Deletes the rows of `table` of the employees `records` (record numbers
// separated by commas); deletes the employees of branch `branch`.
std::string DeleteRowsOfEmployees(const std::string& table, const std::string& records);
std::string DeleteBranchEmployees(int32_t branch);

// ---- Data reset (datareset.h) ----

// Deletes every row of `table`; the reset done, the company no longer
// offers it at start.
std::string ClearTable(const std::string& table);
inline constexpr const char* kResetDone = "update prefer set showreset=False ";

// ---- Restoring an archive (archivecheck.h) ----

// Verifies `table` (its name without ".dat") of the restore's work folder.
std::string VerifyTable(const std::string& table);

// ---- Preferences (preferrules.h; the children's relief statement is
// ChildReliefStatement there, the relief per child core's
// kSqlChildReliefLimit) ----

// ---- Users (userstore.h) and their forms ----

// The users named :cName in any letter case.
inline constexpr const char* kUsersNamed =
    "select record from mnpsmain where upper(name)=upper(:cName) and record>0";
// The employee numbered :cEno; the users linked to employee :nErecno; the
// number and name of employee :nRecord.
inline constexpr const char* kEmployeeByNumber =
    "select record, eno, ename from empdata where eno=:cEno";
inline constexpr const char* kUsersOfEmployee = "select record from mnpsmain where erecno=:nErecno";
inline constexpr const char* kEmployeeNumberAndName =
    "select eno, ename from empdata where record=:nRecord";
// The modules, on the control database.
inline constexpr const char* kModules = "select module, moddesc from mdaccess order by module";
// Takes the super user's flag from every user but `user`.
std::string OnlySuperUser(int32_t user);
// The users; the claims user :nUser verifies or approves; the user's
// planner entries; whether user :nUser is the super user (1) or not (0).
inline constexpr const char* kUserCount = "select count(*) from mnpsmain";
inline constexpr const char* kIsSuperUser =
    "select count(*) from mnpsmain where record=:nUser and superuser=True";
inline constexpr const char* kClaimsOfUser =
    "select count(*) from claim where verifyrecno=:nUser or approverecno=:nUser";
inline constexpr const char* kPlannerEntriesOfUser =
    "select count(*) from planner where userrecno=:nUser";
// Every user's modules by name; the branches by code.
inline constexpr const char* kUserModules = "select name, modules from mnpsmain order by name";
inline constexpr const char* kBranchList = "select record, code, name from branch order by code";

}  // namespace lumen::adminsql
