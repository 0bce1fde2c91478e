// What the join benchmarks share: one scratch folder holding the engine's
// tables and an SQLite file with the same rows (whole-number columns, the
// first one the primary key), both without flushes to disk and with the
// same memory for their caches (the engine kCacheBytes for record buffers
// and as much for index pages, SQLite the two together); a checksum of
// every value of a result on either side; and timing that runs the two
// sides in turn, the order alternating pass by pass, so that both meet the
// same load of a shared machine.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cachememory.h"
#include "bench/pairedpasses.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"

namespace joinbench {

using namespace tolvan;

constexpr int32_t kCacheBytes = 8 << 20;

// Every value of every row of a result, in order, mixed into one number.
struct TResultSum {
  uint64_t Hash = 1469598103934665603ull;
  int64_t Rows = 0;
  void Add(int64_t value, bool null) {
    Hash ^= null ? 0x9e3779b97f4a7c15ull : static_cast<uint64_t>(value);
    Hash *= 1099511628211ull;
  }
  bool operator==(const TResultSum&) const = default;
};

// The rows of an engine result cursor from the first on; columns the
// result table keeps for itself (named Sys__...) are left out.
inline TResultSum SumCursor(TDataCursor& cursor) {
  TResultSum sum;
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  const int32_t fields = cursor.GetFieldCount();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    ++sum.Rows;
    for (int32_t f = 1; f <= fields; ++f) {
      const TFieldDescriptor& desc = cursor.GetFieldDesc(f);
      if (desc.Name.rfind("Sys__", 0) == 0) continue;
      uint8_t bytes[8] = {};
      const bool null = cursor.GetFieldData(f, record, bytes);
      int64_t value = 0;
      if (desc.FieldType == fldLARGEINT) {
        std::memcpy(&value, bytes, 8);
      } else if (desc.FieldType == fldSMALLINT) {
        int16_t v = 0;
        std::memcpy(&v, bytes, 2);
        value = v;
      } else {
        int32_t v = 0;
        std::memcpy(&v, bytes, 4);
        value = v;
      }
      sum.Add(value, null);
    }
  }
  return sum;
}

using lumenbench::Median;
using lumenbench::ThreadSeconds;

// One table: its name, its columns (the first is the primary key) and the
// values of each row in column order.
struct TTableRows {
  std::string Name;
  std::vector<std::string> Columns;
  std::vector<std::vector<int32_t>> Rows;
  bool Keyed = true;  // a primary key on the first column
};

class TPeers {
 public:
  // `keepTablesOpen`: the engine's tables stay open between statements, as
  // SQLite keeps its file open (a table that a statement empties cannot be
  // held open so).
  explicit TPeers(bool keepTablesOpen) {
    TDataSession::Install(Engine_);
    Engine_.ChangeSettings([](TEngineSettings& s) { lumenbench::GiveCacheBytes(s, kCacheBytes); });
    Session_ = &static_cast<TDataSession&>(Engine_.CreateSession());
    Session_->SetPrivateDir(Scratch_.Path().string());
    Db_ = &Session_->OpenDataDirectory("bench", Scratch_.Path().string());
    Db_->KeepTablesOpen = keepTablesOpen;
    const std::string file = (Scratch_.Path() / "peer.sqlite").string();
    if (sqlite3_open(file.c_str(), &Lite_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    // The engine does not ask the system to flush its files either.
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-" + std::to_string(2 * kCacheBytes / 1024));
  }
  ~TPeers() { sqlite3_close(Lite_); }
  TPeers(const TPeers&) = delete;
  TPeers& operator=(const TPeers&) = delete;

  TDataDirectory& Db() { return *Db_; }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(Lite_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Lite_));
  }

