// The statements the core forms and their checks run, by name, and the list
// of them that the statement test prepares against a company folder.
#pragma once

#include <vector>

#include "core/statementtext.h"

namespace lumen {

// A login ID's account (:cName, letters in any case).
constexpr const char* kSqlAccountByName = "select * from mnpsmain where upper(name)=upper(:cName)";
// A branch's record by its code (:cCode, letters in any case).
constexpr const char* kSqlBranchByCode =
    "select record from branch where upper(code)=upper(:cCode)";
// A login ID's branch list (:cName, letters in any case).
constexpr const char* kSqlBranchListByName =
    "select brlist from mnpsmain where upper(name)=upper(:cName)";
// A module's row of the control database (:cModule, its code as text).
constexpr const char* kSqlModuleRecord = "select record from mdaccess where module=:cModule";
constexpr const char* kSqlModuleDescription = "select moddesc from mdaccess where module=:cModule";
// The modules a user may open (:nRecord, the user's record).
constexpr const char* kSqlUserModules = "select modules from mnpsmain where record=:nRecord";
// Whether the main window shows the reset item.
constexpr const char* kSqlShowReset = "select showreset from prefer";

// Every statement above with its database.
std::vector<TStatementText> CoreFormStatements();

}  // namespace lumen
