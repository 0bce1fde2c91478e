// An UPDATE that changes the column its WHERE is served by, through the SQL
// engine beside SQLite on the same rows, as month-end marks a month's pay
// rows done: "UPDATE pay SET done = 1 WHERE done = 0" over a table pay (id,
// done, amount) with a primary key on id and an index on done on both sides.
//
// Matching/N: N rows, all with done = 0 (1,000, 10,000, 50,000): the time per
// row must stay flat as N grows. Preceded/P: 5,000 matching rows behind P
// rows that already have done = 1 (P = 0, 20,000): the time must not grow
// with P, as earlier months' rows pile up in front of this month's.
//
// Before each run (outside the timing) both sides set done = 0 on the rows
// to be marked again; both must report the same number of rows changed. The
// sides run in turn, the order alternating pass by pass; the engine's line
// carries its median milliseconds per statement (engine_ms) and its speed
// against SQLite's (x_SQLite, the median of the pairs' ratios; above 1 is
// faster, 0.5 is within 2x).
//
// Measured on the 8-core development machine (Release, shared with other
// builds): engine_ms 1.8 / 14 / 79 at 1,000 / 10,000 / 50,000 rows
// (x_SQLite 0.37 / 0.55 / 0.53), and 7.1 ms against 8.1 ms for 5,000 rows
// with none or 20,000 rows in front. Before the walk went on from the row
// after each write (it stepped back over every row already moved out of the
// set) the same lines read 5.8 / 382 / 9,466 ms and 98 against 813 ms.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/joinbench_kit.h"

namespace {

using namespace joinbench;

constexpr int32_t kPrecededRows = 5000;

// One folder per table size: `front` rows with done = 1, then `rows` with
// done = 0.
TPeers& Peers(int32_t front, int32_t rows) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TPeers>> made;
  auto& peers = made[{front, rows}];
  if (peers) return *peers;
  peers = std::make_unique<TPeers>(true);
  TTableRows table{"pay", {"id", "done", "amount"}, {}, true};
  for (int32_t r = 1; r <= front + rows; ++r)
    table.Rows.push_back({r, r <= front ? 1 : 0, r % 997});
  peers->MakeTable(table);
  const std::string index = "CREATE INDEX bydone ON pay (done)";
  peers->RunEngine(index);
  peers->Exec(index);
  return *peers;
}

void BM_UpdateMovesItsRows(benchmark::State& state, int32_t front, int32_t rows) {
  TPeers& peers = Peers(front, rows);
  const std::string reset = "UPDATE pay SET done = 0 WHERE id > " + std::to_string(front);
  const std::string sql = "UPDATE pay SET done = 1 WHERE done = 0";
  TimePairs(
      state,
      [&](bool engine) {
        if (engine) {
          peers.RunEngine(reset);
        } else {
          peers.RunSQLite(reset);
        }
      },
      [&](bool engine) {
        int64_t changed = 0;
        if (engine) {
          peers.RunEngine(sql, &changed);
        } else {
          peers.RunSQLite(sql, &changed);
        }
        return changed == rows;
      });
  state.counters["rows"] = rows;
  state.counters["rows_in_front"] = front;
}

const bool gRegistered = [] {
  for (const int32_t rows : {1000, 10000, 50000}) {
    const std::string name = "UpdateWhereColumn/Matching/" + std::to_string(rows);
    benchmark::RegisterBenchmark(name.c_str(), BM_UpdateMovesItsRows, 0, rows)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(rows > 10000 ? 3 : 7);
  }
  for (const int32_t front : {0, 20000}) {
    const std::string name = "UpdateWhereColumn/Preceded/" + std::to_string(front);
    benchmark::RegisterBenchmark(name.c_str(), BM_UpdateMovesItsRows, front, kPrecededRows)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
  }
  return true;
}();

}  // namespace
