// Another workstation for the payroll browser tests: on the same data folder
// it deletes a pay record, or holds one in edit (its record lock taken, as
// a clerk with the pay record form open does). Commands on stdin, one per
// line; one answer line each ("ok" or "err <text>"):
//
//   open <folder>     the folder as database "MyData"
//   delete <record>   deletes the pay record and its lines
//   hold <record>     edits the pay record and keeps it in edit
//   release           cancels that edit
//   quit
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/datasets/variant.h"
#include "engine/sql/tolvanquery.h"
#include "schema/tabledefs.h"

namespace {

void Delete(int32_t record) {
  for (const char* sql : {"delete from payin2 where payinrecno=:nRecord",
                          "delete from payin where record=:nRecord"}) {
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText(sql);
    query.ParamByName("nRecord")->SetAsInteger(record);
    query.ExecSQL();
  }
}

}  // namespace

int main() {
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  session.Open();
  session.AddPassword(std::string(lumen::kTablePassword));
  tolvan::TTOLVANDatabase database;
  std::unique_ptr<tolvan::TTOLVANTable> payin;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    try {
      if (command == "open") {
        std::string folder;
        words >> folder;
        database.SetSessionName("Default");
        database.SetDatabaseName("MyData");
        database.SetDirectory(folder);
        database.Open();
      } else if (command == "delete" || command == "hold") {
        int32_t record = 0;
        words >> record;
        if (command == "delete") {
          Delete(record);
        } else {
          payin = std::make_unique<tolvan::TTOLVANTable>();
          payin->SetSessionName("Default");
          payin->SetDatabaseName("MyData");
          payin->SetTableName("payin");
          payin->Open();
          if (!payin->Locate("record", tolvan::TVariant(record), 0))
            throw std::runtime_error("no row");
          payin->Edit();
        }
      } else if (command == "release") {
        if (payin) payin->Cancel();
        payin.reset();
      } else {
        throw std::runtime_error("unknown command");
      }
      std::cout << "ok" << std::endl;
    } catch (const std::exception& error) {
      std::cout << "err " << error.what() << std::endl;
    }
  }
  payin.reset();
  database.Close();
  session.Close();
  return 0;
}