  // The table on both sides: INTEGER columns; when keyed, a unique primary
  // index (an INTEGER PRIMARY KEY in SQLite) on the first one.
  void MakeTable(const TTableRows& table) {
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
    if (table.Keyed) def.Indexes[0] = primary;
    TDataCursor cursor(*Db_);
    cursor.SetTableName(table.Name);
    cursor.Exclusive = true;
    cursor.CreateTable(def, {}, false);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    for (const auto& row : table.Rows) {
      cursor.InitRecord(record);
      for (size_t f = 0; f < row.size(); ++f)
        cursor.SetFieldData(static_cast<int32_t>(f + 1), record,
                            reinterpret_cast<const uint8_t*>(&row[f]), 4);
      cursor.AppendRecord(record, false);
    }
    cursor.Close();

    std::string create = "CREATE TABLE " + table.Name + " (";
    std::string insert = "INSERT INTO " + table.Name + " VALUES (";
    for (size_t n = 0; n < table.Columns.size(); ++n) {
      create += (n ? ", " : "") + table.Columns[n] + " INTEGER" +
                (n == 0 && table.Keyed ? " PRIMARY KEY" : "");
      insert += n ? ", ?" : "?";
    }
    Exec(create + ")");
    Exec("BEGIN");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Lite_, (insert + ")").c_str(), -1, &statement, nullptr);
    for (const auto& row : table.Rows) {
      for (size_t f = 0; f < row.size(); ++f)
        sqlite3_bind_int(statement, static_cast<int>(f + 1), row[f]);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec("COMMIT");
  }

  // One engine run of a statement, prepared anew; `rows` gets the rows
  // affected. The sum covers the result rows of a SELECT.
  TResultSum RunEngine(const std::string& sql, int64_t* rows = nullptr) {
    TQueryStatement statement(*Db_);
    statement.Prepare(sql);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    if (rows) *rows = statement.RowsAffected;
    return cursor ? SumCursor(*cursor) : TResultSum{};
  }

  // One SQLite run of a statement, every value of every row read.
  TResultSum RunSQLite(const std::string& sql, int64_t* rows = nullptr) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Lite_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Lite_));
    TResultSum sum;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++sum.Rows;
      for (int f = 0; f < columns; ++f)
        sum.Add(sqlite3_column_int64(statement, f),
                sqlite3_column_type(statement, f) == SQLITE_NULL);
    }
    sqlite3_finalize(statement);
    if (rows) *rows = columns == 0 ? sqlite3_changes(Lite_) : sum.Rows;
    return sum;
  }

 private:
  ScratchDir Scratch_{"lumen_joinbench"};
  TDataEngine Engine_;
  TDataSession* Session_ = nullptr;
  TDataDirectory* Db_ = nullptr;
  sqlite3* Lite_ = nullptr;
};

// Runs both sides once per iteration, the order alternating, each run
// preceded (outside the timing) by `prepare` for that side; `run` answers
// whether the side gave the expected result. Sets the counters engine_ms
// (the median of the engine's runs) and x_SQLite (the median of SQLite's
// time over the engine's, pair by pair: above 1 the engine is faster).
inline void TimePairs(benchmark::State& state, const std::function<void(bool engine)>& prepare,
                      const std::function<bool(bool engine)>& run) {
  std::vector<double> ratios, engineSeconds;
  for (auto _ : state) {
    double seconds[2] = {0, 0};  // SQLite, engine
    for (int turn = 0; turn < 2; ++turn) {
      const bool engine = (turn + static_cast<int>(ratios.size())) % 2 == 1;
      state.PauseTiming();
      prepare(engine);
      state.ResumeTiming();
      const double start = ThreadSeconds();
      const bool same = run(engine);
      seconds[engine ? 1 : 0] = ThreadSeconds() - start;
      if (!same) {
        state.SkipWithError(engine ? "an engine run gave other rows" : "an SQLite run differs");
        return;
      }
    }
    ratios.push_back(seconds[0] / seconds[1]);
    engineSeconds.push_back(seconds[1]);
  }
  state.counters["engine_ms"] = Median(engineSeconds) * 1000;
  state.counters["x_SQLite"] = Median(ratios);
}

}  // namespace joinbench
