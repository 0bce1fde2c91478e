// Joins and INSERT ... SELECT of the SQL engine against SQLite on the same
// rows in one process: a two-table INNER JOIN and LEFT OUTER JOIN of 100k
// rows on their keys, a three-table join that adds a lookup table, and
// INSERT ... SELECT of 100k rows into an emptied table. Both sides build
// their result in full (the engine its result table, SQLite every row
// stepped). Before a case is timed both must give the same number of rows
// (result rows, or rows inserted); each engine line carries the ratio of its
// time to SQLite's (x_SQLite, above 1 is slower).
//
// The tables: a (id primary, k = id % 1000, val pseudo-random), 100k rows;
// b (id primary, val), the ids of a that are not multiples of 4 (75k rows);
// c (k primary, w), 1,000 rows; src (id primary, val), 100k rows; dst (id
// primary, val), emptied before each INSERT. Every column is INTEGER. Each
// join link reaches its joined table through that table's primary index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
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

constexpr uint32_t kRows = 100'000;
constexpr uint32_t kInsertRows = 100'000;
constexpr uint32_t kLookupRows = 1'000;

struct TCase {
  const char* Name;
  const char* Sql;
  // An INSERT: the target is emptied before each run, outside the timing.
  bool Insert = false;
};

const TCase kCases[] = {
    {"InnerJoin2", "SELECT a.id, a.val, b.val FROM a INNER JOIN b ON a.id = b.id"},
    {"LeftJoin2", "SELECT a.id, b.val FROM a LEFT OUTER JOIN b ON a.id = b.id"},
    {"InnerJoin3",
     "SELECT a.id, b.val, c.w FROM a INNER JOIN b ON a.id = b.id INNER JOIN c ON a.k = c.k"},
    {"InsertSelect", "INSERT INTO dst SELECT id, val FROM src", true},
};

uint32_t Val(uint32_t i) { return (i * 2654435761u) % 1000003u; }

// One table's rows: the values of row i, in column order.
using TRowValues = std::function<std::vector<int32_t>(uint32_t)>;

struct TTableSpec {
  const char* Name;
  std::vector<const char*> Columns;  // the first is the primary key
  std::vector<uint32_t> Rows;        // the row numbers to store
  TRowValues Values;
};

std::vector<uint32_t> Numbers(uint32_t count, bool skipFourths = false) {
  std::vector<uint32_t> rows;
  for (uint32_t i = 1; i <= count; ++i)
    if (!skipFourths || i % 4 != 0) rows.push_back(i);
  return rows;
}

std::vector<TTableSpec> Tables() {
  auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
  return {
      {"a",
       {"id", "k", "val"},
       Numbers(kRows),
       [=](uint32_t i) {
         return std::vector<int32_t>{i32(i), i32(i % kLookupRows), i32(Val(i))};
       }},
      {"b",
       {"id", "val"},
       Numbers(kRows, true),
       [=](uint32_t i) {
         return std::vector<int32_t>{i32(i), i32(Val(i + 7))};
       }},
      {"c",
       {"k", "w"},
       Numbers(kLookupRows),
       [=](uint32_t i) {
         return std::vector<int32_t>{i32(i - 1), i32(i * 3)};
       }},
      {"src",
       {"id", "val"},
       Numbers(kInsertRows),
       [=](uint32_t i) {
         return std::vector<int32_t>{i32(i), i32(Val(i))};
       }},
      {"dst", {"id", "val"}, {}, nullptr},
  };
}

// The data set, once, on both sides.
struct TData {
  TData() {
    TDataSession::Install(Engine);
    Session = &static_cast<TDataSession&>(Engine.CreateSession());
    Session->SetPrivateDir(Scratch.Path().string());
    Db = &Session->OpenDataDirectory("bench", Scratch.Path().string());
    if (sqlite3_open(":memory:", &Lite) != SQLITE_OK) throw std::runtime_error("sqlite open");
    for (const TTableSpec& table : Tables()) {
      MakeEngineTable(table);
      MakeSQLiteTable(table);
    }
  }
  ~TData() {
    if (Lite) sqlite3_close(Lite);
  }

