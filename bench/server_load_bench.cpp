// Load on the database server on 127.0.0.1: 50 client threads, each with a
// remote session of its own, for 60 seconds run a mix of 40% finds by a
// random key, 40% scans of 20 records from a random key (read ahead in one
// request) and 20% small transactions (find a random record, change its
// amount, commit). Then the same threads run the same mix for the same time
// through 50 local sessions on a copy of the folder. Prints operations a
// second and the 50th, 95th and 99th percentile latency of each side and of
// each kind of operation, and the remote figures over the local ones. Reads
// check the ids and groups they find; afterwards each side's table must
// hold exactly one change per acknowledged write.
//
// Before the mix, one session a side reads the first kSequentialRows
// records of the table in key order, a table component walking Next from
// First and a SELECT result walked, with the components' default read
// size, the best of kSequentialRounds rounds; the times, the remote
// requests of one round and the remote time over the local one are
// printed.
//
// Environment: LUMEN_LOAD_SECONDS (default 60) and LUMEN_LOAD_THREADS
// (default 50) for shorter tries; LUMEN_LOAD_COMPRESSION (0 to 9, default
// 0) and LUMEN_LOAD_ENCIPHERED (1: enciphered frames) for the remote
// frames; LUMEN_LOAD_PING (seconds, default none) has every remote session
// ping the server at that interval meanwhile. Runs by itself to its end;
// not a test.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratchfolder.h"
#include "bench/serverbench_kit.h"
#include "engine/base/engineerror.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/sql/tolvanquery.h"

namespace {

using namespace serverbench;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int32_t kScanRecords = 20;
constexpr int32_t kSequentialRows = 10'000;
constexpr int kSequentialRounds = 5;

enum TKind { kFind, kScan, kWrite, kKinds };
constexpr const char* kKindNames[kKinds] = {"find", "scan", "write"};

int EnvOr(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// What one thread saw: latencies in microseconds by kind, and the failed
// operations by their error.
struct TTally {
  std::array<std::vector<uint32_t>, kKinds> Micros;
  std::map<std::string, int64_t> Failures;
  int64_t WrongValues = 0;
};

// One client: its side (session and database) and its table.
class TClient {
 public:
  explicit TClient(std::unique_ptr<TBenchSide> side) : Side_(std::move(side)) {
    Side_->Attach(Item_);
    Item_.SetTableName("item");
    Item_.Open();
    Item_.SetRemoteReadSize(kScanRecords);
  }
  ~TClient() {
    Item_.Close();
    Side_.reset();
  }

  // Runs the mix until `stop`; the random sequence starts from `seed`.
  void Run(const std::atomic<bool>& stop, uint32_t seed, TTally& tally) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> ids(1, kItems);
    std::uniform_int_distribution<int> percent(0, 99);
    while (!stop.load(std::memory_order_relaxed)) {
      const int roll = percent(random);
      const TKind kind = roll < 40 ? kFind : roll < 80 ? kScan : kWrite;
      const int32_t id = ids(random);
      const auto start = TClock::now();
      try {
        if (!Do(kind, id)) ++tally.WrongValues;
      } catch (const std::exception& e) {
        Recover();
        ++tally.Failures[std::string(kKindNames[kind]) + ": " + e.what()];
        continue;
      }
      tally.Micros[kind].push_back(static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start).count()));
    }
  }

 private:
  // One operation; false when a value read is not the one stored (the
  // writes change amounts only, so ids and groups are checked).
  bool Do(TKind kind, int32_t id) {
    TField* idField = Item_.FieldByName("id");
    TField* grp = Item_.FieldByName("grp");
    if (kind == kFind) return Item_.FindKey({TVariant(id)}) && grp->AsInteger() == GroupOf(id);
    if (kind == kScan) {
      Item_.FindNearest({TVariant(id)});
      int32_t expected = id;
      for (int32_t n = 0; n < kScanRecords && !Item_.Eof(); ++n, ++expected, Item_.Next())
        if (idField->AsInteger() != expected || grp->AsInteger() != GroupOf(expected)) return false;
      return true;
    }
    Side_->Database().StartTransaction();
    if (!Item_.FindKey({TVariant(id)})) {
      Side_->Database().Rollback();
      return false;
    }
    Item_.Edit();
    TField* amount = Item_.FieldByName("amount");
    amount->SetAsInteger(amount->AsInteger() + 1);
    Item_.Post();
    Side_->Database().Commit();
    return true;
  }
  // After a failed operation: nothing left half done.
  void Recover() {
    try {
      if (Item_.State() != dsBrowse) Item_.Cancel();
      if (Side_->Database().GetInTransaction()) Side_->Database().Rollback();
    } catch (const std::exception&) {
    }
  }

  std::unique_ptr<TBenchSide> Side_;
  TTOLVANTable Item_;
};

