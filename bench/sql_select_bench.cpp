// SELECT statements of the SQL engine against SQLite on the same rows, at
// 10k, 100k and 1M rows: an indexed point query, an ORDER BY that an index
// serves, GROUP BY with SUM and COUNT, DISTINCT, and TOP n over no index.
// Both sides build their result in full (the engine a canned result table,
// SQLite every row stepped). Before a case is timed both must give the same
// number of result rows; each engine line carries the ratio of its time to
// SQLite's (x_SQLite, above 1 is slower).
//
// The table: t (id INTEGER primary key, grp INTEGER (100 values), val
// INTEGER (pseudo-random), name VARCHAR(20)).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace {

using namespace tolvan;

struct TCase {
  const char* Name;
  const char* Sql;
};

const TCase kCases[] = {
    {"PointQuery", "SELECT id, val FROM t WHERE id = 4321"},
    {"OrderByIndex", "SELECT id, val FROM t ORDER BY id"},
    {"GroupBySumCount", "SELECT grp, SUM(val), COUNT(*) FROM t GROUP BY grp"},
    {"Distinct", "SELECT DISTINCT grp FROM t"},
    {"TopNoIndex", "SELECT val, id FROM t ORDER BY val TOP 10"},
};

// SQLite's form of the same statement (LIMIT for TOP).
std::string SQLiteText(const std::string& sql) {
  const size_t top = sql.find(" TOP ");
  if (top == std::string::npos) return sql;
  return sql.substr(0, top) + " LIMIT " + sql.substr(top + 5);
}

uint32_t Val(uint32_t i) { return (i * 2654435761u) % 1000003u; }

// One data set at one size, on both sides.
struct TData {
  explicit TData(uint32_t rows) : Rows(rows) {
    TDataSession::Install(Engine);
    Session = &static_cast<TDataSession&>(Engine.CreateSession());
    Session->SetPrivateDir(Scratch.Path().string());
    Db = &Session->OpenDataDirectory("bench", Scratch.Path().string());
    MakeEngineTable();
    MakeSQLiteTable();
  }
  ~TData() {
    if (Lite) sqlite3_close(Lite);
  }

  void MakeEngineTable() {
    TTableDefinition def;
    auto field = [](uint16_t n, const char* name, uint8_t type, uint8_t sub = 0,
                    uint16_t size = 0) {
      TFieldDescriptor f;
      f.FieldNo = n;
      f.Name = name;
      f.FieldType = type;
      f.SubType = sub;
      f.Size = size;
      return f;
    };
    def.Fields = {field(1, "id", fldINTEGER), field(2, "grp", fldINTEGER),
                  field(3, "val", fldINTEGER), field(4, "name", fldSTRING, fldstVARCHAR, 20)};
    TIndexDescriptor primary;
    primary.Unique = 1;
    primary.Compression = 3;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    def.Indexes[0] = primary;
    TDataCursor cursor(*Db);
    cursor.SetTableName("t");
    cursor.Exclusive = true;
    cursor.CreateTable(def, {}, false);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    for (uint32_t i = 1; i <= Rows; ++i) {
      cursor.InitRecord(record);
      const int32_t values[] = {static_cast<int32_t>(i), static_cast<int32_t>(i % 100),
                                static_cast<int32_t>(Val(i))};
      for (int f = 0; f < 3; ++f)
        cursor.SetFieldData(f + 1, record, reinterpret_cast<const uint8_t*>(&values[f]), 4);
      cursor.SetFieldText(4, record, "name" + std::to_string(i % 977));
      cursor.AppendRecord(record, false);
    }
    cursor.Close();
  }

  void MakeSQLiteTable() {
    if (sqlite3_open(":memory:", &Lite) != SQLITE_OK) throw std::runtime_error("sqlite open");
    sqlite3_exec(Lite,
                 "CREATE TABLE t (id INTEGER PRIMARY KEY, grp INTEGER, val INTEGER, name TEXT);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Lite, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (uint32_t i = 1; i <= Rows; ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_int(insert, 2, static_cast<int>(i % 100));
      sqlite3_bind_int(insert, 3, static_cast<int>(Val(i)));
      const std::string name = "name" + std::to_string(i % 977);
      sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Lite, "COMMIT;", nullptr, nullptr, nullptr);
  }

  // Result rows of the engine's statement.
  int64_t RunEngine(TQueryStatement& statement) {
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    return statement.RowsAffected;
  }

  int64_t RunSQLite(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    return rows;
  }

  uint32_t Rows;
  ScratchDir Scratch{"lumen_sqlbench"};
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Db = nullptr;
  sqlite3* Lite = nullptr;
};

TData& DataOf(uint32_t rows) {
  static std::map<uint32_t, std::unique_ptr<TData>> data;
  auto& slot = data[rows];
  if (!slot) slot = std::make_unique<TData>(rows);
  return *slot;
}

// Mean seconds per run of SQLite, per case and size, for the engine's ratio.
std::map<std::string, double> gSQLiteSeconds;

std::string Key(const TCase& c, uint32_t rows) {
  return std::string(c.Name) + "/" + std::to_string(rows);
}

// Runs `run` once per iteration; answers the mean seconds of one run (the
// same measure on both sides, the statement prepared beforehand).
template <typename TRun>
double MeanSeconds(benchmark::State& state, TRun run) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) run();
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
}

void BM_SQLite(benchmark::State& state, const TCase& c) {
  TData& data = DataOf(static_cast<uint32_t>(state.range(0)));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(data.Lite, SQLiteText(c.Sql).c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(data.Lite));
    return;
  }
  int64_t rows = 0;
  const double seconds = MeanSeconds(state, [&] { rows = data.RunSQLite(statement); });
  sqlite3_finalize(statement);
  state.counters["rows"] = static_cast<double>(rows);
  gSQLiteSeconds[Key(c, data.Rows)] = seconds;
}

void BM_Engine(benchmark::State& state, const TCase& c) {
  TData& data = DataOf(static_cast<uint32_t>(state.range(0)));
  TQueryStatement statement(*data.Db);
  statement.Prepare(c.Sql);
  // Both sides must give the same rows before anything counts.
  sqlite3_stmt* peer = nullptr;
  sqlite3_prepare_v2(data.Lite, SQLiteText(c.Sql).c_str(), -1, &peer, nullptr);
  const int64_t expected = data.RunSQLite(peer);
  sqlite3_finalize(peer);
  if (data.RunEngine(statement) != expected) {
    state.SkipWithError("the engine and SQLite differ in their result rows");
    return;
  }
  int64_t rows = 0;
  const double seconds = MeanSeconds(state, [&] { rows = data.RunEngine(statement); });
  state.counters["rows"] = static_cast<double>(rows);
  const double peerSeconds = gSQLiteSeconds[Key(c, data.Rows)];
  if (peerSeconds > 0) state.counters["x_SQLite"] = seconds / peerSeconds;
}

int Register() {
  for (const TCase& c : kCases) {
    for (int64_t rows : {10'000, 100'000, 1'000'000}) {
      benchmark::RegisterBenchmark((std::string("SQLite/") + c.Name).c_str(), BM_SQLite, c)
          ->Arg(rows)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("Engine/") + c.Name).c_str(), BM_Engine, c)
          ->Arg(rows)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
