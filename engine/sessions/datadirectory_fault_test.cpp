// Transactions, backup and restore when the file layer fails: each operation
// is run once to count its reads, writes, flushes and renames, then again
// with the n-th of each failing in turn. After every failure the tables, read
// afresh by another session, hold exactly the old rows or exactly the new
// ones, verify clean, the failure was reported, and the operation then
// succeeds without the fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kNum = 2;  // "num" of SmallDefinition
const std::vector<std::string> kTables = {"dept", "emp"};

constexpr TFileOp kOps[] = {TFileOp::Read, TFileOp::Write, TFileOp::Flush, TFileOp::Rename};

const char* OpName(TFileOp op) {
  switch (op) {
    case TFileOp::Read: return "read";
    case TFileOp::Write: return "write";
    case TFileOp::Flush: return "flush";
    case TFileOp::Rename: return "rename";
    case TFileOp::Unlock: return "unlock";
    case TFileOp::Lock: return "lock";
    case TFileOp::Sync: return "sync";
  }
  return "?";
}

// SmallDefinition with a unique secondary index on "num", so that every
// change touches the data file and two index trees.
TTableDefinition IndexedDefinition() {
  TTableDefinition definition = SmallDefinition();
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bynum";
  definition.Indexes[1].Unique = 1;
  definition.Indexes[1].FieldNumbers[0] = kNum;
  return definition;
}

// A table's rows as a reader sees them: "num" in primary-index order and in
// "bynum" order.
struct TRows {
  std::vector<int32_t> ByRecord;
  std::vector<int32_t> ByNum;
  bool operator==(const TRows&) const = default;
};
using TState = std::map<std::string, TRows>;

std::string Describe(const TState& state) {
  std::string text;
  for (const auto& [table, rows] : state) {
    text += table + ":";
    for (int32_t num : rows.ByRecord) text += " " + std::to_string(num);
    text += " /";
    for (int32_t num : rows.ByNum) text += " " + std::to_string(num);
    text += "; ";
  }
  return text;
}

// Two tables "emp" and "dept" with three rows each. The change appends a
// row to each, modifies one and deletes one, so that every kind of record
// write and key change is in it.
class DatabaseFaultTest : public TablesTest {
 protected:
  DatabaseFaultTest() {
    Db = &OpenDatabase(*Session);
    Create(*Db, "emp", IndexedDefinition());
    Create(*Db, "dept", IndexedDefinition());
    for (int32_t num : {1, 2, 3}) Append("emp", num);
    for (int32_t num : {101, 102, 103}) Append("dept", num);
    Db->ForgetClosedTable("emp");
    Db->ForgetClosedTable("dept");
    Old = {{"emp", {{1, 2, 3}, {1, 2, 3}}}, {"dept", {{101, 102, 103}, {101, 102, 103}}}};
    New = {{"emp", {{1, 20, 4}, {1, 4, 20}}}, {"dept", {{101, 102, 104}, {101, 102, 104}}}};
  }

