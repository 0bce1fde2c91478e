// Reads through the dataset components against the database server on
// 127.0.0.1 beside the same work on a local folder: a find by key, scans of
// 1,000 records read one record a request, 50 a request (read-ahead), in
// the dataset's block-read state of 50 and by the cursor's record-block
// reads of 50 (one request each when remote), and SQL through the query component
// (an indexed WHERE, a join). Each runs locally and remotely with frame
// compression 0 and 6, plain and enciphered. The server runs in this process
// on its own engine and serves a copy of the local folder.
//
// Every value read is checked against the value stored; a line whose values
// differ reports an error instead of a figure. Each remote line carries
// x_Local: its speed over the local line's (below 1 the remote side is
// slower). Times are wall-clock, as the server works on its own threads.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/scratchfolder.h"
#include "bench/serverbench_kit.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sql/tolvanquery.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"

namespace {

using namespace serverbench;
namespace fs = std::filesystem;

constexpr int32_t kScanRecords = 1'000;

enum class TWork { FindKey, Scan1, Scan50, BlockRead50, CursorBlocks50, SqlWhere, SqlJoin };

struct TWorkName {
  TWork Work;
  const char* Name;
};
constexpr TWorkName kWorks[] = {
    {TWork::FindKey, "FindKey"},
    {TWork::Scan1, "Scan1"},
    {TWork::Scan50, "Scan50"},
    {TWork::BlockRead50, "BlockRead50"},
    {TWork::CursorBlocks50, "CursorBlocks50"},
    {TWork::SqlWhere, "SqlWhere"},
    {TWork::SqlJoin, "SqlJoin"},
};

struct TMode {
  const char* Name;
  TSideKind Kind;
};
constexpr TMode kModes[] = {
    {"Local", {false, 0, false}},       {"Remote_c0", {true, 0, false}},
    {"Remote_c0_enc", {true, 0, true}}, {"Remote_c6", {true, 6, false}},
    {"Remote_c6_enc", {true, 6, true}},
};
constexpr size_t kModeCount = std::size(kModes);

// The bench folders, the server and one side per mode, made on first use.
class TBench {
 public:
  TBench() {
    for (const char* sub : {"served", "local", "config", "private"})
      fs::create_directories(Scratch_.Path() / sub);
    MakeBenchTables(Folder("served"));
    fs::copy(Folder("served"), Folder("local"), fs::copy_options::recursive);
    Server_ = std::make_unique<TBenchServer>(Folder("served"), Folder("config"));
    int64_t total = 0;
    for (int32_t id = 1; id <= kItems; ++id) {
      GroupSums_[static_cast<size_t>(GroupOf(id))] += Amount(id);
      if (id <= kScanRecords) total += Amount(id);
    }
    ScanSum_ = total;
  }
  ~TBench() {
    for (auto& side : Sides_) side.reset();
    Server_.reset();
  }

  TBenchSide& Side(size_t mode) {
    if (!Sides_[mode])
      Sides_[mode] =
          std::make_unique<TBenchSide>(std::string("bench_") + kModes[mode].Name, kModes[mode].Kind,
                                       Folder("local"), Server_->Port(), Folder("private"));
    return *Sides_[mode];
  }
  int64_t GroupSum(int32_t group) const { return GroupSums_[static_cast<size_t>(group)]; }
  int64_t ScanSum() const { return ScanSum_; }
  std::map<TWork, double> LocalNs;

 private:
  std::string Folder(const char* sub) const { return (Scratch_.Path() / sub).string(); }

  lumenbench::TScratchFolder Scratch_{"lumen_server_bench"};
  std::unique_ptr<TBenchServer> Server_;
  std::array<std::unique_ptr<TBenchSide>, kModeCount> Sides_;
  std::array<int64_t, kGroups> GroupSums_{};
  int64_t ScanSum_ = 0;
};

std::unique_ptr<TBench> gBench;

TBench& Bench() {
  if (!gBench) gBench = std::make_unique<TBench>();
  return *gBench;
}

// One kind of work on one side, its datasets open.
class TWorkload {
 public:
  TWorkload(TBench& bench, TBenchSide& side, TWork work) : Bench_(bench), Work_(work) {
    if (work == TWork::SqlWhere || work == TWork::SqlJoin) {
      side.Attach(Query_);
      Query_.SetSQLText(work == TWork::SqlWhere
                            ? "SELECT id, amount FROM item WHERE grp = :g"
                            : "SELECT item.id, item.amount, grp.title FROM item INNER JOIN grp "
                              "ON item.grp = grp.grp WHERE item.grp = :g");
      Query_.Prepare();
      return;
    }
    side.Attach(Table_);
    Table_.SetTableName("item");
    Table_.Open();
    if (work == TWork::Scan50) Table_.SetRemoteReadSize(50);
    if (work == TWork::BlockRead50) Table_.SetBlockReadSize(50);
    if (work == TWork::CursorBlocks50) {
      const TDataCursor& cursor = *Table_.Cursor();
      Records_.resize(size_t{kBlock} * cursor.GetRecordBufferLength());
      Bookmarks_.resize(size_t{kBlock} * cursor.GetBookmarkSize());
      AmountField_ = cursor.GetTableFieldNumber("amount");
    }
  }
  ~TWorkload() {
    if (Table_.Active()) Table_.SetBlockReadSize(0);
    Table_.Close();
    Query_.Close();
  }

