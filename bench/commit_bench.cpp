// Commits per second of small transactions beside SQLite: each commit
// appends one row (an integer key, a name of 20 characters, an amount) to a
// shared table with a secondary index on the name. The engine commits with
// and without a flush (both journalled on disk, only the flushed one
// synced); SQLite runs in its rollback-journal mode with synchronous FULL
// for the flushed figure and OFF for the other. Each line carries its
// commits per second of wall-clock time (a sync waits without using CPU).
//
// BM_MonthOfDurableCommits: a month's pay rows, 10,000 of them appended
// with a durable commit after every 1,000 (the engine's flushed commit,
// SQLite's rollback journal with synchronous FULL), timed by the wall clock
// in pairs of passes taking the two sides in turn, each pass on a fresh
// table. engine_time_vs_sqlite is the median of the engine's time over
// SQLite's (at most 1 is the target); syncs_per_commit counts the engine's
// fsync/fdatasync calls through the file layer.
//
// BM_BigTransactionPeakMemory: the peak resident memory of a process that
// appends so many rows (a name of 20 characters, a secondary index on it)
// in one transaction and commits it, against the same process stopping
// before the transaction (a forked child each, its peak from the system):
// what the transaction's changed pages cost while they wait for the commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/pairedpasses.h"
#include "bench/scratchfolder.h"
#include "engine/base/fieldtypes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"

namespace {

using namespace tolvan;
namespace fs = std::filesystem;

std::string Name(int64_t id) {
  char name[21];
  std::snprintf(name, sizeof name, "N%08u-%010lld",
                static_cast<unsigned>(id * 2654435761u % 100000000u), static_cast<long long>(id));
  return name;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

void BM_SqliteCommit(benchmark::State& state) {
  const bool synced = state.range(0) != 0;
  lumenbench::TScratchFolder folder("lumen_commit_bench");
  sqlite3* db = nullptr;
  Check(sqlite3_open((folder.Path() / "bench.db").c_str(), &db), db);
  Check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), db);
  Check(sqlite3_exec(db, synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr,
                     nullptr, nullptr),
        db);
  Check(sqlite3_exec(db,
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount INTEGER);"
                     "CREATE INDEX byname ON t(name)",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr), db);
  int64_t id = 0;
  for (auto _ : state) {
    ++id;
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    const std::string name = Name(id);
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, id * 125);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
  state.counters["commits/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EngineCommit(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  lumenbench::TScratchFolder folder("lumen_commit_bench");
  TDataEngine engine;
  TDataSession::Install(engine);
  auto& session = static_cast<TDataSession&>(engine.CreateSession());
  TDataDirectory& db = session.OpenDataDirectory("bench", folder.Path().string());
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "id", fldINTEGER),
                       MakeField(2, "name", fldSTRING, fldstCHAR, 20),
                       MakeField(3, "amount", fldINTEGER)};
  TIndexDescriptor byName;
  byName.Name = "byname";
  byName.FieldCount = 1;
  byName.FieldNumbers[0] = 2;
  definition.Indexes[1] = byName;
  definition.IndexCount = 1;
  CreateTableIn(db, "t", {}, definition, false);
  TDataCursor cursor(db);
  cursor.SetTableName("t");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  int64_t id = 0;
  for (auto _ : state) {
    ++id;
    db.StartTransaction();
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(id));
    cursor.SetFieldData(1, record, bytes, sizeof bytes);
    cursor.SetFieldText(2, record, Name(id));
    PutLE32(bytes, static_cast<uint32_t>(id * 125));
    cursor.SetFieldData(3, record, bytes, sizeof bytes);
    cursor.AppendRecord(record);
    db.Commit(flush, true);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["commits/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int kMonthRows = 10000;
constexpr int kRowsPerCommit = 1000;

// SQLite's month on a fresh database in `folder`: its seconds.
double SqliteMonth(const std::filesystem::path& folder) {
  sqlite3* db = nullptr;
  Check(sqlite3_open((folder / "month.db").c_str(), &db), db);
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount INTEGER);"
                     "CREATE INDEX byname ON t(name)",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr), db);
  const double seconds = lumenbench::SecondsOf(lumenbench::WallSeconds, [&] {
    for (int id = 1; id <= kMonthRows; ++id) {
      if (id % kRowsPerCommit == 1) Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
      const std::string name = Name(id);
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, int64_t{id} * 125);
      Check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
      if (id % kRowsPerCommit == 0)
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return seconds;
}

// The engine's month on a fresh table in `folder`: its seconds; `syncs`
// gets the syncs of its commits.
double EngineMonth(const std::filesystem::path& folder, int64_t& syncs) {
  TDataEngine engine;
  TDataSession::Install(engine);
  auto& session = static_cast<TDataSession&>(engine.CreateSession());
  TDataDirectory& db = session.OpenDataDirectory("month", folder.string());
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "id", fldINTEGER),
                       MakeField(2, "name", fldSTRING, fldstCHAR, 20),
                       MakeField(3, "amount", fldINTEGER)};
  TIndexDescriptor byName;
  byName.Name = "byname";
  byName.FieldCount = 1;
  byName.FieldNumbers[0] = 2;
  definition.Indexes[1] = byName;
  definition.IndexCount = 1;
  CreateTableIn(db, "t", {}, definition, false);
  TDataCursor cursor(db);
  cursor.SetTableName("t");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  TFileFaults::Reset();
  const double seconds = lumenbench::SecondsOf(lumenbench::WallSeconds, [&] {
    for (int id = 1; id <= kMonthRows; ++id) {
      if (id % kRowsPerCommit == 1) db.StartTransaction();
      cursor.InitRecord(record);
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(id));
      cursor.SetFieldData(1, record, bytes, sizeof bytes);
      cursor.SetFieldText(2, record, Name(id));
      PutLE32(bytes, static_cast<uint32_t>(id * 125));
      cursor.SetFieldData(3, record, bytes, sizeof bytes);
      cursor.AppendRecord(record);
      if (id % kRowsPerCommit == 0) db.Commit(true, true);
    }
  });
  syncs = TFileFaults::Count(TFileOp::Sync);
  return seconds;
}