  std::unique_ptr<TDataCursor> Cursor(TDataDirectory& database, const std::string& table,
                                      bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName(table);
    cursor->Exclusive = exclusive;
    cursor->Open();
    return cursor;
  }
  static int32_t NumOf(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kNum, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  static void SetNum(TDataCursor& cursor, std::span<uint8_t> record, int32_t num) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    cursor.SetFieldText(1, record, "row " + std::to_string(num));
  }
  void Append(const std::string& table, int32_t num) {
    auto cursor = Cursor(*Db, table);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->InitRecord(record);
    SetNum(*cursor, record, num);
    cursor->AppendRecord(record);
  }
  // Finds the record with `num` and replaces its value by `to`, or deletes
  // it when `to` is 0.
  void Change(const std::string& table, int32_t num, int32_t to) {
    auto cursor = Cursor(*Db, table);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      if (NumOf(*cursor, record) != num) continue;
      if (to == 0) {
        cursor->DeleteRecord(record);
      } else {
        ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
        SetNum(*cursor, record, to);
        cursor->ModifyRecord(record);
      }
      return;
    }
    FAIL() << table << " has no " << num;
  }
  // The change from Old to New.
  void MakeChange() {
    Append("emp", 4);
    Change("emp", 2, 20);
    Change("emp", 3, 0);
    Append("dept", 104);
    Change("dept", 103, 0);
  }

  // What a new session reads from the files; a table that cannot be read
  // shows as the error it raised.
  TState ReadState() {
    TDataSession& session = NewSession();
    TState state = ReadStateIn(OpenDatabase(session));
    Engine.FreeSession(&session);
    return state;
  }
  // What a session reads through its database.
  TState ReadStateIn(TDataDirectory& database) {
    TState state;
    try {
      for (const std::string& table : kTables) {
        TRows& rows = state[table];
        for (const char* index : {"", "bynum"}) {
          auto cursor = Cursor(database, table);
          if (*index) cursor->SetIndexName(index);
          std::vector<uint8_t> record(cursor->GetRecordBufferLength());
          cursor->SetToBegin();
          std::vector<int32_t>& into = *index ? rows.ByNum : rows.ByRecord;
          while (cursor->GetNextRecord(record) == 0) into.push_back(NumOf(*cursor, record));
        }
      }
    } catch (const ETOLVANEngineError& e) {
      state = {{std::string("unreadable: ") + e.what(), {}}};
    }
    return state;
  }
  // Whether both tables verify clean; their files must be closed everywhere.
  bool VerifiesClean() {
    TDataSession& session = NewSession();
    bool clean = true;
    {
      TDataDirectory& database = OpenDatabase(session);
      for (const std::string& table : kTables) {
        auto verifier = std::make_unique<TDataCursor>(database);
        verifier->SetTableName(table);
        verifier->Exclusive = true;
        std::vector<std::string> log;
        verifier->SetLogHandler([&](const std::string& line) { log.push_back(line); });
        if (!verifier->RepairTable(true, false, false, false)) {
          ADD_FAILURE() << table << ": " << testing::PrintToString(log);
          clean = false;
        }
      }
    }
    Engine.FreeSession(&session);
    return clean;
  }

  // Frees the session of Db (closing every table), verifies both tables
  // and opens Db again in a new session.
  bool ReopenVerified() {
    Engine.FreeSession(Session);
    Session = nullptr;
    const bool clean = VerifiesClean();
    Session = &NewSession();
    Db = &OpenDatabase(*Session);
    return clean;
  }
  // Every file of the folder with its bytes.
  std::map<std::string, std::vector<uint8_t>> Snapshot() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    }
    return files;
  }
  // The table files of a snapshot.
  static std::map<std::string, std::vector<uint8_t>> TableFiles(
      const std::map<std::string, std::vector<uint8_t>>& files) {
    std::map<std::string, std::vector<uint8_t>> tables;
    for (const auto& [name, bytes] : files) {
      const std::string extension = fs::path(name).extension().string();
      if (extension != ".lck") tables[name] = bytes;
    }
    return tables;
  }
  // Frees the session of Db, puts the folder back as `files` had it and
  // opens Db again in a new session.
  void Reset(const std::map<std::string, std::vector<uint8_t>>& files) {
    Engine.FreeSession(Session);
    for (const auto& entry : fs::directory_iterator(Dir)) {
      if (!files.contains(entry.path().filename().string())) fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : files) WriteFileBytes(fs::path(Dir) / name, bytes);
    Session = &NewSession();
    Db = &OpenDatabase(*Session);
  }

  TDataDirectory* Db = nullptr;
  TState Old;
  TState New;
};

// One case of a sweep: the operation failing at the n-th operation of a kind.
struct TSweepCase {
  TFileOp Op;
  int64_t N;
};

std::string CaseName(const char* operation, const TSweepCase& c) {
  return std::string(operation) + " " + OpName(c.Op) + " " + std::to_string(c.N);
}

// The file operations of each kind made since the last TFileFaults::Reset.
std::map<TFileOp, int64_t> CountedOps() {
  std::map<TFileOp, int64_t> counts;
  for (TFileOp op : kOps) counts[op] = TFileFaults::Count(op);
  return counts;
}

// The cases of a sweep over `counts`: each kind of operation failing at each
// of the times it was counted.
std::vector<TSweepCase> SweepCases(const std::map<TFileOp, int64_t>& counts) {
  std::vector<TSweepCase> cases;
  for (const auto& [op, count] : counts) {
    for (int64_t n = 1; n <= count; ++n) cases.push_back({op, n});
  }
  return cases;
}

// ---- Commit -------------------------------------------------------------------

struct TCommitKind {
  const char* Name;
  bool Restricted;
  bool Flush;
  bool KeepRunning;  // the commit writes but does not end the transaction
};

