// A second process for the admin tests: another workstation that holds one
// row of a data folder's table in edit state, so that the row stays locked
// until it lets go. Commands on stdin, one line each; answers "ok" or
// "err <text>":
//
//   hold <data folder> <table> <record>   edit the row with that record
//   release                               cancel the edit
//   count <data folder> <table>           open the table, answer its row
//                                         count and close it again; an
//                                         engine error answers "err <code>"
//   quit
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/datasets/variant.h"
#include "schema/tabledefs.h"

int main() {
  tolvan::DefaultSession().Open();
  tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
  tolvan::TTOLVANDatabase data;
  data.SetSessionName("Default");
  data.SetDatabaseName("MyData");
  std::unique_ptr<tolvan::TTOLVANTable> table;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder, name;
    int record = 0;
    in >> command >> folder >> name >> record;
    if (command == "quit") break;
    std::string reply = "ok";
    try {
      if (command == "hold") {
        data.SetDirectory(folder);
        table = std::make_unique<tolvan::TTOLVANTable>();
        table->SetSessionName("Default");
        table->SetDatabaseName("MyData");
        table->SetTableName(name);
        table->Open();
        if (!table->Locate("record", tolvan::TVariant(record), {}))
          throw std::runtime_error("no row");
        table->Edit();
      } else if (command == "count") {
        data.SetDirectory(folder);
        tolvan::TTOLVANTable counted;
        counted.SetSessionName("Default");
        counted.SetDatabaseName("MyData");
        counted.SetTableName(name);
        counted.Open();
        reply = std::to_string(counted.RecordCount());
        counted.Close();
      } else if (command == "release") {
        if (table) table->Cancel();
        table.reset();
      } else {
        reply = "err unknown command";
      }
    } catch (const tolvan::ETOLVANEngineError& error) {
      reply = "err " + std::to_string(error.ErrorCode());
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  table.reset();
  data.Close();
  return 0;
}
