// Rows per second of the grid's model against the bare dataset beneath the
// form, over tables of 10k, 100k and 1M records (a name, a number, an amount
// and a date): the model reads every row's cells through its own second
// dataset a block at a time; the dataset walks First to Eof reading the same
// display texts. Each dataset run comes first; the grid run after it carries
// the ratio of its rate to the dataset's (x_DataSet) and the bytes of rows
// the model keeps once it has read them all (model_bytes).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/pairedpasses.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "ui/gridmodel.h"

namespace {

using namespace tolvan;
using lumenbench::ThreadSeconds;

struct TData {
  ScratchDir Dir{"grid_bench"};
  TTOLVANSession Session;
  std::unique_ptr<TTOLVANDatabase> Database;
  std::map<int, std::unique_ptr<TTOLVANTable>> Tables;

  TData() {
    Session.SetSessionName("GridBench");
    Session.SetPrivateDir(Dir.Path().string());
    Database = std::make_unique<TTOLVANDatabase>(&Session);
    Database->SetSessionName("GridBench");
    Database->SetDatabaseName("GridData");
    Database->SetDirectory(Dir.Path().string());
    Database->Open();
  }
  // The open table of `rows` records, made and filled on first use.
  TTOLVANTable& Table(int rows) {
    auto& table = Tables[rows];
    if (table) return *table;
    table = std::make_unique<TTOLVANTable>();
    table->SetSessionName("GridBench");
    table->SetDatabaseName("GridData");
    table->SetTableName("rows" + std::to_string(rows));
    table->FieldDefs().Add("name", ftString, 30, false);
    table->FieldDefs().Add("num", ftInteger, 0, false);
    table->FieldDefs().Add("amount", ftBCD, 2, false);
    table->FieldDefs().Add("paid", ftDate, 0, false);
    table->CreateTable();
    table->Open();
    for (int i = 1; i <= rows; ++i) {
      table->Append();
      table->FieldByName("name")->SetAsString("Employee number " + std::to_string(i));
      table->FieldByName("num")->SetAsInteger(i);
      table->FieldByName("amount")->SetAsFloat(1500.0 + i % 977);
      table->FieldByName("paid")->SetAsDateTime(45658.0 + i % 365);
      table->Post();
    }
    table->FieldByName("amount")->SetDisplayFormat("#,0.00");
    table->First();
    return *table;
  }
};

TData& Data() {
  static TData data;
  return data;
}

std::map<int, double> gDataSetRates;

void DataSetRead(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TTOLVANTable& table = Data().Table(rows);
  int64_t read = 0;
  size_t sum = 0;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    for (table.First(); !table.Eof(); table.Next(), ++read)
      for (TField* field : table.Fields()) sum += field->DisplayText().size();
  }
  benchmark::DoNotOptimize(sum);
  const double seconds = ThreadSeconds() - start;
  gDataSetRates[rows] = static_cast<double>(read) / seconds;
  state.SetItemsProcessed(read);
}

void GridRead(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TTOLVANTable& table = Data().Table(rows);
  lumen::ui::TGridModel model;
  model.SetColumns({{"name", "Name", 0, true, "", false},
                    {"num", "Number", 0, true, "", false},
                    {"amount", "Amount", 0, true, "", false},
                    {"paid", "Paid", 0, true, "", false}});
  int64_t read = 0;
  size_t sum = 0;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    model.SetRows(lumen::ui::MakeGridRows(table));
    for (int r = 0; r < model.rowCount(); ++r, ++read)
      for (int c = 0; c < model.columnCount(); ++c)
        sum +=
            static_cast<size_t>(model.data(model.index(r, c), Qt::DisplayRole).toString().size());
  }
  benchmark::DoNotOptimize(sum);
  const double seconds = ThreadSeconds() - start;
  state.SetItemsProcessed(read);
  if (read != static_cast<int64_t>(state.iterations()) * rows)
    state.SkipWithError("not every row was read");
  if (auto rate = gDataSetRates.find(rows); rate != gDataSetRates.end())
    state.counters["x_DataSet"] = static_cast<double>(read) / seconds / rate->second;
  state.counters["model_bytes"] = static_cast<double>(model.MemoryBytes());
}

const bool gRegistered = [] {
  for (int rows : {10'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("DataSet/Read", DataSetRead)
        ->Arg(rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Grid/Read", GridRead)->Arg(rows)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
