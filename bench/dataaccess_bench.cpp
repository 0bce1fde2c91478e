// The payroll core's data access: opening and closing every table of the
// table module by "all" (with its checks of default rows) on a company
// folder, and rate-table lookups per second through the table adapter
// against the same bands held in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/scratchfolder.h"
#include "core/datamodu.h"
#include "core/datatemp.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "schema/createtables.h"
#include "schema/tabledefs.h"
#include "statutory/tableratesource.h"

namespace {

using namespace lumen;
using tolvan::Currency;

constexpr int kPcbBands = 1700;  // about the shipped table's size

// A company folder with every table and a pcbtbl of kPcbBands bands of 50.
class TCompanyFolder {
 public:
  TCompanyFolder() {
    Globals().gDataFolder = Globals().gDataFolderVar = Folder_;
    if (::chdir(Folder_.c_str()) != 0) throw std::runtime_error("chdir");
    Temp_ = std::make_unique<TdtaTemp>(Folder_);
    CreateDataTables("MyData");
    CreateReferenceTables("MyData");
    tolvan::TTOLVANTable pcb;
    pcb.SetSessionName("Default");
    CreateTableIfMissing(pcb, "MyControl", *FindTableDef("pcbtbl"), nullptr);
    pcb.Open();
    for (int i = 0; i < kPcbBands; ++i) {
      pcb.Append();
      pcb.FieldByName("salfrom")->SetAsInteger(i * 50 + 1);
      pcb.FieldByName("salto")->SetAsInteger(i * 50 + 50);
      pcb.FieldByName("cat1")->SetAsFloat(i * 1.5);
      pcb.Post();
    }
    pcb.Close();
    Mod_ = std::make_unique<TdtaMod>();
  }
  ~TCompanyFolder() {
    FreeWorkQueries();
    Mod_.reset();
    Temp_.reset();
    tolvan::DefaultSession().Close();
  }

 private:
  lumenbench::TScratchFolder Scratch_{"dataaccess_bench"};
  std::string Folder_ = Scratch_.Name();
  std::unique_ptr<TdtaTemp> Temp_;
  std::unique_ptr<TdtaMod> Mod_;
};

// The same bands in memory, looked up as the table statement does.
class TMemoryPcb : public IRateSource {
 public:
  TMemoryPcb() {
    for (int i = 0; i < kPcbBands; ++i) {
      Bands_[i * 50 + 1] = {0, i * 50 + 1, i * 50 + 50, Currency(i * 1.5)};
    }
  }
  std::optional<TEpfPartRow> FindEpfPart(const std::string&) override { return std::nullopt; }
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool, Currency, const std::string&) override {
    return std::nullopt;
  }
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule, int32_t) override { return {}; }
  std::optional<TPcbBand> FindPcbBand(int32_t whole, const std::string&) override {
    auto it = Bands_.upper_bound(whole);
    if (it == Bands_.begin()) return std::nullopt;
    return std::prev(it)->second;
  }

 private:
  std::map<int32_t, TPcbBand> Bands_;
};

void BM_OpenTablesAll(benchmark::State& state) {
  TCompanyFolder folder;
  for (auto _ : state) {
    OpenTables("all", true, false);
    OpenTables("all", false, false);
  }
}
BENCHMARK(BM_OpenTablesAll)->Unit(benchmark::kMillisecond);

void RunPcbLookups(benchmark::State& state, IRateSource& rates) {
  int32_t wage = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rates.FindPcbBand(wage, "CAT1"));
    wage = (wage * 7919 + 13) % (kPcbBands * 50);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PcbLookupTable(benchmark::State& state) {
  TCompanyFolder folder;
  TTableRateSource rates;
  RunPcbLookups(state, rates);
}
BENCHMARK(BM_PcbLookupTable);

void BM_PcbLookupMemory(benchmark::State& state) {
  TMemoryPcb rates;
  RunPcbLookups(state, rates);
}
BENCHMARK(BM_PcbLookupMemory);

}  // namespace
