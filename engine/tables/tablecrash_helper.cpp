// A second process for the crash tests of table maintenance: it drives one
// engine session by commands on stdin, one per line, and answers one line on
// stdout after each command has returned ("ok", a value, or "err <code>"),
// so that every answer acknowledges a finished write.
//
//   open <folder>           open the folder as database "db"
//   create                  create the table "emp": name CHAR(10), num
//                           INTEGER, memo BLOB (blocks of 64 bytes)
//   append <num>            append a record with that num and a memo of
//                           num x 7 bytes of (num % 26 + 'a')
//   delete <num>            delete the first record with that num
//   killat <n>              from the n-th file rename on every rename fails,
//                           and a failure of the next optimize kills this
//                           process at once (SIGKILL): it dies before rename n
//   optimize <nobackup>     optimize "emp" in its primary order: "ok <count>"
//   quit
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tablecreate.h"

using namespace tolvan;

namespace {

TTableDefinition CrashDefinition() {
  TTableDefinition definition;
  TFieldDescriptor name;
  name.FieldNo = 1;
  name.Name = "name";
  name.FieldType = fldSTRING;
  name.SubType = fldstCHAR;
  name.Size = 10;
  TFieldDescriptor num;
  num.FieldNo = 2;
  num.Name = "num";
  num.FieldType = fldINTEGER;
  TFieldDescriptor memo;
  memo.FieldNo = 3;
  memo.Name = "memo";
  memo.FieldType = fldBLOB;
  memo.SubType = fldstMEMO;
  definition.Fields = {name, num, memo};
  definition.BlobBlockSize = 64;
  return definition;
}

std::unique_ptr<TDataCursor> OpenEmp(TDataDirectory& db) {
  auto cursor = std::make_unique<TDataCursor>(db);
  cursor->SetTableName("emp");
  cursor->Open();
  return cursor;
}

void Append(TDataDirectory& db, int32_t num) {
  auto cursor = OpenEmp(db);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(num));
  cursor->SetFieldData(2, record, bytes, sizeof bytes);
  cursor->SetFieldText(1, record, "r" + std::to_string(num));
  const std::vector<uint8_t> memo(static_cast<size_t>(num) * 7,
                                  static_cast<uint8_t>('a' + num % 26));
  if (!memo.empty()) {
    cursor->OpenBlob(3, record, false, BlobReadWrite, true);
    cursor->PutBlob(3, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
  }
  cursor->AppendRecord(record);
}

bool Delete(TDataDirectory& db, int32_t num) {
  auto cursor = OpenEmp(db);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  while (cursor->GetNextRecord(record) == 0) {
    uint8_t bytes[4] = {};
    cursor->GetFieldData(2, record, bytes);
    if (static_cast<int32_t>(GetLE32(bytes)) == num) {
      cursor->DeleteRecord(record);
      return true;
    }
  }
  return false;
}

}  // namespace

int main() {
  TDataEngine engine;
  TDataSession::Install(engine);
  auto& session = static_cast<TDataSession&>(engine.CreateSession());
  TDataDirectory* db = nullptr;
  bool killOnFailure = false;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "ok";
    try {
      if (cmd == "quit") break;
      if (cmd == "open") {
        std::string folder;
        in >> folder;
        db = &session.OpenDataDirectory("db", folder);
      } else if (cmd == "create") {
        CreateTableIn(*db, "emp", {}, CrashDefinition(), false);
      } else if (cmd == "append") {
        int32_t num = 0;
        in >> num;
        Append(*db, num);
      } else if (cmd == "delete") {
        int32_t num = 0;
        in >> num;
        if (!Delete(*db, num)) reply = "no";
      } else if (cmd == "killat") {
        int64_t n = 0;
        in >> n;
        TFileFaults::FailNth(TFileOp::Rename, n, true);
        killOnFailure = true;
      } else if (cmd == "optimize") {
        int noBackup = 0;
        in >> noBackup;
        TDataCursor cursor(*db);
        cursor.SetTableName("emp");
        cursor.Exclusive = true;
        try {
          reply = "ok " + std::to_string(cursor.OptimizeTable("", noBackup != 0, false));
        } catch (...) {
          if (killOnFailure) ::kill(::getpid(), SIGKILL);
          throw;
        }
      } else {
        reply = "err unknown";
      }
    } catch (const ETOLVANEngineError& e) {
      reply = "err " + std::to_string(e.ErrorCode());
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
