// The fixture of the table component tests: a database component "PayData"
// on a scratch folder in the default session, and table components made on
// it the way the program's schema code makes them. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/components_fixture.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/datasets/tolvantable_fixture.h"

namespace tolvan {

class TableComponentTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    Database = std::make_unique<TTOLVANDatabase>();
    Database->SetDatabaseName("PayData");
    Database->SetDirectory(Dir.Path().string());
    UseServerWhenRemote(DefaultSession(), *Database);
  }
  void TearDown() override {
    Tables.clear();
    Database.reset();
    ComponentsTest::TearDown();
  }

  TTOLVANTable& Table(const std::string& name) {
    Tables.push_back(std::make_unique<TTOLVANTable>());
    TTOLVANTable& table = *Tables.back();
    table.SetDatabaseName("PayData");
    table.SetTableName(name);
    return table;
  }
  // Employees: eno (primary), name, rate (BCD, 2 decimals) with an index
  // "byRate" over rate.
  TTOLVANTable& Employees() {
    TTOLVANTable& emp = Table("emp");
    emp.FieldDefs().Add("eno", ftString, 10, true);
    emp.FieldDefs().Add("name", ftString, 30, false);
    emp.FieldDefs().Add("rate", ftBCD, 2, false, "0.00", "", "", "", fcNoChange, 0);
    emp.IndexDefs().Add("", "eno", ixPrimary | ixUnique, "", icNone);
    emp.IndexDefs().Add("byRate", "rate", 0);
    emp.CreateTable();
    return emp;
  }
  // Pay lines of an employee: eno, line (primary eno;line), amount.
  TTOLVANTable& PayIn() {
    TTOLVANTable& pay = Table("payin");
    pay.FieldDefs().Add("eno", ftString, 10, true);
    pay.FieldDefs().Add("line", ftInteger, 0, true);
    pay.FieldDefs().Add("amount", ftBCD, 2, false);
    pay.IndexDefs().Add("", "eno;line", ixPrimary | ixUnique, "", icNone);
    pay.CreateTable();
    return pay;
  }
  static void AddEmployee(TTOLVANTable& emp, const std::string& eno, const std::string& name,
                          double rate) {
    emp.Append();
    emp.FieldByName("eno")->SetAsString(eno);
    emp.FieldByName("name")->SetAsString(name);
    emp.FieldByName("rate")->SetAsFloat(rate);
    emp.Post();
  }
  static void AddPay(TTOLVANTable& pay, const std::string& eno, int line, double amount) {
    pay.Append();
    pay.FieldByName("eno")->SetAsString(eno);
    pay.FieldByName("line")->SetAsInteger(line);
    pay.FieldByName("amount")->SetAsFloat(amount);
    pay.Post();
  }
  static std::vector<std::string> Values(TDataSet& data, const std::string& field) {
    std::vector<std::string> seen;
    for (data.First(); !data.Eof(); data.Next())
      seen.push_back(data.FieldByName(field)->AsString());
    return seen;
  }

  std::unique_ptr<TTOLVANDatabase> Database;
  std::vector<std::unique_ptr<TTOLVANTable>> Tables;
};

}  // namespace tolvan
