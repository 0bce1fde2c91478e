// A second workstation process for the work-table pool tests: reads one
// command per line, answers one line.
//
//   open <folder>       the data folder as "MyData" (and current folder)
//   start <address>     TempTablePool start: "<key> <name1>,...,<name10>"
//   end                 TempTablePool end: "ok"
//   quit
// Failures answer "err <message>".
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "core/datatemp.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "core/workqueries.h"

using namespace lumen;

int main() {
  std::unique_ptr<TdtaTemp> temp;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    try {
      if (command == "quit") break;
      if (command == "open") {
        if (::chdir(argument.c_str()) != 0) throw std::runtime_error("chdir failed");
        Globals().gDataFolder = Globals().gDataFolderVar = argument;
        temp = std::make_unique<TdtaTemp>(argument);
        std::cout << "ok" << std::endl;
      } else if (command == "start") {
        TempTablePool("start", argument);
        std::string names;
        for (const std::string& name : Globals().gTempTables)
          names += (names.empty() ? "" : ",") + name;
        std::cout << TempTablePoolKey() << " " << names << std::endl;
      } else if (command == "end") {
        TempTablePool("end", TempTablePoolKey());
        std::cout << "ok" << std::endl;
      } else {
        std::cout << "err unknown command" << std::endl;
      }
    } catch (const std::exception& error) {
      std::cout << "err " << error.what() << std::endl;
    }
  }
  FreeWorkQueries();
  temp.reset();
  return 0;
}
