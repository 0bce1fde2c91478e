// The second shape of a month's payroll run (beside payroll_shape_bench.cpp)
// at 10,000 and 40,000 employees, through the table components, through SQL
// and through SQLite, shaped as a real month is: employee rows of 20 columns
// stored in shuffled physical order (as years of hiring and leaving leave
// them) and read in employee-number order, and the month's pay rows keyed by
// (month, employee number) with a composite primary index. A pass makes the
// month's pay row of every employee in one transaction, updates every pay
// row's net pay in another, and sums the month's net pay by department; the
// employees are written before the pass, untimed. Every pass's department
// totals must equal the totals computed here, or the line reports an error.
//
// The engine runs with its default settings and commits without asking the
// operating system to flush; SQLite with its default page cache and
// synchronous writes off. Each engine line carries its speed against
// SQLite's (above 1 is faster), the median of pairs of passes taking the
// two sides in turn, the order alternating: x_SQLite_wall by the wall
// clock (what a clerk waits for), x_SQLite by processor seconds of the
// process, and x_SQLite_update_wall for the update step alone by the wall
// clock; wall_ms is the engine's median pass.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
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
// Every pay row carries this one month, so the month filters in the update and sum steps keep all
// rows, and within the (month, eno) key the rows are ordered by employee number alone.
constexpr int kMonth = 202612;

// The employee columns: the key, the five the month reads, and fourteen
// more that a wide row carries (text of the given width, or an integer
// when 0).
struct TColumn {
  const char* Name;
  int Width;
};
// The order matters to the SQLite side, which creates, lists and binds these columns by position
// in three walks over this array. The engine side finds them by name.
constexpr std::array<TColumn, 14> kOtherColumns{{{"name", 40},
                                                 {"icno", 14},
                                                 {"grade", 0},
                                                 {"epfcat", 0},
                                                 {"socsocat", 0},
                                                 {"taxcat", 0},
                                                 {"children", 0},
                                                 {"bank", 20},
                                                 {"account", 20},
                                                 {"address1", 40},
                                                 {"address2", 40},
                                                 {"city", 20},
                                                 {"postcode", 6},
                                                 {"joined", 0}}};

struct TEmployee {
  std::string Eno;
  int32_t Dept;
  int32_t Basic;      // sen
  int32_t Allowance;  // sen
  int32_t Status;     // 1 active
};

// Builds an employee from the number alone, so both sides and ExpectedTotals arrive at the same
// people without sharing data. Employee 1 is E0000001, department 2, basic 157,919, allowance
// 5,000; employee 20 wraps round to department 1. The zero padding makes text order the same as
// number order. Basic pay stays within 150,000 to 649,999, and the 64-bit product keeps the
// multiplication from overflowing for numbers above about 271,000. Status is 1 for everyone, so
// the active filter is evaluated but drops nobody.
TEmployee MakeEmployee(int i) {
  char eno[16];
  std::snprintf(eno, sizeof eno, "E%07d", i);
  const int32_t basic = 150'000 + static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % 500'000);
  return {eno, i % kDepartments + 1, basic, (i % 7) * 5'000, 1};
}

// Fills the column to exactly its width, padding with x or cutting: icno for employee 1 becomes
// icno-1xxxxxxxx, while postcode-1 is cut to postco. Callers use it only for columns whose width
// is above 0.
std::string OtherText(int i, const TColumn& column) {
  std::string text = std::string(column.Name) + "-" + std::to_string(i);
  text.resize(static_cast<size_t>(column.Width), 'x');
  return text;
}

int32_t Gross(const TEmployee& e) { return e.Basic + e.Allowance; }
// Integer division drops the fraction of a sen: a gross of 162,919 gives 1,792,109 / 100 = 17,921,
// leaving 144,998 net. The sides and the expected totals all use this one function, and the SQL
// texts only subtract the stored result, so rounding cannot make them differ.
int32_t Epf(int32_t gross) { return gross * 11 / 100; }

using TTotals = std::vector<int64_t>;  // net pay by department, 1-based

// Works the answer out without any table. The vector has kDepartments + 1 entries with entry 0
// left at 0; each side must return the same size, because comparing vectors compares their lengths
// too.
TTotals ExpectedTotals(int rows) {
  TTotals totals(kDepartments + 1, 0);
  for (int i = 1; i <= rows; ++i) {
    const TEmployee e = MakeEmployee(i);
    totals[e.Dept] += Gross(e) - Epf(Gross(e));
  }
  return totals;
}

