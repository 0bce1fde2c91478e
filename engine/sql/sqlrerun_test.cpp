// A prepared SELECT run again over changed tables gives exactly what a
// statement prepared anew gives: the same rows in the same order, each at
// the same physical record with the same RecordID and digest, and the same
// record count and last RecordID and AutoInc values in the result table's
// header. A small result is emptied for the next run by deleting its rows
// (its file keeps the freed blocks for the next rows), a larger one by
// truncating its files; the rows must not tell the two apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"
#include "engine/storage/datafile.h"

namespace tolvan {
namespace {

struct TRerunCase {
  const char* Name;
  const char* Sql;
};

class SqlRerunTest : public SqlExecTest, public ::testing::WithParamInterface<TRerunCase> {
 protected:
  SqlRerunTest() {
    MakeTable("s", {MakeField(1, "g", fldINTEGER), MakeField(2, "v", fldINTEGER)});
    std::vector<std::vector<TTestValue>> rows;
    for (int i = 0; i < 100; ++i) rows.push_back({int64_t{i % 7}, int64_t{(i * 37) % 101}});
    Insert("s", rows);
  }

  // Everything a reader of the result can tell: the rows in the result's
  // order, then each record in physical order with its number, RecordID
  // and digest, then the header's counters.
  static std::vector<std::string> Fingerprint(TDataCursor& cursor) {
    std::vector<std::string> out = Rows(cursor, true);
    const uint8_t former = cursor.GetIndexSlot();
    cursor.SelectIndex(PhysicalOrderSlot);
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      const TDigest digest = cursor.ComputeRecordHash(row);
      std::string line = "#" + std::to_string(cursor.GetPhysicalRecordNumber()) + " id " +
                         std::to_string(cursor.GetBufferRecordID(row)) + " digest";
      for (uint8_t b : digest) line += std::to_string(b) + ".";
      out.push_back(line);
    }
    cursor.SelectIndex(former);
    cursor.SetToBegin();
    const TDataFile& data = cursor.Table()->DataFile();
    out.push_back("rows " + std::to_string(data.GetRecordCount()) + " last id " +
                  std::to_string(data.GetLastRecordID()) + " autoinc " +
                  std::to_string(data.GetLastAutoInc()));
    return out;
  }

  std::vector<std::string> Fresh(const std::string& text) {
    auto statement = Prepared(text);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    return Fingerprint(*cursor);
  }
};

TEST_P(SqlRerunTest, ARunAgainEqualsAFreshStatementAsTheTableChanges) {
  const std::string text = GetParam().Sql;
  auto statement = Prepared(text);
  // The source shrinks and grows between the runs, so that the result goes
  // from large to small and back (32 rows part the two ways of emptying).
  const char* changes[] = {"", "DELETE FROM s WHERE v > 20", "UPDATE s SET g = g + 1 WHERE v < 5",
                           "INSERT INTO s SELECT g, v + 200 FROM s", ""};
  for (const char* change : changes) {
    if (*change) Run(change);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Fingerprint(*cursor), Fresh(text)) << text << " after \"" << change << "\"";
  }
}

// A result in a temporary table shows what the same statement writes row
// by row into a named table: the same rows in the same order, records,
// RecordIDs, digests and counters; and saving either gives the same files.
TEST_P(SqlRerunTest, ATemporaryResultEqualsTheSameResultWrittenIntoATable) {
  const std::string text = GetParam().Sql;
  const size_t from = text.find(" FROM ");
  ASSERT_NE(from, std::string::npos);
  const std::string into = text.substr(0, from) + " INTO kept" + text.substr(from);
  auto temporary = Prepared(text);
  auto kept = Prepared(into);
  for (const char* change : {"", "INSERT INTO s SELECT g, v + 200 FROM s"}) {
    if (*change) Run(change);
    TDataCursor* a = nullptr;
    TDataCursor* b = nullptr;
    temporary->Execute(a);
    kept->Execute(b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Fingerprint(*a), Fingerprint(*b)) << text << " after \"" << change << "\"";
  }
  temporary->SaveResult("", "fromtemporary");
  kept->SaveResult("", "fromkept");
  for (const char* extension : {".dat", ".idx"}) {
    auto x = ReadFileBytes(Path(std::string("fromtemporary") + extension));
    auto y = ReadFileBytes(Path(std::string("fromkept") + extension));
    // The data header's time of its last write (8 bytes at 63) differs.
    if (std::string(extension) == ".dat" && x.size() >= 71 && y.size() >= 71) {
      std::fill(x.begin() + 63, x.begin() + 71, 0);
      std::fill(y.begin() + 63, y.begin() + 71, 0);
    }
    EXPECT_EQ(x, y) << text << " " << extension;
  }
}

