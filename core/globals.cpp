/*
 * Keeps the program's one TGlobals and its environment in a function-local static, replaced as a
 * pair by InitializeGlobals and dropped as a pair by FinalizeGlobals. Both accessors build the
 * pair from the system environment when none is in place. A reference they returned dangles once
 * the pair is replaced or dropped, so fetch it again afterwards.
 */
#include "core/globals.h"

#include <cmath>
#include <stdexcept>

namespace lumen {

namespace {

struct ProgramState {
  std::unique_ptr<IEnvironment> environment;
  std::unique_ptr<TGlobals> globals;
};

ProgramState& State() {
  static ProgramState state;
  return state;
}

void EnsureInitialized() {
  // Testing the globals alone is enough, since the environment is set and dropped together with
  // them.
  if (!State().globals) InitializeGlobals(MakeSystemEnvironment());
}

}  // namespace

TGlobals::TGlobals(TDateTime today)
    : gPayrollDate(today),
      gClaimPeriodFrom(today),
      gClaimPeriodTo(today),
      gPlannerDate(today),
      gReportDateFrom(today),
      gReportDateTo(today) {}

void InitializeGlobals(std::unique_ptr<IEnvironment> environment) {
  if (!environment) throw std::invalid_argument("InitializeGlobals: no environment given");
  // Both are made before either is replaced, so that a failure leaves the
  // program's state as it was.
  auto globals = std::make_unique<TGlobals>(std::trunc(environment->Now()));
  ProgramState& state = State();
  state.environment = std::move(environment);
  state.globals = std::move(globals);
}

void FinalizeGlobals() {
  ProgramState& state = State();
  state.globals.reset();
  state.environment.reset();
}

TGlobals& Globals() {
  EnsureInitialized();
  return *State().globals;
}

IEnvironment& Environment() {
  EnsureInitialized();
  return *State().environment;
}

void DrawSessionRecordKey(TGlobals& globals, IEnvironment& environment) {
  globals.gSessionRecordKey = -environment.Random(999999);
}

}  // namespace lumen
