// A second process for the crash tests of commits and posts: it drives one
// engine session by commands on stdin, one per line, and answers one line
// on stdout after each command has returned ("ok", a value, or
// "err <code>"), so that every answer acknowledges a finished change.
//
// The table "acc": id INTEGER, name CHAR(12) ("n" and the id), amount
// INTEGER, memo MEMO (blocks of 64 bytes), with a secondary index on name.
// A memo of length L for id i and amount a holds the bytes
// 'a' + (i * 31 + a + k) % 26 for k = 0..L-1 (RowMemo).
//
//   open <folder>            open the folder as database "db"
//   create                   create "acc"
//   create2                  create "acc2", a twin of "acc"
//   killat <n>               from the n-th file write on, the process is
//                            killed (SIGKILL) exactly before the write
//   cutat <n>                as killat, with a power cut first: every write
//                            not yet synced, and every file made, renamed or
//                            deleted since its folder was synced, undone
//   cutatsync <n>            as cutat, before the n-th sync (fsync or
//                            fdatasync of a file or folder) instead
//   cutnow                   a power cut now, then killed
//   count                    start counting file writes and syncs: "ok"
//   writes                   the writes since count: "ok <n>"
//   syncs                    the syncs since count: "ok <n>"
//   keep [<table>...]        keeps a cursor on each table ("acc" when none
//                            is named) open until quit, so that the tables
//                            stay open between commands
//   txn <flush> <op>...      one transaction of the ops, committed (with a
//                            flush when <flush> is 1)
//   txn2 <flush> <op>...     as txn, each op made on "acc" and on "acc2":
//                            one commit over both tables
//   post <op>                one op without a transaction
//   excl <op>...             the ops on "acc" opened exclusively, then the
//                            cursor closed (the table's flush)
//   rows [<table>]           "ok <count> <sum of amounts> <sum of memo
//                            lengths>" of "acc" or the table named
//   index                    adds the secondary index "byamount" on amount
//                            (the table opened exclusively)
//   rebuild                  repairs "acc", rebuilding every index
//   quit
//
// Ops: i<id>:<amount>:<memo length> appends, u<id>:<amount>:<memo length>
// changes the row of that id, d<id> deletes it.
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
#include "engine/tables/journalcrash_rows.h"
#include "engine/tables/tablecreate.h"

using namespace tolvan;

namespace {

std::unique_ptr<TDataCursor> OpenAcc(TDataDirectory& db, bool exclusive,
                                     const std::string& name = "acc") {
  auto cursor = std::make_unique<TDataCursor>(db);
  cursor->SetTableName(name);
  cursor->Exclusive = exclusive;
  cursor->Open();
  return cursor;
}

void PutRow(TDataCursor& cursor, std::vector<uint8_t>& record, const TAccRow& row) {
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(row.Id));
  cursor.SetFieldData(kAccId, record, bytes, sizeof bytes);
  cursor.SetFieldText(kAccName, record, "n" + std::to_string(row.Id));
  PutLE32(bytes, static_cast<uint32_t>(row.Amount));
  cursor.SetFieldData(kAccAmount, record, bytes, sizeof bytes);
  const std::vector<uint8_t> memo = RowMemo(row);
  cursor.OpenBlob(kAccMemo, record, false, BlobReadWrite, true);
  cursor.TruncateBlob(kAccMemo, record, false, 0);
  if (!memo.empty()) {
    cursor.PutBlob(kAccMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
  }
}

// Moves to the row of `id`; false when there is none.
bool Find(TDataCursor& cursor, std::vector<uint8_t>& record, int32_t id) {
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kAccId, record, bytes);
    if (static_cast<int32_t>(GetLE32(bytes)) == id) return true;
  }
  return false;
}

void Apply(TDataCursor& cursor, const TAccOp& op) {
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  if (op.Kind == 'i') {
    cursor.InitRecord(record);
    PutRow(cursor, record, op.Row);
    cursor.AppendRecord(record);
    return;
  }
  if (!Find(cursor, record, op.Row.Id)) RaiseError(TOLVAN_RECNOTFOUND);
  if (op.Kind == 'd') {
    cursor.DeleteRecord(record);
    return;
  }
  cursor.GetCurrentRecord(record, true);
  PutRow(cursor, record, op.Row);
  cursor.ModifyRecord(record);
}

