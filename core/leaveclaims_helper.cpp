// A second process for the claim number tests: it takes claim numbers from
// the preference row of a data folder. Commands on stdin, one line each:
//
//   take <data folder> <count>   the numbers taken, separated by blanks
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "core/leaveclaims.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "schema/tabledefs.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder;
    int count = 0;
    in >> command >> folder >> count;
    if (command == "quit") break;
    std::string reply;
    try {
      tolvan::DefaultSession().Open();
      tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
      tolvan::TTOLVANDatabase data;
      data.SetSessionName("Default");
      data.SetDatabaseName("MyData");
      data.SetDirectory(folder);
      for (int i = 0; i < count; ++i) reply += (i ? " " : "") + lumen::NextClaimNumber("CLM");
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
