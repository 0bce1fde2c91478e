// The query component offers only the visible result columns: the hidden
// counters of AVG and STDDEV (the Sys__ columns) are no fields of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/field.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/tolvanquery.h"

namespace tolvan {
namespace {

using SqlResultFieldsTest = TableComponentTest;

TEST_F(SqlResultFieldsTest, HiddenCountersAreNoFieldsOfTheQuery) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E1", "Aminah", 10);
  AddEmployee(emp, "E2", "Ben", 20);
  emp.Close();
  auto query = std::make_unique<TTOLVANQuery>();
  query->SetDatabaseName("PayData");
  query->SetSQLText("SELECT AVG(rate) AS mean, STDDEV(rate) AS spread FROM emp");
  query->Open();
  std::vector<std::string> names;
  for (int i = 0; i < query->FieldCount(); ++i) names.push_back(query->Fields()[i]->FieldName());
  EXPECT_EQ(names, (std::vector<std::string>{"mean", "spread"}));
  EXPECT_EQ(Values(*query, "mean"), std::vector<std::string>{"15"});
  query->Close();
}

}  // namespace
}  // namespace tolvan