struct TFigures {
  double OpsPerSecond = 0;
  std::array<double, 3> Percentiles{};  // milliseconds: p50, p95, p99
  int64_t Operations = 0;
};

TFigures Figures(std::vector<uint32_t> micros, double seconds) {
  TFigures f;
  f.Operations = static_cast<int64_t>(micros.size());
  f.OpsPerSecond = static_cast<double>(micros.size()) / seconds;
  if (micros.empty()) return f;
  std::sort(micros.begin(), micros.end());
  const double points[] = {0.50, 0.95, 0.99};
  for (size_t i = 0; i < 3; ++i) {
    const auto at = static_cast<size_t>(points[i] * static_cast<double>(micros.size() - 1));
    f.Percentiles[i] = micros[at] / 1000.0;
  }
  return f;
}

// What one side did: all operations and each kind.
struct TSideFigures {
  TFigures All;
  std::array<TFigures, kKinds> Kinds;
  std::map<std::string, int64_t> Failures;
  int64_t WrongValues = 0;
  // Amounts added to the table, found by reading it afterwards: every
  // acknowledged write added exactly one.
  int64_t ChangesFound = 0;
};

// The sum of every amount of the item table in `folder`, read through a
// local session once the side's sessions are gone.
int64_t SumOfAmounts(const std::string& folder, const std::string& privateFolder,
                     const std::string& name) {
  TBenchSide side(name, TSideKind{}, folder, 0, privateFolder);
  TTOLVANTable item;
  side.Attach(item);
  item.SetTableName("item");
  item.Open();
  TField* amount = item.FieldByName("amount");
  int64_t sum = 0;
  for (item.First(); !item.Eof(); item.Next()) sum += amount->AsInteger();
  item.Close();
  return sum;
}

TSideFigures RunSide(std::vector<std::unique_ptr<TClient>>& clients, int seconds) {
  std::vector<TTally> tallies(clients.size());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = TClock::now();
  for (size_t i = 0; i < clients.size(); ++i)
    threads.emplace_back(
        [&, i] { clients[i]->Run(stop, 1000u + static_cast<uint32_t>(i), tallies[i]); });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
  TSideFigures side;
  std::vector<uint32_t> all;
  for (int kind = 0; kind < kKinds; ++kind) {
    std::vector<uint32_t> micros;
    for (const TTally& t : tallies)
      micros.insert(micros.end(), t.Micros[kind].begin(), t.Micros[kind].end());
    all.insert(all.end(), micros.begin(), micros.end());
    side.Kinds[kind] = Figures(std::move(micros), elapsed);
  }
  side.All = Figures(std::move(all), elapsed);
  for (const TTally& t : tallies) {
    side.WrongValues += t.WrongValues;
    for (const auto& [what, count] : t.Failures) side.Failures[what] += count;
  }
  return side;
}

void PrintLine(const char* side, const char* kind, const TFigures& f) {
  std::printf("%-7s %-6s %10lld %10.0f %9.3f %9.3f %9.3f\n", side, kind,
              static_cast<long long>(f.Operations), f.OpsPerSecond, f.Percentiles[0],
              f.Percentiles[1], f.Percentiles[2]);
}