// The employees 1..rows in the shuffled order they are stored in.
std::vector<int> StoredOrder(int rows) {
  std::vector<int> order(static_cast<size_t>(rows));
  std::iota(order.begin(), order.end(), 1);
  // The fixed seed gives the same shuffle each time within a build, so both sides of a pair store
  // their employees in the same physical order and successive passes do equal work.
  std::shuffle(order.begin(), order.end(), std::mt19937(20261217));
  return order;
}

// What a pass answers: the totals, and the wall-clock seconds of its
// update step.
struct TPassResult {
  TTotals Totals;
  // Part of the pass's own time, not an addition to it: the update runs inside Run, which the
  // caller times as a whole.
  double UpdateSeconds = 0;
};

// One side of the comparison. Each Run needs its own Prepare first, since Run inserts the month's
// keys and a second Run would insert the same keys again. Run takes no row count: it pays
// whichever employees Prepare stored.
class TSide {
 public:
  virtual ~TSide() = default;
  // Fresh tables with the employees written (untimed).
  virtual void Prepare(int rows) = 0;
  virtual TPassResult Run() = 0;
};

// ---- SQLite ----------------------------------------------------------------

class TSQLiteSide : public TSide {
 public:
  explicit TSQLiteSide(fs::path file) : File_(std::move(file)) {}
  ~TSQLiteSide() override { Close(); }

