// The program's start-up on a data folder, first and second: the first
// start in an empty folder creates every table, builds the PCB table from
// the whole shipped "pcbtbl.sql" and checks the tables; the second start in
// the same folder only opens them. Each iteration of the first start gets a
// new folder; the second starts run on one folder the first start made.
// Run both and read them side by side (the first start's goal: under two
// seconds on a 2-core machine).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/scratchfolder.h"
#include "core/environment.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/startup.h"
#include "core/temptables.h"
#include "core/workqueries.h"
#include "engine/datasets/tolvansession.h"
#include "statutory/schedules/pcbschedule.h"

namespace {

// The program folder with the shipped tax table script, made once.
const std::string& ProgramFolder() {
  static lumenbench::TScratchFolder folder("startup_bench_program");
  static const std::string name = [] {
    lumen::WritePcbTableScript(folder.Name() + "/pcbtbl.sql");
    return folder.Name();
  }();
  return name;
}

// One start and its end, as the program runs them; false, with the first
// message on stderr, when the start stopped.
bool StartOnce(const std::string& data) {
  // A new program: its settings as at its own start.
  lumen::Globals() = lumen::TGlobals(lumen::Environment().Now());
  auto feedback = std::make_unique<lumen::TRecordingFeedback>();
  const lumen::TRecordingFeedback* shown = feedback.get();
  lumen::SetFeedback(std::move(feedback));
  bool started = false;
  {
    lumen::TStartup startup;
    lumen::TStartupInputs inputs;
    inputs.ProgramPath = ProgramFolder() + "/lumen-payroll";
    inputs.DataFolder = data;
    started = startup.Run(inputs);
    if (started) lumen::TempTablePool("end");
  }
  if (!started && !shown->Texts("message").empty())
    std::fprintf(stderr, "%s\n", shown->Texts("message").front().c_str());
  lumen::FreeWorkQueries();
  tolvan::DefaultSession().Close();
  lumen::SetFeedback(nullptr);
  return started;
}

void Setup() {
  static const bool done = [] {
    lumen::InitializeGlobals(lumen::MakeSystemEnvironment());
    return true;
  }();
  (void)done;
}

void BM_FirstStart(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<lumenbench::TScratchFolder>("startup_bench_first");
    state.ResumeTiming();
    if (!StartOnce(folder->Name())) state.SkipWithError("the first start failed");
    state.PauseTiming();
    folder.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SecondStart(benchmark::State& state) {
  Setup();
  lumenbench::TScratchFolder folder("startup_bench_second");
  if (!StartOnce(folder.Name())) state.SkipWithError("the first start failed");
  for (auto _ : state) {
    if (!StartOnce(folder.Name())) state.SkipWithError("a second start failed");
  }
}
BENCHMARK(BM_SecondStart)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
