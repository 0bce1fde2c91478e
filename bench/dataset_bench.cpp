// Records per second of an engine dataset against the bare cursor beneath
// it, over the same table of 100k records (a name, a number, an amount and
// a date): scrolling from the first record to the end, and scrolling while
// reading every field (the dataset by FieldByName, the cursor by field
// number). Each cursor run comes first; the dataset run after it carries
// the ratio of its rate to the cursor's (x_Cursor).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/pairedpasses.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvandataset.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datadirectory.h"
#include "engine/tables/tablecreate.h"

namespace {

using namespace tolvan;
using lumenbench::ThreadSeconds;

constexpr int kRecords = 100'000;

// A table dataset whose cursor opens the named table of the database.
class TBenchTable : public TTOLVANDataSet {
 public:
  TBenchTable(TTOLVANDatabase& database, std::string table)
      : Database_(database), Table_(std::move(table)) {}
  ~TBenchTable() override {
    Destroying();
    Close();
  }

 protected:
  std::unique_ptr<TDataCursor> CreateCursor() override {
    auto cursor = std::make_unique<TDataCursor>(*Database_.DataDirectory());
    cursor->SetTableName(Table_);
    cursor->Open();
    return cursor;
  }

 private:
  TTOLVANDatabase& Database_;
  std::string Table_;
};

TFieldDescriptor Field(uint16_t number, const std::string& name, uint8_t type,
                       uint8_t subType = fldstNONE, uint16_t size = 0) {
  TFieldDescriptor field;
  field.FieldNo = number;
  field.Name = name;
  field.FieldType = type;
  field.SubType = subType;
  field.Size = size;
  return field;
}

// The scratch database with the table "wages", filled once.
struct TData {
  ScratchDir Dir{"dataset_bench"};
  TTOLVANSession Session;
  std::unique_ptr<TTOLVANDatabase> Database;

  TData() {
    Session.SetSessionName("Bench");
    Session.SetPrivateDir(Dir.Path().string());
    Database = std::make_unique<TTOLVANDatabase>(&Session);
    Database->SetDatabaseName("BenchData");
    Database->SetDirectory(Dir.Path().string());
    Database->Open();
    TTableDefinition definition;
    definition.Fields = {Field(1, "name", fldSTRING, fldstVARCHAR, 30), Field(2, "num", fldINTEGER),
                         Field(3, "amount", fldFLOAT), Field(4, "paid", fldDATE)};
    CreateTableIn(*Database->DataDirectory(), "wages", {}, definition, false);
    TBenchTable table(*Database, "wages");
    table.Open();
    for (int i = 1; i <= kRecords; ++i) {
      table.Append();
      table.FieldByName("name")->SetAsString("Employee number " + std::to_string(i));
      table.FieldByName("num")->SetAsInteger(i);
      table.FieldByName("amount")->SetAsFloat(1500.0 + i % 977);
      table.FieldByName("paid")->SetAsDateTime(45658.0 + i % 365);
      table.Post();
    }
  }
};

TData& Data() {
  static TData data;
  return data;
}

std::map<std::string, double> gCursorRates;

void Report(benchmark::State& state, const std::string& name, double seconds, int64_t records,
            bool cursor) {
  const auto total = static_cast<double>(records);
  state.SetItemsProcessed(records);
  if (records != static_cast<int64_t>(state.iterations()) * kRecords)
    state.SkipWithError("not every record was visited");
  if (cursor) {
    gCursorRates[name] = total / seconds;
  } else if (auto rate = gCursorRates.find(name); rate != gCursorRates.end()) {
    state.counters["x_Cursor"] = total / seconds / rate->second;
  }
}

void CursorScroll(benchmark::State& state, bool readFields) {
  TDataCursor cursor(*Data().Database->DataDirectory());
  cursor.SetTableName("wages");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  std::vector<uint8_t> value(64);
  int64_t records = 0;
  double sum = 0;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      ++records;
      if (!readFields) continue;
      for (int32_t field = 1; field <= 4; ++field) {
        cursor.GetFieldData(field, record, value);
        sum += value[0];
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  Report(state, readFields ? "Read" : "Scroll", ThreadSeconds() - start, records, true);
}

// `grid` rows: a data link keeps that many buffers, as a grid does.
void DataSetScroll(benchmark::State& state, bool readFields, int grid) {
  TBenchTable table(*Data().Database, "wages");
  TDataSource source;
  TDataLink link;
  if (grid > 0) {
    source.SetDataSet(&table);
    link.SetBufferCount(grid);
    link.SetDataSource(&source);
  }
  table.Open();
  int64_t records = 0;
  double sum = 0;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    for (table.First(); !table.Eof(); table.Next()) {
      ++records;
      if (!readFields) continue;
      sum += static_cast<double>(table.FieldByName("name")->AsString().size());
      sum += table.FieldByName("num")->AsInteger();
      sum += table.FieldByName("amount")->AsFloat();
      sum += table.FieldByName("paid")->AsDateTime();
    }
  }
  benchmark::DoNotOptimize(sum);
  Report(state, readFields ? "Read" : "Scroll", ThreadSeconds() - start, records, false);
}

const bool gRegistered = [] {
  benchmark::RegisterBenchmark("Cursor/Scroll", CursorScroll, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DataSet/Scroll", DataSetScroll, false, 0)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DataSet/ScrollGrid20", DataSetScroll, false, 20)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cursor/Read", CursorScroll, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DataSet/Read", DataSetScroll, true, 0)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
