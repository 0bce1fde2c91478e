// Records per second of an engine dataset against the bare cursor beneath
// it, over the same table of 100k records (a name, a number, an amount and
// a date): scrolling from the first record to the end, and scrolling while
// reading every field (the dataset by FieldByName, the cursor by field
// number). Each dataset line carries the ratio of its rate to the cursor's
// (x_Cursor): the median over pairs of whole passes, a cursor pass and a
// dataset pass in turn, the order alternating pair by pair, so that both
// sides meet the same load.
#include <benchmark/benchmark.h>

#include <cstdint>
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
using lumenbench::AlternatePairs;
using lumenbench::SecondsOf;
using lumenbench::ThreadSeconds;
using lumenbench::TPairedFigures;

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

// A pass of the cursor from its first record to its last, reading each
// record's four fields by number when `readFields`; the records read.
int64_t CursorPass(TDataCursor& cursor, std::vector<uint8_t>& record, std::vector<uint8_t>& value,
                   bool readFields, double& sum) {
  int64_t records = 0;
  double read = 0;  // summed here, in a register, and handed over at the end
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    ++records;
    if (!readFields) continue;
    for (int32_t field = 1; field <= 4; ++field) {
      cursor.GetFieldData(field, record, value);
      read += value[0];
    }
  }
  sum += read;
  return records;
}

// The dataset's pass: the same records, each field by FieldByName.
int64_t DataSetPass(TDataSet& table, bool readFields, double& sum) {
  int64_t records = 0;
  double read = 0;  // as in CursorPass
  for (table.First(); !table.Eof(); table.Next()) {
    ++records;
    if (!readFields) continue;
    read += static_cast<double>(table.FieldByName("name")->AsString().size());
    read += table.FieldByName("num")->AsInteger();
    read += table.FieldByName("amount")->AsFloat();
    read += table.FieldByName("paid")->AsDateTime();
  }
  sum += read;
  return records;
}

// A cursor over the table, with its record and value buffers.
struct TBareCursor {
  TDataCursor Cursor{*Data().Database->DataDirectory()};
  std::vector<uint8_t> Record;
  std::vector<uint8_t> Value = std::vector<uint8_t>(64);
  TBareCursor() {
    Cursor.SetTableName("wages");
    Cursor.Open();
    Record.resize(Cursor.GetRecordBufferLength());
  }
};

bool EveryRecord(benchmark::State& state, int64_t records, int64_t passes) {
  if (records == passes * kRecords) return true;
  state.SkipWithError("not every record was visited");
  return false;
}

void CursorScroll(benchmark::State& state, bool readFields) {
  TBareCursor bare;
  int64_t records = 0;
  double sum = 0;
  for (auto _ : state) records += CursorPass(bare.Cursor, bare.Record, bare.Value, readFields, sum);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(records);
  EveryRecord(state, records, static_cast<int64_t>(state.iterations()));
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
  for (auto _ : state) records += DataSetPass(table, readFields, sum);
  state.SetItemsProcessed(records);
  if (!EveryRecord(state, records, static_cast<int64_t>(state.iterations()))) return;
  // The ratio: pairs of passes, the cursor's and the dataset's in turn.
  TBareCursor bare;
  const TPairedFigures figures = AlternatePairs(9, [&](bool dataSet, int) {
    int64_t passRecords = 0;
    const double seconds = SecondsOf(ThreadSeconds, [&] {
      passRecords = dataSet ? DataSetPass(table, readFields, sum)
                            : CursorPass(bare.Cursor, bare.Record, bare.Value, readFields, sum);
    });
    return EveryRecord(state, passRecords, 1) ? seconds : -1.0;
  });
  benchmark::DoNotOptimize(sum);
  if (figures.Completed) state.counters["x_Cursor"] = figures.Ratio;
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