  void MakeEngineTable(const TTableSpec& table) {
    TTableDefinition def;
    for (size_t n = 0; n < table.Columns.size(); ++n) {
      TFieldDescriptor f;
      f.FieldNo = static_cast<uint16_t>(n + 1);
      f.Name = table.Columns[n];
      f.FieldType = fldINTEGER;
      def.Fields.push_back(f);
    }
    TIndexDescriptor primary;
    primary.Unique = 1;
    primary.Compression = 3;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    def.Indexes[0] = primary;
    TDataCursor cursor(*Db);
    cursor.SetTableName(table.Name);
    cursor.Exclusive = true;
    cursor.CreateTable(def, {}, false);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    for (uint32_t i : table.Rows) {
      cursor.InitRecord(record);
      const std::vector<int32_t> values = table.Values(i);
      for (size_t f = 0; f < values.size(); ++f)
        cursor.SetFieldData(static_cast<uint16_t>(f + 1), record,
                            reinterpret_cast<const uint8_t*>(&values[f]), 4);
      cursor.AppendRecord(record, false);
    }
    cursor.Close();
  }

  void MakeSQLiteTable(const TTableSpec& table) {
    std::string create = std::string("CREATE TABLE ") + table.Name + " (";
    std::string insert = std::string("INSERT INTO ") + table.Name + " VALUES (";
    for (size_t n = 0; n < table.Columns.size(); ++n) {
      create += std::string(n ? ", " : "") + table.Columns[n] + " INTEGER" +
                (n == 0 ? " PRIMARY KEY" : "");
      insert += n ? ", ?" : "?";
    }
    Exec(create + ")");
    Exec("BEGIN");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Lite, (insert + ")").c_str(), -1, &statement, nullptr);
    for (uint32_t i : table.Rows) {
      const std::vector<int32_t> values = table.Values(i);
      for (size_t f = 0; f < values.size(); ++f)
        sqlite3_bind_int(statement, static_cast<int>(f + 1), values[f]);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec("COMMIT");
  }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(Lite, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Lite));
  }

  // Result rows (or rows inserted) of one engine run.
  int64_t RunEngine(const std::string& sql) {
    TQueryStatement statement(*Db);
    statement.Prepare(sql);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    return statement.RowsAffected;
  }

  // Rows stepped (or rows inserted) of one SQLite run.
  int64_t RunSQLite(const TCase& c) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Lite, c.Sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Lite));
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    sqlite3_finalize(statement);
    return c.Insert ? sqlite3_changes(Lite) : rows;
  }

  ScratchDir Scratch{"lumen_sqljoinbench"};
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Db = nullptr;
  sqlite3* Lite = nullptr;
};

TData& Data() {
  static TData data;
  return data;
}

// Seconds per run of SQLite, per case, for the engine's ratio.
std::map<std::string, double> gSQLiteSeconds;

// Times `run` once per iteration, the target of an INSERT emptied first
// outside the timing; answers the mean seconds per run and the last row count.
template <typename TRun, typename TEmpty>
double Timed(benchmark::State& state, const TCase& c, TRun run, TEmpty empty, int64_t& rows) {
  double total = 0;
  for (auto _ : state) {
    if (c.Insert) {
      state.PauseTiming();
      empty();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    rows = run();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
}

void BM_SQLite(benchmark::State& state, const TCase& c) {
  TData& data = Data();
  int64_t rows = 0;
  const double seconds = Timed(
      state, c, [&] { return data.RunSQLite(c); }, [&] { data.Exec("DELETE FROM dst"); }, rows);
  state.counters["rows"] = static_cast<double>(rows);
  gSQLiteSeconds[c.Name] = seconds;
}

void BM_Engine(benchmark::State& state, const TCase& c) {
  TData& data = Data();
  // Both sides must give the same rows before anything counts.
  if (c.Insert) data.Exec("DELETE FROM dst");
  const int64_t expected = data.RunSQLite(c);
  if (c.Insert) data.RunEngine("EMPTY TABLE dst");
  if (data.RunEngine(c.Sql) != expected) {
    state.SkipWithError("the engine and SQLite differ in their rows");
    return;
  }
  int64_t rows = 0;
  const double seconds = Timed(
      state, c, [&] { return data.RunEngine(c.Sql); }, [&] { data.RunEngine("EMPTY TABLE dst"); },
      rows);
  state.counters["rows"] = static_cast<double>(rows);
  const double peerSeconds = gSQLiteSeconds[c.Name];
  if (peerSeconds > 0) state.counters["x_SQLite"] = seconds / peerSeconds;
}

int Register() {
  for (const TCase& c : kCases) {
    benchmark::RegisterBenchmark((std::string("SQLite/") + c.Name).c_str(), BM_SQLite, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Engine/") + c.Name).c_str(), BM_Engine, c)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
