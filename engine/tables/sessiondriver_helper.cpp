// A second process for the multi-process tests of the table and session
// layers: it drives one engine session by commands on stdin, one per line,
// and answers one line on stdout: "ok", "no", a value, or "err <code>".
//
//   readonly <folder>       see the folder read-only from now on
//                           ("unsupported ..." where that is not allowed)
//   open <folder>           open the folder as database "db"
//   retry <count>           the session's LockRetryCount (waits of 10 ms)
//   lockfile <count>        the retry count of the lock file's table read,
//                           write and transaction locks (50 at the start)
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
//
// A cursor on the current database (records of SmallDefinition, "num"
// being the value):
//   cursor <name>           open a cursor on the table
//   protocol <0|1>          LockProtocol: 0 pessimistic, 1 optimistic
//   strict <0|1>            StrictChangeDetection
//   go <value>              stand on the record of that value ("no": none)
//   get                     re-read the current record: its value
//   edit                    begin an edit of the record as last read
//   set <value>             change the value in the record buffer
//   post | cancel | remove  modify, cancel the edit, delete
//   refresh                 re-read the headers under the read lock
//   add <value>             append a record
//   values                  every value in index order, space-separated
//   bump <times>            <times> x (read, edit, add 1, post), each
//                           started over on 10258 or 8708; answers
//                           "<restarts at the edit> <restarts at the post>"
//   tbump <times>           the same, each change in a transaction of the
//                           database, rolled back and started over on 10258
//                           or 8708; answers "<10258 sooner than the
//                           session's retries allow> <10258 after them>
//                           <restarts on 8708>"
//   pbump <times>           bump, answered as tbump
//   lockwait <ms>           the session's LockWaitTime
//   quit
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/helperprocess.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"

using namespace tolvan;

namespace {

constexpr int32_t kNum = 2;  // "num" of SmallDefinition

struct TCursorDriver {
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<uint8_t> Record;

