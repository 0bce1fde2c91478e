// A second process for the restore tests: a workstation restoring a data
// folder that is killed somewhere along the way. Commands on stdin, one line
// each:
//
//   folder <data folder>        the data folder of the database "MyData"
//   killat <rename|flush> <n>   the n-th file rename (or flush) from now on
//                               kills this process at once (SIGKILL)
//   dieafter <microseconds>     this process is killed (SIGKILL) that long
//                               after the command
//   restore <archive>           answers "ok" or "err <cause>"
//   quit
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "admin/datarestore.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/storage/filefaults.h"
#include "schema/tabledefs.h"

int main() {
  tolvan::DefaultSession().Open();
  tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
  tolvan::TTOLVANDatabase data;
  data.SetSessionName("Default");
  data.SetDatabaseName("MyData");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, argument;
    in >> command >> argument;
    if (command == "quit") break;
    std::string reply = "ok";
    try {
      if (command == "folder") {
        data.SetDirectory(argument);
      } else if (command == "killat") {
        int64_t n = 0;
        in >> n;
        tolvan::TFileFaults::KillOnFailure(true);
        tolvan::TFileFaults::FailNth(
            argument == "flush" ? tolvan::TFileOp::Flush : tolvan::TFileOp::Rename, n);
      } else if (command == "dieafter") {
        const long long micros = std::stoll(argument);
        std::thread([micros] {
          std::this_thread::sleep_for(std::chrono::microseconds(micros));
          ::kill(::getpid(), SIGKILL);
        }).detach();
      } else if (command == "restore") {
        lumen::TDataRestore().Run(argument);
      } else {
        reply = "err unknown command";
      }
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
