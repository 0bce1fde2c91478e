// The data step of Form E's employee reference list: the employees paid in
// the year, checked for their identity data, with the year's pay,
// contributions, deductions, benefits and tax reliefs gathered per employee
// in the workstation's work tables, and one person under several employee
// records joined into one row.
#pragma once

#include <string>

#include "engine/sql/tolvanquery.h"
#include "reports/reportrun.h"
#include "reports/salarylists.h"

namespace lumen {

// The year as the title and the cYear parameter; the control row
// "repecp8d", which also keeps the year in int1.
void PrepareFormE(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                  TRunTexts& texts);

// The problems of the employees' identity data that stop Form E, one line
// per problem ("Code: A001, Name: Aminah - No I/C or passport number
// present"), lines ended by CR LF; "" when there are none. Walks the rows
// of the open main query.
std::string FormEProblems(tolvan::TTOLVANQuery& mainQuery);

// The rows of the open main query gathered into `first` of `folder` with
// their amounts of the year (`second` holds each intermediate result);
// the main query ends open on them, ordered by name, one person under
// several records joined into one row: amounts summed, the largest number
// of children and relief, and no end date while any record is employed,
// else the latest.
struct TFormETables {
  std::string
      Folder;  // the database of the work tables (the data folder, or the server's data database)
  std::string First;   // gTempTable1
  std::string Second;  // gTempTable2
};
void GatherFormE(const TReportCriteria& criteria, const TFormETables& tables,
                 tolvan::TTOLVANQuery& mainQuery);

}  // namespace lumen
