// A second process for the tests of the PCB table's build: it builds the
// table of a data folder from a script and can be stopped at a step of the
// build, where the test kills it. Commands on stdin, one line each:
//
//   build <data folder> <script> [<step>]
//            "built" or "nothing"; with a step ("script", "moved",
//            "dropped") it answers "at <step>" there and waits to be killed
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "core/pcbbuild.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder, script, stop;
    in >> command >> folder >> script >> stop;
    if (command == "quit") break;
    std::string reply;
    try {
      tolvan::TTOLVANDatabase data;
      data.SetSessionName("Default");
      data.SetDatabaseName("MyData");
      data.SetDirectory(folder);
      const bool built =
          lumen::BuildPcbTableFromSql(script, folder, "MyData", [&stop](const std::string& step) {
            if (step != stop) return;
            std::cout << "at " << step << std::endl;
            std::string ignored;
            while (std::getline(std::cin, ignored)) {
            }
          });
      reply = built ? "built" : "nothing";
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
