// Activating and traversing a cursor filter beside SQLite's
// SELECT count(amount), total(id) ... WHERE, in one process on the same rows
// (an integer key, an integer group, a name of 12 characters and a float) at
// 10k, 100k and 1M rows, with and without secondary indexes on the group and
// the name.
//
// Group g holds exactly 100 rows, scattered over the table, whatever its
// size: the equality, the range and the IN list match the same number of rows
// at every size, so with an index their cost should follow the matching rows
// and not the table. The first rows (id < 100, on the primary index in both
// set-ups) match 100 rows next to each other in the cursor's order, where the
// others are scattered over it. The name prefix matches about one row in 676
// and the float condition (never indexed) one row in ten.
//
// One engine pass adds the filter text, activates it, walks the visible
// records forward counting them and summing their ids, and drops the filter;
// SQLite prepares and runs the same condition as one query that reads the
// rows (the count of the unindexed amount column, so that an index alone
// cannot answer it). Both must give the same count and sum. Items are the
// table's rows, so items_per_second is rows looked over per second. Each
// engine line carries its speed relative to SQLite's (`engine_per_SQLite`):
// the median of pairs of passes, each pair taking the two sides in turn, the
// order alternating, timed on the thread's CPU clock, so that both meet the
// same load of a shared machine. The engine lines of 100k and 1M rows also
// carry their median pass time over the 10k one's (`cost_per_10k`). Both get
// a cache of 64 MB. The stores are built once per size and kept.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/cachememory.h"
#include "bench/pairedpasses.h"
#include "bench/scratchfolder.h"
#include "engine/base/fieldtypes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/tablecreate.h"

namespace {

using namespace tolvan;
using namespace lumenbench;
namespace fs = std::filesystem;

constexpr int32_t kCacheBytes = 64 << 20;

// Fields by position: 1 id INTEGER, 2 grp INTEGER, 3 name VARCHAR(12),
// 4 amount FLOAT.
constexpr int32_t kId = 1, kGroup = 2, kName = 3, kAmount = 4;

struct TRow {
  int32_t Id;
  int32_t Group;
  std::string Name;
  double Amount;
};

// Row `id` (0 .. rows-1). The multiplier is prime, so id -> id * m mod rows
// is a permutation and every group of 100 is full and scattered.
TRow MakeRow(int32_t id, int32_t rows) {
  const uint64_t mixed = static_cast<uint64_t>(id) * 2654435761u % static_cast<uint64_t>(rows);
  const uint32_t hash = static_cast<uint32_t>(id) * 2246822519u;
  char name[13];
  std::snprintf(name, sizeof name, "%c%c%010d", 'a' + hash % 26, 'a' + hash / 26 % 26, id);
  return {id, static_cast<int32_t>(mixed / 100), name, (hash % 1000) / 10.0};
}

struct TCondition {
  const char* Name;
  const char* Engine;
  const char* SQLite;
};

const TCondition kConditions[] = {
    {"Equal", "grp = 42", "grp = 42"},
    {"FirstRows", "id < 100", "id < 100"},
    {"Range", "grp BETWEEN 10 AND 19", "grp BETWEEN 10 AND 19"},
    {"InList", "grp IN (3, 17, 42, 77)", "grp IN (3, 17, 42, 77)"},
    {"Prefix", "name = 'ab*'", "name GLOB 'ab*'"},
    {"Unindexed", "amount < 10", "amount < 10"},
};

// What a pass found: the rows and the sum of their ids.
struct TTally {
  int64_t Rows = 0;
  int64_t IdSum = 0;
  bool operator==(const TTally&) const = default;
};

// ---- SQLite ----------------------------------------------------------------

class TSQLite {
 public:
  TSQLite(const fs::path& file, bool indexed) {
    if (sqlite3_open(file.c_str(), &Db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024));
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, grp INTEGER, name TEXT, amount REAL)");
    if (indexed) {
      Exec("CREATE INDEX t_grp ON t(grp)");
      Exec("CREATE INDEX t_name ON t(name)");
    }
  }
  ~TSQLite() { sqlite3_close(Db_); }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
    return statement;
  }
  void Fill(int32_t rows) {
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES(?, ?, ?, ?)");
    Exec("BEGIN");
    for (int32_t id = 0; id < rows; ++id) {
      const TRow row = MakeRow(id, rows);
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_int(insert, 2, row.Group);
      sqlite3_bind_text(insert, 3, row.Name.c_str(), static_cast<int>(row.Name.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, row.Amount);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db_));
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  // The rows of the condition: their count and the sum of their ids.
  TTally Count(const char* where) {
    sqlite3_stmt* select =
        Prepare(std::string("SELECT count(amount), total(id) FROM t WHERE ") + where);
    if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(Db_));
    const TTally tally{sqlite3_column_int64(select, 0),
                       static_cast<int64_t>(sqlite3_column_double(select, 1))};
    sqlite3_finalize(select);
    return tally;
  }

 private:
  sqlite3* Db_ = nullptr;
};

