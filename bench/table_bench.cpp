// Records per second of the table layer beside SQLite, in one process on the
// same 100,000 rows (an integer key, a name of 20 characters, a float and a
// date): fill in key order, fill in random key order with a secondary index
// on the name, read by random key, read in name order, and delete by key.
//
// The engine works through a cursor in Exclusive mode, so that each batch is
// one flush as an SQLite transaction is one commit; SQLite gets a table whose
// INTEGER PRIMARY KEY is the key and the same secondary index, each batch in
// one transaction, prepared statements, synchronous writes off (the engine
// does not ask the operating system to flush either) and a page cache of the
// size of the engine's data and index caches together. Every read answers a
// checksum of all four values of each record read, and after each batch the
// whole store is read back and checked the same way: a figure whose values
// differ from the rows written reports an error. Each figure runs SQLite,
// then the engine, whose line carries the ratio of its records per second
// to SQLite's (engine_per_SQLite): the median of pairs of passes, each pair
// taking the two sides in turn, the order alternating, so that both meet the
// same load of a shared machine, timed in processor seconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/cachememory.h"
#include "bench/pairedpasses.h"
#include "engine/base/fieldtypes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tablecreate.h"

namespace {

using namespace tolvan;
using namespace lumenbench;
namespace fs = std::filesystem;

constexpr int32_t kRows = 100'000;
constexpr int32_t kCacheBytes = 8 << 20;
constexpr int32_t kFirstDay = 738'000;  // a day number in 2021

// Fields by position: 1 id INTEGER, 2 name VARCHAR(20), 3 amount FLOAT,
// 4 day DATE.
constexpr int32_t kId = 1, kName = 2, kAmount = 3, kDay = 4;

struct TRow {
  int32_t Id;
  std::string Name;
  double Amount;
  int32_t Day;
};

// Row i of the set; names are 20 characters and not in key order.
TRow MakeRow(int32_t id) {
  char name[21];
  std::snprintf(name, sizeof name, "N%08u-%010d",
                static_cast<unsigned>(id) * 2654435761u % 100000000u, id);
  return {id, name, id * 1.25, kFirstDay + id % 3650};
}

std::vector<int32_t> KeyOrder() {
  std::vector<int32_t> ids(kRows);
  std::iota(ids.begin(), ids.end(), 1);
  return ids;
}
std::vector<int32_t> RandomOrder() {
  std::vector<int32_t> ids = KeyOrder();
  std::shuffle(ids.begin(), ids.end(), std::mt19937(20261212));
  return ids;
}

// The checksum of one record's values, summed over a set of records in any
// order.
int64_t RowSum(int32_t id, std::string_view name, double amount, int32_t day) {
  uint64_t hash = 14695981039346656037u;
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211u;
  return static_cast<int64_t>(hash % 1'000'003) + id * int64_t{31} +
         static_cast<int64_t>(amount * 4) + day;
}

int64_t ExpectedSum(const std::vector<int32_t>& ids) {
  int64_t sum = 0;
  for (int32_t id : ids) {
    const TRow row = MakeRow(id);
    sum += RowSum(row.Id, row.Name, row.Amount, row.Day);
  }
  return sum;
}

struct TFolder {
  fs::path Dir;
  TFolder() {
    char tmpl[] = "/tmp/lumen_table_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("no scratch folder");
    Dir = tmpl;
  }
  ~TFolder() { fs::remove_all(Dir); }
};

// ---- SQLite ----------------------------------------------------------------

class TSQLite {
 public:
  TSQLite(const fs::path& file, bool nameIndex) {
    if (sqlite3_open((file).c_str(), &Db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA synchronous=OFF");
    // The engine's data and index caches together.
    Exec("PRAGMA cache_size=-" + std::to_string(2 * kCacheBytes / 1024));
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL, day INTEGER)");
    if (nameIndex) Exec("CREATE INDEX t_name ON t(name)");
  }
  ~TSQLite() { sqlite3_close(Db_); }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
    return statement;
  }
  void Fill(const std::vector<int32_t>& ids) {
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES(?, ?, ?, ?)");
    Exec("BEGIN");
    for (int32_t id : ids) {
      const TRow row = MakeRow(id);
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_text(insert, 2, row.Name.c_str(), static_cast<int>(row.Name.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, row.Amount);
      sqlite3_bind_int(insert, 4, row.Day);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db_));
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  // Each read answers the checksum of the records read.
  int64_t ReadByKey(const std::vector<int32_t>& ids) {
    sqlite3_stmt* select = Prepare("SELECT id, name, amount, day FROM t WHERE id = ?");
    int64_t sum = 0;
    // One read transaction for the batch, as the engine's cursor holds the
    // table for the whole batch.
    Exec("BEGIN");
    for (int32_t id : ids) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("sqlite: key not found");
      sum += Row(select);
      sqlite3_reset(select);
    }
    Exec("COMMIT");
    sqlite3_finalize(select);
    return sum;
  }
  int64_t ReadInNameOrder() { return ReadAll("SELECT id, name, amount, day FROM t ORDER BY name"); }
  int64_t Checksum() { return ReadAll("SELECT id, name, amount, day FROM t"); }
  void DeleteByKey(const std::vector<int32_t>& ids) {
    sqlite3_stmt* erase = Prepare("DELETE FROM t WHERE id = ?");
    Exec("BEGIN");
    for (int32_t id : ids) {
      sqlite3_bind_int(erase, 1, id);
      if (sqlite3_step(erase) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db_));
      sqlite3_reset(erase);
    }
    Exec("COMMIT");
    sqlite3_finalize(erase);
  }