  void Prepare(int rows) override {
    // The old connection has to go before its file does, and before sqlite3_open overwrites the
    // handle. On the first pass there is neither connection nor file; Close then does nothing and
    // fs::remove merely returns false.
    Close();
    fs::remove(File_);
    if (sqlite3_open(File_.c_str(), &Db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    // This setting belongs to the connection and is not kept in the file, so it is given again
    // after every open.
    Exec("PRAGMA synchronous=OFF");
    std::string create =
        "CREATE TABLE employee(eno TEXT PRIMARY KEY, dept INTEGER, basic INTEGER, "
        "allowance INTEGER, status INTEGER";
    // The two texts grow together in the loop below, one column and one placeholder at a time, so
    // the insert always has as many values as the table has columns.
    std::string insertText = "INSERT INTO employee VALUES(?, ?, ?, ?, ?";
    for (const TColumn& column : kOtherColumns) {
      create += std::string(", ") + column.Name + (column.Width > 0 ? " TEXT" : " INTEGER");
      insertText += ", ?";
    }
    Exec((create + ")").c_str());
    Exec(
        "CREATE TABLE payrow(month INTEGER, eno TEXT, dept INTEGER, gross INTEGER, epf INTEGER, "
        "net INTEGER, PRIMARY KEY(month, eno))");
    // Prepared only now because SQLite resolves the table name while preparing, so the table must
    // already exist.
    sqlite3_stmt* insert = Statement((insertText + ")").c_str());
    Exec("BEGIN");
    // An ordinary SQLite table with a text primary key keeps its rows by rowid, here the order of
    // insertion, with the key in a separate index. Inserting in shuffled order is therefore what
    // makes the later read by employee number jump about the table.
    for (int i : StoredOrder(rows)) {
      const TEmployee e = MakeEmployee(i);
      sqlite3_bind_text(insert, 1, e.Eno.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, e.Dept);
      sqlite3_bind_int(insert, 3, e.Basic);
      sqlite3_bind_int(insert, 4, e.Allowance);
      sqlite3_bind_int(insert, 5, e.Status);
      // Parameters 1 to 5 are the fixed columns bound above; the other columns follow in array
      // order.
      int at = 6;
      for (const TColumn& column : kOtherColumns) {
        if (column.Width > 0) {
          // The text is a temporary that is gone by the end of this statement, before the row is
          // stepped, so SQLite must take its own copy.
          sqlite3_bind_text(insert, at++, OtherText(i, column).c_str(), -1, SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_int(insert, at++, i % 9);
        }
      }
      Step(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }

  // Reads the employees in number order and inserts a pay row for each within one transaction,
  // with net at 0, then fills net in a second transaction and sums it by department. The open read
  // is not disturbed by the inserts, as they go to a different table.
  TPassResult Run() override {
    TPassResult result;
    sqlite3_stmt* read =
        Statement("SELECT eno, dept, basic, allowance FROM employee WHERE status = 1 ORDER BY eno");
    sqlite3_stmt* insert = Statement("INSERT INTO payrow VALUES(?, ?, ?, ?, ?, 0)");
    Exec("BEGIN");
    while (sqlite3_step(read) == SQLITE_ROW) {
      // Result columns count from 0 and parameters from 1: column 0 is eno, but it goes to
      // parameter 2 because the month comes first in payrow.
      const int32_t gross = sqlite3_column_int(read, 2) + sqlite3_column_int(read, 3);
      sqlite3_bind_int(insert, 1, kMonth);
      // The pointer from sqlite3_column_text lasts only until the read statement moves on, so the
      // insert takes a copy.
      sqlite3_bind_text(insert, 2, reinterpret_cast<const char*>(sqlite3_column_text(read, 0)), -1,
                        SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, sqlite3_column_int(read, 1));
      sqlite3_bind_int(insert, 4, gross);
      sqlite3_bind_int(insert, 5, Epf(gross));
      Step(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(read);
    sqlite3_finalize(insert);
    // BEGIN and COMMIT are inside the timed step, so the cost of committing counts as part of the
    // update. The two engine sides draw the same boundary.
    result.UpdateSeconds = SecondsOf(WallSeconds, [&] {
      Exec("BEGIN");
      Exec(("UPDATE payrow SET net = gross - epf WHERE month = " + std::to_string(kMonth)).c_str());
      Exec("COMMIT");
    });
    sqlite3_stmt* sum =
        Statement(("SELECT dept, SUM(net) FROM payrow WHERE month = " + std::to_string(kMonth) +
                   " GROUP BY dept")
                      .c_str());
    result.Totals.assign(kDepartments + 1, 0);
    while (sqlite3_step(sum) == SQLITE_ROW) {
      const int dept = sqlite3_column_int(sum, 0);
      // The check keeps a department outside 1 to 20 from writing past the vector. Such a row is
      // left out, and a department with no rows stays at 0, so either case shows up when the
      // totals are compared.
      if (dept >= 1 && dept <= kDepartments) result.Totals[dept] = sqlite3_column_int64(sum, 1);
    }
    sqlite3_finalize(sum);
    return result;
  }

 private:
  // sqlite3_close refuses to close a connection that still has unfinalized statements, which is
  // why Prepare and Run finalize each of theirs before they return.
  void Close() {
    if (Db_) sqlite3_close(Db_);
    Db_ = nullptr;
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(Db_));
    }
  }
  // For statements that return no rows. The reset makes the statement ready for the next row; it
  // keeps the old bindings, so callers bind every parameter again.
  void Step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db_));
    sqlite3_reset(statement);
  }
  // The caller owns the statement and must finalize it.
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

// The database component on a scratch folder with both tables, made anew
// for each pass by the table components.
class TEngineSide : public TSide {
 public:
  // The database is opened once and stays open through all passes; only the tables are remade.
  // Tables and queries are tied to it by name, so the two engine sides are given different names.
  explicit TEngineSide(const fs::path& dir, const std::string& name) {
    Database_.SetDatabaseName(name);
    Database_.SetDirectory(dir.string());
    Database_.Open();
    for (TTOLVANTable* table : {&Employees_, &Pay_}) table->SetDatabaseName(name);
    Employees_.SetTableName("employee");
    Pay_.SetTableName("payrow");
  }
  ~TEngineSide() override {
    Employees_.Close();
    Pay_.Close();
  }

  void Prepare(int rows) override {
    for (TTOLVANTable* table : {&Employees_, &Pay_}) {
      // Each table is closed before it is deleted, and its definitions are cleared because the Add
      // calls below would otherwise pile onto those of the previous pass.
      table->Close();
      if (table->Exists()) table->DeleteTable();
      table->FieldDefs().Clear();
      table->IndexDefs().Clear();
    }
    Employees_.FieldDefs().Add("eno", ftString, 10, true);
    for (const char* name : {"dept", "basic", "allowance", "status"}) {
      Employees_.FieldDefs().Add(name, ftInteger, 0, false);
    }
    for (const TColumn& column : kOtherColumns) {
      // A width of 0 doubles as the size of an integer field, the same size the other integer
      // fields are given.
      Employees_.FieldDefs().Add(column.Name, column.Width > 0 ? ftString : ftInteger, column.Width,
                                 false);
    }
    Employees_.IndexDefs().Add("", "eno", ixPrimary | ixUnique, "", icNone);
    Employees_.CreateTable();
    Pay_.FieldDefs().Add("month", ftInteger, 0, true);
    Pay_.FieldDefs().Add("eno", ftString, 10, true);
    for (const char* name : {"dept", "gross", "epf", "net"}) {
      Pay_.FieldDefs().Add(name, ftInteger, 0, false);
    }
    // The same composite key, in the same field order, as the SQLite payrow table.
    Pay_.IndexDefs().Add("", "month;eno", ixPrimary | ixUnique, "", icNone);
    Pay_.CreateTable();

    Employees_.Open();
    Database_.StartTransaction();
    for (int i : StoredOrder(rows)) {
      const TEmployee e = MakeEmployee(i);
      Employees_.Append();
      Employees_.FieldByName("eno")->SetAsString(e.Eno);
      Employees_.FieldByName("dept")->SetAsInteger(e.Dept);
      Employees_.FieldByName("basic")->SetAsInteger(e.Basic);
      Employees_.FieldByName("allowance")->SetAsInteger(e.Allowance);
      Employees_.FieldByName("status")->SetAsInteger(e.Status);
      for (const TColumn& column : kOtherColumns) {
        TField* field = Employees_.FieldByName(column.Name);
        if (column.Width > 0) {
          field->SetAsString(OtherText(i, column));
        } else {
          field->SetAsInteger(i % 9);
        }
      }
      Employees_.Post();
    }
    Database_.Commit();
    // Closed again so that Run does its own opening, which is then part of the timed pass.
    Employees_.Close();
  }

 protected:
  // Declared before the tables, so it is destroyed after them.
  TTOLVANDatabase Database_;
  TTOLVANTable Employees_;
  TTOLVANTable Pay_;
};

class TComponentSide : public TEngineSide {
 public:
  using TEngineSide::TEngineSide;

  // Does the month with table calls only: walks the employees, appends a pay row for each active
  // one, then walks the pay table twice, once to edit net and once to add it up. The pay table
  // stays open throughout, so the field pointers fetched after the inserts serve both walks.
  TPassResult Run() override {
    TPassResult result;
    Employees_.Open();
    Pay_.Open();
    // Fetched once after opening; each pointer then reads whichever row the table stands on.
    TField* eno = Employees_.FieldByName("eno");
    TField* dept = Employees_.FieldByName("dept");
    TField* basic = Employees_.FieldByName("basic");
    TField* allowance = Employees_.FieldByName("allowance");
    TField* status = Employees_.FieldByName("status");
    Database_.StartTransaction();
    for (Employees_.First(); !Employees_.Eof(); Employees_.Next()) {
      // The counterpart of WHERE status = 1 in the SQL texts; continue still runs Next.
      if (status->AsInteger() != 1) continue;
      const int32_t gross = basic->AsInteger() + allowance->AsInteger();
      Pay_.Append();
      Pay_.FieldByName("month")->SetAsInteger(kMonth);
      Pay_.FieldByName("eno")->SetAsString(eno->AsString());
      Pay_.FieldByName("dept")->SetAsInteger(dept->AsInteger());
      Pay_.FieldByName("gross")->SetAsInteger(gross);
      Pay_.FieldByName("epf")->SetAsInteger(Epf(gross));
      Pay_.FieldByName("net")->SetAsInteger(0);
      Pay_.Post();
    }
    Database_.Commit();
    Employees_.Close();
    TField* month = Pay_.FieldByName("month");
    TField* gross = Pay_.FieldByName("gross");
    TField* epf = Pay_.FieldByName("epf");
    TField* net = Pay_.FieldByName("net");
    result.UpdateSeconds = SecondsOf(WallSeconds, [&] {
      Database_.StartTransaction();
      for (Pay_.First(); !Pay_.Eof(); Pay_.Next()) {
        if (month->AsInteger() != kMonth) continue;
        Pay_.Edit();
        // Only net changes, and net is not part of the primary key, so posting does not alter the
        // row's key while the walk is under way.
        net->SetAsInteger(gross->AsInteger() - epf->AsInteger());
        Pay_.Post();
      }
      Database_.Commit();
    });
    result.Totals.assign(kDepartments + 1, 0);
    TField* payDept = Pay_.FieldByName("dept");
    for (Pay_.First(); !Pay_.Eof(); Pay_.Next()) {
      const int32_t d = payDept->AsInteger();
      if (month->AsInteger() == kMonth && d >= 1 && d <= kDepartments) {
        // Adds row by row, unlike the other two sides, which store a sum already grouped by the
        // query.
        result.Totals[d] += net->AsInteger();
      }
    }
    Pay_.Close();
    return result;
  }
};

class TSQLSide : public TEngineSide {
 public:
  using TEngineSide::TEngineSide;

  // The same steps as the SQLite side, through query components. The insert is prepared once and
  // its parameter pointers are reused, so each employee costs only the setting of values and an
  // ExecSQL.
  TPassResult Run() override {
    TPassResult result;
    TTOLVANQuery read;
    read.SetDatabaseName(Database_.DatabaseName());
    read.SetSQLText(
        "SELECT eno, dept, basic, allowance FROM employee WHERE status = 1 ORDER BY eno");
    TTOLVANQuery insert;
    insert.SetDatabaseName(Database_.DatabaseName());
    insert.SetSQLText(
        "INSERT INTO payrow (month, eno, dept, gross, epf, net) VALUES (:month, :eno, :dept, "
        ":gross, :epf, 0)");
    insert.Prepare();
    TTOLVANParam* month = insert.ParamByName("month");
    TTOLVANParam* eno = insert.ParamByName("eno");
    TTOLVANParam* dept = insert.ParamByName("dept");
    TTOLVANParam* grossParam = insert.ParamByName("gross");
    TTOLVANParam* epf = insert.ParamByName("epf");
    Database_.StartTransaction();
    // Opened after the transaction starts and closed before it commits, so the read and the
    // inserts share one transaction.
    read.Open();
    for (; !read.Eof(); read.Next()) {
      const int32_t gross =
          read.FieldByName("basic")->AsInteger() + read.FieldByName("allowance")->AsInteger();
      month->SetAsInteger(kMonth);
      eno->SetAsString(read.FieldByName("eno")->AsString());
      dept->SetAsInteger(read.FieldByName("dept")->AsInteger());
      grossParam->SetAsInteger(gross);
      epf->SetAsInteger(Epf(gross));
      insert.ExecSQL();
    }
    read.Close();
    Database_.Commit();
    insert.UnPrepare();
    result.UpdateSeconds = SecondsOf(WallSeconds, [&] {
      Database_.StartTransaction();
      // The query is created and given its text inside the timed step, just as sqlite3_exec parses
      // its UPDATE inside the step on the SQLite side.
      TTOLVANQuery update;
      update.SetDatabaseName(Database_.DatabaseName());
      update.SetSQLText("UPDATE payrow SET net = gross - epf WHERE month = " +
                        std::to_string(kMonth));
      update.ExecSQL();
      Database_.Commit();
    });
    TTOLVANQuery sum;
    sum.SetDatabaseName(Database_.DatabaseName());
    sum.SetSQLText("SELECT dept, SUM(net) AS total FROM payrow WHERE month = " +
                   std::to_string(kMonth) + " GROUP BY dept");
    sum.Open();
    result.Totals.assign(kDepartments + 1, 0);
    for (; !sum.Eof(); sum.Next()) {
      const int32_t d = sum.FieldByName("dept")->AsInteger();
      if (d >= 1 && d <= kDepartments) {
        // The sum is read as floating point and rounded back to whole sen. Nothing is lost: at
        // 40,000 employees a department has 2,000 rows of at most 605,200 each, about 1.2 billion,
        // far below the 2^53 up to which a double holds every integer.
        result.Totals[d] = std::llround(sum.FieldByName("total")->AsFloat());
      }
    }
    sum.Close();
    return result;
  }
};

// ---- Figures ---------------------------------------------------------------

struct TBench {
  // Declared first and so destroyed last, after the sides have closed their files in it.
  ScratchDir Dir{"payroll_wide_shape_bench"};
  std::unique_ptr<TSQLiteSide> SQLite;
  std::unique_ptr<TComponentSide> Components;
  std::unique_ptr<TSQLSide> SQL;

  // The session is opened and the folders are made before the engine sides, whose constructors
  // open their databases at once.
  TBench() {
    DefaultSession().Open();
    fs::create_directories(Dir.Path() / "components");
    fs::create_directories(Dir.Path() / "sql");
    SQLite = std::make_unique<TSQLiteSide>(Dir.Path() / "wide.db");
    Components = std::make_unique<TComponentSide>(Dir.Path() / "components", "WideComponents");
    SQL = std::make_unique<TSQLSide>(Dir.Path() / "sql", "WideSQL");
  }
  // Any name other than the two engine names answers the SQLite side, so a new side needs a line
  // here as well as in the registration list.
  TSide& Side(const std::string& name) {
    if (name == "Components") return *Components;
    if (name == "SQL") return *SQL;
    return *SQLite;
  }
};

TBench& Bench() {
  // Built on the first call, from a running benchmark and not at registration, and then shared by
  // all lines, so an engine line finds its SQLite opponent ready.
  static TBench bench;
  return bench;
}

// The seconds of one pass by both clocks and of its update step; false
// (with the error reported) when its totals are not the expected ones.
struct TPassSeconds {
  double Process = 0;
  double Wall = 0;
  double UpdateWall = 0;
};

// Prepare stays outside both clocks. The process clock is read inside the wall-clock span, so both
// cover the same Run. The times are stored even when the totals are wrong; the false result tells
// the caller not to use them.
bool Pass(benchmark::State& state, TSide& side, int rows, const TTotals& expected,
          TPassSeconds& seconds) {
  side.Prepare(rows);
  TPassResult result;
  const double wallStart = WallSeconds();
  seconds.Process = SecondsOf(ProcessSeconds, [&] { result = side.Run(); });
  seconds.Wall = WallSeconds() - wallStart;
  seconds.UpdateWall = result.UpdateSeconds;
  if (result.Totals == expected) return true;
  state.SkipWithError("the department totals differ from the employees' pay");
  return false;
}

// Works in two stages: the benchmark loop gives the line its own time, then an engine line runs
// kPairs further pairs against SQLite for the ratios. With one iteration and five pairs, an engine
// line makes eleven passes in all, each with freshly written employees.
void Figure(benchmark::State& state, const std::string& sideName) {
  const int rows = static_cast<int>(state.range(0));
  const TTotals expected = ExpectedTotals(rows);
  TSide& side = Bench().Side(sideName);
  for (auto _ : state) {
    state.PauseTiming();
    side.Prepare(rows);
    state.ResumeTiming();
    if (side.Run().Totals != expected) {
      state.SkipWithError("the department totals differ from the employees' pay");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
  // SQLite is the yardstick, so its line ends with its own time and carries no ratios.
  if (sideName == "SQLite") return;

  TSide& sqlite = Bench().Side("SQLite");
  std::vector<std::array<TPassSeconds, 2>> passes(kPairs);  // SQLite, engine
  const TPairedFigures figures = AlternatePairs(kPairs, [&](bool engine, int pair) {
    // Each pass writes to the slot of its pair and side, so the alternating order does not matter
    // when the ratios are formed. The vector is sized beforehand and never grows, which keeps this
    // reference valid.
    TPassSeconds& seconds = passes[static_cast<size_t>(pair)][engine ? 1 : 0];
    // Only processor seconds go back to AlternatePairs; a negative value stands for a failed pass.
    // The wall times stay in passes for the figures below.
    return Pass(state, engine ? side : sqlite, rows, expected, seconds) ? seconds.Process : -1.0;
  });
  if (!figures.Completed) return;
  std::vector<double> wallRatios, updateRatios, wallEngine;
  for (const auto& [lite, ours] : passes) {
    // The ratio is taken within each pair before the median, so both halves come from neighbouring
    // passes: 0.30 s for SQLite against 0.20 s for the engine gives 1.5. A pair whose engine time
    // reads 0 is left out to avoid dividing by it.
    if (ours.Wall > 0) wallRatios.push_back(lite.Wall / ours.Wall);
    if (ours.UpdateWall > 0) updateRatios.push_back(lite.UpdateWall / ours.UpdateWall);
    wallEngine.push_back(ours.Wall);
  }
  state.counters["x_SQLite"] = figures.Ratio;
  state.counters["x_SQLite_wall"] = Median(wallRatios);
  state.counters["x_SQLite_update_wall"] = Median(updateRatios);
  state.counters["wall_ms"] = Median(wallEngine) * 1000;
}

// Initializing this constant runs the registrations before main. The side's name is both the start
// of the benchmark's name and the argument Figure receives, so it must be one that TBench::Side
// knows.
const bool gRegistered = [] {
  for (const char* side : {"SQLite", "Components", "SQL"}) {
    benchmark::RegisterBenchmark((std::string(side) + "/WidePayMonth").c_str(), Figure,
                                 std::string(side))
        ->Arg(10'000)
        ->Arg(40'000)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
