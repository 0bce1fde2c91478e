// A second workstation for the payroll run lock tests: it takes the run lock
// of a data folder and holds it until it quits or is killed. Commands on
// stdin, one line each:
//
//   lock <data folder>   "held" or "busy"
//   quit
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "payroll/runlock.h"
#include "schema/tabledefs.h"

int main() {
  tolvan::TTOLVANDatabase data;
  tolvan::TTOLVANTable payin;
  std::unique_ptr<lumen::TPayrollRunLock> lock;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder;
    in >> command >> folder;
    if (command == "quit") break;
    std::string reply;
    try {
      tolvan::DefaultSession().Open();
      tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
      data.SetSessionName("Default");
      data.SetDatabaseName("MyData");
      data.SetDirectory(folder);
      payin.SetSessionName("Default");
      payin.SetDatabaseName("MyData");
      payin.SetTableName("payin");
      payin.Open();
      lock = std::make_unique<lumen::TPayrollRunLock>(payin);
      reply = lock->Held() ? "held" : "busy";
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  lock.reset();
  payin.Close();
  return 0;
}
