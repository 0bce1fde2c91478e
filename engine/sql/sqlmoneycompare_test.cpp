// Money (BCD) columns compared with typed decimals: the expression as
// written, evaluated row by row, and the same condition as SQL WHERE over a
// table with and without indexes on the money columns select the same rows,
// and a literal equal to a stored amount finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/currency.h"
#include "engine/base/numberutils.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expvalues.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// One row per case: the case's amount in its column (m0, m2 or m4: the
// column's scale), the other money columns NULL.
struct TMoneyCase {
  // Names the test in gtest's output and locates the case's own row, so it must be unique and hold
  // just letters, digits and underscores.
  const char* Name;
  const char* Column;
  // Decimal text that Currency::Parse reads for the tables and again for the evaluator's record,
  // so both sides start from the same amount.
  const char* Stored;
  const char* Condition;
  bool Expected;  // the answer on the case's own row
};

// Failures name the condition, not the case's bytes.
void PrintTo(const TMoneyCase& c, std::ostream* out) { *out << c.Condition; }

// A case's position gives its key: index 0 is k = 1. Each condition meets the rows of every case,
// so m2 = 0.1 should select rows 2, 5 and 26, which store 0.10 in m2. The cases with more places
// than the column hold the literal to its own value: 0.005 rounded half up to two places would
// become 0.01 and wrongly equal the stored 0.01.
const TMoneyCase kCases[] = {
    {"SmallestUnitEqual", "m4", "0.0005", "m4 = 0.0005", true},
    {"TenthEqual", "m2", "0.10", "m2 = 0.1", true},
    {"PayAmountEqual", "m2", "1234.56", "m2 = 1234.56", true},
    {"PayAmountUnequalOneSenAbove", "m2", "1234.56", "m2 = 1234.57", false},
    {"NotEqualToItself", "m2", "0.10", "m2 <> 0.1", false},
    {"AboveJustBelow", "m4", "0.0005", "m4 > 0.0004", true},
    {"NotAboveItself", "m4", "0.0005", "m4 > 0.0005", false},
    {"AtLeastItself", "m4", "0.0005", "m4 >= 0.0005", true},
    {"BelowJustAbove", "m4", "0.0005", "m4 < 0.0006", true},
    {"NotBelowItself", "m4", "0.0005", "m4 < 0.0005", false},
    {"AtMostItself", "m2", "19.99", "m2 <= 19.99", true},
    {"NegativeEqual", "m4", "-0.0005", "m4 = -0.0005", true},
    {"NegativeAboveJustBelow", "m2", "-1234.56", "m2 > -1234.57", true},
    {"NegativeNotBelowItself", "m2", "-1234.56", "m2 < -1234.56", false},
    {"WholeScaleEqual", "m0", "42", "m0 = 42.0", true},
    {"WholeScaleAboveAHalf", "m0", "42", "m0 > 41.5", true},
    {"MorePlacesThanTheColumnEqual", "m2", "0.01", "m2 = 0.005", false},
    {"MorePlacesThanTheColumnAbove", "m2", "0.01", "m2 > 0.005", true},
    {"MorePlacesThanMoneyAbove", "m4", "0.0001", "m4 > 0.00005", true},
    {"MorePlacesThanMoneyEqual", "m4", "0.0001", "m4 = 0.00015", false},
    {"LargeEqual", "m2", "123456789012.34", "m2 = 123456789012.34", true},
    {"LargeAboveJustBelow", "m2", "123456789012.34", "m2 > 123456789012.33", true},
    {"LargeNotBelowItself", "m2", "123456789012.34", "m2 < 123456789012.34", false},
    {"LargestPayEqual", "m2", "999999999999.99", "m2 = 999999999999.99", true},
    {"LargeFourPlacesEqual", "m4", "98765432.1234", "m4 = 98765432.1234", true},
    {"InList", "m2", "0.10", "m2 IN (0.2, 0.1)", true},
    {"BetweenFromItself", "m4", "0.0005", "m4 BETWEEN 0.0005 AND 0.0006", true},
    {"NotBetweenBelow", "m4", "0.0005", "m4 NOT BETWEEN 0.0001 AND 0.0004", true},
};

const char* const kMoneyColumns[] = {"m0", "m2", "m4"};

// Takes the scale from the digit in the column name, so "m4" gives 4; a name needs one character
// followed by one digit.
int ScaleOf(const std::string& column) { return column[1] - '0'; }

