// A program whose engine objects live in static storage, for the shutdown
// tests: "quit" returns from main with tables still open, and the objects go
// in the order of static destruction. Commands on stdin, one per line, each
// answered by one line on stdout: "ok" or "err <code>".
//
//   open <folder>            open the folder as database "db"
//   create <name>            create a table of SmallDefinition
//   cursor <early|late> <name> [exclusive]
//                            open a cursor on the table, held by a static
//                            made before the engine (so destroyed after it)
//                            or after it (destroyed before it)
//   add <value>              append a record through the last cursor
//   start                    start a transaction over the whole database
//   quit                     return from main, leaving everything open
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"

using namespace tolvan;

namespace {

// Made before the engine, destroyed after it.
std::vector<std::unique_ptr<TDataCursor>> gEarlyCursors;
TDataEngine gEngine;
// Made after the engine, destroyed before it.
std::vector<std::unique_ptr<TDataCursor>> gLateCursors;

void Add(TDataCursor& cursor, int32_t value) {
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  cursor.InitRecord(record);
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  cursor.SetFieldData(2, record, bytes, sizeof bytes);
  cursor.SetFieldText(1, record, "row " + std::to_string(value));
  cursor.AppendRecord(record);
}

}  // namespace

int main() {
  TDataSession::Install(gEngine);
  auto& session = static_cast<TDataSession&>(gEngine.CreateSession());
  TDataDirectory* db = nullptr;
  TDataCursor* last = nullptr;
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
        db = &session.OpenDataDirectory("db", folder);
      } else if (cmd == "create") {
        std::string name;
        in >> name;
        CreateTableIn(*db, name, {}, SmallDefinition(), false);
      } else if (cmd == "cursor") {
        std::string holder, name, exclusive;
        in >> holder >> name >> exclusive;
        auto cursor = std::make_unique<TDataCursor>(*db);
        cursor->SetTableName(name);
        cursor->Exclusive = exclusive == "exclusive";
        cursor->Open();
        last = cursor.get();
        (holder == "early" ? gEarlyCursors : gLateCursors).push_back(std::move(cursor));
      } else if (cmd == "add") {
        int32_t value = 0;
        in >> value;
        Add(*last, value);
      } else if (cmd == "start") {
        db->StartTransaction();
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
