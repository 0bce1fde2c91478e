// A program whose table components live in static storage, for the shutdown
// tests of the component layer: "quit" returns from main with the tables
// open, and the components, the default session and the engine component go
// in the order of static destruction. Commands on stdin, one per line, each
// answered by one line on stdout: "ok" or "err <text>".
//
//   early <table path> [exclusive]
//                   open a table component held by a static made before
//                   the default engine and session (so destroyed after them)
//   late <table path> [exclusive]
//                   the same, held by a static made after them
//   add <value>     append a record ("name", "num") through the last table
//   quit            return from main, leaving everything open
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"

using namespace tolvan;

namespace {

// Made before the defaults of the component layer, destroyed after them.
std::unique_ptr<TTOLVANTable> gEarlyTable;

std::unique_ptr<TTOLVANTable> OpenTable(const std::string& path, bool exclusive) {
  auto table = std::make_unique<TTOLVANTable>();
  table->SetTableName(path);
  table->SetExclusive(exclusive);
  table->Open();
  return table;
}

}  // namespace

int main() {
  TTOLVANTable* last = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, path, exclusive;
    in >> cmd;
    if (cmd == "quit") break;
    std::string reply = "ok";
    try {
      if (cmd == "early") {
        in >> path >> exclusive;
        gEarlyTable = OpenTable(path, exclusive == "exclusive");
        last = gEarlyTable.get();
      } else if (cmd == "late") {
        in >> path >> exclusive;
        DefaultSession();  // the defaults first, so that this holder goes before them
        static std::unique_ptr<TTOLVANTable> lateTable;
        lateTable = OpenTable(path, exclusive == "exclusive");
        last = lateTable.get();
      } else if (cmd == "add") {
        int32_t value = 0;
        in >> value;
        last->Append();
        last->FieldByName("name")->SetAsString("row " + std::to_string(value));
        last->FieldByName("num")->SetAsInteger(value);
        last->Post();
      } else {
        reply = "err unknown command";
      }
    } catch (const std::exception& e) {
      reply = std::string("err ") + e.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
