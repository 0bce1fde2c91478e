/*
 * Empties the listed tables in one transaction, reporting each group as it goes, then has the
 * initial rows made by opening the tables and closing them again. Closing them before the
 * transaction and opening them after the commit must keep that order. The last statement runs only
 * when no earlier step has thrown.
 */
#include "admin/datareset.h"

#include <algorithm>
#include <exception>

#include "admin/sessiondatabase.h"
#include "admin/statements.h"
#include "core/datamodu.h"
#include "core/openlists.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

void Execute(const std::string& text) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(text);
  query.ExecSQL();
}

}  // namespace

const std::vector<TResetGroup>& ResetGroups() {
  static const std::vector<TResetGroup> groups = {
      {"Employees", "Resetting Employees...", {"empdata"}},
      {"Payroll", "Resetting Payroll...", {"payin", "payin2"}},
      {"Advances / Leave", "Resetting Advances And Leave...", {"leaveadv"}},
      {"Claims", "Resetting Claims...", {"claim"}},
      {"Miscellaneous",
       "Resetting Miscellaneous...",
       {"advance", "branch", "claim", "clmtype", "clmtype2", "date4ot", "eaben", "otcalc", "pcb2",
        "planner", "prefer", "repctrl", "repdata", "todo", "tp1", "tp1d", "tp3", "mnpsmain",
        "uleave"}},
  };
  return groups;
}

void TDataReset::Run() {
  std::vector<std::string> tables;
  for (const TResetGroup& group : ResetGroups()) {
    for (const std::string& table : group.Tables) {
      // The table claim belongs to two groups; the transaction's list names it once, while the
      // loop below clears it twice.
      if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    }
  }
  // The module's tables are closed first: opening them afterwards is what
  // makes the initial rows, and an open table would keep its old rows in view.
  if (dtaMod != nullptr) OpenTables("all", false, false);
  TSessionDatabase held("MyData");
  tolvan::TTOLVANDatabase& database = held.Database();

  // The list covers the tables of all groups, so that one transaction spans the whole reset.
  database.StartTransaction(&tables);
  for (size_t g = 0; g < ResetGroups().size(); ++g) {
    const TResetGroup& group = ResetGroups()[g];
    if (OnStatus) OnStatus(group.Status);
    if (OnGroupStart) OnGroupStart(g);
    for (const std::string& table : group.Tables) Execute(adminsql::ClearTable(table));
    if (OnGroupDone) OnGroupDone(g);
  }
  database.Commit(true);

  if (OnStatus) OnStatus("Setting Up Initial Values...");
  // This follows the commit, so the tables have already been cleared when they are opened.
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  Execute(adminsql::kResetDone);
}

}  // namespace lumen
