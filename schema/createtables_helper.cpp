// Another workstation for the creation tests: it runs the creation of one
// table on a folder by commands on stdin, one per line, and answers one
// line on stdout.
//
//   create <folder> <table>   "created", "exists" or "err <message>"
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "engine/datasets/tolvantable.h"
#include "schema/createtables.h"
#include "schema/referencerows.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, folder, name;
    in >> cmd;
    if (cmd == "quit") break;
    std::string reply = "err unknown command";
    if (cmd == "create") {
      in >> folder >> name;
      try {
        const lumen::TableDef* def = lumen::FindTableDef(name);
        const lumen::ReferenceRows rows = lumen::ReferenceSeedRows(name);
        const lumen::SeedRows view = rows.View();
        tolvan::TTOLVANTable table;
        reply =
            lumen::CreateTableIfMissing(table, folder, *def, view.columns == 0 ? nullptr : &view)
                ? "created"
                : "exists";
      } catch (const std::exception& error) {
        reply = std::string("err ") + error.what();
      }
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
