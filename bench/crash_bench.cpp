// Many kills of a writer, as the crash tests do them a few at a time: the
// writer process (journalcrash_helper) commits a seeded stream of random
// small transactions and single posts (appends, changes, deletes, memos) to
// the table "acc" and is killed exactly before a seeded file write. After
// each kill this process opens the table, which plays back the journal the
// writer left: every acknowledged row must be there value for value with
// its memo, the change in flight wholly there or wholly absent, the name
// index must hold every row, no journal may be left, and verify must be
// clean without repair. The next round goes on from the recovered table.
//
// Prints the kills, the recoveries (kills that left a journal to play back)
// and the failures (kills after which a check failed). Not run by CI:
//
//   CRASH_KILLS=500 CRASH_SEED=7 build/release/bench/crash_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratchfolder.h"
#include "engine/base/helperprocess.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/rollbackjournal.h"
#include "engine/tables/cursor.h"
#include "engine/tables/journalcrash_rows.h"

namespace {

using namespace tolvan;
namespace fs = std::filesystem;

#ifdef LUMEN_HELPER_JOURNALCRASH_HELPER
constexpr const char* kWriter = LUMEN_HELPER_JOURNALCRASH_HELPER;
#else
constexpr const char* kWriter = nullptr;
#endif

int EnvOr(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The checks after one kill; the problems found, one line each.
class TChecker {
 public:
  explicit TChecker(const fs::path& dir) : Dir_(dir) {
    TDataSession::Install(Engine_);
    Session_ = &static_cast<TDataSession&>(Engine_.CreateSession());
  }

  // The rows as a fresh open finds them, each read whole; problems go to
  // `problems`.
  TAccRows ReadRows(TDataDirectory& db, std::vector<std::string>& problems) {
    TAccRows rows;
    TDataCursor cursor(db);
    cursor.SetTableName("acc");
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    while (cursor.GetNextRecord(record) == 0) {
      uint8_t bytes[4] = {};
      cursor.GetFieldData(kAccId, record, bytes);
      TAccRow row;
      row.Id = static_cast<int32_t>(GetLE32(bytes));
      cursor.GetFieldData(kAccAmount, record, bytes);
      row.Amount = static_cast<int32_t>(GetLE32(bytes));
      const int32_t size = cursor.OpenBlob(kAccMemo, record, false, BlobRead);
      std::vector<uint8_t> memo(static_cast<size_t>(std::max(size, 0)));
      if (size > 0) cursor.GetBlob(kAccMemo, record, false, 0, size, memo.data());
      cursor.FreeBlob(kAccMemo, record, false);
      row.MemoLength = size;
      if (memo != RowMemo(row)) problems.push_back("memo of row " + std::to_string(row.Id));
      if (cursor.GetFieldText(kAccName, record) != "n" + std::to_string(row.Id)) {
        problems.push_back("name of row " + std::to_string(row.Id));
      }
      if (!rows.emplace(row.Id, row).second) {
        problems.push_back("row " + std::to_string(row.Id) + " twice");
      }
    }
    cursor.SetIndexName("byname");
    cursor.SetToBegin();
    size_t byName = 0;
    while (cursor.GetNextRecord(record) == 0) ++byName;
    if (byName != rows.size()) problems.push_back("the name index misses rows");
    return rows;
  }

  bool Verifies(TDataDirectory& db, std::vector<std::string>& problems) {
    TDataCursor verifier(db);
    verifier.SetTableName("acc");
    verifier.Exclusive = true;
    std::vector<std::string> log;
    verifier.SetLogHandler([&](const std::string& line) { log.push_back(line); });
    if (verifier.RepairTable(true, false, false, false)) return true;
    for (const std::string& line : log) problems.push_back("verify: " + line);
    return false;
  }

  // Checks the table after a kill: the rows are `acknowledged` or
  // `inFlight`; answers the rows found (empty when unreadable).
  TAccRows Check(const TAccRows& acknowledged, const TAccRows& inFlight,
                 std::vector<std::string>& problems) {
    TAccRows rows;
    TDataDirectory& db = Session_->OpenDataDirectory("check", Dir_.string());
    try {
      rows = ReadRows(db, problems);
      if (rows != acknowledged && rows != inFlight) {
        problems.push_back(std::to_string(rows.size()) + " rows: neither the " +
                           std::to_string(acknowledged.size()) + " acknowledged nor the " +
                           std::to_string(inFlight.size()) + " with the change in flight");
      }
      db.ForgetClosedTable("acc");
      if (TRollbackJournal::Exists((Dir_ / (std::string("acc") + TableJournalExtension)).string())) {
        problems.push_back("a journal is left after the open");
      }
      Verifies(db, problems);
      db.ForgetClosedTable("acc");
    } catch (const std::exception& error) {
      problems.push_back(std::string("error: ") + error.what());
    }
    Session_->CloseDataDirectory(db);
    return rows;
  }

 private:
  fs::path Dir_;
  TDataEngine Engine_;
  TDataSession* Session_ = nullptr;
};

void BM_KilledWriter(benchmark::State& state) {
  if (kWriter == nullptr) {
    state.SkipWithError("built without the tests' helper programs (LUMEN_TESTS=OFF)");
    return;
  }
  const int kills = EnvOr("CRASH_KILLS", 300);
  const auto seed = static_cast<uint32_t>(EnvOr("CRASH_SEED", 20261213));
  int64_t killed = 0, recoveries = 0, failures = 0, acknowledged = 0;
  for (auto _ : state) {
    lumenbench::TScratchFolder folder("lumen_crash_bench");
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    TAccRows rows;
    {
      THelper writer(kWriter);
      if (writer.Ask("open " + folder.Path().string()) != "ok" || writer.Ask("create") != "ok") {
        state.SkipWithError("the writer cannot make the table");
        return;
      }
      for (int32_t id = 1; id <= 6; ++id) {
        const TAccOp op{'i', {id, id * 100, id * 40}};
        writer.Ask("post " + AccOpText(op));
        ApplyAccOp(rows, op);
      }
      writer.Quit();
    }
    int32_t nextId = 100;
    auto randomOp = [&](const TAccRows& now) {
      const int kind = now.size() < 3 ? 0 : pick(0, 2);
      if (kind == 0) return TAccOp{'i', {nextId++, pick(0, 99999), pick(0, 300)}};
      auto at = now.begin();
      std::advance(at, pick(0, static_cast<int>(now.size()) - 1));
      return TAccOp{kind == 1 ? 'u' : 'd', {at->first, pick(0, 99999), pick(0, 300)}};
    };
    TChecker checker(folder.Path());
    for (int round = 0; round < kills; ++round) {
      const int killAt = pick(1, 200);
      THelper writer(kWriter);
      writer.Ask("open " + folder.Path().string());
      writer.Ask("killat " + std::to_string(killAt));
      TAccRows inFlight = rows;
      bool died = false;
      for (int change = 0; change < 120 && !died; ++change) {
        inFlight = rows;
        std::string command;
        if (pick(0, 2) == 0) {
          const TAccOp op = randomOp(inFlight);
          command = "post " + AccOpText(op);
          ApplyAccOp(inFlight, op);
        } else {
          command = std::string("txn ") + (pick(0, 3) == 0 ? "1" : "0");
          for (int i = pick(1, 3); i > 0; --i) {
            const TAccOp op = randomOp(inFlight);
            command += " " + AccOpText(op);
            ApplyAccOp(inFlight, op);
          }
        }
        const std::string answer = writer.Ask(command);
        if (answer == "eof") {
          died = true;
        } else if (answer == "ok") {
          rows = inFlight;
          ++acknowledged;
        } else {
          std::fprintf(stderr, "round %d: %s answered %s\n", round, command.c_str(),
                       answer.c_str());
          inFlight = rows;
        }
      }
      writer.Kill();
      ++killed;
      if (TRollbackJournal::Exists(
              (folder.Path() / (std::string("acc") + TableJournalExtension)).string())) {
        ++recoveries;
      }
      std::vector<std::string> problems;
      const TAccRows found = checker.Check(rows, inFlight, problems);
      if (!problems.empty()) {
        ++failures;
        std::fprintf(stderr, "seed %u, round %d, killed before write %d:\n", seed, round, killAt);
        for (const std::string& line : problems) std::fprintf(stderr, "  %s\n", line.c_str());
        // Go on from what is there, so that one failure is not counted again.
        rows = found;
      } else if (found == inFlight) {
        rows = inFlight;
      }
    }
  }
  std::printf("kills %lld, recoveries %lld, failures %lld, acknowledged changes %lld\n",
              static_cast<long long>(killed), static_cast<long long>(recoveries),
              static_cast<long long>(failures), static_cast<long long>(acknowledged));
  state.counters["kills"] = static_cast<double>(killed);
  state.counters["recoveries"] = static_cast<double>(recoveries);
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_KilledWriter)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
