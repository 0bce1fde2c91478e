/*
 * Runs UNION, INTERSECT and EXCEPT queries, with and without ALL, against real tables and compares
 * the rows, rendered as text, with expected bags. The random tests compute their expectation with
 * a small in-memory model: Fill writes the same rows to a table and to Bags, and Apply combines
 * the bags as the operation should. The other tests use fixed rows for cases the model leaves out,
 * such as averages, type conversion, memo columns and TOP. Most comparisons sort both sides first,
 * because row order is not what they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

using TBag = std::vector<std::string>;

TBag Sorted(TBag rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TBag Distinct(TBag rows) {
  rows = Sorted(std::move(rows));
  // std::unique removes only neighbouring equals, so the rows must be sorted first.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::map<std::string, int> Counts(const TBag& rows) {
  std::map<std::string, int> counts;
  for (const auto& row : rows) ++counts[row];
  return counts;
}

// The multiset meaning of each operation, on sorted bags.
TBag Apply(const std::string& op, const TBag& a, const TBag& b) {
  TBag out;
  if (op == "UNION")
    return Distinct([&] {
      TBag all = a;
      all.insert(all.end(), b.begin(), b.end());
      return all;
    }());
  if (op == "UNION ALL") {
    out = a;
    out.insert(out.end(), b.begin(), b.end());
    return Sorted(out);
  }
  // From here on b matters only through how often each row occurs in it.
  const auto cb = Counts(b);
  if (op == "INTERSECT") {
    // Distinct returns sorted rows, so the output needs no further sort.
    for (const auto& row : Distinct(a))
      if (cb.count(row)) out.push_back(row);
    return out;
  }
  if (op == "EXCEPT") {
    for (const auto& row : Distinct(a))
      if (!cb.count(row)) out.push_back(row);
    return out;
  }
  // What remains is INTERSECT ALL or EXCEPT ALL. A row occurring 3 times in a and once in b stays
  // once under INTERSECT ALL and twice under EXCEPT ALL; max stops a surplus in b from going below
  // zero. The map walks its keys in order, so the output is sorted.
  for (const auto& [row, n] : Counts(a)) {
    const int m = cb.count(row) ? cb.at(row) : 0;
    const int keep = op == "INTERSECT ALL" ? std::min(n, m) : std::max(0, n - m);
    for (int i = 0; i < keep; ++i) out.push_back(row);
  }
  return out;
}

class SqlSetOpsTest : public SqlExecTest {
 protected:
  // t1, t2 and t3 (k INTEGER, v INTEGER) with values from a small range so
  // that every input holds duplicates and NULLs.
  void Fill(uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard, and the plain modulo below keeps the
    // rows the same for a seed on every platform, which a library distribution would not.
    std::mt19937 random(seed);
    for (int t = 0; t < 3; ++t) {
      const std::string name = "t" + std::to_string(t + 1);
      MakeTable(name, {MakeField(1, "k", fldINTEGER), MakeField(2, "v", fldINTEGER)});
      std::vector<std::vector<TTestValue>> rows;
      TBag bag;
      for (int i = 0; i < 12; ++i) {
        const int k = static_cast<int>(random() % 4);
        const int v = static_cast<int>(random() % 3);
        // A drawn v of 2 is stored as NULL. With 4 keys and 3 values there are 12 possible rows
        // for 12 draws, so repeats are very likely.
        rows.push_back({TTestValue{int64_t{k}}, v == 2 ? TTestValue{} : TTestValue{int64_t{v}}});
        // This text must match how Query renders a row, separator and NULL included, or every
        // comparison fails.
        bag.push_back(std::to_string(k) + " | " + (v == 2 ? "NULL" : std::to_string(v)));
      }
      Insert(name, rows);
      Bags.push_back(Sorted(bag));
    }
  }

  // Index 0 belongs to t1, 1 to t2 and 2 to t3. Fill only appends, so the list must be cleared
  // before another Fill.
  std::vector<TBag> Bags;
};

const char* const Operations[] = {"UNION",         "UNION ALL", "INTERSECT",
                                  "INTERSECT ALL", "EXCEPT",    "EXCEPT ALL"};

TEST_F(SqlSetOpsTest, EveryOperationEqualsTheMultisetModel) {
  for (uint32_t seed : {1u, 5u, 23u}) {
    // Tables of the previous seed must go before Fill makes them again; for the first seed there
    // may be none.
    for (const char* t : {"t1", "t2", "t3"})
      if (Db->TableExists(t, false)) Db->DeleteTable(t);
    Bags.clear();
    Fill(seed);
    for (const char* op : Operations) {
      SCOPED_TRACE(std::string(op) + ", seed " + std::to_string(seed));
      const std::string text = std::string("SELECT k, v FROM t1 ") + op + " SELECT k, v FROM t2";
      EXPECT_EQ(Sorted(Query(text)), Apply(op, Bags[0], Bags[1]));
    }
    // Chains of three, each step on the result of the one before.
    for (const char* op : Operations) {
      // The expected value nests from left to right, so INTERSECT gets no precedence: UNION then
      // INTERSECT means (t1 UNION t2) INTERSECT t3.
      for (const char* second : {"INTERSECT", "EXCEPT", "UNION"}) {
        SCOPED_TRACE(std::string(op) + " then " + second + ", seed " + std::to_string(seed));
        const std::string text = std::string("SELECT k, v FROM t1 ") + op +
                                 " SELECT k, v FROM t2 " + second + " SELECT k, v FROM t3";
        EXPECT_EQ(Sorted(Query(text)), Apply(second, Apply(op, Bags[0], Bags[1]), Bags[2]));
      }
    }
  }
}

// Guards against the hidden counters of AVG entering the row comparison. Group 1 is (1+3)/2 in t1
// and 2/1 in t2; with the counts 2 and 1 compared as well, the rows would not match. Group 2 gives
// 4 against (5+7)/2 = 6.
TEST_F(SqlSetOpsTest, AveragesMatchAcrossQueries) {
  MakeTable("t1", {MakeField(1, "k", fldINTEGER), MakeField(2, "v", fldINTEGER)});
  MakeTable("t2", {MakeField(1, "k", fldINTEGER), MakeField(2, "v", fldINTEGER)});
  // Group 1 averages 2 in both tables from different counts; group 2 differs.
  Insert("t1", {{int64_t{1}, int64_t{1}}, {int64_t{1}, int64_t{3}}, {int64_t{2}, int64_t{4}}});
  Insert("t2", {{int64_t{1}, int64_t{2}}, {int64_t{2}, int64_t{5}}, {int64_t{2}, int64_t{7}}});
  const std::string a = "SELECT k, AVG(v) FROM t1 GROUP BY k";
  const std::string b = "SELECT k, AVG(v) FROM t2 GROUP BY k";
  EXPECT_EQ(Sorted(Query(a + " INTERSECT " + b)), (TBag{"1 | 2"}));
  EXPECT_EQ(Sorted(Query(a + " INTERSECT ALL " + b)), (TBag{"1 | 2"}));
  EXPECT_EQ(Sorted(Query(a + " EXCEPT " + b)), (TBag{"2 | 4"}));
  EXPECT_EQ(Sorted(Query(a + " UNION " + b)), (TBag{"1 | 2", "2 | 4", "2 | 6"}));
  EXPECT_EQ(Sorted(Query(a + " UNION ALL " + b)), (TBag{"1 | 2", "1 | 2", "2 | 4", "2 | 6"}));
}

// The first query's column type decides, so integer 2 becomes 2.0 before matching and is not added
// twice by the UNION.
TEST_F(SqlSetOpsTest, IntegerMergedIntoFloatConverts) {
  MakeTable("f", {MakeField(1, "x", fldFLOAT)});
  MakeTable("i", {MakeField(1, "x", fldINTEGER)});
  Insert("f", {{1.5}, {2.0}});
  Insert("i", {{int64_t{2}}, {int64_t{3}}});
  EXPECT_EQ(Sorted(Query("SELECT x FROM f UNION SELECT x FROM i")), (TBag{"1.5", "2", "3"}));
  EXPECT_EQ(Sorted(Query("SELECT x FROM f INTERSECT SELECT x FROM i")), (TBag{"2"}));
}

// A SmallInt ends at 32767, so 100000 cannot survive conversion there and back; the statement must
// raise an error rather than store a changed number.
TEST_F(SqlSetOpsTest, FailedConversionRaisesTypeMismatch) {
  // 100000 does not fit the first query's SmallInt column.
  MakeTable("d", {MakeField(1, "x", fldSMALLINT)});
  MakeTable("s", {MakeField(1, "x", fldINTEGER)});
  Insert("d", {{int64_t{7}}});
  Insert("s", {{int64_t{100000}}});
  uint16_t code = 0;
  const std::string message =
      ErrorOf([&] { Query("SELECT x FROM d UNION SELECT x FROM s"); }, &code);
  EXPECT_EQ(code, TOLVAN_SQLEXEC) << message;
  EXPECT_NE(message.find("Internal error: type mismatch between columns in UNION, INTERSECT, or "
                         "EXCEPT operation"),
            std::string::npos)
      << message;
}

// Memo values are compared by their content, not by where they are stored:
// equal texts in different tables match under INTERSECT ALL and EXCEPT ALL.
TEST_F(SqlSetOpsTest, BlobColumnsMatchByContent) {
  auto fill = [&](const std::string& name, const std::vector<std::pair<int, std::string>>& rows) {
    MakeTable(name, {MakeField(1, "k", fldINTEGER), MakeField(2, "m", fldBLOB, fldstMEMO)});
    TDataCursor cursor(*Db);
    cursor.SetTableName(name);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    for (const auto& [k, text] : rows) {
      cursor.InitRecord(record);
      // SetFieldData is given 4 raw bytes, so the key is first copied into a variable of exactly
      // that width.
      const int32_t v = k;
      cursor.SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&v), 4);
      // The memo must be opened and written before the record is appended, and the record's BLOB
      // handles are freed only after that.
      cursor.OpenBlob(2, record, false, BlobReadWrite);
      cursor.PutBlob(2, record, false, 0, static_cast<int64_t>(text.size()),
                     reinterpret_cast<const uint8_t*>(text.data()));
      cursor.AppendRecord(record);
      cursor.FreeRecordBlobs(record);
    }
  };
  // Padding rows first, so that equal texts sit in different blocks.
  fill("m1", {{1, "alpha"}, {2, "beta"}, {2, "beta"}, {3, "gamma"}});
  fill("m2", {{9, "padding padding"}, {2, "beta"}, {1, "alpha"}, {1, "other"}});
  auto keys = [&](const std::string& sql) {
    TBag out;
    // Keeps just the key in front of the first separator, so the checks do not depend on how a
    // memo is rendered.
    for (const auto& row : Query(sql)) out.push_back(row.substr(0, row.find(" | ")));
    return Sorted(out);
  };
  // Beta occurs twice in m1 but once in m2, so one pair matches. EXCEPT ALL then leaves the other
  // beta and gamma, and "other" under key 1 matches nothing.
  EXPECT_EQ(keys("SELECT k, m FROM m1 INTERSECT ALL SELECT k, m FROM m2"), (TBag{"1", "2"}));
  EXPECT_EQ(keys("SELECT k, m FROM m1 EXCEPT ALL SELECT k, m FROM m2"), (TBag{"2", "3"}));
  EXPECT_EQ(keys("SELECT k, m FROM m1 UNION ALL SELECT k, m FROM m2").size(), 8u);
}

// TOP stands after the second query but must cut the merged rows. Applied to b alone it would drop
// nothing, as b has 4 rows, and all 8 would come back. The result is compared unsorted, so its
// order is checked too.
TEST_F(SqlSetOpsTest, TopKeepsTheFirstRowsOfTheMergedResult) {
  MakeTable("a", {MakeField(1, "x", fldINTEGER)}, {Index("", {1}, true)});
  MakeTable("b", {MakeField(1, "x", fldINTEGER)}, {Index("", {1}, true)});
  Insert("a", {{int64_t{1}}, {int64_t{3}}, {int64_t{5}}, {int64_t{7}}});
  Insert("b", {{int64_t{2}}, {int64_t{4}}, {int64_t{6}}, {int64_t{8}}});
  EXPECT_EQ(Query("SELECT x FROM a UNION SELECT x FROM b TOP 5"), (TBag{"1", "2", "3", "4", "5"}));
}

}  // namespace
}  // namespace tolvan
