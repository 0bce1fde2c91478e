/*
 * Feeds short record texts to the logic test runner and checks both the totals it returns and the
 * failure text it writes. Each test starts from an emp table of three rows and a query component
 * bound to "PayData". The fixture's Run builds a new runner for every call, so labels and a hash
 * threshold set in one text do not reach the next. The table-driven cases at the end go through
 * the same Run with one record each, which keeps a pass or fail tied to a single rule of the
 * format.
 */
#include "engine/sql/sqllogicrunner.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/tolvanquery.h"

namespace tolvan {
namespace {

// Employees E1 Aminah 10.00, E2 Ben 20.50, E3 (no name) 30.25.
class SqlLogicTest : public TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    TTOLVANTable& emp = Employees();
    emp.Open();
    AddEmployee(emp, "E1", "Aminah", 10);
    AddEmployee(emp, "E2", "Ben", 20.5);
    // E3 is posted without setting its name, because the tests need a NULL there: one expects it
    // printed, others filter it out with IS NOT NULL.
    emp.Append();
    emp.FieldByName("eno")->SetAsString("E3");
    emp.FieldByName("rate")->SetAsFloat(30.25);
    emp.Post();
    emp.Close();
    Query = std::make_unique<TTOLVANQuery>();
    Query->SetDatabaseName("PayData");
  }
  void TearDown() override {
    // The query is destroyed before the base fixture tears down, the reverse of the order in
    // SetUp.
    Query.reset();
    TableComponentTest::TearDown();
  }

  // Output is emptied first, so the text shown by a failing assertion belongs to the last run
  // alone, also when a test calls Run twice.
  TSqlLogicTotals Run(const std::string& text, bool refusalsSkipped = false) {
    Output.str("");
    TSqlLogicRunner runner(*Query, Output, refusalsSkipped);
    return runner.Run("case.test", text);
  }

  std::unique_ptr<TTOLVANQuery> Query;
  std::ostringstream Output;
};

TEST_F(SqlLogicTest, ValuesPrintAsNullIntegersAndFloatsWithThreeDecimals) {
  const TSqlLogicTotals totals =
      Run("query TTR\n"
          "SELECT eno, name, rate FROM emp\n"
          "----\n"
          "E1\nAminah\n10.000\n"
          "E2\nBen\n20.500\n"
          "E3\nNULL\n30.250\n"
          "\n"
          "query I\n"
          "SELECT rate FROM emp WHERE eno = 'E2'\n"
          "----\n"
          "20\n");
  EXPECT_EQ(totals.Records, 2);
  EXPECT_EQ(totals.Failed, 0) << Output.str();
}

TEST_F(SqlLogicTest, AWrongExpectedValueFailsWithFileLineSqlExpectedAndGot) {
  const TSqlLogicTotals totals =
      Run("# a comment\n"
          "\n"
          "query T\n"
          "SELECT name FROM emp WHERE eno = 'E1'\n"
          "----\n"
          "Aminah\n"
          "\n"
          "query T\n"
          "SELECT name FROM emp WHERE eno = 'E2'\n"
          "----\n"
          "Benjamin\n");
  EXPECT_EQ(totals.Failed, 1);
  const std::string out = Output.str();
  EXPECT_NE(out.find("case.test:8: query T failed"), std::string::npos) << out;
  EXPECT_NE(out.find("SELECT name FROM emp WHERE eno = 'E2'"), std::string::npos) << out;
  EXPECT_NE(out.find("expected: Benjamin"), std::string::npos) << out;
  EXPECT_NE(out.find("got:      Ben"), std::string::npos) << out;
}

