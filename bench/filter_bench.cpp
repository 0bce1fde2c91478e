// Rows per second of the six filters of expreval_bench over 1M rows laid out
// as table records, through the prepared evaluator and through SQLite's
// SELECT count(*) ... WHERE on an in-memory table holding the same rows
// (prepared once). Before anything is timed, both must count the same rows
// for every filter; a filter whose counts differ is reported as an error.
// Each filter runs SQLite first, then the evaluator, whose line carries its
// heap allocations per row and its speed against SQLite's (x_SQLite, above 1
// is faster): the median of alternating passes over all rows, so that both
// meet the same load of a shared machine; rates timed apart, seconds apart,
// may differ by half on a busy machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/allocationcount.h"
#include "bench/pairedpasses.h"
#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expverifier.h"
#include "engine/storage/recordlayout.h"

namespace {

using namespace tolvan;
using namespace lumenbench;

constexpr size_t kRows = 1'000'000;

// Day number (1 = 1 January of year 1) of a calendar date.
int32_t DayNumber(int year, int month, int day) {
  double dateTime = 0;
  if (!TryEncodeDate(year, month, day, dateTime)) throw std::runtime_error("bad date");
  return DateTimeToTimeStamp(dateTime).Date;
}

struct TFilter {
  const char* Name;
  std::string Evaluator;  // filter text of the engine
  std::string SQLite;     // the same condition in SQLite's dialect
};

// Dates are stored in SQLite as the same day numbers, the fastest form it
// has for them; LIKE is made case-sensitive there, as it is in the engine,
// and the engine's "name = 'ab*'" prefix test is SQLite's GLOB.
std::vector<TFilter> Filters() {
  const std::string from = std::to_string(DayNumber(2024, 3, 1));
  const std::string to = std::to_string(DayNumber(2024, 6, 30));
  return {
      {"IntegerAndFloat", "qty > 100 AND price < 50.5", "qty > 100 AND price < 50.5"},
      {"PrefixCompare", "name = 'ab*'", "name GLOB 'ab*'"},
      {"PrefixLike", "name LIKE 'Tan%'", "name LIKE 'Tan%'"},
      {"UpperContains", "UPPER(name) LIKE '%AH%'", "UPPER(name) LIKE '%AH%'"},
      {"DateRangeAndMoney", "d BETWEEN '2024-03-01' AND '2024-06-30' AND amt * 2 > 10",
       "d BETWEEN " + from + " AND " + to + " AND amt * 2 > 10"},
      {"InList", "qty IN (1, 7, 42, 99, 250) OR name = 'Smith'",
       "qty IN (1, 7, 42, 99, 250) OR name = 'Smith'"},
  };
}

// The rows as records of the engine's record layout, one block.
struct TTable {
  std::vector<TFieldDescriptor> Fields;
  uint32_t RecordLength = 0;
  std::vector<uint8_t> Records;

  const uint8_t* Record(size_t row) const { return Records.data() + row * RecordLength; }
};

TFieldDescriptor Field(const char* name, uint8_t type, uint16_t size = 0, uint8_t decimals = 0) {
  TFieldDescriptor f;
  f.Name = name;
  f.FieldType = type;
  f.Size = size;
  f.Decimals = decimals;
  return f;
}

// Column callback over TTable records: the value, its NULL flag, and for a
// string its length + 1 as the size.
bool ReadColumn(void* owner, const void* record, TExpToken& node) {
  const TTable& table = *static_cast<const TTable*>(owner);
  const TFieldDescriptor& f = table.Fields.at(node.FieldNo);
  const auto* rec = static_cast<const uint8_t*>(record);
  const uint8_t* value = FieldValue(f, rec, table.RecordLength);
  node.IsNull = rec[f.Offset] == 0;
  int32_t size = f.PhysicalSize;
  if (f.FieldType == fldSTRING)
    size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value), size - 1u) + 1);
  node.SetDataSize(size);
  std::memcpy(node.Value(), value, static_cast<size_t>(size));
  if (f.FieldType == fldSTRING) node.Value()[size - 1] = 0;
  return true;
}

struct TSQLite {
  sqlite3* Db = nullptr;
  ~TSQLite() { sqlite3_close(Db); }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("SQLite: " + text + " in " + sql);
    }
  }
};

