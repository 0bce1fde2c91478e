// The query component offers only the visible result columns: the hidden
// counters of AVG and STDDEV (the Sys__ columns) are no fields of it. Its
// fields name the table field each column shows as their origin, whether
// the result is the table's own cursor or a result table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/field.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/querystatement.h"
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

TEST_F(SqlResultFieldsTest, LiveAndCannedResultsGiveTheSameOrigins) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E1", "Aminah", 10);
  emp.Close();
  struct TCase {
    const char* Sql;
    bool LiveWhenAsked;
    std::vector<std::string> Origins;
  };
  const TCase cases[] = {
      // Renamed, reordered and repeated columns keep the field they show.
      {"SELECT name, eno AS id, name, RecordID FROM emp",
       true,
       {"emp.name", "emp.eno", "emp.name", "emp.RecordID"}},
      {"SELECT * FROM emp", true, {"emp.eno", "emp.name", "emp.rate"}},
      // An aggregate shows its field; an expression and COUNT(*) show none.
      {"SELECT MAX(rate) AS top, COUNT(*) AS n, UPPER(name) AS big FROM emp GROUP BY big",
       false,
       {"emp.rate", "", ""}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {true, false}) {
      auto query = std::make_unique<TTOLVANQuery>();
      query->SetDatabaseName("PayData");
      query->SetRequestLive(live);
      query->SetSQLText(c.Sql);
      query->Open();
      EXPECT_EQ(query->StatementHandle()->ResultLive, live && c.LiveWhenAsked) << c.Sql;
      std::vector<std::string> origins;
      for (int i = 0; i < query->FieldCount(); ++i) origins.push_back(query->Fields()[i]->Origin());
      EXPECT_EQ(origins, c.Origins) << c.Sql << (live ? " live" : " canned");
      query->Close();
    }
  }
}

}  // namespace
}  // namespace tolvan