 private:
  static int64_t Row(sqlite3_stmt* select) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    return RowSum(sqlite3_column_int(select, 0),
                  std::string_view(name, static_cast<size_t>(sqlite3_column_bytes(select, 1))),
                  sqlite3_column_double(select, 2), sqlite3_column_int(select, 3));
  }
  int64_t ReadAll(const char* sql) {
    sqlite3_stmt* select = Prepare(sql);
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) sum += Row(select);
    sqlite3_finalize(select);
    return sum;
  }

  sqlite3* Db_ = nullptr;
};

// ---- Engine ----------------------------------------------------------------

TTableDefinition BenchDefinition(bool nameIndex) {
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
  definition.Fields = {field(kId, "id", fldINTEGER),
                       field(kName, "name", fldSTRING, fldstVARCHAR, 20),
                       field(kAmount, "amount", fldFLOAT), field(kDay, "day", fldDATE)};
  definition.Indexes[0].FieldNumbers[0] = kId;
  if (nameIndex) {
    definition.IndexCount = 1;
    definition.Indexes[1].Name = "byname";
    definition.Indexes[1].FieldNumbers[0] = kName;
  }
  return definition;
}

class TEngineTable {
 public:
  TEngineTable(const fs::path& dir, bool nameIndex) {
    TDataSession::Install(Engine_);
    Engine_.ChangeSettings([](TEngineSettings& s) { lumenbench::GiveCacheBytes(s, kCacheBytes); });
    auto& session = static_cast<TDataSession&>(Engine_.CreateSession());
    TDataDirectory& db = session.OpenDataDirectory("bench", dir.string());
    CreateTableIn(db, "t", {}, BenchDefinition(nameIndex), false);
    Cursor_ = std::make_unique<TDataCursor>(db);
    Cursor_->SetTableName("t");
    Cursor_->Exclusive = true;
    Cursor_->Open();
    Record_.assign(Cursor_->GetRecordBufferLength(), 0);
    Key_.assign(Cursor_->GetKeySize(), 0);
  }

  void Fill(const std::vector<int32_t>& ids) {
    uint8_t bytes[8];
    for (int32_t id : ids) {
      const TRow row = MakeRow(id);
      Cursor_->InitRecord(Record_);
      PutLE32(bytes, static_cast<uint32_t>(row.Id));
      Cursor_->SetFieldData(kId, Record_, bytes, 4);
      Cursor_->SetFieldText(kName, Record_, row.Name);
      PutLEDouble(bytes, row.Amount);
      Cursor_->SetFieldData(kAmount, Record_, bytes, 8);
      PutLE32(bytes, static_cast<uint32_t>(row.Day));
      Cursor_->SetFieldData(kDay, Record_, bytes, 4);
      Cursor_->AppendRecord(Record_, false);
    }
    Flush();
  }
  void Flush() { Cursor_->FlushBuffers(true, false, true, true, true); }

  // Stands on the record of `id` in the primary index and reads it.
  void Go(int32_t id) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(id));
    Cursor_->SetFieldData(kId, Record_, bytes, 4);
    Cursor_->GetKeyLayout()->BuildKey(Record_.data(), Record_.size(), Key_.data());
    if (!Cursor_->Navigator()->GotoExactKey(Key_.data())) {
      throw std::runtime_error("engine: key not found");
    }
    Cursor_->SyncFromNavigator();
    if (Cursor_->GetCurrentRecord(Record_, false) != 0)
      throw std::runtime_error("engine: no record");
  }
  // The checksum of the record read.
  int64_t Row() const {
    uint8_t bytes[8] = {};
    char name[24] = {};
    Cursor_->GetFieldData(kId, Record_, bytes);
    const auto id = static_cast<int32_t>(GetLE32(bytes));
    Cursor_->GetFieldData(kName, Record_, std::span(reinterpret_cast<uint8_t*>(name), 21));
    Cursor_->GetFieldData(kAmount, Record_, bytes);
    const double amount = GetLEDouble(bytes);
    Cursor_->GetFieldData(kDay, Record_, bytes);
    return RowSum(id, std::string_view(name, ::strnlen(name, 21)), amount,
                  static_cast<int32_t>(GetLE32(bytes)));
  }
  int64_t ReadByKey(const std::vector<int32_t>& ids) {
    int64_t sum = 0;
    for (int32_t id : ids) {
      Go(id);
      sum += Row();
    }
    return sum;
  }
  int64_t ReadInNameOrder() { return ReadInIndexOrder(1); }
  int64_t Checksum() { return ReadInIndexOrder(0); }
  void DeleteByKey(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
      Go(id);
      Cursor_->DeleteRecord(Record_, false);
    }
    Flush();
  }

 private:
  int64_t ReadInIndexOrder(int32_t index) {
    Cursor_->SelectIndex(index);
    Cursor_->SetToBegin();
    int64_t sum = 0;
    while (Cursor_->GetNextRecord(Record_) == 0) sum += Row();
    Cursor_->SelectIndex(0);
    return sum;
  }

  TDataEngine Engine_;
  std::unique_ptr<TDataCursor> Cursor_;
  std::vector<uint8_t> Record_;
  std::vector<uint8_t> Key_;
};