struct TStatement {
  sqlite3_stmt* Stmt = nullptr;
  TStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &Stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db) + " in " + sql);
  }
  ~TStatement() { sqlite3_finalize(Stmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
};

// Both sides' data, made once with a fixed seed.
struct TData {
  TTable Table;
  TSQLite SQLite;

  TData() {
    Table.Fields = {Field("name", fldSTRING, 31), Field("qty", fldINTEGER),
                    Field("price", fldFLOAT), Field("amt", fldBCD, 0, 2), Field("d", fldDATE)};
    for (size_t i = 0; i < Table.Fields.size(); ++i)
      Table.Fields[i].FieldNo = static_cast<uint16_t>(i + 1);
    AssignFieldOffsets(Table.Fields);
    Table.RecordLength = CalcRecordLength(Table.Fields);
    Table.Records.assign(kRows * Table.RecordLength, 0);

    if (sqlite3_open(":memory:", &SQLite.Db) != SQLITE_OK) throw std::runtime_error("SQLite open");
    SQLite.Exec("PRAGMA case_sensitive_like = ON");
    SQLite.Exec("CREATE TABLE t (name TEXT, qty INTEGER, price REAL, amt NUMERIC, d INTEGER)");
    SQLite.Exec("BEGIN");
    TStatement insert(SQLite.Db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)");

    const char* names[] = {"abcdef", "abx", "Smith", "Tan Ah Kow", "xyz", "abc", "Ahmad", "Tang"};
    const int32_t firstDay = DayNumber(2024, 1, 1);
    uint64_t seed = 20261212;
    auto next = [&seed](uint64_t n) {  // splitmix64, reduced to 0..n-1
      uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      return (z ^ (z >> 31)) % n;
    };
    const auto& f = Table.Fields;
    for (size_t row = 0; row < kRows; ++row) {
      uint8_t* rec = Table.Records.data() + row * Table.RecordLength;
      const char* name = names[next(8)];
      const auto qty = static_cast<int32_t>(next(300));
      const bool priceNull = next(10) == 0;
      const double price = static_cast<double>(next(97)) * 1.25;
      const auto cents = static_cast<int64_t>(next(5000));
      const int32_t day = firstDay + static_cast<int32_t>(next(400));

      PutStringValue(f[0], rec, Table.RecordLength, name);
      PutRawValue(f[1], rec, Table.RecordLength, reinterpret_cast<const uint8_t*>(&qty));
      if (priceNull)
        PutFieldNull(f[2], rec, Table.RecordLength);
      else
        PutRawValue(f[2], rec, Table.RecordLength, reinterpret_cast<const uint8_t*>(&price));
      const TBcd amt = CurrencyToBcd(2, Currency::FromRaw(cents * 100));
      PutRawValue(f[3], rec, Table.RecordLength, amt.data());
      PutRawValue(f[4], rec, Table.RecordLength, reinterpret_cast<const uint8_t*>(&day));

      sqlite3_reset(insert.Stmt);
      sqlite3_bind_text(insert.Stmt, 1, name, -1, SQLITE_STATIC);
      sqlite3_bind_int(insert.Stmt, 2, qty);
      if (priceNull)
        sqlite3_bind_null(insert.Stmt, 3);
      else
        sqlite3_bind_double(insert.Stmt, 3, price);
      sqlite3_bind_double(insert.Stmt, 4, static_cast<double>(cents) / 100);
      sqlite3_bind_int(insert.Stmt, 5, day);
      if (sqlite3_step(insert.Stmt) != SQLITE_DONE) throw std::runtime_error("SQLite insert");
    }
    SQLite.Exec("COMMIT");
  }
};

TData& Data() {
  static TData data;
  return data;
}

// A filter prepared for record-by-record evaluation over TTable records.
TExpTree PreparedFilter(TTable& table, const std::string& text) {
  TExpressionParser parser;
  parser.SetSource(text);
  TExpTree tree = parser.ParseWholeExpression(pfPredicates);
  TExpressionVerifier verifier;
  verifier.SetColumnResolver([&table](TExpToken& column) {
    for (size_t i = 0; i < table.Fields.size(); ++i) {
      const TFieldDescriptor& f = table.Fields[i];
      if (f.Name != column.Name) continue;
      column.FieldNo = static_cast<uint16_t>(i);
      column.DataType = f.FieldType;
      column.SubType = f.SubType;
      column.Size = f.PhysicalSize;
      column.Scale = f.Decimals;
      return true;
    }
    return false;
  });
  verifier.Verify(*tree, true, true);
  return PrepareExpressionTree(tree.get(), TExpEvalContext{nullptr, &table, 0, ReadColumn, nullptr},
                               false, false);
}

size_t EvaluatorCount(TExpToken& filter, TTable& table) {
  TExpEvalContext context{nullptr, &table, 0, ReadColumn, nullptr};
  size_t count = 0;
  for (size_t row = 0; row < kRows; ++row) {
    context.Record = table.Record(row);
    EvaluateExpression(filter, context);
    uint16_t word = 0;
    std::memcpy(&word, filter.Value(), sizeof word);
    count += word != 0;
  }
  return count;
}

size_t SQLiteCount(TStatement& query) {
  sqlite3_reset(query.Stmt);
  if (sqlite3_step(query.Stmt) != SQLITE_ROW) throw std::runtime_error("SQLite count");
  return static_cast<size_t>(sqlite3_column_int64(query.Stmt, 0));
}

// Both counts, once per filter, before either side is timed.
bool SameCounts(const TFilter& filter, benchmark::State& state) {
  TData& data = Data();
  TExpTree prepared = PreparedFilter(data.Table, filter.Evaluator);
  TStatement query(data.SQLite.Db, "SELECT count(*) FROM t WHERE " + filter.SQLite);
  const size_t ours = EvaluatorCount(*prepared, data.Table);
  const size_t theirs = SQLiteCount(query);
  if (ours == theirs) return true;
  const std::string message =
      "counts differ: evaluator " + std::to_string(ours) + ", SQLite " + std::to_string(theirs);
  state.SkipWithError(message.c_str());
  return false;
}

void SQLiteFilter(benchmark::State& state, const TFilter& filter) {
  if (!SameCounts(filter, state)) return;
  TStatement query(Data().SQLite.Db, "SELECT count(*) FROM t WHERE " + filter.SQLite);
  size_t matches = 0;
  for (auto _ : state) matches = SQLiteCount(query);
  benchmark::DoNotOptimize(matches);
  const auto rows = static_cast<double>(state.iterations()) * kRows;
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["matches"] = static_cast<double>(matches);
}

// SQLite's time over the evaluator's for all rows: the median of pairs of
// passes, the order alternating.
double SpeedAgainstSQLite(TExpToken& prepared, TTable& table, TStatement& query) {
  return AlternatePairs(11,
                        [&](bool evaluator, int) {
                          return SecondsOf(ThreadSeconds, [&] {
                            if (evaluator) {
                              benchmark::DoNotOptimize(EvaluatorCount(prepared, table));
                            } else {
                              benchmark::DoNotOptimize(SQLiteCount(query));
                            }
                          });
                        })
      .Ratio;
}

void EvaluatorFilter(benchmark::State& state, const TFilter& filter) {
  if (!SameCounts(filter, state)) return;
  TTable& table = Data().Table;
  TExpTree prepared = PreparedFilter(table, filter.Evaluator);
  size_t matches = 0;
  const uint64_t allocationsBefore = gAllocations.load();
  for (auto _ : state) matches = EvaluatorCount(*prepared, table);
  const uint64_t allocations = gAllocations.load() - allocationsBefore;
  benchmark::DoNotOptimize(matches);
  const auto rows = static_cast<double>(state.iterations()) * kRows;
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["allocs_per_row"] = static_cast<double>(allocations) / rows;
  TStatement query(Data().SQLite.Db, "SELECT count(*) FROM t WHERE " + filter.SQLite);
  state.counters["x_SQLite"] = SpeedAgainstSQLite(*prepared, table, query);
}

const bool gRegistered = [] {
  static const std::vector<TFilter> filters = Filters();
  for (const TFilter& f : filters) {
    benchmark::RegisterBenchmark((std::string("SQLite/") + f.Name).c_str(), SQLiteFilter, f)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Evaluator/") + f.Name).c_str(), EvaluatorFilter, f)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
