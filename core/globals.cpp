#include "core/globals.h"

#include <cmath>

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
  ProgramState& state = State();
  state.environment = std::move(environment);
  const TDateTime today = std::trunc(state.environment->Now());
  state.globals = std::make_unique<TGlobals>(today);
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