void BM_MonthOfDurableCommits(benchmark::State& state) {
  int64_t syncs = 0;
  double timeRatio = 0;
  double engineSeconds = 0;
  for (auto _ : state) {
    const lumenbench::TPairedFigures figures = lumenbench::AlternatePairs(5, [&](bool engine, int) {
      lumenbench::TScratchFolder folder("lumen_month_commit_bench");
      return engine ? EngineMonth(folder.Path(), syncs) : SqliteMonth(folder.Path());
    });
    // An odd count of pairs: the median of the inverse ratios is the
    // inverse of the median.
    timeRatio = figures.Ratio > 0 ? 1 / figures.Ratio : 0;
    engineSeconds = figures.EngineSeconds;
  }
  state.counters["engine_time_vs_sqlite"] = timeRatio;
  state.counters["engine_s"] = engineSeconds;
  state.counters["syncs_per_commit"] = static_cast<double>(syncs) / (kMonthRows / kRowsPerCommit);
}

// Appends `rows` rows to a new table of `folder` in one transaction, then
// commits; none when `rows` is 0.
void BigTransaction(const std::filesystem::path& folder, int rows) {
  TDataEngine engine;
  TDataSession::Install(engine);
  auto& session = static_cast<TDataSession&>(engine.CreateSession());
  TDataDirectory& db = session.OpenDataDirectory("big", folder.string());
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "id", fldINTEGER),
                       MakeField(2, "name", fldSTRING, fldstCHAR, 20),
                       MakeField(3, "amount", fldINTEGER)};
  TIndexDescriptor byName;
  byName.Name = "byname";
  byName.FieldCount = 1;
  byName.FieldNumbers[0] = 2;
  definition.Indexes[1] = byName;
  definition.IndexCount = 1;
  CreateTableIn(db, "t", {}, definition, false);
  TDataCursor cursor(db);
  cursor.SetTableName("t");
  cursor.Open();
  if (rows == 0) return;
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  db.StartTransaction();
  for (int id = 1; id <= rows; ++id) {
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(id));
    cursor.SetFieldData(1, record, bytes, sizeof bytes);
    cursor.SetFieldText(2, record, Name(id));
    PutLE32(bytes, static_cast<uint32_t>(id * 125));
    cursor.SetFieldData(3, record, bytes, sizeof bytes);
    cursor.AppendRecord(record);
  }
  db.Commit(true, true);
}

// The peak resident megabytes of a child process running BigTransaction;
// negative when it failed.
double PeakMegabytesOf(int rows) {
  lumenbench::TScratchFolder folder("lumen_big_transaction_bench");
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      BigTransaction(folder.Path(), rows);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

void BM_BigTransactionPeakMemory(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  double peak = 0, base = 0;
  for (auto _ : state) {
    base = PeakMegabytesOf(0);
    peak = PeakMegabytesOf(rows);
  }
  if (base < 0 || peak < 0) state.SkipWithError("the transaction failed");
  state.counters["peak_MB"] = peak;
  state.counters["transaction_MB"] = peak - base;
}

BENCHMARK(BM_SqliteCommit)
    ->ArgName("synced")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCommit)
    ->ArgName("flush")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BigTransactionPeakMemory)
    ->ArgName("rows")
    ->Arg(100000)
    ->Arg(400000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthOfDurableCommits)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
