// A month's payroll created and processed for 1,000 and 10,000 employees of
// September 2022 (monthly tax deduction month): every employee with EPF,
// SOCSO, EIS, HRDF and the tax deduction, a share with unpaid leave and
// advances, previous employers' amounts, deduction claims and benefits in
// kind. Time per employee is the time of a benchmark iteration divided by
// the employees (items per second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/scratchfolder.h"
#include "core/globals.h"
#include "core/payrecord.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "payroll/monthcreate.h"
#include "payroll/monthprocess.h"
#include "payroll/payrowcalc.h"
#include "schema/createtables.h"
#include "schema/referencerows.h"
#include "schema/tabledefs.h"

namespace {

using lumen::EncodeDate;

// A company folder with the seeded rate and tax tables, the built-in income
// types and `employees` employees; removed when the object goes.
class TCompany {
 public:
  // Fills the company in dependent steps: session and databases, tables with their seed rows, the
  // settings row and income types, the employees, and last the rows that refer to employees by
  // record number.
  explicit TCompany(int employees) {
    lumen::TGlobals& g = lumen::Globals();
    g.gDataFolder = Folder;
    g.gPayrollDate = EncodeDate(2022, 9, 30);
    tolvan::DefaultSession().Open();
    tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
    // Both database names lead to the same folder, so a table created below through MyData is also
    // found through MyControl.
    for (auto [database, name] : {std::pair{&Data, "MyData"}, std::pair{&Control, "MyControl"}}) {
      database->SetSessionName("Default");
      database->SetDatabaseName(name);
      database->SetDirectory(Folder);
    }
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    for (const char* name :
         {"empdata", "payin", "payin2", "prefer", "leaveadv", "inctype", "tp1", "tp1d", "tp3",
          "eaben", "taxtbl", "taxtbl2", "taxallow", "epfctrl", "epfsch21", "socsch22", "pcbtbl"}) {
      const lumen::TableDef& def = *lumen::FindTableDef(name);
      // The rows are kept in a named local because the view is taken from them and must stay
      // usable until the table is created. A view without columns means there is nothing to seed,
      // and null is passed instead.
      const lumen::ReferenceRows rows = lumen::ReferenceSeedRows(def.name);
      const lumen::SeedRows view = rows.View();
      lumen::CreateTableIfMissing(table, "MyData", def, view.columns == 0 ? nullptr : &view);
    }
    Data.Execute(
        "INSERT INTO prefer (coname, uplvebymonth, foodb4salary, otrateprctnorm, otrateprctsat, "
        "otrateprctsun, compeis, hrdfyes, hrdfprct, nonresidtaxprct, useepf20, lastday4unpaid) "
        "VALUES ('BENCH', FALSE, FALSE, 1.5, 2, 3, TRUE, TRUE, 1, 30, TRUE, 0)");
    // Each string is a whole value list in the column order of the INSERT below: code, type, the
    // five flags for EPF, SOCSO, EIS, PCB and HRDF, then mapfield. '*BONUS', for example, sets EPF
    // and PCB and clears the other three. A new column needs a value in all seven strings.
    for (const char* type :
         {"'*BASIC', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'basic'",
          "'*OT', 'Additional', FALSE, TRUE, TRUE, TRUE, FALSE, 'totalot'",
          "'*FOODALL', 'Additional', FALSE, FALSE, FALSE, TRUE, FALSE, 'foodallow'",
          "'*BONUS', 'Additional', TRUE, FALSE, FALSE, TRUE, FALSE, 'bonus'",
          "'*COMM', 'Additional', TRUE, TRUE, TRUE, TRUE, FALSE, 'comm'",
          "'*OTINC', 'Additional', FALSE, TRUE, TRUE, TRUE, FALSE, 'otincome'",
          "'*ALLOW', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'allow'"}) {
      Data.Execute(std::string("INSERT INTO inctype (code, type, epfyes, socsoyes, eisyes, pcbyes, "
                               "hrdfyes, mapfield) VALUES (") +
                   type + ")");
    }
    table.SetTableName("empdata");
    table.Open();
    for (int i = 0; i < employees; ++i) {
      table.Append();
      table.FieldByName("eno")->SetAsString("E" + std::to_string(100000 + i));
      table.FieldByName("ename")->SetAsString("EMPLOYEE NUMBER " + std::to_string(i));
      table.FieldByName("ums")->SetAsString("MONTHLY");
      // Basic pay climbs by 1 from 2,500 and starts over after 4,000 employees: i = 3999 gets
      // 6,499 and i = 4000 gets 2,500 again. With 1,000 employees the highest is 3,499.
      table.FieldByName("ebasic")->SetAsFloat(2500 + i % 4000);
      table.FieldByName("eallow")->SetAsFloat(150);
      // One in twenty joins in the middle of the payroll month, 50 among 1,000; the others have
      // been there since 2019.
      table.FieldByName("ejoin")->SetAsDateTime(i % 20 == 0 ? EncodeDate(2022, 9, 16)
                                                            : EncodeDate(2019, 1, 2));
      // The same test decides the marital status and the children, so the married have two
      // children and the single none.
      table.FieldByName("emstatus")->SetAsString(i % 3 == 0 ? "Married" : "Single");
      table.FieldByName("enumchild")->SetAsInteger(i % 3 == 0 ? 2 : 0);
      table.FieldByName("esex")->SetAsString("M");
      table.FieldByName("epfpart")->SetAsString("A");
      table.FieldByName("esocsorate")->SetAsInteger(1);
      for (const char* flag : {"eepfyes", "esocsoyes", "eeisyes", "epcbyes", "hrdfyes"})
        table.FieldByName(flag)->SetAsBoolean(true);
      table.Post();
    }
    table.Close();
    // A share with unpaid leave and advances, previous employers, claims
    // and benefits in kind.
    for (int record = 1; record <= employees; ++record) {
      // Counts on the new empdata table numbering its records from 1 in the order of appending, so
      // the employee made with i = 0 is record 1. The shares overlap: record 630 divides by 10, 7
      // and 9 and gets three kinds of rows, and 6930 is the first to get all four, which happens
      // in the larger company alone.
      const std::string erecno = std::to_string(record);
      if (record % 10 == 0) {
        // Both rows fall inside September 2022, the month processed: one day of unpaid leave on
        // the 7th and an advance of 200 on the 8th.
        Data.Execute(
            "INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) "
            "VALUES (" +
            erecno + ", '2022-09-07', 'UP', 1, 0)");
        Data.Execute(
            "INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) "
            "VALUES (" +
            erecno + ", '2022-09-08', 'AV', 0, 200)");
      }
      if (record % 7 == 0) {
        Data.Execute("INSERT INTO tp3 (erecno, year, grosspay, epf, zakat, pcb) VALUES (" + erecno +
                     ", 2022, 24000, 2640, 0, 400)");
      }
      if (record % 9 == 0) {
        // The claim's own record number is set to the employee's, so that the tp1d line below can
        // name it as tp1recno without looking it up.
        Data.Execute("INSERT INTO tp1 (record, erecno, monthyear) VALUES (" + erecno + ", " +
                     erecno + ", '202207')");
        Data.Execute("INSERT INTO tp1d (tp1recno, amt) VALUES (" + erecno + ", 350)");
      }
      if (record % 11 == 0) {
        Data.Execute("INSERT INTO eaben (erecno, year, monthyear, electric, residence) VALUES (" +
                     erecno + ", 2022, '202209', 80, 300)");
      }
    }
  }
  // Closes both databases before the session they share; the scratch folder, declared first, is
  // destroyed last.
  ~TCompany() {
    Data.Close();
    Control.Close();
    tolvan::DefaultSession().Close();
  }