class SqlMoneyCompareTest : public SqlExecTest, public ::testing::WithParamInterface<TMoneyCase> {
 protected:
  SqlMoneyCompareTest() {
    // The record uses the tables' column names, so one condition text resolves against either.
    Record.Define("k", fldINTEGER, 4);
    for (const char* column : kMoneyColumns)
      Record.Define(column, fldBCD, BCD_SIZE, 0, static_cast<uint8_t>(ScaleOf(column)));
    // The two tables hold the same rows and differ just in their indexes, so a difference between
    // their results points at index use.
    for (const char* name : {"indexed", "plain"}) {
      std::vector<TFieldDescriptor> fields = {MakeField(1, "k", fldINTEGER)};
      for (uint16_t i = 0; i < 3; ++i) {
        // Field numbers are 1-based and k takes 1, so m0, m2 and m4 are fields 2, 3 and 4; the
        // index definitions and SetFieldData calls below rely on this order.
        TFieldDescriptor money = MakeField(static_cast<uint16_t>(i + 2), kMoneyColumns[i], fldBCD);
        money.Decimals = static_cast<uint8_t>(ScaleOf(kMoneyColumns[i]));
        fields.push_back(money);
      }
      std::vector<TIndexDescriptor> indexes;
      if (std::string(name) == "indexed")
        indexes = {Index("", {1}, true), Index("bym0", {2}), Index("bym2", {3}),
                   Index("bym4", {4})};
      MakeTable(name, fields, indexes);
      TDataCursor cursor(*Db);
      cursor.SetTableName(name);
      cursor.Open();
      std::vector<uint8_t> record(cursor.GetRecordBufferLength());
      for (size_t i = 0; i < std::size(kCases); ++i) {
        cursor.InitRecord(record);
        const int32_t k = static_cast<int32_t>(i + 1);
        cursor.SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&k), sizeof k);
        for (int32_t field = 2; field <= 4; ++field) {
          const std::string column = kMoneyColumns[field - 2];
          if (column != kCases[i].Column) {
            // A null pointer with length 0 stores NULL, which no comparison matches, so a row can
            // answer just the conditions on its own column.
            cursor.SetFieldData(field, record, nullptr, 0);
            continue;
          }
          const TBcd bcd = CurrencyToBcd(ScaleOf(column), Currency::Parse(kCases[i].Stored));
          cursor.SetFieldData(field, record, bcd.data(), bcd.size());
        }
        cursor.AppendRecord(record);
      }
    }
  }

  // Loads row i (0-based) of the tables into the evaluator's record.
  void LoadRow(size_t i) {
    Record.Set<int32_t>("k", static_cast<int32_t>(i + 1));
    for (const char* column : kMoneyColumns) {
      if (std::string(column) == kCases[i].Column)
        Record.SetBcd(column, Currency::Parse(kCases[i].Stored), ScaleOf(column));
      else
        Record.SetNull(column);
    }
  }

  // The keys of the rows the condition as written selects, row by row.
  std::vector<std::string> EvaluatedRows(const std::string& condition) {
    // The tree is built once and evaluated for row after row; LoadRow changes Record in place
    // before each evaluation.
    TExpTree tree = testkit::Verified(Record, condition, true);
    std::vector<std::string> keys;
    for (size_t i = 0; i < std::size(kCases); ++i) {
      LoadRow(i);
      EvaluateExpression(*tree, testkit::ContextFor(Record));
      // A NULL result is not a match, as in WHERE: for a row whose m4 is NULL, m4 NOT BETWEEN
      // 0.0001 AND 0.0004 is NULL, not true.
      if (!tree->IsNull && expval::BooleanOf(*tree)) keys.push_back(std::to_string(i + 1));
    }
    return keys;
  }

  std::vector<std::string> SelectedRows(const std::string& table, const std::string& condition) {
    std::vector<std::string> keys = Query("SELECT k FROM " + table + " WHERE " + condition);
    // Without ORDER BY the row order may follow an index, while EvaluatedRows returns ascending
    // keys. Sorting by number keeps the lists comparable: as text, 26 would come before 5.
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) < std::stoi(b);
    });
    return keys;
  }

  testkit::TTestRecord Record;
};

TEST_P(SqlMoneyCompareTest, EveryPathGivesTheTypedAmountsAnswer) {
  const TMoneyCase& c = GetParam();
  const size_t own = static_cast<size_t>(
      std::find_if(std::begin(kCases), std::end(kCases),
                   [&c](const TMoneyCase& x) { return std::string(x.Name) == c.Name; }) -
      std::begin(kCases));
  const std::vector<std::string> evaluated = EvaluatedRows(c.Condition);
  const bool ownSelected =
      std::find(evaluated.begin(), evaluated.end(), std::to_string(own + 1)) != evaluated.end();
  // Expected pins down the evaluator's answer for the case's own row; the queries are then held to
  // the evaluator's whole list of keys, so an extra or missing row elsewhere fails too.
  EXPECT_EQ(ownSelected, c.Expected) << c.Condition;
  EXPECT_EQ(SelectedRows("indexed", c.Condition), evaluated) << c.Condition;
  EXPECT_EQ(SelectedRows("plain", c.Condition), evaluated) << c.Condition;
}

INSTANTIATE_TEST_SUITE_P(Cases, SqlMoneyCompareTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
