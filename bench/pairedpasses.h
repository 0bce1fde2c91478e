// Timing the engine against SQLite on a shared machine: processor clocks
// (on a busy machine they vary far less than the wall clock), medians, and
// pairs of passes that take the two sides in turn, the order alternating
// pair by pair, so that both sides meet the same load.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lumenbench {

// Processor seconds of the calling thread.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds of the whole process (user and system), for work that
// also runs on other threads.
inline double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds of the wall clock (monotonic): what a user waits, disk and
// system waits included.
inline double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The middle value (the upper middle of an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The seconds `work` takes on `clock`.
template <typename Work>
double SecondsOf(double (*clock)(), Work&& work) {
  const double start = clock();
  work();
  return clock() - start;
}

struct TPairedFigures {
  double Ratio = 0;          // median of SQLite's seconds over the engine's, pair by pair
  double EngineSeconds = 0;  // median of the engine's passes
  bool Completed = true;     // false when a pass failed
};

// Runs `pairs` pairs of passes: SQLite first in even pairs, the engine
// first in odd ones. `pass(engine, pair)` runs one side's pass and answers
// its seconds, or a negative number when it failed (having reported why);
// the pairs stop there. Above 1 the engine is faster.
template <typename Pass>
TPairedFigures AlternatePairs(int pairs, Pass&& pass) {
  std::vector<double> ratios;
  std::vector<double> engineSeconds;
  for (int pair = 0; pair < pairs; ++pair) {
    double seconds[2] = {0, 0};  // SQLite, engine
    for (int turn = 0; turn < 2; ++turn) {
      const bool engine = (turn + pair) % 2 == 1;
      const double taken = pass(engine, pair);
      if (taken < 0) return {Median(ratios), Median(engineSeconds), false};
      seconds[engine ? 1 : 0] = taken;
    }
    if (seconds[1] > 0) ratios.push_back(seconds[0] / seconds[1]);
    engineSeconds.push_back(seconds[1]);
  }
  return {Median(ratios), Median(engineSeconds), true};
}

}  // namespace lumenbench