// The first query returns E2 before E1, and rowsort moves whole rows, so each name stays behind
// its number. valuesort drops the row grouping and orders all four values as texts, which puts
// both names before E1.
TEST_F(SqlLogicTest, SortModesOrderTheValuesBeforeComparing) {
  const TSqlLogicTotals totals =
      Run("query TT rowsort\n"
          "SELECT eno, name FROM emp WHERE name IS NOT NULL ORDER BY eno DESC\n"
          "----\n"
          "E1\nAminah\nE2\nBen\n"
          "\n"
          "query TT valuesort\n"
          "SELECT eno, name FROM emp WHERE name IS NOT NULL\n"
          "----\n"
          "Aminah\nBen\nE1\nE2\n");
  EXPECT_EQ(totals.Failed, 0) << Output.str();
}

TEST_F(SqlLogicTest, HashResultIsTheMD5OfTheValuesEachEndedByALineBreak) {
  const std::string hash = TSqlLogicRunner::HashOf({"E1", "E2", "E3"});
  // md5 of "E1\nE2\nE3\n".
  EXPECT_EQ(TSqlLogicRunner::HashOf({}), "d41d8cd98f00b204e9800998ecf8427e");
  // Three values exceed the threshold of 2. rowsort turns E3, E2, E1 into the order that was
  // hashed, so the digest matches. The second record lists its values in full under the same label
  // and must still agree with the hashed one.
  const TSqlLogicTotals good =
      Run("hash-threshold 2\n"
          "\n"
          "query T rowsort one\n"
          "SELECT eno FROM emp ORDER BY eno DESC\n"
          "----\n"
          "3 values hashing to " +
          hash +
          "\n"
          "\n"
          "query T nosort one\n"
          "SELECT eno FROM emp\n"
          "----\n"
          "E1\nE2\nE3\n");
  EXPECT_EQ(good.Failed, 0) << Output.str();
  // With nosort the values stay E3, E2, E1. The count of 3 is right, so only the digest can make
  // this record fail.
  const TSqlLogicTotals bad =
      Run("query T nosort\n"
          "SELECT eno FROM emp ORDER BY eno DESC\n"
          "----\n"
          "3 values hashing to " +
          hash + "\n");
  EXPECT_EQ(bad.Failed, 1) << Output.str();
}

TEST_F(SqlLogicTest, AQueryWithTheSameLabelMustGiveTheSameValues) {
  const TSqlLogicTotals totals =
      Run("query T nosort lbl\n"
          "SELECT eno FROM emp\n"
          "----\n"
          "E1\nE2\nE3\n"
          "\n"
          "query T nosort lbl\n"
          "SELECT eno FROM emp WHERE eno <> 'E2'\n"
          "----\n"
          "E1\nE3\n");
  EXPECT_EQ(totals.Failed, 1);
  EXPECT_NE(Output.str().find("case.test:8:"), std::string::npos) << Output.str();
}

// Only the "statement error" record runs, and the refused text is what makes it pass. The two
// conditions that do not hold count as skipped, and the record after halt appears in no total. Any
// "statement ok" run by mistake would show up in Failed.
TEST_F(SqlLogicTest, SkipifOnlyifAndHaltDecideWhatRuns) {
  const TSqlLogicTotals totals =
      Run("skipif tolvan\n"
          "statement ok\n"
          "NOT SQL\n"
          "\n"
          "onlyif tolvan\n"
          "statement error\n"
          "NOT SQL\n"
          "\n"
          "onlyif otherdb\n"
          "statement ok\n"
          "NOT SQL\n"
          "\n"
          "halt\n"
          "\n"
          "statement ok\n"
          "NOT SQL\n");
  EXPECT_EQ(totals.Records, 1);
  EXPECT_EQ(totals.Skipped, 2);
  EXPECT_EQ(totals.Failed, 0) << Output.str();
}

// One text has no select list and the other no FROM, so both are refused before they run. The same
// text is run twice to show that the flag alone moves the two records from Failed to Refused.
TEST_F(SqlLogicTest, ARefusalAtPreparationFailsUnlessCountedAsSkipped) {
  const std::string text =
      "statement ok\n"
      "SELECT FROM\n"
      "\n"
      "query T\n"
      "SELECT eno emp\n"
      "----\n"
      "E1\n";
  EXPECT_EQ(Run(text).Failed, 2);
  const TSqlLogicTotals skipped = Run(text, true);
  EXPECT_EQ(skipped.Failed, 0) << Output.str();
  EXPECT_EQ(skipped.Refused, 2);
}

