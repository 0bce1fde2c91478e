// A workstation creating a payroll for the crash tests: it creates the
// month's payroll of a data folder and stops at one employee until told to
// go on (or is killed there). Commands on stdin, one line each:
//
//   create <data folder> <yyyymm> <stop at>   "stopped" at that employee,
//                                              then after any line the result
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "core/globals.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "payroll/monthcreate.h"
#include "schema/tabledefs.h"

int main() {
  lumen::InitializeGlobals(lumen::MakeSystemEnvironment());
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder;
    int32_t yearMonth = 0, stopAt = 0;
    in >> command >> folder >> yearMonth >> stopAt;
    if (command == "quit") break;
    std::string reply;
    try {
      tolvan::DefaultSession().Open();
      tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
      tolvan::TTOLVANDatabase data;
      data.SetSessionName("Default");
      data.SetDatabaseName("MyData");
      data.SetDirectory(folder);
      tolvan::TTOLVANTable payin, empdataRef, employees, prefer;
      for (auto* table : {&payin, &empdataRef, &employees, &prefer}) {
        table->SetSessionName("Default");
        table->SetDatabaseName("MyData");
      }
      payin.SetTableName("payin");
      empdataRef.SetTableName("empdata");
      employees.SetTableName("empdata");
      prefer.SetTableName("prefer");
      for (auto* table : {&payin, &empdataRef, &employees, &prefer}) table->Open();
      employees.SetIndexName("eno");
      lumen::TMonthCreate create(data, {payin, empdataRef, prefer}, employees);
      const lumen::TMonthCreateResult result = create.Run(
          {yearMonth, lumen::EncodeDate(yearMonth / 100, yearMonth % 100, 1),
           lumen::LastDayOfMonth(lumen::EncodeDate(yearMonth / 100, yearMonth % 100, 1))},
          [&](int32_t position, int32_t, const std::string&) {
            if (position != stopAt) return;
            std::cout << "stopped" << std::endl;
            std::string go;
            std::getline(std::cin, go);
          });
      reply = result.message;
      for (auto* table : {&payin, &empdataRef, &employees, &prefer}) table->Close();
      data.Close();
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  lumen::FinalizeGlobals();
  return 0;
}
