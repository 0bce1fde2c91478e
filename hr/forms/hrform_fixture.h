// The fixture of the record form tests: a company database built by the
// schema procedures on a scratch data folder with a fixed clock (today
// 05/03/2024), the data modules on it, the scripted driver, and a second
// process that holds locks. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/coredata_fixture.h"
#include "engine/base/helperprocess.h"
#include "engine/datasets/tolvansession.h"
#include "ui/testing/driver.h"

namespace lumen {

class HrFormTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    if (HasFatalFailure()) return;
    // Locks held elsewhere are given up on quickly.
    tolvan::DefaultSession().SetLockRetryCount(3);
    tolvan::DefaultSession().SetLockWaitTime(20);
    Temp->dbaData.Open();
    Sql("insert into prefer (needtoproc) values (False)");
    Globals().gPayrollDate = EncodeDate(2024, 3, 31);
    Globals().gSessionRecordKey = -4321;
  }
  void TearDown() override {
    Other.reset();
    Driver.reset();
    CoreDataTest::TearDown();
  }

  // A second workstation with the data folder open.
  tolvan::THelper& OtherProcess() {
    if (!Other) {
      Other = std::make_unique<tolvan::THelper>(LUMEN_HELPER_LOCKHOLDER_HELPER);
      EXPECT_TRUE(Other->Started());
      EXPECT_EQ(Other->Ask("open " + Folder), "ok");
    }
    return *Other;
  }
  // The second workstation holds the row `record` of `table` in edit.
  void HoldLock(const std::string& table, int record) {
    EXPECT_EQ(OtherProcess().Ask("hold " + table + " " + std::to_string(record)), "ok");
  }
  void ReleaseLock() { EXPECT_EQ(OtherProcess().Ask("release"), "ok"); }

  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
  std::unique_ptr<tolvan::THelper> Other;
};

}  // namespace lumen