std::vector<TAccOp> ReadOps(std::istringstream& in) {
  std::vector<TAccOp> ops;
  std::string text;
  while (in >> text) ops.push_back(ParseAccOp(text));
  return ops;
}

}  // namespace

int main() {
  TDataEngine engine;
  TDataSession::Install(engine);
  auto& session = static_cast<TDataSession&>(engine.CreateSession());
  TDataDirectory* db = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> kept;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "ok";
    try {
      if (cmd == "quit") {
        kept.clear();
        break;
      }
      if (cmd == "open") {
        std::string folder;
        in >> folder;
        db = &session.OpenDataDirectory("db", folder);
      } else if (cmd == "create" || cmd == "create2") {
        CreateTableIn(*db, cmd == "create" ? "acc" : "acc2", {}, AccDefinition(), false);
      } else if (cmd == "killat") {
        int64_t n = 0;
        in >> n;
        TFileFaults::KillOnFailure(true);
        TFileFaults::FailNth(TFileOp::Write, n, true);
      } else if (cmd == "cutat" || cmd == "cutatsync") {
        int64_t n = 0;
        in >> n;
        TPowerCut::Record(true);
        TFileFaults::PowerCutOnFailure(true);
        TFileFaults::FailNth(cmd == "cutat" ? TFileOp::Write : TFileOp::Sync, n, true);
      } else if (cmd == "cutnow") {
        TPowerCut::Cut();
        ::kill(::getpid(), SIGKILL);
      } else if (cmd == "keep") {
        std::string name;
        while (in >> name) kept.push_back(OpenAcc(*db, false, name));
        if (kept.empty()) kept.push_back(OpenAcc(*db, false));
      } else if (cmd == "count") {
        TFileFaults::Reset();
      } else if (cmd == "writes") {
        reply = "ok " + std::to_string(TFileFaults::Count(TFileOp::Write));
      } else if (cmd == "syncs") {
        reply = "ok " + std::to_string(TFileFaults::Count(TFileOp::Sync));
      } else if (cmd == "txn" || cmd == "txn2") {
        int flush = 0;
        in >> flush;
        const std::vector<TAccOp> ops = ReadOps(in);
        auto cursor = OpenAcc(*db, false);
        auto twin = cmd == "txn2" ? OpenAcc(*db, false, "acc2") : nullptr;
        db->StartTransaction();
        try {
          for (const TAccOp& op : ops) {
            Apply(*cursor, op);
            if (twin) Apply(*twin, op);
          }
          db->Commit(flush != 0, true);
        } catch (...) {
          try {
            db->Rollback();
          } catch (const ETOLVANEngineError&) {
          }
          throw;
        }
      } else if (cmd == "rows") {
        std::string name;
        if (!(in >> name)) name = "acc";
        auto cursor = OpenAcc(*db, false, name);
        std::vector<uint8_t> record(cursor->GetRecordBufferLength());
        int64_t count = 0, amounts = 0, memos = 0;
        while (cursor->GetNextRecord(record) == 0) {
          uint8_t bytes[4] = {};
          cursor->GetFieldData(kAccAmount, record, bytes);
          ++count;
          amounts += static_cast<int32_t>(GetLE32(bytes));
          memos += cursor->OpenBlob(kAccMemo, record, false, BlobRead);
          cursor->FreeBlob(kAccMemo, record, false);
        }
        reply = "ok " + std::to_string(count) + " " + std::to_string(amounts) + " " +
                std::to_string(memos);
      } else if (cmd == "index") {
        auto cursor = OpenAcc(*db, true);
        TIndexDescriptor byAmount;
        byAmount.Name = "byamount";
        byAmount.FieldNumbers[0] = kAccAmount;
        cursor->AddSecondaryIndex(byAmount, false);
        cursor.reset();
        db->ForgetClosedTable("acc");
      } else if (cmd == "rebuild") {
        auto cursor = std::make_unique<TDataCursor>(*db);
        cursor->SetTableName("acc");
        cursor->Exclusive = true;
        if (!cursor->RepairTable(false, false, false, true)) reply = "err repair";
        cursor.reset();
        db->ForgetClosedTable("acc");
      } else if (cmd == "post" || cmd == "excl") {
        const std::vector<TAccOp> ops = ReadOps(in);
        auto cursor = OpenAcc(*db, cmd == "excl");
        for (const TAccOp& op : ops) Apply(*cursor, op);
        cursor.reset();
        db->ForgetClosedTable("acc");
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
