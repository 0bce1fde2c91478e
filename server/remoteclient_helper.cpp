// A client process for the tests of two clients on one table: it opens the
// table "emp" (name CHAR(10), num INTEGER) of a database, either through a
// database server or on a local folder, and works on it one command line at
// a time, answering one line each:
//   protocol pessimistic|optimistic   before open: the record lock protocol
//   remote PORT USER PASSWORD         open "Data" on the server at 127.0.0.1
//   local FOLDER                      open the folder as a local database
//   first | next                      move, then "ok NUM" or "eof"
//   read | lock                       the current record, lock starts an edit
//   modify NUM | append NUM           write the edited record / a new one
//   cancel                            end an edit without writing
//   sem N | unsem N                   "yes" or "no"
//   start | commit | rollback         the database's transaction
//   nums                              "ok N,N,..." of the table, refreshed
//   quit
// A refused engine operation answers "error CODE".
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"

using namespace tolvan;

namespace {

class TClient {
 public:
  TClient() {
    TDataSession::Install(Engine_);
    // Table locks held by another process are given up within a second.
    Engine_.ChangeSettings([](TEngineSettings& s) {
      s.TableReadLockRetryCount = 100;
      s.TableWriteLockRetryCount = 100;
      s.TableTransLockRetryCount = 100;
    });
    Session_ = &static_cast<TDataSession&>(Engine_.CreateSession());
    Session_->SetLockRetryCount(2);
    Session_->SetLockWaitTime(10);
  }
  ~TClient() {
    Cursor_.reset();
    if (Session_->Remote) Session_->Client().Logout();
  }

  std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "protocol") {
      std::string name;
      in >> name;
      Session_->SetLockProtocol(name == "optimistic" ? lpOptimistic : lpPessimistic);
      return "ok";
    }
    if (command == "remote") {
      int port = 0;
      in >> port >> Session_->RemoteUser >> Session_->RemotePassword;
      Session_->SetRemote(true);
      Session_->RemotePort = port;
      Session_->RemoteTimeout = 20;
      Session_->Client().Connect();
      Session_->Client().Login();
      Session_->Client().SendSessionParams();
      return OpenTable("Data", "");
    }
    if (command == "local") {
      std::string folder;
      in >> folder;
      return OpenTable("local", folder);
    }
    if (command == "first") {
      Cursor_->SetToBegin();
      return Step();
    }
    if (command == "next") return Step();
    if (command == "read" || command == "lock") {
      const uint16_t code = Cursor_->GetCurrentRecord(Record_, command == "lock");
      return code == 0 ? "ok " + std::to_string(Num()) : "error " + std::to_string(code);
    }
    if (command == "modify" || command == "append") {
      int32_t num = 0;
      in >> num;
      if (command == "append") {
        Cursor_->InitRecord(Record_);
        Cursor_->SetFieldText(1, Record_, "row");
      }
      Cursor_->SetFieldData(2, Record_, reinterpret_cast<const uint8_t*>(&num), sizeof num);
      if (command == "append")
        Cursor_->AppendRecord(Record_);
      else
        Cursor_->ModifyRecord(Record_);
      return "ok";
    }
    if (command == "cancel") {
      Cursor_->CancelRecord();
      return "ok";
    }
    if (command == "sem" || command == "unsem") {
      int32_t n = 0;
      in >> n;
      const bool done = command == "sem" ? Cursor_->LockSemaphore(n) : Cursor_->UnlockSemaphore(n);
      return done ? "yes" : "no";
    }
    if (command == "start") {
      Database_->StartTransaction();
      return "ok";
    }
    if (command == "commit") {
      Database_->Commit(true, true);
      return "ok";
    }
    if (command == "rollback") {
      Database_->Rollback();
      return "ok";
    }
    if (command == "nums") {
      Cursor_->Refresh();
      Cursor_->SetToBegin();
      std::string list;
      std::vector<uint8_t> record(Record_.size());
      while (Cursor_->GetNextRecord(record) == 0) {
        if (!list.empty()) list += ",";
        list += std::to_string(NumOf(record));
      }
      return "ok " + list;
    }
    return "unknown command";
  }

 private:
  std::string OpenTable(const std::string& name, const std::string& folder) {
    Database_ = &Session_->OpenDataDirectory(name, folder);
    Cursor_ = std::make_unique<TDataCursor>(*Database_);
    Cursor_->SetTableName("emp");
    Cursor_->Open();
    Record_.assign(Cursor_->GetRecordBufferLength(), 0);
    return "ok";
  }
  std::string Step() {
    const uint16_t code = Cursor_->GetNextRecord(Record_);
    return code == 0 ? "ok " + std::to_string(Num()) : "eof";
  }
  int32_t NumOf(const std::vector<uint8_t>& record) const {
    int32_t value = 0;
    std::vector<uint8_t> bytes(sizeof value);
    if (Cursor_->GetFieldData(2, record, bytes)) return -1;  // NULL
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&value));
    return value;
  }
  int32_t Num() const { return NumOf(Record_); }

  TDataEngine Engine_;
  TDataSession* Session_ = nullptr;
  TDataDirectory* Database_ = nullptr;
  std::unique_ptr<TDataCursor> Cursor_;
  std::vector<uint8_t> Record_;
};

}  // namespace

int main() {
  TClient client;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    std::string answer;
    try {
      answer = client.Run(line);
    } catch (const ETOLVANEngineError& e) {
      answer = "error " + std::to_string(e.ErrorCode());
    } catch (const std::exception& e) {
      answer = std::string("failed ") + e.what();
    }
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}
