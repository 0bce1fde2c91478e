// INSERT ... SELECT that copies stored values of a keyed table: the target
// gets the same records, in the same order, with the same IDs and bytes, as
// when the SELECT fills its result table first (which it does whenever a
// plan is wanted), and a row that breaks a key of the target fails the
// statement alike.
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <utility>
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

// Source rows read in physical order where their keys rise in it, and the
// rows appended in batches, the record digests of a batch worked out
// together where the append leaves the given fields as they are: every
// stored byte (the RecordHash too) is the one the rows written through the
// result table get. Keys that tie in a first field, keys whose order breaks
// at the last record, a field the append numbers, and a trigger that
// changes the record before it is written. Interval commits cut the runs
// the rows are appended in: a row that breaks a key of the target leaves
// the rows of the commits before it and no other.
struct TBatchCase {
  const char* Name;
  const char* SourceKey;
  int (*G)(int k);          // the source's g of key k (k = 1 to 21, in this order)
  const char* TargetExtra;  // more columns of the targets
  bool Trigger = false;     // a before-insert trigger changes v
  const char* Tail = "";    // the end of the INSERT statement
  int32_t Affected = 21;    // the rows affected; fewer: the statement fails
};

std::ostream& operator<<(std::ostream& out, const TBatchCase& c) { return out << c.Name; }

class SqlInsertCopiedBatchTest : public SqlExecTest,
                                 public ::testing::WithParamInterface<TBatchCase> {
 protected:
  // Every record of a table in physical order, each of its bytes.
  std::vector<std::string> Bytes(const std::string& table) {
    TDataCursor cursor(*Db);
    cursor.SetTableName(table);
    cursor.Open();
    cursor.SelectIndex(PhysicalOrderSlot);
    const size_t length = cursor.Table()->DataFile().GetRecordLength();
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    std::vector<std::string> out;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      std::string line;
      for (size_t i = 0; i < length; ++i) line += std::to_string(row[i]) + ".";
      out.push_back(line);
    }
    return out;
  }
};

TEST_P(SqlInsertCopiedBatchTest, StoredBytesEqualTheOnesWrittenThroughTheResultTable) {
  const TBatchCase& c = GetParam();
  // Progress reported at the end only: the rows between two reports go in
  // runs, so that the runs here are cut by the batches and the commits.
  Session->SetProgressSteps(1);
  Run(std::string("CREATE TABLE s (g INTEGER, k INTEGER, v INTEGER, ") + c.SourceKey + ")");
  for (const char* table : {"c", "t"})
    Run(std::string("CREATE TABLE ") + table + " (g INTEGER, k INTEGER, v INTEGER" +
        c.TargetExtra + ")");
  // Two whole batches and part of one.
  for (int k = 1; k <= 21; ++k)
    Run("INSERT INTO s VALUES (" + std::to_string(c.G(k)) + ", " + std::to_string(k) + ", " +
        std::to_string(k * 7) + ")");
  if (c.Trigger) {
    Engine.SetTriggerHandler([](TTriggerKind kind, TDataSessionBase&, TDataDirectory*,
                                TDataCursor* cursor, int32_t, std::span<const uint8_t>,
                                std::span<uint8_t> record) {
      if (kind != tkBeforeInsert || !cursor) return;
      const TFieldDescriptor* v = cursor->GetTableFieldDesc(3);
      if (v) record[v->Offset + 1] ^= 0x40;
    });
  }
  for (const auto& [table, plan] : {std::pair{"c", false}, std::pair{"t", true}}) {
    auto statement =
        Prepared(std::string("INSERT INTO ") + table + " (g, k, v) SELECT g, k, v FROM s" + c.Tail);
    TDataCursor* cursor = nullptr;
    const std::string error = ErrorOf([&] { statement->Execute(cursor, plan); });
    EXPECT_EQ(error.empty(), c.Affected == 21) << error;
    EXPECT_EQ(statement->Query->RowsAffected, c.Affected);
  }
  EXPECT_EQ(Bytes("c").size(), static_cast<size_t>(c.Affected));
  EXPECT_EQ(Bytes("c"), Bytes("t"));
  EXPECT_EQ(Query("SELECT * FROM c"), Query("SELECT * FROM t"));
}

int Eighths(int k) { return k / 8; }
int LastBelow(int k) { return k == 21 ? 0 : 1; }
int EighthRepeatsFirst(int k) { return k == 8 ? 1 : k; }

INSTANTIATE_TEST_SUITE_P(
    Targets, SqlInsertCopiedBatchTest,
    ::testing::Values(TBatchCase{"KeysRise", "PRIMARY KEY (k)", Eighths, ""},
                      TBatchCase{"FirstFieldsTie", "PRIMARY KEY (g, k)", Eighths, ""},
                      TBatchCase{"LastKeyBelow", "PRIMARY KEY (g, k)", LastBelow, ""},
                      TBatchCase{"AutoIncrement", "PRIMARY KEY (k)", Eighths, ", n AUTOINC"},
                      TBatchCase{"BeforeInsertTrigger", "PRIMARY KEY (k)", Eighths, "", true},
                      TBatchCase{"IntervalCommits", "PRIMARY KEY (k)", Eighths, "", false,
                                 " COMMIT INTERVAL 5"},
                      TBatchCase{"KeyBrokenAfterACommit", "PRIMARY KEY (k)", EighthRepeatsFirst,
                                 ", PRIMARY KEY (g)", false, " COMMIT INTERVAL 5", 5}),
    [](const ::testing::TestParamInfo<TBatchCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tolvan
