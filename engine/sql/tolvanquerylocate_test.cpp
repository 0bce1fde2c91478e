// Locate and Lookup on the query component by the result's own field
// names: a live result (the table's cursor showing renamed, reordered or
// repeated columns, or filtered by a WHERE clause) finds the same record as
// the canned result of the same statement.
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

using QueryLocateTest = TableComponentTest;

struct TLocateCase {
  const char* Name;
  const char* Sql;
  const char* KeyFields;
  std::vector<TVariant> Values;  // one per key field
  TLocateOptions Options;
  const char* ResultField;
  const char* Expected;  // the result field's value, or null when not found
};

TEST_F(QueryLocateTest, LiveResultsFindTheRecordsOfCannedOnes) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E1", "Aminah", 10);
  AddEmployee(emp, "E2", "Ben", 20);
  AddEmployee(emp, "E3", "Cleo", 30);
  AddEmployee(emp, "E4", "Dara", 40);
  emp.Close();
  const TLocateCase cases[] = {
      {"alias on the primary key", "SELECT name, eno AS id FROM emp", "id", {"E3"}, 0, "name",
       "Cleo"},
      {"alias not found", "SELECT name, eno AS id FROM emp", "id", {"E9"}, 0, "name", nullptr},
      {"alias and plain field", "SELECT name, eno AS id FROM emp", "name;id", {"Ben", "E2"}, 0,
       "id", "E2"},
      {"reordered columns", "SELECT rate, name, eno FROM emp", "eno", {"E4"}, 0, "name", "Dara"},
      {"reordered indexed field", "SELECT rate AS pay, eno FROM emp", "pay", {20.0}, 0, "eno",
       "E2"},
      {"partial key on an alias", "SELECT eno, name AS who FROM emp", "who", {"cl"},
       loPartialKey | loCaseInsensitive, "eno", "E3"},
      {"repeated column", "SELECT name, eno, name AS again FROM emp", "again", {"Dara"}, 0, "eno",
       "E4"},
      {"both showings of a column", "SELECT eno, name, name AS again FROM emp", "again;name",
       {"Ben", "Ben"}, 0, "eno", "E2"},
      {"where keeps the record", "SELECT eno AS id, name FROM emp WHERE rate > 15", "id", {"E3"},
       0, "name", "Cleo"},
      {"where drops the record", "SELECT eno AS id, name FROM emp WHERE rate > 15", "id", {"E1"},
       0, "name", nullptr},
      {"where on a field not shown", "SELECT name AS who FROM emp WHERE rate < 25", "who",
       {"Ben"}, 0, "who", "Ben"},
      {"whole table", "SELECT * FROM emp", "eno", {"E2"}, 0, "name", "Ben"},
  };
  for (const TLocateCase& c : cases) {
    for (const bool live : {true, false}) {
      const std::string label = std::string(c.Name) + (live ? " (live)" : " (canned)");
      auto query = std::make_unique<TTOLVANQuery>();
      query->SetDatabaseName("PayData");
      query->SetRequestLive(live);
      query->SetSQLText(c.Sql);
      query->Open();
      ASSERT_EQ(query->StatementHandle()->ResultLive, live) << label;
      const TVariant values = c.Values.size() == 1 ? c.Values[0] : TVariant(c.Values);
      const TVariant looked = query->Lookup(c.KeyFields, values, c.ResultField);
      query->First();
      const bool found = query->Locate(c.KeyFields, values, c.Options);
      if (c.Expected == nullptr) {
        EXPECT_FALSE(found) << label;
      } else {
        ASSERT_TRUE(found) << label;
        EXPECT_EQ(query->FieldByName(c.ResultField)->AsString(), c.Expected) << label;
      }
      // Lookup takes no options: it matches whole values only.
      if (c.Expected == nullptr || c.Options != 0) {
        EXPECT_TRUE(looked.IsNull()) << label;
      } else {
        EXPECT_EQ(looked.AsString(), c.Expected) << label;
      }
      query->Close();
    }
  }
}

}  // namespace
}  // namespace tolvan