// ---- Engine ----------------------------------------------------------------

TTableDefinition BenchDefinition(bool indexed) {
  auto field = [](uint16_t number, const char* name, uint8_t type, uint8_t subType = 0,
                  uint16_t size = 0) {
    TFieldDescriptor f;
    f.FieldNo = number;
    f.Name = name;
    f.FieldType = type;
    f.SubType = subType;
    f.Size = size;
    return f;
  };
  TTableDefinition definition;
  definition.Fields = {field(kId, "id", fldINTEGER), field(kGroup, "grp", fldINTEGER),
                       field(kName, "name", fldSTRING, fldstVARCHAR, 12),
                       field(kAmount, "amount", fldFLOAT)};
  definition.Indexes[0].FieldNumbers[0] = kId;
  if (indexed) {
    definition.IndexCount = 2;
    definition.Indexes[1].Name = "bygroup";
    definition.Indexes[1].FieldNumbers[0] = kGroup;
    definition.Indexes[2].Name = "byname";
    definition.Indexes[2].FieldNumbers[0] = kName;
  }
  return definition;
}

class TEngineTable {
 public:
  TEngineTable(const fs::path& dir, bool indexed) {
    TDataSession::Install(Engine_);
    Engine_.ChangeSettings([](TEngineSettings& s) { lumenbench::GiveCacheBytes(s, kCacheBytes); });
    auto& session = static_cast<TDataSession&>(Engine_.CreateSession());
    TDataDirectory& db = session.OpenDataDirectory("bench", dir.string());
    CreateTableIn(db, "t", {}, BenchDefinition(indexed), false);
    Cursor_ = std::make_unique<TDataCursor>(db);
    Cursor_->SetTableName("t");
    Cursor_->Exclusive = true;
    Cursor_->Open();
    Record_.assign(Cursor_->GetRecordBufferLength(), 0);
  }

  void Fill(int32_t rows) {
    uint8_t bytes[8];
    for (int32_t id = 0; id < rows; ++id) {
      const TRow row = MakeRow(id, rows);
      Cursor_->InitRecord(Record_);
      PutLE32(bytes, static_cast<uint32_t>(row.Id));
      Cursor_->SetFieldData(kId, Record_, bytes, 4);
      PutLE32(bytes, static_cast<uint32_t>(row.Group));
      Cursor_->SetFieldData(kGroup, Record_, bytes, 4);
      Cursor_->SetFieldText(kName, Record_, row.Name);
      PutLEDouble(bytes, row.Amount);
      Cursor_->SetFieldData(kAmount, Record_, bytes, 8);
      Cursor_->AppendRecord(Record_, false);
    }
    Cursor_->FlushBuffers(true, false, true, true, true);
  }

  // Adds and activates the filter, walks the visible records forward and
  // drops it again; answers the records walked and the sum of their ids.
  TTally Count(const char* text) {
    TFilter* filter =
        Cursor_->AddFilter(nullptr, text, nullptr, false, {}, false, false, false, false);
    Cursor_->ActivateFilter(filter);
    TTally tally;
    uint8_t id[4];
    Cursor_->SetToBegin();
    while (Cursor_->GetNextRecord(Record_) == 0) {
      ++tally.Rows;
      Cursor_->GetFieldData(kId, Record_, id);
      tally.IdSum += static_cast<int32_t>(GetLE32(id));
    }
    Cursor_->DropFilter(filter);
    return tally;
  }

 private:
  TDataEngine Engine_;
  std::unique_ptr<TDataCursor> Cursor_;
  std::vector<uint8_t> Record_;
};

// ---- Stores and figures ----------------------------------------------------