// ---- Figures ---------------------------------------------------------------

enum class TFigure { FillKeyOrder, FillRandomOrder, ReadByRandomKey, ReadInIndexOrder, Delete };

const char* FigureName(TFigure figure) {
  switch (figure) {
    case TFigure::FillKeyOrder: return "FillKeyOrder";
    case TFigure::FillRandomOrder: return "FillRandomOrderWithSecondaryIndex";
    case TFigure::ReadByRandomKey: return "ReadByRandomKey";
    case TFigure::ReadInIndexOrder: return "ReadInIndexOrder";
    default: return "DeleteByKey";
  }
}

bool NameIndex(TFigure figure) { return figure != TFigure::FillKeyOrder; }

// The engine table of a folder, made like the SQLite store.
struct TEngineStore : TEngineTable {
  TEngineStore(const fs::path& file, bool nameIndex)
      : TEngineTable(file.parent_path(), nameIndex) {}
};

// One pass: a fresh store (made and filled for the reads and the delete
// outside the timing), then the figure's batch of kRows records, timed. The
// values read, and afterwards the whole store, must be the rows written.
// Answers the seconds of the batch, or a negative number with the error
// reported.
template <typename Store>
double Pass(benchmark::State& state, TFigure figure) {
  static const std::vector<int32_t> keys = KeyOrder();
  static const std::vector<int32_t> random = RandomOrder();
  static const int64_t expectedSum = ExpectedSum(keys);
  TFolder folder;
  auto store = std::make_unique<Store>(folder.Dir / "t.db", NameIndex(figure));
  if (figure != TFigure::FillKeyOrder && figure != TFigure::FillRandomOrder) store->Fill(keys);
  int64_t sum = expectedSum;
  const double start = ProcessSeconds();
  switch (figure) {
    case TFigure::FillKeyOrder: store->Fill(keys); break;
    case TFigure::FillRandomOrder: store->Fill(random); break;
    case TFigure::ReadByRandomKey: sum = store->ReadByKey(random); break;
    case TFigure::ReadInIndexOrder: sum = store->ReadInNameOrder(); break;
    case TFigure::Delete: store->DeleteByKey(random); break;
  }
  const double seconds = ProcessSeconds() - start;
  const int64_t left = store->Checksum();
  if (sum != expectedSum || left != (figure == TFigure::Delete ? 0 : expectedSum)) {
    state.SkipWithError("the records read differ from the records written");
    return -1;
  }
  return seconds;
}

template <typename Store>
void RunFigure(benchmark::State& state, TFigure figure) {
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double pass = Pass<Store>(state, figure);
    if (pass < 0) return;
    seconds += pass;
    state.SetIterationTime(pass);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  if constexpr (std::is_same_v<Store, TSQLite>) return;

  // The engine's rate over SQLite's: pairs of passes, the order alternating.
  const TPairedFigures figures = AlternatePairs(5, [&](bool engine, int) {
    return engine ? Pass<TEngineStore>(state, figure) : Pass<TSQLite>(state, figure);
  });
  if (figures.Completed) state.counters["engine_per_SQLite"] = figures.Ratio;
}

void SQLiteFigure(benchmark::State& state, TFigure figure) { RunFigure<TSQLite>(state, figure); }
void EngineFigure(benchmark::State& state, TFigure figure) {
  RunFigure<TEngineStore>(state, figure);
}

// SQLite first, then the engine, figure by figure.
const bool gRegistered = [] {
  for (TFigure figure : {TFigure::FillKeyOrder, TFigure::FillRandomOrder, TFigure::ReadByRandomKey,
                         TFigure::ReadInIndexOrder, TFigure::Delete}) {
    const std::string name = FigureName(figure);
    benchmark::RegisterBenchmark(("SQLite/" + name).c_str(), SQLiteFigure, figure)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Engine/" + name).c_str(), EngineFigure, figure)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
