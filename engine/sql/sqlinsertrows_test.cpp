// INSERT ... SELECT that copies stored values of a keyed table: the target
// gets the same records, in the same order, with the same IDs and bytes, as
// when the SELECT fills its result table first (which it does whenever a
// plan is wanted), and a row that breaks a key of the target fails the
// statement alike.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

struct TCopyCase {
  const char* Name;
  const char* SourceKey;  // the source table's key clause
  const char* TargetKey;  // the target tables' key clause, or ""
  const char* Columns;    // the INSERT's column list, or ""
  const char* Select;
  bool Fails = false;  // a row breaks a key of the target
};

std::ostream& operator<<(std::ostream& out, const TCopyCase& c) { return out << c.Name; }

class SqlInsertCopiedRowsTest : public SqlExecTest,
                                public ::testing::WithParamInterface<TCopyCase> {
 protected:
  static constexpr const char* kColumns =
      " (k INTEGER, sm SMALLINT DEFAULT 5, w WORD, i INTEGER DEFAULT 7, l LARGEINT DEFAULT 8, "
      "d DATE, tm TIME, ts TIMESTAMP";

  // Runs the case's INSERT into `table`, with a plan or without; answers the
  // error text and the rows affected.
  std::string Insert(const std::string& table, bool plan, int32_t& rows) {
    const TCopyCase& c = GetParam();
    auto statement = Prepared("INSERT INTO " + table + c.Columns + " " + c.Select);
    rows = -1;
    const std::string error = ErrorOf([&] {
      TDataCursor* cursor = nullptr;
      statement->Execute(cursor, plan);
    });
    rows = statement->Query->RowsAffected;
    return error;
  }
};

TEST_P(SqlInsertCopiedRowsTest, TargetEqualsTheOneFilledThroughTheResultTable) {
  const TCopyCase& c = GetParam();
  Run(std::string("CREATE TABLE s") + kColumns + ", " + c.SourceKey + ")");
  for (const char* table : {"c", "v"})
    Run(std::string("CREATE TABLE ") + table + kColumns +
        (*c.TargetKey ? std::string(", ") + c.TargetKey : std::string()) + ")");
  // Keys out of physical order, a deleted record whose block is taken
  // again, NULLs, and the ends of the ranges.
  for (const char* row :
       {"(30, 1, 65535, 1, -9000000000, '2024-02-29', '23:59:59', '2024-02-29 12:00:00')",
        "(10, -32768, 0, 2, 9000000000, '9999-12-30', '00:00:00', '1900-01-01 00:00:01')",
        "(20, 2, 2, 2147483647, 2, '2000-01-01', '12:00:00', '2000-01-01 00:00:00')",
        "(40, NULL, NULL, 4, NULL, NULL, NULL, NULL)",
        "(-5, 32767, 1, -2147483648, 0, '0001-01-01', '00:00:01', '2024-02-29 23:59:59')"})
    Run(std::string("INSERT INTO s VALUES ") + row);
  Run("DELETE FROM s WHERE k = 20");
  Run("INSERT INTO s VALUES (15, 3, 3, 2, 3, '2001-02-03', '01:02:03', NULL)");

  int32_t copiedRows = 0, cannedRows = 0;
  const std::string copied = Insert("c", false, copiedRows);
  const std::string canned = Insert("v", true, cannedRows);
  EXPECT_EQ(copied.empty(), !c.Fails) << copied;
  EXPECT_EQ(canned.empty(), !c.Fails) << canned;
  EXPECT_EQ(copiedRows, cannedRows);
  EXPECT_EQ(Query("SELECT * FROM c"), Query("SELECT * FROM v"));
  EXPECT_EQ(Records("c"), Records("v"));
  EXPECT_EQ(Records("c").empty(), c.Fails);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SqlInsertCopiedRowsTest,
    ::testing::Values(TCopyCase{"AllColumns", "PRIMARY KEY (k)", "", "", "SELECT * FROM s"},
                      TCopyCase{"OtherOrder", "PRIMARY KEY (k)", "", " (ts, tm, d, l, i, w, sm, k)",
                                "SELECT ts, tm, d, l, i, w, sm, k FROM s"},
                      TCopyCase{"SomeColumnsTakeDefaults", "PRIMARY KEY (k)", "", " (k, l)",
                                "SELECT k, l FROM s"},
                      TCopyCase{"KeyOfTwoColumns", "PRIMARY KEY (i, k)", "", "", "SELECT * FROM s"},
                      TCopyCase{"KeyNotSelected", "PRIMARY KEY (k)", "", " (i, l)",
                                "SELECT i, l FROM s"},
                      TCopyCase{"DuplicateInTargetFails", "PRIMARY KEY (k)", "PRIMARY KEY (i)",
                                " (k, i)", "SELECT k, i FROM s", true}),
    [](const ::testing::TestParamInfo<TCopyCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tolvan