struct TStores {
  lumenbench::TScratchFolder SQLiteFolder{"lumen_cursor_filter_bench"};
  lumenbench::TScratchFolder EngineFolder{"lumen_cursor_filter_bench"};
  TSQLite SQLite;
  TEngineTable Engine;
  TStores(int32_t rows, bool indexed)
      : SQLite(SQLiteFolder.Path() / "t.db", indexed), Engine(EngineFolder.Path(), indexed) {
    const auto start = std::chrono::steady_clock::now();
    SQLite.Fill(rows);
    Engine.Fill(rows);
    std::fprintf(stderr, "set-up of %d rows (%s): %.1f s\n", rows,
                 indexed ? "indexed" : "unindexed",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
};

// The stores of the size being measured; one size at a time in memory and
// on disk. Emptied before main returns: the engine must close its tables
// while its own statics still live.
std::map<std::pair<int32_t, bool>, std::unique_ptr<TStores>> gStores;

TStores& Stores(int32_t rows, bool indexed) {
  auto found = gStores.find({rows, indexed});
  if (found != gStores.end()) return *found->second;
  gStores.clear();
  auto& fresh = gStores[{rows, indexed}];
  fresh = std::make_unique<TStores>(rows, indexed);
  return *fresh;
}

// Per figure: SQLite's tally, for the engine's check.
std::map<std::string, TTally> gSQLite;
// Per condition and set-up: the engine's median pass at 10k rows.
std::map<std::string, double> gEngineAt10k;

// Pairs of passes, the order alternating: the median of SQLite's time over
// the engine's, and the engine's median pass.
TPairedFigures Alternate(TStores& stores, const TCondition& condition) {
  return AlternatePairs(9, [&](bool engine, int) {
    return SecondsOf(ThreadSeconds, [&] {
      if (engine) {
        benchmark::DoNotOptimize(stores.Engine.Count(condition.Engine));
      } else {
        benchmark::DoNotOptimize(stores.SQLite.Count(condition.SQLite));
      }
    });
  });
}

void RunFigure(benchmark::State& state, bool engine, int32_t rows, bool indexed,
               const TCondition* condition, const std::string& figure) {
  TStores& stores = Stores(rows, indexed);
  TTally tally;
  for (auto _ : state) {
    tally =
        engine ? stores.Engine.Count(condition->Engine) : stores.SQLite.Count(condition->SQLite);
  }
  state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * rows));
  state.counters["matched"] = static_cast<double>(tally.Rows);
  if (!engine) {
    gSQLite[figure] = tally;
    return;
  }
  auto found = gSQLite.find(figure);
  if (found == gSQLite.end()) return;
  if (found->second != tally) {
    state.SkipWithError(("the engine finds " + std::to_string(tally.Rows) + " rows (id sum " +
                         std::to_string(tally.IdSum) + "), SQLite " +
                         std::to_string(found->second.Rows) + " (id sum " +
                         std::to_string(found->second.IdSum) + ")")
                            .c_str());
    return;
  }
  const TPairedFigures figures = Alternate(stores, *condition);
  const double pass = figures.EngineSeconds;
  state.counters["engine_per_SQLite"] = figures.Ratio;
  state.counters["engine_pass_us"] = pass * 1e6;
  const std::string setup = std::string(condition->Name) + (indexed ? "/Indexed" : "/NoIndex");
  if (rows == 10'000) {
    gEngineAt10k[setup] = pass;
  } else if (auto small = gEngineAt10k.find(setup); small != gEngineAt10k.end()) {
    if (small->second > 0) state.counters["cost_per_10k"] = pass / small->second;
  }
}

// Size by size, indexed and not, condition by condition: SQLite first, then
// the engine.
const bool gRegistered = [] {
  for (int32_t rows : {10'000, 100'000, 1'000'000}) {
    for (bool indexed : {true, false}) {
      for (const TCondition& condition : kConditions) {
        const std::string figure = std::string(condition.Name) + "/" + std::to_string(rows) +
                                   (indexed ? "/Indexed" : "/NoIndex");
        for (bool engine : {false, true}) {
          benchmark::RegisterBenchmark(((engine ? "Engine/" : "SQLite/") + figure).c_str(),
                                       RunFigure, engine, rows, indexed, &condition, figure)
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  gStores.clear();
  benchmark::Shutdown();
  return 0;
}
