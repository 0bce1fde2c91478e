// The fixture of the tests that create and process months through the row
// calculation: a company folder with the tables a run reads, income types
// of the test's choosing, and the four table components a run takes (pay
// rows, the employee reference, the employees by number, the preferences).
// Included by tests only.
#pragma once

#include <initializer_list>
#include <string>

#include "core/payfolder_fixture.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

class PayRowCalcFolderTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    MakeTables({"empdata",  "payin",    "payin2", "prefer",   "leaveadv", "inctype",  "tp1",
                "tp1d",     "tp3",      "eaben",  "taxtbl",   "taxtbl2",  "taxallow", "epfctrl",
                "epfsch21", "epfsch19", "socsch", "socsch22", "socsch24", "pcbtbl"});
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Employees, &Prefer}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    Payin.SetTableName("payin");
    EmpdataRef.SetTableName("empdata");
    Employees.SetTableName("empdata");
    Prefer.SetTableName("prefer");
  }
  void TearDown() override {
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Employees, &Prefer}) table->Close();
    PayFolderTest::TearDown();
  }

  // Income types, each the values of one inctype row: code, name, type, the
  // EPF, SOCSO, EIS, PCB and HRDF flags, the pay row field it maps to.
  void AddIncomeTypes(std::initializer_list<const char*> types) {
    for (const char* type : types) {
      Sql(std::string("INSERT INTO inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, "
                      "hrdfyes, mapfield) VALUES (") +
          type + ")");
    }
  }
  void Open() {
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Employees, &Prefer})
      if (!table->Active()) table->Open();
  }

  tolvan::TTOLVANTable Payin, EmpdataRef, Employees, Prefer;
};

}  // namespace lumen
