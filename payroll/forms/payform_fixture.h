// The fixture of the pay record and payroll browser tests: a company
// database on a scratch data folder with the data modules, two employees
// (E001 hourly at 33.33, E002 monthly at 2,000.00), an income type, the
// preference row (food deducted before salary, HRDF enabled) and the
// scripted driver. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/coredata_fixture.h"
#include "core/globals.h"
#include "engine/datasets/tolvansession.h"
#include "ui/testing/driver.h"

namespace lumen {

class PayFormTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    if (HasFatalFailure()) return;
    tolvan::DefaultSession().SetLockRetryCount(3);
    tolvan::DefaultSession().SetLockWaitTime(20);
    Temp->dbaData.Open();
    Sql("insert into prefer (needtoproc, foodb4salary) values (False, True)");
    Sql("insert into empdata (eno, ename, ums, hourlyrate, ejoin) values ('E001', "
        "'NURUL AINI BINTI HASSAN', 'HOURLY', 33.33, '2020-01-01')");
    Sql("insert into empdata (eno, ename, ums, monthlyrate, ebasic, ejoin) values ('E002', "
        "'TAN AH KOW', 'MONTHLY', 2000, 2000, '2020-01-01')");
    Sql("insert into inctype (code, name, type) values ('TRV', 'TRAVEL', 'Normal')");
    Erecno = std::stoi(Value("select record from empdata where eno='E001'"));
    Globals().gPayrollDate = EncodeDate(2024, 3, 31);
    Globals().gHrdfEnabled = true;
    for (tolvan::TTOLVANTable* table : {&Mod->tblPayin, &Mod->tblEmpdataref, &Mod->tblPrefer})
      table->Open();
  }
  void TearDown() override {
    Driver.reset();
    CoreDataTest::TearDown();
  }
  // A stored pay record of employee `erecno` (0: E001) on which tblPayin
  // then stands; its record number.
  int32_t StoredRow(const std::string& month, bool archived, int32_t erecno = 0) {
    Sql("insert into payin (monthyear, erecno, sname, qty, ums, unitamt, basic, allow, ot10tamt, "
        "ovtdeduct, eeepf, erepf, eesocso, ersocso, eeeis, ereis, hrdf, monthend) values ('" +
        month + "', " + std::to_string(erecno == 0 ? Erecno : erecno) +
        ", 'NURUL AINI', 1, 'HOURLY', 33.33, 33.33, 200, 50, 50, 30, 36, 7.25, 25.35, 2.90, "
        "2.90, 2.83, " +
        (archived ? "True" : "False") + ")");
    const int32_t record = std::stoi(Value("select max(record) from payin"));
    Mod->tblPayin.Refresh();
    EXPECT_TRUE(Mod->tblPayin.Locate("record", tolvan::TVariant(record), 0));
    return record;
  }

  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
  int32_t Erecno = 0;
};

}  // namespace lumen
