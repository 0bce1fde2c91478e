// Commits per second of small transactions beside SQLite: each commit
// appends one row (an integer key, a name of 20 characters, an amount) to a
// shared table with a secondary index on the name. The engine commits with
// and without a flush (both journalled on disk, only the flushed one
// synced); SQLite runs in its rollback-journal mode with synchronous FULL
// for the flushed figure and OFF for the other. Each line carries its
// commits per second of wall-clock time (a sync waits without using CPU).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratchfolder.h"
#include "engine/base/fieldtypes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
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

}  // namespace
