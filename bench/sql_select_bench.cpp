// SELECT statements of the SQL engine against SQLite on the same rows, at
// 10k, 100k and 1M rows: an indexed point query, an ORDER BY that an index
// serves, GROUP BY with SUM and COUNT, DISTINCT, and TOP n over no index.
// Each run executes the prepared statement and reads every value of every
// result row (the engine through its result cursor, SQLite by stepping),
// folding them into a checksum. Before a case is timed both sides must give
// the same rows and the same checksum. Both sides keep their tables in files
// of the scratch folder and flush nothing (SQLite with synchronous OFF),
// and both have the same memory for their caches: the engine kCacheBytes for
// its record buffers and as much for its index pages, SQLite the two
// together for its pages.
//
// Each engine line carries its speed against SQLite's (engine_per_SQLite,
// above 1 is faster): the median of alternating passes, each pair taking the
// two sides in turn, the order alternating, so that both meet the same load
// of a shared machine.
//
// The table: t (id INTEGER primary key, grp INTEGER (100 values), val
// INTEGER (pseudo-random), name VARCHAR(20)).
//
// PreparedUpdate runs one prepared UPDATE with two parameters 10,000 times
// a pass, committing every 100, each time setting the name of one row found by its key, and both
// sides must hold the same names afterwards. No SELECT line reads name.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cachememory.h"
#include "bench/pairedpasses.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace {

using namespace tolvan;
using namespace lumenbench;

struct TCase {
  const char* Name;
  const char* Sql;
  bool Ordered;  // the rows' order is part of the answer
};

const TCase kCases[] = {
    {"PointQuery", "SELECT id, val FROM t WHERE id = 4321", true},
    {"OrderByIndex", "SELECT id, val FROM t ORDER BY id", true},
    {"GroupBySumCount", "SELECT grp, SUM(val), COUNT(*) FROM t GROUP BY grp", false},
    {"Distinct", "SELECT DISTINCT grp FROM t", false},
    {"TopNoIndex", "SELECT val, id FROM t ORDER BY val TOP 10", true},
};

// SQLite's form of the same statement (LIMIT for TOP).
std::string SQLiteText(const std::string& sql) {
  const size_t top = sql.find(" TOP ");
  if (top == std::string::npos) return sql;
  return sql.substr(0, top) + " LIMIT " + sql.substr(top + 5);
}

constexpr int32_t kCacheBytes = 8 << 20;

uint32_t Val(uint32_t i) { return (i * 2654435761u) % 1000003u; }

uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A checksum of every value of a result: each row's values folded in column
// order; rows summed, with their position when the order counts.
class TChecksum {
 public:
  explicit TChecksum(bool ordered) : Ordered_(ordered) {}
  void Integer(int64_t v) { Row_ = Mix(Row_ ^ (static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ULL)); }
  void Float(double v) {
    const auto whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) == v) return Integer(whole);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Row_ = Mix(Row_ ^ bits ^ 0xF10A7ULL);
  }
  void Text(const char* s, size_t n) {
    uint64_t h = 0x7E47ULL;
    for (size_t i = 0; i < n; ++i) h = Mix(h ^ static_cast<uint8_t>(s[i]));
    Row_ = Mix(Row_ ^ h);
  }
  void Null() { Row_ = Mix(Row_ ^ 0x4E554C4CULL); }
  void EndRow() {
    Sum_ += Ordered_ ? Mix(Row_ + Rows_ * 0x9E3779B97F4A7C15ULL) : Mix(Row_);
    Row_ = 0;
    ++Rows_;
  }
  uint64_t Sum() const { return Sum_; }
  uint64_t Rows() const { return Rows_; }

 private:
  bool Ordered_;
  uint64_t Row_ = 0;
  uint64_t Sum_ = 0;
  uint64_t Rows_ = 0;
};

struct TAnswer {
  uint64_t Rows = 0;
  uint64_t Sum = 0;
  bool operator==(const TAnswer&) const = default;
};

