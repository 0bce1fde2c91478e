// A month's pay records created and totalled for 1,000 and 10,000
// employees, as the payroll run creates them (one appended, filled and
// posted row per employee), and the integrity check's structure statements
// run again over a company folder whose pay table holds 10,000 rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/scratchfolder.h"
#include "core/globals.h"
#include "core/integrity.h"
#include "core/payrecord.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "schema/createtables.h"
#include "schema/tabledefs.h"

namespace {

// A company folder with empdata, payin and prefer, `employees` employees
// (every fourth joined in the payroll month, so that it is prorated) and
// the payroll month April 2024; removed when the object goes.
class TPayFolder {
 public:
  // Builds the folder from nothing: globals, session and database first, then the tables, then the
  // rows. The two globals are shared by the whole program and outlast the object, so the next
  // TPayFolder overwrites them.
  explicit TPayFolder(int employees) {
    lumen::TGlobals& g = lumen::Globals();
    g.gDataFolder = Folder;
    g.gPayrollDate = lumen::EncodeDate(2024, 4, 30);
    tolvan::DefaultSession().Open();
    tolvan::DefaultSession().AddPassword(std::string(lumen::kTablePassword));
    Data.SetSessionName("Default");
    Data.SetDatabaseName("MyData");
    Data.SetDirectory(Folder);
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    // The null last argument gives these tables no seed rows. The constructor puts rows in prefer
    // and empdata alone, so payin starts empty.
    for (const char* name : {"empdata", "payin", "prefer", "leaveadv", "pcbtbl"})
      lumen::CreateTableIfMissing(table, "MyData", *lumen::FindTableDef(name), nullptr);
    Data.Execute("INSERT INTO prefer (coname) VALUES ('BENCH')");
    table.SetTableName("empdata");
    table.Open();
    for (int i = 0; i < employees; ++i) {
      table.Append();
      table.FieldByName("eno")->SetAsString("E" + std::to_string(100000 + i));
      table.FieldByName("ename")->SetAsString("EMPLOYEE NUMBER " + std::to_string(i));
      // Daily staff are i = 9, 19, 29 and so on, 100 among 1,000. These numbers are odd, while the
      // mid-month joiners below are multiples of four, so no daily employee is also prorated.
      table.FieldByName("ums")->SetAsString(i % 10 == 9 ? "DAILY" : "MONTHLY");
      table.FieldByName("ebasic")->SetAsFloat(2500 + i % 700);
      table.FieldByName("eallow")->SetAsFloat(150);
      table.FieldByName("monthlyrate")->SetAsFloat(2500 + i % 700);
      table.FieldByName("dailyrate")->SetAsFloat(110);
      table.FieldByName("ejoin")->SetAsDateTime(i % 4 == 0 ? lumen::EncodeDate(2024, 4, 16)
                                                           : lumen::EncodeDate(2019, 1, 2));
      table.Post();
    }
  }
  // The database closes before the session it belongs to. The members go after this body, in
  // reverse order of declaration, so the scratch folder goes last.
  ~TPayFolder() {
    Data.Close();
    tolvan::DefaultSession().Close();
  }

  // Must stay declared ahead of Folder, whose initializer reads its name; the constructor body
  // then uses both.
  lumenbench::TScratchFolder Scratch{"payrecord_bench"};
  std::string Folder = Scratch.Name();
  tolvan::TTOLVANDatabase Data;
};

// Makes one pay row per empdata row, in the order of the walk. The walk has a table object of its
// own, so its position does not depend on where `empdata` is left. payin, empdata and prefer must
// be open on entry.
void CreateMonth(tolvan::TTOLVANTable& payin, tolvan::TTOLVANTable& empdata,
                 tolvan::TTOLVANTable& prefer) {
  const lumen::TPayTables tables{payin, empdata, prefer};
  tolvan::TTOLVANTable walk;
  walk.SetSessionName("Default");
  walk.SetDatabaseName("MyData");
  walk.SetTableName("empdata");
  walk.Open();
  for (walk.First(); !walk.Eof(); walk.Next()) {
    // The month is the one TPayFolder puts in gPayrollDate; change the two together.
    lumen::CreatePayinRecord(tables, "202404", walk.FieldByName("record")->AsInteger(), false,
                             true);
    payin.Post();
  }
}

void BM_CreateAMonthOfPayRecords(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  TPayFolder folder(employees);
  // Declared after `folder`, so they are destroyed before its destructor closes the database and
  // the session.
  tolvan::TTOLVANTable payin, empdata, prefer;
  for (auto [table, name] :
       {std::pair{&payin, "payin"}, std::pair{&empdata, "empdata"}, std::pair{&prefer, "prefer"}}) {
    table->SetSessionName("Default");
    table->SetDatabaseName("MyData");
    table->SetTableName(name);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying payin stays outside the timing. Without it the second pass would start over the
    // first one's rows instead of an empty table.
    payin.Close();
    folder.Data.Execute("DELETE FROM payin");
    payin.Open();
    empdata.Open();
    prefer.Open();
    state.ResumeTiming();
    CreateMonth(payin, empdata, prefer);
  }
  // One item is one pay record: 3 iterations over 1,000 employees count as 3,000.
  state.SetItemsProcessed(state.iterations() * employees);
}
BENCHMARK(BM_CreateAMonthOfPayRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StructureStatementsRerun(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  TPayFolder folder(employees);
  {
    // The block ends the life of these table objects before the integrity check runs over the same
    // folder.
    tolvan::TTOLVANTable payin, empdata, prefer;
    for (auto [table, name] : {std::pair{&payin, "payin"}, std::pair{&empdata, "empdata"},
                               std::pair{&prefer, "prefer"}}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
      table->SetTableName(name);
      table->Open();
    }
    CreateMonth(payin, empdata, prefer);
  }
  // Being ahead of the loop, this first call is not timed; the loop measures repeats over a
  // structure already brought up.
  lumen::CheckTableIntegrity(false, false);  // brings the tables up once
  for (auto _ : state) lumen::CheckTableIntegrity(false, false);
  state.counters["payin_rows"] = employees;
}
BENCHMARK(BM_StructureStatementsRerun)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