const TRerunCase kRerunCases[] = {
    {"Plain", "SELECT v, g FROM s WHERE v > 3"},
    {"OrderedByTemporaryIndex", "SELECT g, v FROM s ORDER BY v DESC"},
    {"TopTrimsRows", "SELECT g, v FROM s ORDER BY v TOP 5"},
    {"Distinct", "SELECT DISTINCT g FROM s"},
    {"Grouped", "SELECT g, SUM(v), COUNT(*), AVG(v) FROM s GROUP BY g"},
    {"GroupedWithHaving", "SELECT g, COUNT(*) FROM s GROUP BY g HAVING COUNT(*) > 12"},
    {"SingleGroup", "SELECT MIN(v), MAX(v), COUNT(*) FROM s"},
    {"Union", "SELECT v FROM s WHERE v < 10 UNION SELECT g FROM s"},
    {"UnionIntoAnEmptyResult", "SELECT v FROM s WHERE v < 0 UNION SELECT g FROM s"},
    {"UnionAllIntoAnEmptyResult", "SELECT v FROM s WHERE v < 0 UNION ALL SELECT v FROM s"},
    {"InSubQuery", "SELECT v FROM s WHERE g IN (SELECT g FROM s WHERE v < 30)"},
    {"SelfJoin", "SELECT a.v, b.v FROM s a INNER JOIN s b ON a.v = b.g"},
};

INSTANTIATE_TEST_SUITE_P(Results, SqlRerunTest, ::testing::ValuesIn(kRerunCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class SqlRerunPlanTest : public SqlExecTest {
 protected:
  SqlRerunPlanTest() {
    MakeTable("s", {MakeField(1, "g", fldINTEGER), MakeField(2, "v", fldINTEGER)},
              {Index("", {2, 1})});
    std::vector<std::vector<TTestValue>> rows;
    for (int i = 0; i < 100; ++i) rows.push_back({int64_t{i % 7}, int64_t{(i * 37) % 101}});
    Insert("s", rows);
  }

  // The plan of one run with a plan wanted, the elapsed time left out.
  static std::string PlanOf(TQueryStatement& statement) {
    statement.TickSource = [] { return 0u; };
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor, true);
    return statement.GetPlanText();
  }
};

// The plan of a run that follows runs without a plan states the levels,
// counts and costs of now, as a statement prepared anew does, after the key
// counts changed between the runs. (The table's indexes cannot change
// under a prepared statement, which holds the table open.)
TEST_F(SqlRerunPlanTest, APlanAfterRunsWithoutOneIsAFreshStatementsPlan) {
  const std::string text =
      "SELECT g, v FROM s WHERE v = 40 AND g >= 2 OR v BETWEEN 3 AND 9 OR v * 2 = g";
  auto statement = Prepared(text);
  TDataCursor* cursor = nullptr;
  for (const char* change : {"INSERT INTO s SELECT g + 1, v FROM s WHERE v < 50",
                             "DELETE FROM s WHERE v BETWEEN 5 AND 60"}) {
    statement->Execute(cursor);
    statement->Execute(cursor);
    Run(change);
    statement->Execute(cursor);
    EXPECT_EQ(Rows(*cursor), Query(text)) << change;
    EXPECT_EQ(PlanOf(*statement), PlanOf(*Prepared(text))) << change;
  }
}

}  // namespace
}  // namespace tolvan
