/*
 * Checks the start values, the injected environment, the session key draw and the refusal of a
 * null environment. A fixed clock and a fixed random number make the expected values exact. Each
 * test sets up the shared state itself and finalizes it at the end, so nothing carries over to the
 * next.
 */
#include "core/globals.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumen {
namespace {

class FixedEnvironment : public IEnvironment {
 public:
  TDateTime Now() const override { return 45473.75; }  // 30/06/2024 18:00
  int32_t Random(int32_t range) override {
    lastRange = range;
    return 1234;
  }
  std::string WorkstationAddress() const override { return "10.0.0.7"; }
  std::string ComputerName() const override { return "TESTPC"; }
  int32_t lastRange = 0;
};

TEST(GlobalsTest, StartValuesAndInjectedEnvironment) {
  auto environment = std::make_unique<FixedEnvironment>();
  // InitializeGlobals takes ownership, so this raw pointer is kept to read lastRange later; it is
  // valid until the second InitializeGlobals destroys the object.
  FixedEnvironment* fixed = environment.get();
  InitializeGlobals(std::move(environment));
  TGlobals& g = Globals();
  EXPECT_EQ(g.gUserRecord, 0);
  EXPECT_EQ(g.gUserAccess, 9);
  EXPECT_EQ(g.gBranchRecord, 1);
  EXPECT_TRUE(g.gRefreshEmployeePanel && g.gRefreshPayrollPanel && g.gRefreshTodoPanel &&
              g.gRefreshLeavePanel);
  EXPECT_EQ(g.gPayrollDate, 45473);  // today, without the time
  EXPECT_EQ(Environment().WorkstationAddress(), "10.0.0.7");

  DrawSessionRecordKey(g, Environment());
  EXPECT_EQ(g.gSessionRecordKey, -1234);
  EXPECT_EQ(fixed->lastRange, 999999);

  g.gUserRecord = 5;
  InitializeGlobals(std::make_unique<FixedEnvironment>());  // starts afresh
  // By now g refers to the destroyed object, so the globals are fetched again.
  EXPECT_EQ(Globals().gUserRecord, 0);
  FinalizeGlobals();
}

// Without an environment there is no clock to start from: refused, and the
// globals in place stay as they were.
TEST(GlobalsTest, MissingEnvironmentIsRefused) {
  InitializeGlobals(std::make_unique<FixedEnvironment>());
  Globals().gUserRecord = 5;
  EXPECT_THROW(InitializeGlobals(nullptr), std::invalid_argument);
  EXPECT_EQ(Globals().gUserRecord, 5);
  EXPECT_EQ(Environment().WorkstationAddress(), "10.0.0.7");
  FinalizeGlobals();
}

}  // namespace
}  // namespace lumen