// One data set at one size, on both sides.
struct TData {
  explicit TData(uint32_t rows) : Rows(rows) {
    TDataSession::Install(Engine);
    Engine.ChangeSettings([](TEngineSettings& s) { lumenbench::GiveCacheBytes(s, kCacheBytes); });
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

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(Lite, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("SQLite: " + text);
    }
  }

  void MakeSQLiteTable() {
    const std::string file = (Scratch.Path() / "peer.db").string();
    if (sqlite3_open(file.c_str(), &Lite) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec(("PRAGMA synchronous = OFF; PRAGMA cache_size = -" +
          std::to_string(2 * kCacheBytes / 1024) + ";")
             .c_str());
    Exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, grp INTEGER, val INTEGER, name TEXT);"
        "BEGIN;");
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
    Exec("COMMIT;");
  }

  // Executes the engine's statement and reads every visible value of its
  // result.
  TAnswer RunEngine(TQueryStatement& statement, bool ordered) {
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    TChecksum sum(ordered);
    if (!cursor) return {};
    Record.resize(cursor->GetRecordBufferLength());
    Value.resize(MaxRecordLength);
    const int32_t fields = cursor->GetFieldCount();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(Record) == 0) {
      for (int32_t f = 1; f <= fields; ++f) {
        if (cursor->GetCursorField(f).Hidden) continue;
        const TFieldDescriptor& desc = cursor->GetFieldDesc(f);
        if (cursor->GetFieldData(f, Record, Value)) {
          sum.Null();
          continue;
        }
        const uint8_t* v = Value.data();
        switch (desc.FieldType) {
          case fldSMALLINT: sum.Integer(Load<int16_t>(v)); break;
          case fldWORD: sum.Integer(Load<uint16_t>(v)); break;
          case fldINTEGER: sum.Integer(Load<int32_t>(v)); break;
          case fldLARGEINT: sum.Integer(Load<int64_t>(v)); break;
          case fldFLOAT: sum.Float(Load<double>(v)); break;
          case fldSTRING: {
            const char* s = reinterpret_cast<const char*>(v);
            sum.Text(s, strnlen(s, desc.PhysicalSize));
            break;
          }
          default: throw std::runtime_error("a result type the checksum does not read");
        }
      }
      sum.EndRow();
    }
    return {sum.Rows(), sum.Sum()};
  }

  static TAnswer RunSQLite(sqlite3_stmt* statement, bool ordered) {
    sqlite3_reset(statement);
    TChecksum sum(ordered);
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_INTEGER: sum.Integer(sqlite3_column_int64(statement, c)); break;
          case SQLITE_FLOAT: sum.Float(sqlite3_column_double(statement, c)); break;
          case SQLITE_NULL: sum.Null(); break;
          default: {
            const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            sum.Text(s, static_cast<size_t>(sqlite3_column_bytes(statement, c)));
          }
        }
      }
      sum.EndRow();
    }
    return {sum.Rows(), sum.Sum()};
  }

  template <typename T>
  static T Load(const uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  uint32_t Rows;
  ScratchDir Scratch{"lumen_sqlbench"};
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Db = nullptr;
  sqlite3* Lite = nullptr;
  std::vector<uint8_t> Record;
  std::vector<uint8_t> Value;
};

TData& DataOf(uint32_t rows) {
  static std::map<uint32_t, std::unique_ptr<TData>> data;
  auto& slot = data[rows];
  if (!slot) slot = std::make_unique<TData>(rows);
  return *slot;
}

