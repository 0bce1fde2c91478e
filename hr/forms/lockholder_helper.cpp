// A second workstation for the record form tests: it opens a data folder
// through the dataset components and holds a row of a table in edit, which
// keeps that row's record lock, as a clerk with a form open elsewhere does.
// Commands on stdin, one per line; one answer line each ("ok" or
// "err <text>"):
//
//   open <folder>          the folder as database "MyData"
//   hold <table> <record>  edit the row whose `record` is given
//   release                cancel that edit (the lock goes)
//   approve <claim> <user> approve (and verify) the claim as that user
//   quit
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/datasets/variant.h"
#include "hr/claimstore.h"
#include "schema/tabledefs.h"

int main() {
  using namespace tolvan;
  TTOLVANSession& session = DefaultSession();
  session.Open();
  session.AddPassword(std::string(lumen::kTablePassword));
  TTOLVANDatabase database;
  std::unique_ptr<TTOLVANTable> table;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "open") {
        std::string folder;
        words >> folder;
        database.SetSessionName("Default");
        database.SetDatabaseName("MyData");
        database.SetDirectory(folder);
        database.Open();
      } else if (command == "hold") {
        std::string name;
        int32_t record = 0;
        words >> name >> record;
        table = std::make_unique<TTOLVANTable>();
        table->SetSessionName("Default");
        table->SetDatabaseName("MyData");
        table->SetTableName(name);
        table->Open();
        if (!table->Locate("record", TVariant(record), 0)) {
          std::cout << "err no row" << std::endl;
          continue;
        }
        table->Edit();
      } else if (command == "approve") {
        int32_t claim = 0, user = 0;
        words >> claim >> user;
        const lumen::TMarkResult result = lumen::TClaimMarks(database).Approve(claim, user);
        if (result.Outcome != lumen::TMarkOutcome::Done) {
          std::cout << "err " << result.Notice << result.Error << std::endl;
          continue;
        }
      } else if (command == "release") {
        if (table) table->Cancel();
        table.reset();
      } else if (command == "quit") {
        std::cout << "ok" << std::endl;
        break;
      } else {
        std::cout << "err unknown command" << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const std::exception& error) {
      std::cout << "err " << error.what() << std::endl;
    }
  }
  table.reset();
  database.Close();
  session.Close();
  return 0;
}