  int32_t Value() const {
    uint8_t bytes[4] = {};
    Cursor->GetFieldData(kNum, Record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  void SetValue(int32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(value));
    Cursor->SetFieldData(kNum, Record, bytes, sizeof bytes);
  }
  void Open(TDataDirectory& db, const std::string& name) {
    Cursor = std::make_unique<TDataCursor>(db);
    Cursor->SetTableName(name);
    Cursor->Open();
    Record.assign(Cursor->GetRecordBufferLength(), 0);
  }
  bool Go(int32_t value) {
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(Record) == 0) {
      if (Value() == value) return true;
    }
    return false;
  }
  std::string Values() {
    std::string list;
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(Record) == 0) {
      list += (list.empty() ? "" : " ") + std::to_string(Value());
    }
    return list;
  }
  void Add(int32_t value) {
    Cursor->InitRecord(Record);
    SetValue(value);
    Cursor->SetFieldText(1, Record, "row " + std::to_string(value));
    Cursor->AppendRecord(Record);
  }
  // Adds 1 to the current record `times` times, each change started over
  // when another user holds or changed the record.
  std::string Bump(int times) {
    int editRestarts = 0, postRestarts = 0;
    for (int i = 0; i < times; ++i) {
      for (bool posted = false; !posted;) {
        bool editing = false;
        try {
          if (uint16_t code = Cursor->GetCurrentRecord(Record, false); code != 0) {
            return "err " + std::to_string(code);
          }
          Cursor->GetCurrentRecord(Record, true);
          editing = true;
          SetValue(Value() + 1);
          Cursor->ModifyRecord(Record);
          posted = true;
        } catch (const ETOLVANEngineError& e) {
          if (e.ErrorCode() != TOLVAN_RECLOCKFAILED && e.ErrorCode() != TOLVAN_KEYORRECDELETED) {
            throw;
          }
          if (editing) Cursor->CancelRecord();
          ++(editing ? postRestarts : editRestarts);
        }
      }
    }
    return std::to_string(editRestarts) + " " + std::to_string(postRestarts);
  }
  // Bump, each change in a transaction of `db` when one is given (rolled
  // back on a refusal) or a plain edit: the record-lock refusals of edits
  // that waited less than the session's retries (`retries`) allow, which
  // only a broken wait cycle makes, those after them, and the restarts
  // because the record had changed. Only the edit's own wait is timed: the
  // transaction's start may wait for another transaction to end.
  std::string CountedBump(TDataDirectory* db, int times, std::chrono::milliseconds retries) {
    int sooner = 0, later = 0, changed = 0;
    for (int i = 0; i < times; ++i) {
      for (bool done = false; !done;) {
        bool editing = false;
        if (db) db->StartTransaction();
        auto started = std::chrono::steady_clock::now();
        try {
          if (uint16_t code = Cursor->GetCurrentRecord(Record, false); code != 0) {
            if (db) db->Rollback();
            return "err " + std::to_string(code);
          }
          started = std::chrono::steady_clock::now();
          Cursor->GetCurrentRecord(Record, true);
          editing = true;
          SetValue(Value() + 1);
          Cursor->ModifyRecord(Record);
          if (db) db->Commit(false, true);
          done = true;
        } catch (const ETOLVANEngineError& e) {
          if (e.ErrorCode() == TOLVAN_RECLOCKFAILED) {
            ++(std::chrono::steady_clock::now() - started < retries ? sooner : later);
          } else if (e.ErrorCode() == TOLVAN_KEYORRECDELETED) {
            ++changed;
          } else {
            throw;
          }
          if (editing) Cursor->CancelRecord();
          if (db) db->Rollback();
        }
      }
    }
    return std::to_string(sooner) + " " + std::to_string(later) + " " + std::to_string(changed);
  }
};

}  // namespace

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
  TCursorDriver driver;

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
      } else if (cmd == "lockfile") {
        uint16_t count = 0;
        in >> count;
        engine.ChangeSettings([&](TEngineSettings& s) {
          s.TableReadLockRetryCount = count;
          s.TableWriteLockRetryCount = count;
          s.TableTransLockRetryCount = count;
        });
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
      } else if (cmd == "cursor") {
        std::string name;
        in >> name;
        driver.Open(*db, name);
      } else if (cmd == "protocol" || cmd == "strict") {
        int value = 0;
        in >> value;
        if (cmd == "protocol") session.SetLockProtocol(static_cast<uint8_t>(value));
        if (cmd == "strict") session.SetStrictChangeDetection(value != 0);
      } else if (cmd == "go") {
        int32_t value = 0;
        in >> value;
        reply = driver.Go(value) ? "ok" : "no";
      } else if (cmd == "get") {
        const uint16_t code = driver.Cursor->GetCurrentRecord(driver.Record, false);
        reply = code != 0 ? "err " + std::to_string(code) : std::to_string(driver.Value());
      } else if (cmd == "edit") {
        driver.Cursor->GetCurrentRecord(driver.Record, true);
      } else if (cmd == "set") {
        int32_t value = 0;
        in >> value;
        driver.SetValue(value);
      } else if (cmd == "post") {
        driver.Cursor->ModifyRecord(driver.Record);
      } else if (cmd == "refresh") {
        driver.Cursor->Refresh();
      } else if (cmd == "cancel") {
        driver.Cursor->CancelRecord();
      } else if (cmd == "remove") {
        driver.Cursor->DeleteRecord(driver.Record);
      } else if (cmd == "add") {
        int32_t value = 0;
        in >> value;
        driver.Add(value);
      } else if (cmd == "values") {
        reply = driver.Values();
      } else if (cmd == "bump") {
        int times = 0;
        in >> times;
        reply = driver.Bump(times);
      } else if (cmd == "tbump" || cmd == "pbump") {
        int times = 0;
        in >> times;
        reply = driver.CountedBump(
            cmd == "tbump" ? db : nullptr, times,
            std::chrono::milliseconds(int64_t{session.LockRetryCount} * session.LockWaitTime));
      } else if (cmd == "lockwait") {
        int ms = 0;
        in >> ms;
        session.SetLockWaitTime(static_cast<uint16_t>(ms));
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
