// Another workstation for the browser's multi-process tests: it works on
// the employees of a data folder by commands on stdin, one per line, and
// answers one line on stdout ("ok", "no", a number, or "err <text>").
//
//   open <folder>          open the folder's data database
//   lock <record>          begin editing the employee: its record lock is held
//   release                cancel that edit: the lock is given back
//   delete <record>        delete the employee; the rows deleted
//   rename <record> <name> change the employee's name; the rows changed
//   rehire <record>        make a rehire copy of the employee; its record
//   drop <record>          drop a rehire copy still unsaved: "ok" or "no"
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "core/globals.h"
#include "core/texthelpers.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "hr/masterlist.h"
#include "schema/tabledefs.h"

namespace {

int32_t Run(tolvan::TTOLVANDatabase& data, const std::string& sql) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName(data.DatabaseName());
  query.SetSQLText(sql);
  query.ExecSQL();
  return query.RowsAffected();
}

}  // namespace

int main() {
  lumen::InitializeGlobals(lumen::MakeSystemEnvironment());
  tolvan::TTOLVANDatabase data;
  tolvan::TTOLVANTable employees;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, argument;
    in >> command >> argument;
    if (command == "quit") break;
    std::string reply = "ok";
    try {
      if (command == "open") {
        tolvan::DefaultSession().Open();
        tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
        data.SetSessionName("Default");
        data.SetDatabaseName("MyData");
        data.SetDirectory(argument);
        data.Open();
        employees.SetSessionName("Default");
        employees.SetDatabaseName("MyData");
        employees.SetTableName("empdata");
        employees.Open();
      } else if (command == "lock") {
        employees.Refresh();
        if (!employees.Locate("record", tolvan::TVariant(std::stoi(argument)), 0)) {
          reply = "no";
        } else {
          employees.Edit();
        }
      } else if (command == "release") {
        employees.Cancel();
      } else if (command == "delete") {
        reply = std::to_string(Run(data, "delete from empdata where record=" + argument));
      } else if (command == "rename") {
        std::string name;
        std::getline(in >> std::ws, name);
        reply = std::to_string(Run(data, "update empdata set ename=" + lumen::SqlQuoted(name) +
                                             " where record=" + argument));
      } else if (command == "rehire") {
        reply = std::to_string(lumen::CopyEmployeeForRehire(data, std::stoi(argument)));
      } else if (command == "drop") {
        reply = lumen::DropRehireCopy(data, std::stoi(argument)) ? "ok" : "no";
      } else {
        reply = "err unknown command";
      }
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  if (employees.Active()) employees.Close();
  data.Close();
  lumen::FinalizeGlobals();
  return 0;
}
