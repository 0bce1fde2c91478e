// The shape of a month's payroll run at 10,000 and 40,000 employees, through
// the table components, through SQL and through SQLite: create the month's
// pay rows (employee number, department, basic pay, EPF, net pay, amounts
// in sen) in one transaction, update every row's net pay in one
// transaction, and sum the net pay by department. Each pass starts from an
// empty table; every pass's department totals must equal the totals
// computed here, or the line reports an error.
//
// The engine runs with the engine's default settings, as the program does,
// and commits without asking the operating system to flush; SQLite runs
// with its default page cache and synchronous writes off. Each engine line
// carries its speed against SQLite's (x_SQLite, above 1 is faster): the
// median of pairs of passes, each pair taking the two sides in turn, the
// order alternating, timed in processor seconds of the process; beside it
// the same pairs timed by the wall clock (x_SQLite_wall, wall_ms), which is
// what a clerk waits for: time spent waiting on the disk or the system
// counts there and not in processor seconds. A 40,000-row line also carries
// its time over the same side's time at 10,000 rows (x_10k).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/pairedpasses.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace {

using namespace tolvan;
using namespace lumenbench;
namespace fs = std::filesystem;

constexpr int kDepartments = 20;
constexpr int kPairs = 5;

struct TPayRow {
  std::string Eno;
  int32_t Dept;
  int32_t Basic;  // sen
  int32_t Epf;    // sen
};

TPayRow MakeRow(int i) {
  char eno[16];
  std::snprintf(eno, sizeof eno, "E%07d", i);
  const int32_t basic = 150'000 + static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % 500'000);
  return {eno, i % kDepartments + 1, basic, basic * 11 / 100};
}

using TTotals = std::vector<int64_t>;  // net pay by department, 1-based

TTotals ExpectedTotals(int rows) {
  TTotals totals(kDepartments + 1, 0);
  for (int i = 1; i <= rows; ++i) {
    const TPayRow row = MakeRow(i);
    totals[row.Dept] += row.Basic - row.Epf;
  }
  return totals;
}

// One side of the comparison: Prepare makes an empty table (not timed),
// Run does the month's work and answers the totals.
class TSide {
 public:
  virtual ~TSide() = default;
  virtual void Prepare() = 0;
  virtual TTotals Run(int rows) = 0;
};

// ---- SQLite ----------------------------------------------------------------

class TSQLiteSide : public TSide {
 public:
  explicit TSQLiteSide(fs::path file) : File_(std::move(file)) {}
  ~TSQLiteSide() override { Close(); }