  // Records one step reads.
  int64_t Records() const {
    switch (Work_) {
      case TWork::FindKey: return 1;
      case TWork::SqlWhere:
      case TWork::SqlJoin: return kItems / kGroups;
      default: return kScanRecords;
    }
  }

  // One step; false when a value read is not the one stored.
  bool Step(std::mt19937& random) {
    switch (Work_) {
      case TWork::FindKey: {
        const int32_t id = std::uniform_int_distribution<int32_t>(1, kItems)(random);
        return Table_.FindKey({TVariant(id)}) &&
               Table_.FieldByName("amount")->AsInteger() == Amount(id);
      }
      case TWork::SqlWhere:
      case TWork::SqlJoin:
        return Select(std::uniform_int_distribution<int32_t>(0, kGroups - 1)(random));
      case TWork::CursorBlocks50: return ReadBlocks();
      default: return Scan();
    }
  }

 private:
  static constexpr uint32_t kBlock = 50;

  // The first kScanRecords records in blocks of kBlock straight from the
  // table component's cursor.
  bool ReadBlocks() {
    TDataCursor& cursor = *Table_.Cursor();
    const size_t length = cursor.GetRecordBufferLength();
    int64_t sum = 0;
    int32_t records = 0;
    uint16_t result = 0;
    for (bool first = true; result == 0 && records < kScanRecords; first = false) {
      uint32_t count = kBlock;
      result = first ? cursor.ReadFirstRecordBlock(count, Records_, Bookmarks_)
                     : cursor.ReadNextRecordBlock(count, Records_, Bookmarks_);
      for (uint32_t n = 0; n < count && records < kScanRecords; ++n, ++records) {
        uint8_t value[4] = {};
        cursor.GetFieldData(AmountField_, std::span(Records_).subspan(n * length, length), value);
        sum += static_cast<int32_t>(GetLE32(value));
      }
    }
    return records == kScanRecords && sum == Bench_.ScanSum();
  }
  bool Scan() {
    TField* amount = Table_.FieldByName("amount");
    int64_t sum = 0;
    int32_t records = 0;
    for (Table_.First(); !Table_.Eof() && records < kScanRecords; Table_.Next()) {
      sum += amount->AsInteger();
      ++records;
    }
    return records == kScanRecords && sum == Bench_.ScanSum();
  }
  bool Select(int32_t group) {
    Query_.ParamByName("g")->SetAsInteger(group);
    Query_.Open();
    TField* amount = Query_.FieldByName("amount");
    TField* title = Work_ == TWork::SqlJoin ? Query_.FieldByName("title") : nullptr;
    const std::string expected = "GROUP " + std::to_string(group);
    int64_t sum = 0;
    int64_t rows = 0;
    bool titles = true;
    for (; !Query_.Eof(); Query_.Next()) {
      sum += amount->AsInteger();
      ++rows;
      if (title != nullptr && title->AsString() != expected) titles = false;
    }
    Query_.Close();
    return titles && rows == kItems / kGroups && sum == Bench_.GroupSum(group);
  }

  TBench& Bench_;
  TWork Work_;
  TTOLVANTable Table_;
  TTOLVANQuery Query_;
  std::vector<uint8_t> Records_;
  std::vector<uint8_t> Bookmarks_;
  int32_t AmountField_ = 0;
};

// Local nanoseconds a step, measured here when the local line did not run.
double LocalNs(TWork work) {
  TBench& bench = Bench();
  auto found = bench.LocalNs.find(work);
  if (found != bench.LocalNs.end()) return found->second;
  TWorkload load(bench, bench.Side(0), work);
  std::mt19937 random(7);
  int64_t steps = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::duration{};
  while (elapsed < std::chrono::milliseconds(300)) {
    load.Step(random);
    ++steps;
    elapsed = std::chrono::steady_clock::now() - start;
  }
  return bench.LocalNs[work] =
             std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(steps);
}

void BM_Work(benchmark::State& state, TWork work, size_t mode) {
  TBench& bench = Bench();
  const bool sql = work == TWork::SqlWhere || work == TWork::SqlJoin;
  std::unique_ptr<TWorkload> load;
  try {
    load = std::make_unique<TWorkload>(bench, bench.Side(mode), work);
  } catch (const ETOLVANEngineError& e) {
    // The session itself connected (the table lines ran): a query component
    // without remote statements answers a statement with 11280.
    if (sql && mode != 0 && e.ErrorCode() == TOLVAN_REMOTECONNECT)
      return state.SkipWithError("skipped: remote SQL statements are not in this build (11280)");
    return state.SkipWithError((std::string("cannot start: ") + e.what()).c_str());
  } catch (const std::exception& e) {
    return state.SkipWithError((std::string("cannot start: ") + e.what()).c_str());
  }
  std::mt19937 random(20261213);
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  try {
    for (auto _ : state) right = load->Step(random) && right;
  } catch (const std::exception& e) {
    state.SkipWithError((std::string("failed: ") + e.what()).c_str());
    return;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  if (!right) return state.SkipWithError("a value read differs from the one stored");
  state.SetItemsProcessed(state.iterations() * load->Records());
  if (mode == 0)
    bench.LocalNs[work] = ns;
  else
    state.counters["x_Local"] = LocalNs(work) / ns;
}

}  // namespace

int main(int argc, char** argv) {
  for (const TWorkName& work : kWorks)
    for (size_t mode = 0; mode < kModeCount; ++mode)
      benchmark::RegisterBenchmark((std::string(work.Name) + "/" + kModes[mode].Name).c_str(),
                                   BM_Work, work.Work, mode)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBench.reset();
  return 0;
}
