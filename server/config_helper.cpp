// A second process for the crash tests of the configuration file: it drives
// one configuration by commands on stdin, one per line, and answers one line
// on stdout after each ("ok" or "err <code>").
//
//   load <file>            a configuration of that file, loaded
//   killat <op> <n>        from the n-th <op> (write, flush or rename) on every
//                          one fails, and a failure of the next change kills
//                          this process at once (SIGKILL): it dies before
//                          that operation took effect
//   adduser <name>         add a user of that name (the change saves)
//   quit
#include <signal.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/filefaults.h"
#include "server/configuration.h"

using namespace tolvan;

int main() {
  TDataEngine engine;
  std::unique_ptr<TConfiguration> config;
  bool killOnFailure = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "ok";
    try {
      if (cmd == "quit") {
        break;
      } else if (cmd == "load") {
        std::string file;
        in >> file;
        config = std::make_unique<TConfiguration>(engine);
        config->SetFileName(file);
        config->LoadFromFile();
      } else if (cmd == "killat") {
        std::string op;
        int64_t n = 0;
        in >> op >> n;
        const TFileOp kind = op == "write"   ? TFileOp::Write
                             : op == "flush" ? TFileOp::Flush
                                             : TFileOp::Rename;
        TFileFaults::FailNth(kind, n, true);
        killOnFailure = true;
      } else if (cmd == "adduser") {
        std::string name;
        in >> name;
        try {
          config->AddUser(name, "pw", "", false, 1);
        } catch (...) {
          if (killOnFailure) ::raise(SIGKILL);
          throw;
        }
      } else {
        reply = "err unknown";
      }
    } catch (const std::exception& error) {
      reply = "err " + std::to_string(GetErrorCode(error));
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