struct TPeer {
  sqlite3_stmt* Stmt = nullptr;
  TPeer(sqlite3* db, const TCase& c) {
    if (sqlite3_prepare_v2(db, SQLiteText(c.Sql).c_str(), -1, &Stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~TPeer() { sqlite3_finalize(Stmt); }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;
};

// SQLite's time over the engine's: the median of pairs of passes, the order
// alternating. A pass runs the statement often enough to last a few
// milliseconds.
double SpeedAgainstSQLite(TData& data, TQueryStatement& statement, TPeer& peer, bool ordered) {
  const double once =
      std::max(SecondsOf(ThreadSeconds, [&] { data.RunEngine(statement, ordered); }), 1e-7);
  const int runs = std::max(1, static_cast<int>(0.005 / once));
  return AlternatePairs(11,
                        [&](bool engine, int) {
                          return SecondsOf(ThreadSeconds, [&] {
                            for (int i = 0; i < runs; ++i) {
                              if (engine) {
                                benchmark::DoNotOptimize(data.RunEngine(statement, ordered));
                              } else {
                                benchmark::DoNotOptimize(data.RunSQLite(peer.Stmt, ordered));
                              }
                            }
                          });
                        })
      .Ratio;
}

void BM_SQLite(benchmark::State& state, const TCase& c) {
  TData& data = DataOf(static_cast<uint32_t>(state.range(0)));
  TPeer peer(data.Lite, c);
  TAnswer answer;
  for (auto _ : state) answer = TData::RunSQLite(peer.Stmt, c.Ordered);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

void BM_Engine(benchmark::State& state, const TCase& c) {
  TData& data = DataOf(static_cast<uint32_t>(state.range(0)));
  TQueryStatement statement(*data.Db);
  statement.Prepare(c.Sql);
  TPeer peer(data.Lite, c);
  // Both sides must give the same values before anything counts.
  const TAnswer expected = TData::RunSQLite(peer.Stmt, c.Ordered);
  const TAnswer got = data.RunEngine(statement, c.Ordered);
  if (!(got == expected)) {
    const std::string message = "the engine and SQLite differ: " + std::to_string(got.Rows) +
                                " rows against " + std::to_string(expected.Rows) +
                                (got.Rows == expected.Rows ? ", the values differ" : "");
    state.SkipWithError(message.c_str());
    return;
  }
  TAnswer answer;
  for (auto _ : state) answer = data.RunEngine(statement, c.Ordered);
  if (!(answer == expected)) {
    state.SkipWithError("the engine's answer changed between runs");
    return;
  }
  state.counters["rows"] = static_cast<double>(answer.Rows);
  state.counters["engine_per_SQLite"] = SpeedAgainstSQLite(data, statement, peer, c.Ordered);
}

// ---- A prepared UPDATE executed many times ----

constexpr int kUpdatesPerPass = 10'000;
// The engine holds a byte-range lock per changed record until the commit,
// and the operating system's lock list grows with each: a transaction of
// 10,000 scattered records would time that list rather than the statement.
constexpr int kUpdatesPerTransaction = 100;
const char* const kUpdateSql = "UPDATE t SET name = ? WHERE id = ?";

// The row and the name of one execution: the rows spread over the table, the
// names differing from one pass to the next.
int32_t UpdatedId(uint32_t rows, int step) {
  return static_cast<int32_t>(1 + (static_cast<uint64_t>(step) * 7919u) % rows);
}
std::string UpdatedName(int32_t id, int pass) { return "u" + std::to_string((id + pass) % 977); }

// One pass on either side; the answer is the rows changed and the pass.
// The rows a pass changes are the same in every pass: after a pass of the
// same number on each side, both hold the same names.
struct TUpdatePasses {
  TData& Data;
  TQueryStatement Statement;
  sqlite3_stmt* Peer = nullptr;
  TTOLVANParams Params;
  TTOLVANParam* Name = nullptr;
  TTOLVANParam* Id = nullptr;
  TEngineParams Form;

  explicit TUpdatePasses(TData& data) : Data(data), Statement(*data.Db) {
    Statement.Prepare(kUpdateSql);
    if (sqlite3_prepare_v2(data.Lite, kUpdateSql, -1, &Peer, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(data.Lite));
    Name = Params.AddParam();
    Name->SetName("name");
    Id = Params.AddParam();
    Id->SetName("id");
  }
  ~TUpdatePasses() { sqlite3_finalize(Peer); }
  TUpdatePasses(const TUpdatePasses&) = delete;
  TUpdatePasses& operator=(const TUpdatePasses&) = delete;

  TAnswer RunEngine(int pass) {
    TAnswer answer{0, static_cast<uint64_t>(pass)};
    Data.Db->StartTransaction();
    for (int step = 0; step < kUpdatesPerPass; ++step) {
      const int32_t id = UpdatedId(Data.Rows, step);
      Name->SetAsString(UpdatedName(id, pass));
      Id->SetAsInteger(id);
      Params.BuildEngineValues(Form);
      Statement.BindParams(Form, 2);
      TDataCursor* none = nullptr;
      Statement.Execute(none);
      answer.Rows += static_cast<uint64_t>(Statement.RowsAffected);
      if ((step + 1) % kUpdatesPerTransaction == 0) {
        Data.Db->Commit(false, true);
        Data.Db->StartTransaction();
      }
    }
    Data.Db->Commit(false, true);
    return answer;
  }

  TAnswer RunSQLite(int pass) {
    TAnswer answer{0, static_cast<uint64_t>(pass)};
    Data.Exec("BEGIN;");
    for (int step = 0; step < kUpdatesPerPass; ++step) {
      const int32_t id = UpdatedId(Data.Rows, step);
      const std::string name = UpdatedName(id, pass);
      sqlite3_reset(Peer);
      sqlite3_bind_text(Peer, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(Peer, 2, id);
      if (sqlite3_step(Peer) != SQLITE_DONE) throw std::runtime_error("SQLite update");
      answer.Rows += static_cast<uint64_t>(sqlite3_changes(Data.Lite));
      if ((step + 1) % kUpdatesPerTransaction == 0) Data.Exec("COMMIT; BEGIN;");
    }
    Data.Exec("COMMIT;");
    return answer;
  }

  // Every row's id and name on both sides.
  bool SameRows() {
    const TCase names{"Names", "SELECT id, name FROM t", false};
    TQueryStatement select(*Data.Db);
    select.Prepare(names.Sql);
    TPeer peer(Data.Lite, names);
    return Data.RunEngine(select, false) == TData::RunSQLite(peer.Stmt, false);
  }
};

// As SpeedAgainstSQLite, a pass being one pass of updates; both passes of
// a pair take the pair's number.
double UpdateSpeedAgainstSQLite(TUpdatePasses& passes) {
  return AlternatePairs(5,
                        [&](bool engine, int pair) {
                          return SecondsOf(ThreadSeconds, [&] {
                            if (engine) {
                              benchmark::DoNotOptimize(passes.RunEngine(pair));
                            } else {
                              benchmark::DoNotOptimize(passes.RunSQLite(pair));
                            }
                          });
                        })
      .Ratio;
}

void BM_SQLiteUpdate(benchmark::State& state) {
  TUpdatePasses passes(DataOf(static_cast<uint32_t>(state.range(0))));
  TAnswer answer;
  int pass = 0;
  for (auto _ : state) answer = passes.RunSQLite(++pass);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

void BM_EngineUpdate(benchmark::State& state) {
  TUpdatePasses passes(DataOf(static_cast<uint32_t>(state.range(0))));
  const TAnswer expected = passes.RunSQLite(0);
  const TAnswer got = passes.RunEngine(0);
  if (!(got == expected) || !passes.SameRows()) {
    state.SkipWithError("the engine and SQLite differ after the updates");
    return;
  }
  TAnswer answer;
  int pass = 0;
  for (auto _ : state) answer = passes.RunEngine(++pass);
  const double speed = UpdateSpeedAgainstSQLite(passes);
  if (!passes.SameRows()) {
    state.SkipWithError("the engine's rows changed otherwise than SQLite's");
    return;
  }
  state.counters["rows"] = static_cast<double>(answer.Rows);
  state.counters["engine_per_SQLite"] = speed;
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
  for (int64_t rows : {10'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("SQLite/PreparedUpdate", BM_SQLiteUpdate)
        ->Arg(rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Engine/PreparedUpdate", BM_EngineUpdate)
        ->Arg(rows)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