  // Declared ahead of Folder, which takes its name from it.
  lumenbench::TScratchFolder Scratch{"payroll_bench"};
  std::string Folder = Scratch.Name();
  tolvan::TTOLVANDatabase Data;
  tolvan::TTOLVANDatabase Control;
};

// What a run does: 0 creates and processes, 1 creates only, 2 processes
// with the row calculation, 3 walks the rows with an empty calculation, 4
// processes again rows processed before (most amounts stay as they were), 5
// creates the month again over its open rows, each with an other-income line.
enum TRunPart { kCreateAndProcess, kCreate, kProcess, kWalk, kProcessAgain, kCreateAgain };

// The one body behind the six benchmarks. `part` decides twice: what is prepared while the clock
// is paused, and what then runs against the clock.
void RunMonth(benchmark::State& state, TRunPart part) {
  const int employees = static_cast<int>(state.range(0));
  TCompany company(employees);
  // Declared after `company`, so they are gone before its destructor closes the databases. `walk`
  // is a second table object over empdata, with a position separate from that of `empdata`.
  tolvan::TTOLVANTable payin, empdata, walk, prefer;
  for (auto [table, name] : {std::pair{&payin, "payin"}, std::pair{&empdata, "empdata"},
                             std::pair{&walk, "empdata"}, std::pair{&prefer, "prefer"}}) {
    table->SetSessionName("Default");
    table->SetDatabaseName("MyData");
    table->SetTableName(name);
    table->Open();
  }
  const lumen::TPayTables tables{payin, empdata, prefer};
  const lumen::TDateTime from = EncodeDate(2022, 9, 1);
  const lumen::TDateTime to = EncodeDate(2022, 9, 30);
  // Both lambdas build a fresh object per call, so nothing held in a TMonthCreate or TMonthProcess
  // carries over from one pass to the next.
  const auto create = [&] {
    lumen::TMonthCreate creation(company.Data, tables, walk);
    return creation.Run({202209, from, to});
  };
  const auto process = [&](const lumen::TRowCalculation& calculation) {
    lumen::TMonthProcess processing(company.Data, tables);
    return processing.Run(from, to, calculation);
  };
  // Leaves the processing with the cost of going through the rows; the difference between kProcess
  // and kWalk at 1,000 employees is about what the calculation costs.
  const lumen::TRowCalculation nothing = [](const lumen::TProcessMonth&, const lumen::TPayTables&) {
  };
  for (auto _ : state) {
    state.PauseTiming();
    // Returns the folder to a month without pay rows, since the pass before left its own. The
    // deletes go through SQL while `payin` stays open, so the table object is refreshed
    // afterwards.
    company.Data.Execute("DELETE FROM payin");
    company.Data.Execute("DELETE FROM payin2");
    payin.Refresh();
    lumen::Globals().gPayrollDate = to;
    // These four parts measure work on rows that already exist, so the month is created here,
    // outside the timing.
    if (part == kProcess || part == kWalk || part == kProcessAgain || part == kCreateAgain)
      create();
    // Has to follow the creation, because it reads the new payin rows: one payin2 line of 10 per
    // pay row, tied to it by payinrecno.
    if (part == kCreateAgain)
      company.Data.Execute(
          "INSERT INTO payin2 (payinrecno, increcno, amt) SELECT record, 1, 10 FROM payin");
    // The untimed first processing leaves the amounts in the rows, so the timed one meets rows
    // calculated before.
    if (part == kProcessAgain)
      process(lumen::MakePayRowCalculation(company.Data, tables, from, to));
    state.ResumeTiming();
    std::string failure;
    if (part == kCreateAndProcess || part == kCreate || part == kCreateAgain) {
      const lumen::TMonthCreateResult created = create();
      if (!created.done) failure = created.message;
    }
    // True for four parts: kCreateAndProcess, kProcess, kWalk and kProcessAgain. In the first of
    // these the processing runs even after a failed creation, and its message is appended to the
    // earlier one.
    if (part != kCreate && part != kCreateAgain) {
      // Making the calculation falls inside the timing, as part of processing a month; kWalk takes
      // the empty one and does not make it.
      const lumen::TMonthProcessResult processed = process(
          part == kWalk ? nothing : lumen::MakePayRowCalculation(company.Data, tables, from, to));
      if (!processed.done || processed.processed != employees) failure += processed.message;
    }
    if (!failure.empty()) {
      // The benchmark ends at the first pass with a message, before the item count is set.
      state.SkipWithError(failure.c_str());
      return;
    }
  }
  // One item is one employee for a whole pass, so with kCreateAndProcess the rate covers both
  // steps together.
  state.SetItemsProcessed(state.iterations() * employees);
}

void BM_CreateAndProcessAMonth(benchmark::State& state) { RunMonth(state, kCreateAndProcess); }
void BM_CreateAMonth(benchmark::State& state) { RunMonth(state, kCreate); }
void BM_ProcessAMonth(benchmark::State& state) { RunMonth(state, kProcess); }
void BM_WalkAMonthWithoutCalculation(benchmark::State& state) { RunMonth(state, kWalk); }
void BM_ProcessAMonthAgain(benchmark::State& state) { RunMonth(state, kProcessAgain); }
void BM_CreateAMonthAgain(benchmark::State& state) { RunMonth(state, kCreateAgain); }
BENCHMARK(BM_CreateAndProcessAMonth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateAMonth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The repeat and walk variants run at 1,000 employees alone; compare them with the 1,000 figures
// of the others.
BENCHMARK(BM_CreateAMonthAgain)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAMonth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkAMonthWithoutCalculation)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAMonthAgain)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
