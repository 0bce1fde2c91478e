// A second process for the multi-process tests of the table and session
// layers: it drives one engine session by commands on stdin, one per line,
// and answers one line on stdout: "ok", "no", a value, or "err <code>".
//
//   readonly <folder>       see the folder read-only from now on
//                           ("unsupported ..." where that is not allowed)
//   open <folder>           open the folder as database "db"
//   retry <count>           the session's LockRetryCount (waits of 10 ms)
//   table <name>            open a table (it becomes the current table)
//   exclusive <name>        the same, exclusively
//   close                   close the current table
//   lockrec <n> | unlockrec <n> | locktable | unlocktable
//   sem <n> | unsem <n>     "ok" or "no"
//   start [<table> ...]     a transaction over the database or the tables
//   commit | commitkeep | rollback
//   append <value>          write a record under the write lock
//   count                   the record count, read under the read lock
//   read <n>                "num" of physical record n
//   create <name> | delete <name> | rename <name> <new>
//   mode                    "<read-only> <read-only files> <lock entry>"
//   nolocking               "yes" when the database has no usable lock file
//   quit
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/helperprocess.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"

using namespace tolvan;

int main() {
  TDataEngine engine;
  TDataSession::Install(engine);
  engine.ChangeSettings([](TEngineSettings& s) {
    s.TableReadLockRetryCount = 50;
    s.TableWriteLockRetryCount = 50;
    s.TableTransLockRetryCount = 50;
  });
  auto& session = static_cast<TDataSession&>(engine.CreateSession());
  session.SetLockWaitTime(10);
  TDataDirectory* db = nullptr;
  TDataTable* table = nullptr;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "ok";
    try {
      if (cmd == "quit") break;
      if (cmd == "readonly") {
        std::string folder;
        in >> folder;
        reply = MakeFolderReadOnly(folder);
      } else if (cmd == "open") {
        std::string folder;
        in >> folder;
        db = &session.OpenDataDirectory("db", folder);
      } else if (cmd == "retry") {
        int count = 0;
        in >> count;
        session.SetLockRetryCount(static_cast<uint8_t>(count));
      } else if (cmd == "table" || cmd == "exclusive") {
        std::string name;
        in >> name;
        table = &db->OpenTable(name, "", cmd == "exclusive", false, false, false, false, true);
      } else if (cmd == "close") {
        db->CloseTable(*table, false, false, false, false);
        table = nullptr;
      } else if (cmd == "lockrec" || cmd == "unlockrec" || cmd == "sem" || cmd == "unsem") {
        int64_t n = 0;
        in >> n;
        if (cmd == "lockrec") table->LockRecord(static_cast<uint32_t>(n));
        if (cmd == "unlockrec") table->UnlockRecord(static_cast<uint32_t>(n));
        if (cmd == "sem") reply = table->LockSemaphore(static_cast<int32_t>(n)) ? "ok" : "no";
        if (cmd == "unsem") reply = table->UnlockSemaphore(static_cast<int32_t>(n)) ? "ok" : "no";
      } else if (cmd == "locktable") {
        table->LockTable();
      } else if (cmd == "unlocktable") {
        table->UnlockTable();
      } else if (cmd == "start") {
        std::vector<std::string> names;
        for (std::string name; in >> name;) names.push_back(name);
        db->StartTransaction(false, &names);
      } else if (cmd == "commit" || cmd == "commitkeep") {
        db->Commit(false, cmd == "commit");
      } else if (cmd == "rollback") {
        db->Rollback();
      } else if (cmd == "append") {
        int32_t value = 0;
        in >> value;
        WriteRecord(*table, value);
      } else if (cmd == "count") {
        table->AcquireReadLock();
        reply = std::to_string(table->DataFile().GetRecordCount());
        table->ReleaseReadLock();
      } else if (cmd == "read") {
        uint32_t n = 0;
        in >> n;
        reply = std::to_string(ReadNum(*table, n));
      } else if (cmd == "create") {
        std::string name;
        in >> name;
        CreateTableIn(*db, name, "", SmallDefinition(), false);
      } else if (cmd == "delete") {
        std::string name;
        in >> name;
        db->DeleteTable(name);
      } else if (cmd == "rename") {
        std::string name, newName;
        in >> name >> newName;
        db->RenameTable(name, *db, false, newName);
      } else if (cmd == "mode") {
        reply = std::to_string(table->IsReadOnly()) + " " +
                std::to_string(table->IsReadOnlyFiles()) + " " +
                std::to_string(table->LockEntry() != nullptr);
      } else if (cmd == "nolocking") {
        reply = db && db->NoLocking ? "yes" : "no";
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
