// A second process for the tests of the database-wide replace: it drives
// one engine session by commands on stdin, one per line, and answers one
// line on stdout after each command has returned.
//
//   open <folder>              open the folder as database "db"
//   hold | release             take ("ok" or "no") or let go the database's hold
//   killat <rename|flush> <n>  the n-th file rename (or flush) from now on
//                              kills this process at once (SIGKILL): it dies
//                              before it
//   dieafter <microseconds>    this process is killed (SIGKILL) that long
//                              after the command
//   replace <work> <name> ...  replace the named files by those of the work
//                              folder: "ok", "busy <tables>" or "err <code>"
//   quit
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sessions/databasereplace.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/tableswaphold.h"

using namespace tolvan;

int main() {
  TDataEngine engine;
  TDataSession::Install(engine);
  engine.ChangeSettings([](TEngineSettings& s) {
    s.TableReadLockRetryCount = 50;
    s.TableWriteLockRetryCount = 50;
    s.TableTransLockRetryCount = 50;
  });
  TDataSession& session = static_cast<TDataSession&>(engine.CreateSession());
  TDataDirectory* db = nullptr;
  std::unique_ptr<TDatabaseHold> hold;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "quit") break;
    std::string reply = "ok";
    try {
      if (cmd == "open") {
        std::string folder;
        in >> folder;
        db = &session.OpenDataDirectory("db", folder, false);
      } else if (cmd == "hold") {
        hold = std::make_unique<TDatabaseHold>(*db);
        reply = hold->Take() ? "ok" : "no";
      } else if (cmd == "release") {
        hold.reset();
      } else if (cmd == "killat") {
        std::string op;
        int64_t n = 0;
        in >> op >> n;
        TFileFaults::KillOnFailure(true);
        TFileFaults::FailNth(op == "flush" ? TFileOp::Flush : TFileOp::Rename, n);
      } else if (cmd == "dieafter") {
        long long micros = 0;
        in >> micros;
        std::thread([micros] {
          std::this_thread::sleep_for(std::chrono::microseconds(micros));
          ::kill(::getpid(), SIGKILL);
        }).detach();
      } else if (cmd == "replace") {
        std::string work, name;
        in >> work;
        std::vector<std::string> names;
        while (in >> name) names.push_back(name);
        const std::vector<std::string> busy = TDatabaseReplace(*db).Run(work, names);
        if (!busy.empty()) {
          reply = "busy";
          for (const std::string& table : busy) reply += " " + table;
        }
      } else {
        reply = "err 0";
      }
    } catch (const ETOLVANEngineError& e) {
      reply = "err " + std::to_string(e.ErrorCode());
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