class CommitFaultTest : public DatabaseFaultTest, public testing::WithParamInterface<TCommitKind> {
 protected:
  void Start() {
    if (GetParam().Restricted) {
      Db->StartTransaction(false, &kTables);
    } else {
      Db->StartTransaction();
    }
  }
  void Commit() { Db->Commit(GetParam().Flush, !GetParam().KeepRunning); }
  // Ends a transaction that a commit kept running, keeping what it wrote.
  void EndKeptTransaction() {
    if (GetParam().KeepRunning) {
      EXPECT_TRUE(Db->InTransaction);
      Db->Commit(false, true);
    }
  }
};

// A commit of changes to two tables that fails at any file operation writes
// nothing that a reader sees (the tables stay as they were), reports the
// failure, keeps the transaction, and writes everything when retried; a
// rollback instead leaves the old tables.
TEST_P(CommitFaultTest, FailedCommitLeavesOldTablesAndRetrySucceeds) {
  const auto before = Snapshot();
  ASSERT_EQ(ReadState(), Old);
  Start();
  MakeChange();
  TFileFaults::Reset();
  Commit();
  const std::map<TFileOp, int64_t> counts = CountedOps();
  const int64_t syncs = TFileFaults::Count(TFileOp::Sync);
  ASSERT_EQ(ReadState(), New);
  EndKeptTransaction();
  ASSERT_TRUE(ReopenVerified());
  ASSERT_GT(counts.at(TFileOp::Write), 0);
  // A durable commit whose sync fails is not known to be on disk: it fails,
  // leaves the old tables and is written whole by the retry.
  for (int64_t n = 1; GetParam().Flush && n <= syncs; ++n) {
    SCOPED_TRACE("durable commit, sync " + std::to_string(n));
    Reset(before);
    Start();
    MakeChange();
    uint16_t code = 0;
    {
      TFileFaultScope fault(TFileOp::Sync, n);
      code = ErrorCodeOf([&] { Commit(); });
    }
    EXPECT_NE(code, 0);
    if (code == 0) {
      EndKeptTransaction();
      continue;
    }
    EXPECT_EQ(ReadState(), Old);
    EXPECT_EQ(ErrorCodeOf([&] { Commit(); }), 0);
    EndKeptTransaction();
    EXPECT_EQ(ReadState(), New);
    EXPECT_TRUE(ReopenVerified());
  }
  int64_t failed = 0;
  for (const auto& [op, n] : SweepCases(counts)) {
    // Sticky: every operation of the kind from the n-th on fails, so that
    // the commit cannot take back its writes either; the retry or the
    // rollback, without the fault, must still end in one state.
    for (const bool sticky : {false, true}) {
      for (const bool retry : {true, false}) {
        SCOPED_TRACE(CaseName("commit", {op, n}) + (sticky ? " on" : "") +
                     (retry ? " retried" : " rolled back"));
        Reset(before);
        Start();
        MakeChange();
        uint16_t code = 0;
        {
          TFileFaultScope fault(op, n, sticky);
          code = ErrorCodeOf([&] { Commit(); });
        }
        const TState seen = ReadState();
        if (code == 0) {
          EXPECT_EQ(seen, New) << Describe(seen);
          EndKeptTransaction();
          EXPECT_FALSE(Db->InTransaction);
          continue;
        }
        ++failed;
        if (!sticky) {
          EXPECT_EQ(seen, Old) << Describe(seen);
        }
        EXPECT_TRUE(Db->InTransaction);
        if (retry) {
          EXPECT_EQ(ErrorCodeOf([&] { Commit(); }), 0);
          EXPECT_EQ(ReadState(), New);
          EndKeptTransaction();
          EXPECT_EQ(ReadState(), New);
        } else {
          EXPECT_EQ(ErrorCodeOf([&] { Db->Rollback(); }), 0);
          EXPECT_EQ(ReadState(), Old);
        }
        EXPECT_FALSE(Db->InTransaction);
        EXPECT_TRUE(ReopenVerified());
      }
    }
  }
  // Every write of the commit is one whose failure fails it.
  EXPECT_GE(failed, 4 * counts.at(TFileOp::Write));
}

