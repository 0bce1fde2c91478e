// The statements the payroll forms run, by name, and the list of them that
// the statement test prepares against a company folder.
#pragma once

#include <string>
#include <vector>

#include "core/statementtext.h"

namespace lumen {

// The EPF schedule the company uses is payroll's EpfScheduleSql.
// The tax table of the control database.
constexpr const char* kSqlPcbTable = "select * from pcbtbl";

// The export form's stored folder and file names, the open payroll's
// months, and storing the folder (:cDir).
constexpr const char* kSqlExportSettings =
    "select expfiledir, expsocfile, expeisfile, expepffile, coitaxno from prefer";
constexpr const char* kSqlOpenPayrollMonths =
    "select distinct monthyear from payin where not monthend ";
constexpr const char* kSqlStoreExportFolder = "update prefer set expfiledir=:cDir";

// The month-end form's months: the latest of all, the open one, the latest
// by archived state first, and whether any payroll row exists.
constexpr const char* kSqlLatestMonth = "select max(monthyear) as cMonth from payin";
constexpr const char* kSqlOpenMonth =
    "select min(monthyear) as cMonth from payin where not monthend";
constexpr const char* kSqlMonthsArchivedFirst =
    "select distinct monthyear, monthend from payin order by monthend desc, monthyear desc";
constexpr const char* kSqlPayrollRowCount = "select count(record) as nCount from payin";

// Every statement above with its database, each choice of a built one.
std::vector<TStatementText> PayrollFormStatements();

}  // namespace lumen