void PrintSide(const char* name, const TSideFigures& side) {
  PrintLine(name, "all", side.All);
  for (int kind = 0; kind < kKinds; ++kind) PrintLine(name, kKindNames[kind], side.Kinds[kind]);
  if (side.WrongValues != 0)
    std::printf("%-7s WRONG VALUES READ: %lld\n", name, static_cast<long long>(side.WrongValues));
  for (const auto& [what, count] : side.Failures)
    std::printf("%-7s failed %lld times: %s\n", name, static_cast<long long>(count), what.c_str());
  const int64_t acknowledged = side.Kinds[kWrite].Operations;
  std::printf("%-7s writes acknowledged %lld, changes found in the table %lld%s\n", name,
              static_cast<long long>(acknowledged), static_cast<long long>(side.ChangesFound),
              acknowledged == side.ChangesFound ? "" : "  CHANGES LOST OR DOUBLED");
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// Walks `dataSet` (open) from its first record through kSequentialRows
// records, checking ids and groups: milliseconds, or -1 when a value read
// is not the one stored.
template <typename DataSet>
double WalkMilliseconds(DataSet& dataSet) {
  const auto start = TClock::now();
  TField* idField = dataSet.FieldByName("id");
  TField* grp = dataSet.FieldByName("grp");
  int32_t expected = 1;
  for (dataSet.First(); !dataSet.Eof() && expected <= kSequentialRows; dataSet.Next(), ++expected)
    if (idField->AsInteger() != expected || grp->AsInteger() != GroupOf(expected)) return -1;
  if (expected <= kSequentialRows) return -1;
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// The sequential reads of one side: {table walk, SELECT walk} in ms, the
// best of kSequentialRounds rounds, each on a freshly opened component.
// `requests`, when given, counts the remote requests of the first round's
// walks (opening included).
std::array<double, 2> SequentialReads(TBenchSide& side,
                                      std::array<int64_t, 2>* requests = nullptr) {
  TDataSession& session = *side.Session().EngineSession();
  int walk = 0;
  if (requests != nullptr) {
    session.RemoteTrace = true;
    session.Client().Handlers.Trace = [&](const TTraceRecord& record) {
      if (record.EventType == kTraceRequest && walk < 2) ++(*requests)[walk];
    };
  }
  std::array<double, 2> best{-1, -1};
  bool wrong = false;
  for (int round = 0; round < kSequentialRounds; ++round) {
    TTOLVANTable table;
    side.Attach(table);
    table.SetTableName("item");
    table.Open();
    const double walked = WalkMilliseconds(table);
    table.Close();
    walk = round == 0 ? 1 : 2;
    TTOLVANQuery query;
    side.Attach(query);
    query.SetSQLText("SELECT id, grp, amount FROM item ORDER BY id");
    query.Open();
    const double selected = WalkMilliseconds(query);
    query.Close();
    walk = 2;
    wrong = wrong || walked < 0 || selected < 0;
    for (auto [kind, ms] : {std::pair{0, walked}, std::pair{1, selected}})
      if (ms >= 0 && (best[kind] < 0 || ms < best[kind])) best[kind] = ms;
  }
  if (requests != nullptr) {
    session.RemoteTrace = false;
    session.Client().Handlers.Trace = nullptr;
  }
  if (wrong) return {-1, -1};
  return best;
}

void PrintSequentialReads(const std::array<double, 2>& remote, const std::array<double, 2>& local,
                          const std::array<int64_t, 2>& requests) {
  const char* names[2] = {"table walk", "SELECT walk"};
  for (int i = 0; i < 2; ++i) {
    if (remote[i] < 0 || local[i] < 0) {
      std::printf("sequential %s: WRONG VALUES READ\n", names[i]);
      continue;
    }
    std::printf(
        "sequential %s of %d rows: remote %.1f ms in %lld requests, local %.1f ms, remote/local "
        "%.2fx\n",
        names[i], kSequentialRows, remote[i], static_cast<long long>(requests[i]), local[i],
        Ratio(remote[i], local[i]));
  }
}

}  // namespace

int main() {
  const int seconds = EnvOr("LUMEN_LOAD_SECONDS", 60);
  const int threads = EnvOr("LUMEN_LOAD_THREADS", 50);
  const TSideKind frames{true,
                         static_cast<uint8_t>(std::min(EnvOr("LUMEN_LOAD_COMPRESSION", 0), 9)),
                         EnvOr("LUMEN_LOAD_ENCIPHERED", 0) != 0};
  const int ping = std::min(EnvOr("LUMEN_LOAD_PING", 0), 3600);
  lumenbench::TScratchFolder scratch("lumen_server_load");
  auto folder = [&](const char* sub) { return (scratch.Path() / sub).string(); };
  for (const char* sub : {"served", "local", "config", "private"})
    fs::create_directories(folder(sub));
  MakeBenchTables(folder("served"));
  fs::copy(folder("served"), folder("local"), fs::copy_options::recursive);
  std::printf(
      "server_load: %d sessions a side, %d s a side; 40%% finds by a random key, 40%% "
      "scans of %d records, 20%% transactions changing one record\n",
      threads, seconds, kScanRecords);
  std::printf("remote frames: compression %d, %s\n", frames.Compression,
              frames.Enciphered ? "enciphered" : "plain");
  if (ping != 0) std::printf("remote sessions ping every %d s\n", ping);

  TSideFigures remote, local;
  std::array<double, 2> remoteReads{}, localReads{};
  std::array<int64_t, 2> remoteRequests{};
  try {
    TBenchServer server(folder("served"), folder("config"));
    {
      TBenchSide side("sequential_remote", frames, "", server.Port(), folder("private"));
      remoteReads = SequentialReads(side, &remoteRequests);
    }
    {
      TBenchSide side("sequential_local", TSideKind{}, folder("local"), 0, folder("private"));
      localReads = SequentialReads(side);
    }
    PrintSequentialReads(remoteReads, localReads, remoteRequests);
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < threads; ++i) {
      auto side = std::make_unique<TBenchSide>("remote" + std::to_string(i), frames, "",
                                               server.Port(), folder("private"));
      // Straight to the client: the session component keeps 30 s at least.
      if (ping != 0) {
        TRemoteClient& client = side->Session().EngineSession()->Client();
        client.SetRemotePingInterval(static_cast<uint16_t>(ping));
        client.SetRemotePing(true);
      }
      clients.push_back(std::make_unique<TClient>(std::move(side)));
    }
    remote = RunSide(clients, seconds);
    clients.clear();
  } catch (const std::exception& e) {
    std::printf("the remote side failed: %s\n", e.what());
    return 1;
  }
  int64_t initial = 0;
  for (int32_t id = 1; id <= kItems; ++id) initial += Amount(id);
  remote.ChangesFound = SumOfAmounts(folder("served"), folder("private"), "check_served") - initial;
  try {
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < threads; ++i)
      clients.push_back(std::make_unique<TClient>(std::make_unique<TBenchSide>(
          "local" + std::to_string(i), TSideKind{}, folder("local"), 0, folder("private"))));
    local = RunSide(clients, seconds);
  } catch (const std::exception& e) {
    std::printf("the local side failed: %s\n", e.what());
    return 1;
  }
  local.ChangesFound = SumOfAmounts(folder("local"), folder("private"), "check_local") - initial;

  std::printf("%-7s %-6s %10s %10s %9s %9s %9s\n", "side", "kind", "ops", "ops/s", "p50 ms",
              "p95 ms", "p99 ms");
  PrintSide("remote", remote);
  PrintSide("local", local);
  std::printf("remote/local: ops/s %.3f, p50 %.2fx, p95 %.2fx, p99 %.2fx\n",
              Ratio(remote.All.OpsPerSecond, local.All.OpsPerSecond),
              Ratio(remote.All.Percentiles[0], local.All.Percentiles[0]),
              Ratio(remote.All.Percentiles[1], local.All.Percentiles[1]),
              Ratio(remote.All.Percentiles[2], local.All.Percentiles[2]));
  const bool readsRight =
      std::min({remoteReads[0], remoteReads[1], localReads[0], localReads[1]}) >= 0;
  const bool clean = readsRight && remote.WrongValues == 0 && local.WrongValues == 0 &&
                     remote.ChangesFound == remote.Kinds[kWrite].Operations &&
                     local.ChangesFound == local.Kinds[kWrite].Operations;
  return clean ? 0 : 2;
}