// A lock release refused after the commit point (the changes are on disk)
// is reported, and still every table ends its part of the transaction: no
// table stays inside it, no record lock but the refused one is kept, and
// the database is out of the transaction. A release refused before the
// commit point fails the commit as any other failure does.
// The commits that end the transaction (one that keeps it running ends
// nothing).
class CommitEndFaultTest : public CommitFaultTest {};

TEST_P(CommitEndFaultTest, ARefusedReleaseAfterTheCommitEndsEveryTablesPart) {
  const auto before = Snapshot();
  Start();
  MakeChange();
  TFileFaults::Reset();
  Commit();
  const int64_t unlocks = TFileFaults::Count(TFileOp::Unlock);
  ASSERT_GT(unlocks, 0);
  int afterCommitPoint = 0;
  for (int64_t n = 1; n <= unlocks; ++n) {
    SCOPED_TRACE("unlock " + std::to_string(n));
    Reset(before);
    Start();
    MakeChange();
    uint16_t code = 0;
    {
      TFileFaultScope fault(TFileOp::Unlock, n);
      code = ErrorCodeOf([&] { Commit(); });
    }
    if (code != 0 && Db->InTransaction) {
      // Refused before the commit point: the commit failed as a whole.
      EXPECT_EQ(ErrorCodeOf([&] { Commit(); }), 0);
    } else {
      if (code != 0) ++afterCommitPoint;
      int kept = 0;
      for (const auto& table : Db->Tables()) {
        EXPECT_FALSE(table->IsInTransaction()) << table->Name();
        for (uint32_t record = 1; record <= 8; ++record) {
          kept += table->IsRecordUnlockDeferred(record);
        }
      }
      EXPECT_LE(kept, code == 0 ? 0 : 1);
    }
    EXPECT_FALSE(Db->InTransaction);
    // A new session (the old one's locks go with its files) reads the
    // committed rows.
    Engine.FreeSession(Session);
    Session = &NewSession();
    Db = &OpenDatabase(*Session);
    EXPECT_EQ(ReadState(), New);
  }
  EXPECT_GT(afterCommitPoint, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommitEndFaultTest,
                         testing::Values(TCommitKind{"WholeDatabase", false, false, false},
                                         TCommitKind{"WholeDatabaseFlushed", false, true, false},
                                         TCommitKind{"Restricted", true, false, false},
                                         TCommitKind{"RestrictedFlushed", true, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Kinds, CommitFaultTest,
                         testing::Values(TCommitKind{"WholeDatabase", false, false, false},
                                         TCommitKind{"WholeDatabaseFlushed", false, true, false},
                                         TCommitKind{"WholeDatabaseKeptRunning", false, false,
                                                     true},
                                         TCommitKind{"Restricted", true, false, false},
                                         TCommitKind{"RestrictedFlushed", true, true, false},
                                         TCommitKind{"RestrictedKeptRunning", true, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Rollback -----------------------------------------------------------------

struct TTransactionKind {
  const char* Name;
  bool Restricted;
  bool HeldOpen;  // cursors stay open on both tables across the rollback
};

class TransactionFaultTest : public DatabaseFaultTest,
                             public testing::WithParamInterface<TTransactionKind> {
 protected:
  std::vector<std::unique_ptr<TDataCursor>> Held;

  void Hold() {
    Held.clear();
    if (!GetParam().HeldOpen) return;
    for (const std::string& table : kTables) Held.push_back(Cursor(*Db, table));
  }
  // The rows the held cursors read, in primary-index order.
  TState ReadHeld() {
    TState state;
    for (size_t i = 0; i < Held.size(); ++i) {
      TDataCursor& cursor = *Held[i];
      std::vector<uint8_t> record(cursor.GetRecordBufferLength());
      cursor.SetToBegin();
      std::vector<int32_t>& into = state[kTables[i]].ByRecord;
      while (cursor.GetNextRecord(record) == 0) into.push_back(NumOf(cursor, record));
    }
    return state;
  }
  static TState ByRecordOnly(TState state) {
    for (auto& [table, rows] : state) rows.ByNum.clear();
    return state;
  }
  void Start() {
    if (GetParam().Restricted) {
      Db->StartTransaction(false, &kTables);
    } else {
      Db->StartTransaction();
    }
  }
};

// A rollback that fails at any file operation leaves the files as they were
// and is reported; once retried, the session itself reads the old rows and
// its next transaction commits cleanly.
TEST_P(TransactionFaultTest, FailedRollbackCanBeRetried) {
  const auto before = Snapshot();
  Hold();
  Start();
  MakeChange();
  TFileFaults::Reset();
  Db->Rollback();
  const std::map<TFileOp, int64_t> counts = CountedOps();
  ASSERT_EQ(ReadStateIn(*Db), Old);
  ASSERT_GT(counts.at(TFileOp::Read), 0);
  for (const auto& [op, n] : SweepCases(counts)) {
    SCOPED_TRACE(CaseName("rollback", {op, n}));
    Held.clear();
    Reset(before);
    Hold();
    Start();
    MakeChange();
    uint16_t code = 0;
    {
      TFileFaultScope fault(op, n);
      code = ErrorCodeOf([&] { Db->Rollback(); });
    }
    EXPECT_EQ(ReadState(), Old);
    if (code != 0) {
      EXPECT_TRUE(Db->InTransaction);
      EXPECT_EQ(ErrorCodeOf([&] { Db->Rollback(); }), 0);
    }
    EXPECT_FALSE(Db->InTransaction);
    EXPECT_EQ(ReadHeld(), GetParam().HeldOpen ? ByRecordOnly(Old) : TState{});
    EXPECT_EQ(ReadStateIn(*Db), Old);
    Start();
    MakeChange();
    EXPECT_EQ(ErrorCodeOf([&] { Db->Commit(true, true); }), 0);
    EXPECT_EQ(ReadState(), New);
    EXPECT_EQ(ReadStateIn(*Db), New);
    EXPECT_EQ(ReadHeld(), GetParam().HeldOpen ? ByRecordOnly(New) : TState{});
    Held.clear();
    EXPECT_TRUE(ReopenVerified());
  }
}

// A session freed after its rollback failed (and fails again as it closes)
// writes nothing of the transaction and leaves no lock behind: another
// session reads the old rows, both tables verify clean, and a new
// transaction starts and commits. Tables held exclusively too.
TEST_P(TransactionFaultTest, SessionFreedAfterAFailedRollbackWritesNothing) {
  const auto before = Snapshot();
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Held.clear();
    Reset(before);
    Hold();
    if (exclusive) {
      // The change goes through the cursors that hold the tables.
      Held.clear();
      for (const std::string& table : kTables) Held.push_back(Cursor(*Db, table, true));
      Start();
      for (auto& cursor : Held) {
        std::vector<uint8_t> record(cursor->GetRecordBufferLength());
        cursor->InitRecord(record);
        SetNum(*cursor, record, 99);
        cursor->AppendRecord(record);
      }
    } else {
      Start();
      MakeChange();
    }
    {
      TFileFaultScope fault(TFileOp::Read, 1, true);
      EXPECT_NE(ErrorCodeOf([&] { Db->Rollback(); }), 0);
      Held.clear();
      Engine.FreeSession(Session);
      Session = nullptr;
    }
    EXPECT_EQ(ReadState(), Old);
    EXPECT_TRUE(VerifiesClean());
    Session = &NewSession();
    Db = &OpenDatabase(*Session);
    Start();
    MakeChange();
    EXPECT_EQ(ErrorCodeOf([&] { Db->Commit(true, true); }), 0);
    EXPECT_EQ(ReadState(), New);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransactionFaultTest,
                         testing::Values(TTransactionKind{"WholeDatabase", false, false},
                                         TTransactionKind{"Restricted", true, false},
                                         TTransactionKind{"WholeDatabaseHeldOpen", false, true},
                                         TTransactionKind{"RestrictedHeldOpen", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Start of a transaction -------------------------------------------------------

// A start that fails at any file operation, once or from then on, leaves no
// transaction and no table inside one; started again, the transaction
// commits its changes.
TEST_P(TransactionFaultTest, FailedStartLeavesNoTableInATransaction) {
  const auto before = Snapshot();
  Hold();
  TFileFaults::Reset();
  Start();
  const std::map<TFileOp, int64_t> counts = CountedOps();
  Db->Rollback();
  for (const auto& [op, n] : SweepCases(counts)) {
    for (const bool sticky : {false, true}) {
      SCOPED_TRACE(CaseName("start", {op, n}) + (sticky ? " on" : ""));
      Held.clear();
      Reset(before);
      Hold();
      uint16_t code = 0;
      {
        TFileFaultScope fault(op, n, sticky);
        code = ErrorCodeOf([&] { Start(); });
      }
      if (code != 0) {
        EXPECT_FALSE(Db->InTransaction);
        for (const auto& table : Db->Tables()) {
          EXPECT_FALSE(table->IsInTransaction()) << table->Name();
        }
        // No transaction byte is left taken: another session starts one.
        TDataSession& other = NewSession();
        TDataDirectory& theirs = OpenDatabase(other);
        EXPECT_EQ(ErrorCodeOf([&] { theirs.StartTransaction(false, &kTables); }), 0);
        theirs.Rollback();
        Engine.FreeSession(&other);
        Start();
      }
      MakeChange();
      EXPECT_EQ(ErrorCodeOf([&] { Db->Commit(true, true); }), 0);
      EXPECT_EQ(ReadState(), New);
      EXPECT_EQ(ReadHeld(), GetParam().HeldOpen ? ByRecordOnly(New) : TState{});
      Held.clear();
      EXPECT_TRUE(ReopenVerified());
    }
  }
}

// ---- Create over an existing table ----------------------------------------------

// A create that replaces an existing table and fails at any file operation
// leaves the old table whole, or (failing after its swap was committed) the
// new one, which the next open finishes; once it succeeds the table is the
// new, empty one.
TEST_F(DatabaseFaultTest, FailedCreateOverATableKeepsTheOldOne) {
  const auto before = Snapshot();
  const auto create = [&] { CreateTableIn(*Db, "emp", {}, IndexedDefinition(), true); };
  const TState empty = {{"emp", {}}, {"dept", Old.at("dept")}};
  TFileFaults::Reset();
  create();
  const std::map<TFileOp, int64_t> counts = CountedOps();
  ASSERT_EQ(ReadState(), empty);
  ASSERT_GT(counts.at(TFileOp::Write), 0);
  for (const auto& [op, n] : SweepCases(counts)) {
    SCOPED_TRACE(CaseName("create", {op, n}));
    Reset(before);
    uint16_t code = 0;
    {
      TFileFaultScope fault(op, n);
      code = ErrorCodeOf(create);
    }
    const TState seen = ReadState();
    EXPECT_TRUE(seen == empty || (code != 0 && seen == Old)) << Describe(seen);
    EXPECT_TRUE(ReopenVerified());
    EXPECT_EQ(TableFiles(Snapshot()).size(), TableFiles(before).size());
    if (code != 0) {
      EXPECT_EQ(ErrorCodeOf(create), 0);
      EXPECT_EQ(ReadState(), empty);
    }
  }
}

// ---- Backup and restore ----------------------------------------------------------

class BackupFaultTest : public DatabaseFaultTest {
 protected:
  bool MakeBackup(const std::string& file) {
    return Db->Backup(file, "month end", 9, kTables, false, false);
  }
  bool RestoreAll(const std::string& file) { return Db->Restore(file, kTables, false, false); }
  // Names in a folder, sorted.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void Commit(bool restricted) {
    if (restricted) {
      Db->StartTransaction(false, &kTables);
    } else {
      Db->StartTransaction();
    }
    MakeChange();
    Db->Commit(true, true);
  }

  ScratchDir Elsewhere{"lumen_backups"};
};

// A backup that fails at any file operation answers false, leaves the
// tables and an older backup of the same name as they were, and leaves no
// other file behind; retried, it succeeds and restores the tables it saw.
TEST_F(BackupFaultTest, FailedBackupKeepsTheOlderOne) {
  const std::string file = Elsewhere.File("month.bak");
  const std::string older = Elsewhere.File("older.bak");
  ASSERT_TRUE(MakeBackup(older));
  Commit(false);
  ASSERT_TRUE(MakeBackup(file));
  const std::vector<uint8_t> olderBytes = ReadFileBytes(older);
  WriteFileBytes(file, olderBytes);
  const auto names = Names(Elsewhere.Path().string());
  const auto before = Snapshot();
  TFileFaults::Reset();
  ASSERT_TRUE(MakeBackup(file));
  const std::map<TFileOp, int64_t> counts = CountedOps();
  ASSERT_GT(counts.at(TFileOp::Write), 0);
  for (const auto& [op, n] : SweepCases(counts)) {
    for (const bool sticky : {false, true}) {
      // Renames failing from then on cannot put files back: see
      // RestoreThatCannotPutFilesBackSaysWhereTheyAre.
      if (sticky && op == TFileOp::Rename) continue;
      SCOPED_TRACE(CaseName("backup", {op, n}) + (sticky ? " on" : ""));
      Reset(before);
      WriteFileBytes(file, olderBytes);
      bool ok = false;
      {
        TFileFaultScope fault(op, n, sticky);
        ok = MakeBackup(file);
      }
      if (!ok) {
        EXPECT_EQ(TableFiles(Snapshot()), TableFiles(before));
        EXPECT_EQ(ReadFileBytes(file), olderBytes);
        EXPECT_EQ(Names(Elsewhere.Path().string()), names);
        EXPECT_EQ(ReadState(), New);
        EXPECT_TRUE(MakeBackup(file));
      }
      // The backup made restores the tables as they were when it was made.
      Reset(before);
      ASSERT_TRUE(RestoreAll(older));
      ASSERT_EQ(ReadState(), Old);
      EXPECT_TRUE(RestoreAll(file));
      EXPECT_EQ(ReadState(), New);
    }
  }
}

// A restore over a database that fails at any file operation answers false
// and leaves every table as it was: none restored, none damaged, no file
// left behind; retried, it restores all.
TEST_F(BackupFaultTest, FailedRestoreLeavesTheDatabaseAsItWas) {
  const std::string file = Elsewhere.File("month.bak");
  ASSERT_TRUE(MakeBackup(file));
  Commit(true);
  ASSERT_EQ(ReadState(), New);
  ASSERT_TRUE(ReopenVerified());
  const auto before = Snapshot();
  TFileFaults::Reset();
  ASSERT_TRUE(RestoreAll(file));
  const std::map<TFileOp, int64_t> counts = CountedOps();
  ASSERT_EQ(ReadState(), Old);
  ASSERT_GT(counts.at(TFileOp::Write), 0);
  for (const auto& [op, n] : SweepCases(counts)) {
    for (const bool sticky : {false, true}) {
      // Renames failing from then on cannot put files back: see
      // RestoreThatCannotPutFilesBackSaysWhereTheyAre.
      if (sticky && op == TFileOp::Rename) continue;
      SCOPED_TRACE(CaseName("restore", {op, n}) + (sticky ? " on" : ""));
      Reset(before);
      bool ok = false;
      {
        TFileFaultScope fault(op, n, sticky);
        ok = RestoreAll(file);
      }
      if (!ok) {
        EXPECT_EQ(ReadState(), New);
        EXPECT_EQ(TableFiles(Snapshot()), TableFiles(before));
        EXPECT_TRUE(RestoreAll(file));
      }
      EXPECT_EQ(ReadState(), Old);
      EXPECT_TRUE(ReopenVerified());
    }
  }
}

// A restore whose renames fail from the n-th on cannot put the live files
// back either: it answers false and logs each file it could not put back
// with the name it is kept under, and moving those back by hand gives the
// database as it was.
TEST_F(BackupFaultTest, RestoreThatCannotPutFilesBackSaysWhereTheyAre) {
  const std::string file = Elsewhere.File("month.bak");
  ASSERT_TRUE(MakeBackup(file));
  Commit(false);
  ASSERT_TRUE(ReopenVerified());
  const auto before = Snapshot();
  std::vector<std::string> lines;
  const auto restore = [&] {
    Db->SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    return RestoreAll(file);
  };
  TFileFaults::Reset();
  ASSERT_TRUE(restore());
  const int64_t renames = TFileFaults::Count(TFileOp::Rename);
  ASSERT_GT(renames, 1);
  for (int64_t n = 1; n <= renames; ++n) {
    SCOPED_TRACE(CaseName("restore", {TFileOp::Rename, n}) + " on");
    Reset(before);
    lines.clear();
    bool ok = false;
    {
      TFileFaultScope fault(TFileOp::Rename, n, true);
      ok = restore();
    }
    EXPECT_FALSE(ok);
    const std::string kept = " could not be put back and is kept as ";
    for (const std::string& line : lines) {
      const size_t at = line.find(kept);
      if (at == std::string::npos) continue;
      const std::string live =
          line.substr(std::string("The file ").size(), at - std::string("The file ").size());
      fs::rename(line.substr(at + kept.size()), live);
    }
    EXPECT_EQ(ReadState(), New);
    EXPECT_EQ(TableFiles(Snapshot()), TableFiles(before));
  }
}

}  // namespace
}  // namespace tolvan
