// A second workstation for the report tests: it opens a table of a data
// folder exclusively and keeps it so until told to let go, as a clerk
// whose form holds the table elsewhere does. Commands on stdin, one per
// line; one answer line each ("held", "ok" or "err <text>"):
//
//   hold <folder> <table>  open the table of the folder exclusively
//   release                close it again
//   quit
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "schema/tabledefs.h"

int main() {
  using namespace tolvan;
  TTOLVANSession& session = DefaultSession();
  session.Open();
  session.AddPassword(std::string(lumen::kTablePassword));
  TTOLVANDatabase database;
  database.SetSessionName("Default");
  database.SetDatabaseName("MyData");
  std::unique_ptr<TTOLVANTable> table;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "hold") {
        std::string folder, name;
        words >> folder >> name;
        database.SetDirectory(folder);
        database.Open();
        table = std::make_unique<TTOLVANTable>();
        table->SetSessionName("Default");
        table->SetDatabaseName("MyData");
        table->SetTableName(name);
        table->SetExclusive(true);
        table->Open();
        std::cout << "held" << std::endl;
      } else if (command == "release") {
        table.reset();
        std::cout << "ok" << std::endl;
      } else if (command == "quit") {
        std::cout << "ok" << std::endl;
        break;
      } else {
        std::cout << "err unknown command" << std::endl;
      }
    } catch (const std::exception& error) {
      std::cout << "err " << error.what() << std::endl;
    }
  }
  table.reset();
  database.Close();
  session.Close();
  return 0;
}