  void Prepare() override {
    Close();
    fs::remove(File_);
    if (sqlite3_open(File_.c_str(), &Db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA synchronous=OFF");
    Exec(
        "CREATE TABLE payrow(eno TEXT PRIMARY KEY, dept INTEGER, basic INTEGER, epf INTEGER, "
        "net INTEGER)");
  }

  TTotals Run(int rows) override {
    sqlite3_stmt* insert = Statement("INSERT INTO payrow VALUES(?, ?, ?, ?, 0)");
    Exec("BEGIN");
    for (int i = 1; i <= rows; ++i) {
      const TPayRow row = MakeRow(i);
      sqlite3_bind_text(insert, 1, row.Eno.c_str(), static_cast<int>(row.Eno.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, row.Dept);
      sqlite3_bind_int(insert, 3, row.Basic);
      sqlite3_bind_int(insert, 4, row.Epf);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db_));
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
    Exec("BEGIN");
    Exec("UPDATE payrow SET net = basic - epf");
    Exec("COMMIT");
    sqlite3_stmt* sum = Statement("SELECT dept, SUM(net) FROM payrow GROUP BY dept");
    TTotals totals(kDepartments + 1, 0);
    while (sqlite3_step(sum) == SQLITE_ROW) {
      const int dept = sqlite3_column_int(sum, 0);
      if (dept >= 1 && dept <= kDepartments) totals[dept] = sqlite3_column_int64(sum, 1);
    }
    sqlite3_finalize(sum);
    return totals;
  }

 private:
  void Close() {
    if (Db_) sqlite3_close(Db_);
    Db_ = nullptr;
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
  }
  sqlite3_stmt* Statement(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
    return statement;
  }

  fs::path File_;
  sqlite3* Db_ = nullptr;
};

// ---- Engine ----------------------------------------------------------------

// The database component on a scratch folder and the pay table, made anew
// for each pass by the table component.
class TEngineSide : public TSide {
 public:
  explicit TEngineSide(const fs::path& dir, const std::string& name) {
    Database_.SetDatabaseName(name);
    Database_.SetDirectory(dir.string());
    Database_.Open();
    Table_.SetDatabaseName(name);
    Table_.SetTableName("payrow");
  }
  ~TEngineSide() override { Table_.Close(); }

  void Prepare() override {
    Table_.Close();
    if (Table_.Exists()) Table_.DeleteTable();
    Table_.FieldDefs().Clear();
    Table_.IndexDefs().Clear();
    Table_.FieldDefs().Add("eno", ftString, 10, true);
    Table_.FieldDefs().Add("dept", ftInteger, 0, false);
    Table_.FieldDefs().Add("basic", ftInteger, 0, false);
    Table_.FieldDefs().Add("epf", ftInteger, 0, false);
    Table_.FieldDefs().Add("net", ftInteger, 0, false);
    Table_.IndexDefs().Add("", "eno", ixPrimary | ixUnique, "", icNone);
    Table_.CreateTable();
  }

 protected:
  TTOLVANDatabase Database_;
  TTOLVANTable Table_;
};

class TComponentSide : public TEngineSide {
 public:
  using TEngineSide::TEngineSide;

  TTotals Run(int rows) override {
    Table_.Open();
    Database_.StartTransaction();
    for (int i = 1; i <= rows; ++i) {
      const TPayRow row = MakeRow(i);
      Table_.Append();
      Table_.FieldByName("eno")->SetAsString(row.Eno);
      Table_.FieldByName("dept")->SetAsInteger(row.Dept);
      Table_.FieldByName("basic")->SetAsInteger(row.Basic);
      Table_.FieldByName("epf")->SetAsInteger(row.Epf);
      Table_.FieldByName("net")->SetAsInteger(0);
      Table_.Post();
    }
    Database_.Commit();
    Database_.StartTransaction();
    for (Table_.First(); !Table_.Eof(); Table_.Next()) {
      Table_.Edit();
      Table_.FieldByName("net")->SetAsInteger(Table_.FieldByName("basic")->AsInteger() -
                                              Table_.FieldByName("epf")->AsInteger());
      Table_.Post();
    }
    Database_.Commit();
    TTotals totals(kDepartments + 1, 0);
    for (Table_.First(); !Table_.Eof(); Table_.Next()) {
      const int32_t dept = Table_.FieldByName("dept")->AsInteger();
      if (dept >= 1 && dept <= kDepartments) totals[dept] += Table_.FieldByName("net")->AsInteger();
    }
    Table_.Close();
    return totals;
  }
};

class TSQLSide : public TEngineSide {
 public:
  using TEngineSide::TEngineSide;

  TTotals Run(int rows) override {
    TTOLVANQuery insert;
    insert.SetDatabaseName(Database_.DatabaseName());
    insert.SetSQLText(
        "INSERT INTO payrow (eno, dept, basic, epf, net) VALUES (:eno, :dept, "
        ":basic, :epf, 0)");
    insert.Prepare();
    TTOLVANParam* eno = insert.ParamByName("eno");
    TTOLVANParam* dept = insert.ParamByName("dept");
    TTOLVANParam* basic = insert.ParamByName("basic");
    TTOLVANParam* epf = insert.ParamByName("epf");
    Database_.StartTransaction();
    for (int i = 1; i <= rows; ++i) {
      const TPayRow row = MakeRow(i);
      eno->SetAsString(row.Eno);
      dept->SetAsInteger(row.Dept);
      basic->SetAsInteger(row.Basic);
      epf->SetAsInteger(row.Epf);
      insert.ExecSQL();
    }
    Database_.Commit();
    insert.UnPrepare();
    Database_.StartTransaction();
    TTOLVANQuery update;
    update.SetDatabaseName(Database_.DatabaseName());
    update.SetSQLText("UPDATE payrow SET net = basic - epf");
    update.ExecSQL();
    Database_.Commit();
    TTOLVANQuery sum;
    sum.SetDatabaseName(Database_.DatabaseName());
    sum.SetSQLText("SELECT dept, SUM(net) AS total FROM payrow GROUP BY dept");
    sum.Open();
    TTotals totals(kDepartments + 1, 0);
    for (; !sum.Eof(); sum.Next()) {
      const int32_t d = sum.FieldByName("dept")->AsInteger();
      if (d >= 1 && d <= kDepartments) {
        totals[d] = std::llround(sum.FieldByName("total")->AsFloat());
      }
    }
    sum.Close();
    return totals;
  }
};

// ---- Figures ---------------------------------------------------------------

struct TBench {
  ScratchDir Dir{"payroll_shape_bench"};
  std::unique_ptr<TSQLiteSide> SQLite;
  std::unique_ptr<TComponentSide> Components;
  std::unique_ptr<TSQLSide> SQL;

  TBench() {
    DefaultSession().Open();
    fs::create_directories(Dir.Path() / "components");
    fs::create_directories(Dir.Path() / "sql");
    SQLite = std::make_unique<TSQLiteSide>(Dir.Path() / "payrow.db");
    Components = std::make_unique<TComponentSide>(Dir.Path() / "components", "ShapeComponents");
    SQL = std::make_unique<TSQLSide>(Dir.Path() / "sql", "ShapeSQL");
  }
  TSide& Side(const std::string& name) {
    if (name == "Components") return *Components;
    if (name == "SQL") return *SQL;
    return *SQLite;
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// Median seconds of a side's passes, by side and row count.
std::map<std::pair<std::string, int>, double> gMedians;

// One timed pass of a side; false (with the error reported) when its totals
// are not the expected ones.
bool Pass(benchmark::State& state, TSide& side, int rows, const TTotals& expected, double& seconds,
          double& wallSeconds) {
  side.Prepare();
  TTotals totals;
  const double wallStart = WallSeconds();
  seconds = SecondsOf(ProcessSeconds, [&] { totals = side.Run(rows); });
  wallSeconds = WallSeconds() - wallStart;
  if (totals == expected) return true;
  state.SkipWithError("the department totals differ from the pay rows written");
  return false;
}

void Figure(benchmark::State& state, const std::string& sideName) {
  const int rows = static_cast<int>(state.range(0));
  const TTotals expected = ExpectedTotals(rows);
  TSide& side = Bench().Side(sideName);
  for (auto _ : state) {
    state.PauseTiming();
    side.Prepare();
    state.ResumeTiming();
    if (side.Run(rows) != expected) {
      state.SkipWithError("the department totals differ from the pay rows written");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
  if (sideName == "SQLite") return;

  // Pairs of passes against SQLite, the order alternating.
  TSide& sqlite = Bench().Side("SQLite");
  std::vector<std::array<double, 2>> wall(kPairs);  // SQLite, engine
  const TPairedFigures figures = AlternatePairs(kPairs, [&](bool engine, int pair) {
    double seconds = 0;
    double& wallSeconds = wall[static_cast<size_t>(pair)][engine ? 1 : 0];
    return Pass(state, engine ? side : sqlite, rows, expected, seconds, wallSeconds) ? seconds
                                                                                     : -1.0;
  });
  if (!figures.Completed) return;
  state.counters["x_SQLite"] = figures.Ratio;
  std::vector<double> wallRatios, wallEngine;
  for (const auto& [lite, ours] : wall) {
    if (ours > 0) wallRatios.push_back(lite / ours);
    wallEngine.push_back(ours);
  }
  state.counters["x_SQLite_wall"] = Median(wallRatios);
  state.counters["wall_ms"] = Median(wallEngine) * 1000;
  const double median = figures.EngineSeconds;
  state.counters["pass_ms"] = median * 1000;
  gMedians[{sideName, rows}] = median;
  if (auto small = gMedians.find({sideName, 10'000}); rows > 10'000 && small != gMedians.end()) {
    state.counters["x_10k"] = median / small->second;
  }
}

const bool gRegistered = [] {
  for (const char* side : {"SQLite", "Components", "SQL"}) {
    benchmark::RegisterBenchmark((std::string(side) + "/PayMonth").c_str(), Figure,
                                 std::string(side))
        ->Arg(10'000)
        ->Arg(40'000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
