// Transactions and plain edits of four processes on one record, in full:
// two session-driver processes (sessiondriver_helper) add 1 to the record
// in transactions of the database, two with plain edits, LOCKCYCLE_ROUNDS
// (2,000) times each. A transaction that waits for the record while the
// holder's post waits for the transaction is refused at once (a cycle
// break) and starts over; every other wait ends by itself. Prints the final
// value against the expected one, the cycle breaks, the refusals that came
// only after the session's retries ran out (there should be none), and the
// wall-clock time. Not run by CI.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratchfolder.h"
#include "engine/base/helperprocess.h"

namespace {

using namespace tolvan;
namespace fs = std::filesystem;

#ifdef LUMEN_HELPER_SESSIONDRIVER_HELPER
constexpr const char* kDriver = LUMEN_HELPER_SESSIONDRIVER_HELPER;
#else
constexpr const char* kDriver = nullptr;
#endif

bool Ready(THelper& driver, const std::string& dir) {
  for (const std::string& command : {"open " + dir, std::string("retry 255"),
                                    std::string("lockwait 20"), std::string("lockfile 30000"),
                                    std::string("cursor staff"), std::string("protocol 0"),
                                    std::string("strict 0"), std::string("go 0")}) {
    if (driver.Ask(command) != "ok") return false;
  }
  return true;
}

void BM_TransactionsAndPlainEdits(benchmark::State& state) {
  if (kDriver == nullptr) {
    state.SkipWithError("built without the tests' helper programs (LUMEN_TESTS=OFF)");
    return;
  }
  const char* text = std::getenv("LOCKCYCLE_ROUNDS");
  const int rounds = text != nullptr && *text != '\0' ? std::atoi(text) : 2000;
  for (auto _ : state) {
    lumenbench::TScratchFolder folder("lumen_lockcycle_bench");
    {
      THelper maker(kDriver);
      if (maker.Ask("open " + folder.Path().string()) != "ok" ||
          maker.Ask("create staff") != "ok" || maker.Ask("cursor staff") != "ok" ||
          maker.Ask("add 0") != "ok") {
        state.SkipWithError("the driver cannot make the table");
        return;
      }
      maker.Quit();
    }
    std::vector<std::unique_ptr<THelper>> drivers;
    for (int i = 0; i < 4; ++i) {
      drivers.push_back(std::make_unique<THelper>(kDriver));
      if (!Ready(*drivers.back(), folder.Path().string())) {
        state.SkipWithError("a driver cannot stand on the record");
        return;
      }
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 4; ++i) {
      replies.push_back(std::async(std::launch::async, [&, i] {
        return drivers[i]->AskWithin((i % 2 == 0 ? "tbump " : "pbump ") + std::to_string(rounds),
                                     std::chrono::minutes(10));
      }));
    }
    long cycleBreaks = 0, lateRefusals = 0, otherRestarts = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string answer = replies[i].get();
      std::printf("%s process %d: %s\n", i % 2 == 0 ? "transaction" : "plain edit", i,
                  answer.c_str());
      std::istringstream in(answer);
      long first = 0, second = 0, third = 0;
      in >> first >> second >> third;
      if (i % 2 == 0) {
        cycleBreaks += first;
      } else {
        lateRefusals += first;  // a plain edit is never refused to break a cycle
      }
      lateRefusals += second;
      otherRestarts += third;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Read afresh: the driver's cursor detects others' changes lazily.
    drivers[0]->Ask("refresh");
    const std::string value = drivers[0]->Ask("values");
    for (auto& driver : drivers) driver->Quit();
    std::printf(
        "value %s (expected %d), cycle breaks %ld, refusals after the retries %ld, "
        "other restarts %ld, %.1f s\n",
        value.c_str(), 4 * rounds, cycleBreaks, lateRefusals, otherRestarts, seconds);
    state.counters["cycle_breaks"] = static_cast<double>(cycleBreaks);
    state.counters["late_refusals"] = static_cast<double>(lateRefusals);
    state.counters["seconds"] = seconds;
  }
}
BENCHMARK(BM_TransactionsAndPlainEdits)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
