// A chain join of 32 small tables through the SQL engine beside SQLite on the
// same rows: t1 .. t32, each of 10 to 50 rows (id, nxt, val), every table
// joined to the next by t<i>.nxt = t<i+1>.id, and one constant condition on
// the id of t17, in the middle of the chain, so that neither end of the chain
// is the natural place to start. Ids are unique in each table. Rows 1 to 10
// of each table lead to rows 1 to 10 of the next, one to one, so that a
// constant from 1 to 10 gives a one-row answer (OneRow); the other rows lead
// to other rows of the next table, several to one, or nowhere: chains that
// end before t32 or never reach the constant row. NoRow looks for an id no
// table holds. The cases run with a primary index on id on both sides
// (Keyed; SQLite's INTEGER PRIMARY KEY) and with no index at all (Bare).
//
// Before anything is timed both sides must give the same rows (a checksum of
// every value of every row); each statement is prepared anew on both sides
// for each run, the engine's tables kept open between statements as SQLite
// keeps its file open. The sides run in turn, the order alternating pass by pass;
// the engine's line carries its median milliseconds per statement
// (engine_ms, to be under 10) and its speed against SQLite's (x_SQLite, the
// median of the pairs' ratios; above 1 is faster).
#include <cstdint>
#include <string>

#include "bench/joinbench_kit.h"

namespace {

using namespace joinbench;

constexpr int kTables = 32;
constexpr int kConstantTable = 17;
constexpr int kOneToOne = 10;

int RowsOf(int table) { return 10 + (table * 17) % 41; }

// The id in table t + 1 that row r of table t leads to; 0 leads nowhere.
int32_t NextOf(int table, int row) {
  if (row <= kOneToOne) return (row * 3 + table) % kOneToOne + 1;
  const int next = table < kTables ? RowsOf(table + 1) : 50;
  if (next <= kOneToOne || row % 7 == 0) return 0;
  const auto spread = static_cast<uint32_t>(row * 7919 + table * 104729);
  return static_cast<int32_t>(kOneToOne + 1 + spread % static_cast<uint32_t>(next - kOneToOne));
}

// "t<n>", built by appending (GCC 12 warns falsely about a literal + string).
std::string Name(int table, const char* prefix = "t") {
  std::string name = prefix;
  name += std::to_string(table);
  return name;
}

// The tables with keys (t1 ..) and without (u1 ..), in one folder.
TPeers& Peers() {
  static TPeers peers(true);
  static const bool filled = [] {
    for (const bool keyed : {true, false})
      for (int t = 1; t <= kTables; ++t) {
        TTableRows table{Name(t, keyed ? "t" : "u"), {"id", "nxt", "val"}, {}, keyed};
        for (int r = 1; r <= RowsOf(t); ++r) table.Rows.push_back({r, NextOf(t, r), t * 1000 + r});
        peers.MakeTable(table);
      }
    return true;
  }();
  (void)filled;
  return peers;
}

std::string Statement(const char* prefix, int32_t constantId) {
  auto name = [&](int t) { return Name(t, prefix); };
  const std::string constant = name(kConstantTable);
  std::string sql = "SELECT ";
  sql += name(1) + ".val, " + constant + ".val, " + name(kTables) + ".val FROM " + name(1);
  for (int t = 2; t <= kTables; ++t) sql += ", " + name(t);
  sql += " WHERE ";
  for (int t = 1; t < kTables; ++t) sql += name(t) + ".nxt = " + name(t + 1) + ".id AND ";
  sql += constant + ".id = ";
  sql += std::to_string(constantId);
  return sql;
}

void BM_ChainJoin(benchmark::State& state, bool keyed, bool matches) {
  TPeers& peers = Peers();
  const std::string sql = Statement(keyed ? "t" : "u", matches ? 4 : 999);
  const TResultSum expected = peers.RunSQLite(sql);
  if (expected.Rows != (matches ? 1 : 0)) {
    state.SkipWithError("the constant does not give the wanted rows");
    return;
  }
  if (!(peers.RunEngine(sql) == expected)) {
    state.SkipWithError("the engine and SQLite differ in their rows");
    return;
  }
  TimePairs(
      state, [](bool) {},
      [&](bool engine) {
        return (engine ? peers.RunEngine(sql) : peers.RunSQLite(sql)) == expected;
      });
  state.counters["rows"] = static_cast<double>(expected.Rows);
}

const bool gRegistered = [] {
  for (const bool keyed : {true, false})
    for (const bool matches : {true, false}) {
      std::string name = "ChainJoin32/";
      name += keyed ? "Keyed/" : "Bare/";
      name += matches ? "OneRow" : "NoRow";
      benchmark::RegisterBenchmark(name.c_str(), BM_ChainJoin, keyed, matches)
          ->Unit(benchmark::kMillisecond);
    }
  return true;
}();

}  // namespace
