// A second process for the admin tests: another workstation that keeps
// posting. Commands on stdin, one line each:
//
//   post <data folder>   answers "ok", then appends three rows to adddedn in
//                        one transaction after another until the next line
//   stop                 answers the number of transactions committed
//   quit
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "schema/tabledefs.h"

namespace {

bool LineWaiting() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0;
}

}  // namespace

int main() {
  tolvan::DefaultSession().Open();
  tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
  tolvan::TTOLVANDatabase data;
  data.SetSessionName("Default");
  data.SetDatabaseName("MyData");
  int committed = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder;
    in >> command >> folder;
    if (command == "quit") break;
    if (command == "stop") {
      std::cout << committed << std::endl;
      continue;
    }
    if (command != "post") {
      std::cout << "err unknown command" << std::endl;
      continue;
    }
    std::cout << "ok" << std::endl;
    data.SetDirectory(folder);
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    table.SetDatabaseName("MyData");
    table.SetTableName("adddedn");
    while (!LineWaiting()) {
      try {
        if (!table.Active()) table.Open();
        data.StartTransaction();
        for (int i = 0; i < 3; ++i) {
          table.Append();
          table.Post();
        }
        data.Commit(true);
        ++committed;
      } catch (const std::exception&) {
        // Locked out for a moment (a backup holds the transaction lock).
        try {
          if (data.GetInTransaction()) data.Rollback();
        } catch (const std::exception&) {
        }
      }
    }
    table.Close();
  }
  data.Close();
  return 0;
}