// How values print and what a record compares, as the record format has it.
struct TFormatCase {
  // Also serves as the test name suffix, so it must be unique and made of letters and digits.
  const char* Label;
  const char* Record;
  bool Passes;
};

// Lets googletest print the label of a failing case instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TFormatCase& c) { return out << c.Label; }

class SqlLogicFormat : public SqlLogicTest, public testing::WithParamInterface<TFormatCase> {};

TEST_P(SqlLogicFormat, RecordPassesOrFails) {
  const TSqlLogicTotals totals = Run(GetParam().Record);
  EXPECT_EQ(totals.Records, 1);
  EXPECT_EQ(totals.Failed, GetParam().Passes ? 0 : 1) << Output.str();
}

// The integer cases cut 3.5 to 3 and -3.5 to -3, not down to -4. TOP 1 keeps a constant select to
// one row, since emp would give three. In the two cases with a wrong number of type letters the
// listed values are right, so the column count alone must fail them.
INSTANTIATE_TEST_SUITE_P(
    Records, SqlLogicFormat,
    testing::Values(
        TFormatCase{"IntegerColumnCutsTheFraction", "query I\nSELECT 7 / 2 FROM emp TOP 1\n----\n3\n",
                    true},
        TFormatCase{"IntegerColumnCutsTowardZero",
                    "query I\nSELECT -7 / 2 FROM emp TOP 1\n----\n-3\n", true},
        TFormatCase{"TextInIntegerColumnIsZero",
                    "query I\nSELECT name FROM emp WHERE eno = 'E1'\n----\n0\n", true},
        TFormatCase{"TextInFloatColumnIsZero",
                    "query R\nSELECT name FROM emp WHERE eno = 'E1'\n----\n0.000\n", true},
        TFormatCase{"NumberTextInIntegerColumn",
                    "query I\nSELECT '12.9x' FROM emp TOP 1\n----\n12\n", true},
        TFormatCase{"NoDashesExpectsNoRows", "query T\nSELECT eno FROM emp\n", false},
        TFormatCase{"NoDashesAndNoRows", "query T\nSELECT eno FROM emp WHERE eno = 'X'\n", true},
        TFormatCase{"FewerTypeLettersThanColumns",
                    "query T\nSELECT eno, name FROM emp WHERE eno = 'E1'\n----\nE1\nAminah\n",
                    false},
        TFormatCase{"MoreTypeLettersThanColumns",
                    "query TTT\nSELECT eno, name FROM emp WHERE eno = 'E1'\n----\nE1\nAminah\n",
                    false},
        TFormatCase{"CommentLinesInsideARecord",
                    "query T\n# before the SQL\nSELECT eno FROM emp\n# inside it\nWHERE eno = "
                    "'E2'\n----\n# among the values\nE2\n",
                    true},
        TFormatCase{"ControlCharactersPrintAsAt",
                    "query T\nSELECT 'a\tb\x01' FROM emp TOP 1\n----\na@b@\n",
                    true}),
    [](const testing::TestParamInfo<TFormatCase>& info) { return std::string(info.param.Label); });

// COMMIT is valid SQL and passes preparation, but no transaction was started, so it fails when
// run. Even with refusals counted as skipped, it must stay a failure.
TEST_F(SqlLogicTest, AnExecutionErrorIsNoRefusal) {
  const TSqlLogicTotals totals =
      Run("statement ok\n"
          "COMMIT\n",
          true);
  EXPECT_EQ(totals.Failed, 1);
  EXPECT_EQ(totals.Refused, 0);
}

}  // namespace
}  // namespace tolvan
