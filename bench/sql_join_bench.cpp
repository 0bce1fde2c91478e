// Joins and INSERT ... SELECT of the SQL engine against SQLite on the same
// rows, in one process and one scratch folder: a two-table INNER JOIN and
// LEFT OUTER JOIN of 100k rows on their keys, a three-table join that adds a
// lookup table, and INSERT ... SELECT of 100k rows into an emptied table.
// Both sides build their result in full and read every value of it (the
// engine from its result table, SQLite from every row stepped); SQLite works
// on a file with synchronous writes off, as the engine does not flush either.
// Before a case is timed both must give the same result: a checksum of every
// value of every row (for the INSERT, of the target table afterwards, again
// after the last timed run). The two sides then run in turn, the order
// alternating pass by pass; each line carries the engine's median
// milliseconds and its speed against SQLite's (x_SQLite, the median of the
// pairs' ratios; above 1 the engine is faster).
//
// The tables: a (id primary, k = id % 1000, val pseudo-random), 100k rows;
// b (id primary, val), the ids of a that are not multiples of 4 (75k rows);
// c (k primary, w), 1,000 rows; src (id primary, val), 100k rows; dst (id
// primary, val), emptied before each INSERT. Every column is INTEGER. Each
// join link reaches its joined table through that table's primary index.
// The engine keeps its tables open between the joins, as SQLite keeps its
// file and page cache, and closes them after each INSERT statement.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/joinbench_kit.h"

namespace {

using namespace joinbench;

constexpr int32_t kRows = 100'000;
constexpr int32_t kInsertRows = 100'000;
constexpr int32_t kLookupRows = 1'000;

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

int32_t Val(uint32_t i) { return static_cast<int32_t>((i * 2654435761u) % 1000003u); }

TPeers& Peers() {
  static TPeers peers(false);
  static const bool filled = [] {
    TTableRows a{"a", {"id", "k", "val"}, {}}, b{"b", {"id", "val"}, {}};
    TTableRows c{"c", {"k", "w"}, {}}, src{"src", {"id", "val"}, {}}, dst{"dst", {"id", "val"}, {}};
    for (int32_t i = 1; i <= kRows; ++i) {
      a.Rows.push_back({i, i % kLookupRows, Val(static_cast<uint32_t>(i))});
      if (i % 4 != 0) b.Rows.push_back({i, Val(static_cast<uint32_t>(i + 7))});
    }
    for (int32_t i = 1; i <= kLookupRows; ++i) c.Rows.push_back({i - 1, i * 3});
    for (int32_t i = 1; i <= kInsertRows; ++i)
      src.Rows.push_back({i, Val(static_cast<uint32_t>(i))});
    for (const TTableRows* table : {&a, &b, &c, &src, &dst}) peers.MakeTable(*table);
    return true;
  }();
  (void)filled;
  return peers;
}

constexpr const char* kTarget = "SELECT id, val FROM dst ORDER BY id";

void Empty(TPeers& peers, bool engine) {
  if (engine)
    peers.RunEngine("EMPTY TABLE dst");
  else
    peers.Exec("DELETE FROM dst");
}

// The INSERT's target on both sides after one run of each.
bool SameTarget(TPeers& peers, const TCase& c) {
  for (bool engine : {false, true}) {
    Empty(peers, engine);
    engine ? peers.RunEngine(c.Sql) : peers.RunSQLite(c.Sql);
  }
  return peers.RunEngine(kTarget) == peers.RunSQLite(kTarget);
}

void BM_Join(benchmark::State& state, const TCase& c) {
  TPeers& peers = Peers();
  // SQLite keeps its pages cached from one statement to the next (its
  // cache is dropped only when another connection changed the file): the
  // engine's tables stay open between the joins in the same way. The
  // INSERT's target cannot be held open, as EMPTY TABLE needs it alone.
  peers.Db().KeepTablesOpen = !c.Insert;
  int64_t expectedRows = 0;
  TResultSum expected;
  if (c.Insert) {
    if (!SameTarget(peers, c)) {
      state.SkipWithError("the engine and SQLite differ in the rows inserted");
      return;
    }
    expectedRows = kInsertRows;
  } else {
    expected = peers.RunSQLite(c.Sql, &expectedRows);
    if (!(peers.RunEngine(c.Sql) == expected)) {
      state.SkipWithError("the engine and SQLite differ in their rows");
      return;
    }
  }
  TimePairs(
      state,
      [&](bool engine) {
        if (c.Insert) Empty(peers, engine);
      },
      [&](bool engine) {
        int64_t rows = 0;
        const TResultSum sum =
            engine ? peers.RunEngine(c.Sql, &rows) : peers.RunSQLite(c.Sql, &rows);
        return rows == expectedRows && (c.Insert || sum == expected);
      });
  if (c.Insert && !SameTarget(peers, c))
    state.SkipWithError("the engine and SQLite differ in the rows inserted");
  state.counters["rows"] = static_cast<double>(expectedRows);
}

int Register() {
  for (const TCase& c : kCases)
    benchmark::RegisterBenchmark(c.Name, BM_Join, c)->Unit(benchmark::kMillisecond);
  return 0;
}

const int kRegistered = Register();

}  // namespace
