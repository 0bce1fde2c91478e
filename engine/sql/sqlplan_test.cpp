/*
 * Runs statements over small tables and checks what execution reports besides the rows: plan
 * texts, live or canned results, elapsed time, progress, aborts and transaction errors. A test
 * prepares a statement, executes it with a cursor pointer to fill, passing true as well where it
 * reads the plan, and then looks for phrases or compares with a golden text. Progress steps are
 * set on the session, while the handler that collects the percents belongs to the statement. Tests
 * that need more rows add them to those the fixture inserts, so their expected counts include
 * both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sessions/datadirectory.h"
#include "engine/sql/sqlexec_fixture.h"
#include "engine/sql/sqlplanwrap.h"

namespace tolvan {
namespace {

class SqlPlanTest : public SqlExecTest {
 protected:
  // googletest builds a new fixture for each test, so this runs every time. The values 1, 2 and 3
  // in t are relied on by later counts.
  SqlPlanTest() {
    MakeEmpTable();
    MakeTable("t", {MakeField(1, "x", fldINTEGER)});
    Insert("t", {{int64_t{1}}, {int64_t{2}}, {int64_t{3}}});
  }

  // The plan text is returned by value because the statement ends with this call. The live
  // argument is only a request, which the statement may answer with a canned result.
  std::string PlanOf(const std::string& text, bool live = false) {
    auto statement = Prepared(text, live);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor, true);
    return statement->GetPlanText();
  }
};

struct TLiveCase {
  const char* Name;
  const char* Sql;
  // The expected answer, not the request: every case is prepared asking for a live result.
  bool Live;
};

class SqlLiveCases : public SqlPlanTest, public ::testing::WithParamInterface<TLiveCase> {};

TEST_P(SqlLiveCases, DecideLiveOrCanned) {
  const TLiveCase& c = GetParam();
  auto statement = Prepared(c.Sql, true);
  // Checked before Execute, so the decision must already have been made in preparing; the plan
  // must then state the same one.
  EXPECT_EQ(statement->ResultLive, c.Live);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  const std::string plan = statement->GetPlanText();
  EXPECT_NE(plan.find(c.Live ? "Result set will be live" : "Result set will be canned"),
            std::string::npos)
      << plan;
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(statement->GetResultCursor(), cursor);
}

// A live result survives a WHERE with or without a fitting index, and an ORDER BY that an index
// serves. DISTINCT, GROUP BY, TOP, INTO, a second table or an ORDER BY without an index make it
// canned, also when combined with a WHERE that alone would allow it.
const TLiveCase kLiveCases[] = {
    {"OneColumn", "SELECT name FROM emp", true},
    {"OrderByIndex", "SELECT name FROM emp ORDER BY name", true},
    {"Distinct", "SELECT DISTINCT name FROM emp", false},
    {"GroupBy", "SELECT dept FROM emp GROUP BY dept", false},
    {"OrderByNoIndex", "SELECT name, dept FROM emp ORDER BY dept", false},
    {"Top", "SELECT name FROM emp TOP 2", false},
    {"SecondTable", "SELECT name FROM emp, t", false},
    {"Into", "SELECT name INTO res FROM emp", false},
    {"WhereOnAnIndex", "SELECT name FROM emp WHERE id = 2", true},
    {"WhereOnNoIndex", "SELECT name FROM emp WHERE dept = 1", true},
    {"WhereAndOrderByIndex", "SELECT name FROM emp WHERE dept = 1 ORDER BY name", true},
    {"WhereFalse", "SELECT name FROM emp WHERE FALSE", true},
    {"WhereWithDistinct", "SELECT DISTINCT name FROM emp WHERE dept = 1", false},
    {"WhereWithTop", "SELECT name FROM emp WHERE dept = 1 TOP 1", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlLiveCases, ::testing::ValuesIn(kLiveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SqlPlanTest, LiveOrderedByIndexSaysWhichIndex) {
  const std::string plan = PlanOf("SELECT name FROM emp ORDER BY name", true);
  EXPECT_NE(plan.find("Result set will be ordered by the secondary index byname for the table emp"),
            std::string::npos)
      << plan;
  auto statement = Prepared("SELECT id, name FROM emp", true);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1 | ann", "2 | bob", "3 | cy"}));
}

TEST_F(SqlPlanTest, PlanMatchesGoldenWithFixedClock) {
  // The footer states the elapsed seconds, so comparing the whole text works only with a clock
  // that gives the same readings each time.
  EXPECT_EQ(PlanOf("SELECT * FROM t WHERE x > 1"), Golden("select_where.plan"));
  EXPECT_EQ(PlanOf("SELECT COUNT(*) FROM t WHERE FALSE"), Golden("count_where_false.plan"));
}

TEST_F(SqlPlanTest, JoinAndGroupPlansMatchGolden) {
  // The plan header repeats the statement text, so rewording a query here changes its golden text
  // too.
  EXPECT_EQ(PlanOf("SELECT emp.name, t.x FROM emp LEFT OUTER JOIN t ON emp.dept = t.x "
                   "WHERE t.x > 0 AND emp.id < 3"),
            Golden("left_outer_join.plan"));
  EXPECT_EQ(PlanOf("SELECT dept, COUNT(*) AS n FROM emp GROUP BY dept HAVING COUNT(*) > 1 "
                   "ORDER BY n DESC"),
            Golden("group_having.plan"));
  EXPECT_EQ(PlanOf("SELECT name FROM emp ORDER BY name", true), Golden("live_by_index.plan"));
}

TEST_F(SqlPlanTest, SecondsComeFromTheTickSource) {
  auto statement = Prepared("SELECT x FROM t");
  uint32_t ticks[] = {5000, 7250};
  size_t next = 0;
  // Readings alternate between start and end, and the modulo keeps further calls inside the array.
  // Ticks are milliseconds: 7250 - 5000 is 2250, or 2.25 seconds.
  statement->TickSource = [&] { return ticks[next++ % 2]; };
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  EXPECT_DOUBLE_EQ(statement->ExecutionTime, 2.25);
  // The last entry is the closing rule, which puts the row count line second from the end.
  EXPECT_EQ(statement->Plan[statement->Plan.size() - 2], ">>>>> 3 rows affected in 2.25 seconds");
  // A tick count that wrapped gives 0 seconds.
  uint32_t wrapped[] = {0xFFFFFF00u, 0x10u};
  // Starts again at the first element, so that the large reading is the start time.
  next = 0;
  statement->TickSource = [&] { return wrapped[next++ % 2]; };
  statement->Execute(cursor, true);
  // Plain unsigned subtraction would give 0x110, or 0.272 seconds; the expected answer is 0
  // because the end reading is below the start.
  EXPECT_EQ(statement->ExecutionTime, 0);
}

TEST_F(SqlPlanTest, WrappingKeepsQuotedLiteralsWhole) {
  const std::string literal = "'a quoted literal, with commas - and hyphens that must stay whole'";
  // The literal starts after 23 characters and is 66 long, so the line passes 80 inside it. The
  // break must fall back to the blank before the literal.
  const std::string text = "The expression: name = " + literal + " AND dept = 1 AND id > 2";
  const std::string wrapped = WrapPlanText(text);
  EXPECT_NE(wrapped.find(literal), std::string::npos) << wrapped;
  std::istringstream lines(wrapped);
  for (std::string line; std::getline(lines, line);) {
    // getline splits at LF only and leaves the CR of each break on the line, which would count as
    // a character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines with a quote are exempt from the limit, since a literal that may not be broken can
    // force a longer line.
    if (line.find('\'') == std::string::npos) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  // One entry of the plan, even when wrapped.
  EXPECT_EQ(WrapPlanText(std::string(90, 'x')), std::string(90, 'x'));
  // The blank at the break stays at the end of the first line, so removing the CR LF pairs gives
  // back the original text.
  EXPECT_EQ(WrapPlanText(std::string(50, 'a') + " " + std::string(40, 'b')),
            std::string(50, 'a') + " \r\n" + std::string(40, 'b'));
}

TEST_F(SqlPlanTest, CommitWithoutTransactionIsRefused) {
  auto commit = Prepared("COMMIT");
  TDataCursor* cursor = nullptr;
  uint16_t code = 0;
  // Preparing COMMIT without a transaction succeeds; the refusal comes only with execution.
  const std::string message = ErrorOf([&] { commit->Execute(cursor); }, &code);
  EXPECT_EQ(code, TOLVAN_SQLEXEC);
  EXPECT_NE(message.find("SQL execution error - No transaction in progress for " +
                         Db->GetDisplayLocation() + " database"),
            std::string::npos)
      << message;
  EXPECT_FALSE(Db->InTransaction);

  auto start = Prepared("START TRANSACTION");
  start->Execute(cursor);
  EXPECT_TRUE(Db->InTransaction);
  // The second start must fail without ending the transaction already open, which the successful
  // commit below confirms. That commit also shows that a statement can be executed again after an
  // error.
  const std::string twice = ErrorOf([&] { start->Execute(cursor); }, &code);
  EXPECT_NE(
      twice.find("Transaction already in progress for " + Db->GetDisplayLocation() + " database"),
      std::string::npos)
      << twice;
  commit->Execute(cursor);
  EXPECT_FALSE(Db->InTransaction);
  auto rollback = Prepared("ROLLBACK");
  EXPECT_NE(ErrorOf([&] { rollback->Execute(cursor); }).find("No transaction in progress"),
            std::string::npos);
}

// Also over a filtered table, where progress moves with the candidate rows
// the filter lets through and few or none may pass.
TEST_F(SqlPlanTest, ProgressStepsEveryFivePercentAndEndsWithOneHundred) {
  std::vector<std::vector<TTestValue>> rows, staff;
  for (int i = 0; i < 200; ++i) rows.push_back({int64_t{i}});
  Insert("t", rows);
  // Ids 10 to 409 with departments 0 to 3 in turn, so the filters below pass many rows, a quarter
  // of them, one or none.
  for (int64_t i = 10; i < 410; ++i) staff.push_back({i, "n" + std::to_string(i), i % 4});
  Insert("emp", staff);
  // Twenty steps make each step 5 percent, the least distance checked below.
  Session->SetProgressSteps(20);
  for (const char* sql : {"SELECT x FROM t", "SELECT id FROM emp WHERE id >= 300",
                          "SELECT id FROM emp WHERE dept = 3", "SELECT id FROM emp WHERE id = 77",
                          "SELECT id FROM emp WHERE FALSE"}) {
    SCOPED_TRACE(sql);
    auto statement = Prepared(sql);
    std::vector<uint16_t> seen;
    statement->QueryProgressHandler = [&](uint16_t percent, bool&) { seen.push_back(percent); };
    TDataCursor* cursor = nullptr;
    EXPECT_TRUE(statement->Execute(cursor));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // The closing 100 must not be reported again when the last row has already reached it.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 1);
    // The subtraction is done in int, so a percent that went backwards gives a negative number and
    // fails instead of wrapping to a large one.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 5) << i;
  }
}

// Over 20 driver records the first row starts the count and each later one
// moves it on: the percents reported are those of the rows that reach the
// next step, and a step the handler changes counts from its next row on.
struct TProgressCase {
  const char* Name;
  uint16_t Steps;
  // Applied once, from inside the first report, while the statement is still running.
  uint16_t StepsAfterFirstReport;  // 0: unchanged
  std::vector<uint16_t> Reported;
};

class SqlProgressCases : public SqlPlanTest, public ::testing::WithParamInterface<TProgressCase> {};

TEST_P(SqlProgressCases, ReportThePercentsOfTheRowsThatReachEachStep) {
  const TProgressCase& c = GetParam();
  std::vector<std::vector<TTestValue>> rows;
  // Adds 17 rows to the fixture's three, which makes the 20 records that the expected percents are
  // worked out for.
  for (int64_t i = 4; i <= 20; ++i) rows.push_back({i});
  Insert("t", rows);
  // The order matters: the update changes values but keeps all 20 rows, and the delete must be
  // last because it empties the table.
  for (const char* sql : {"SELECT x FROM t", "UPDATE t SET x = x + 1", "DELETE FROM t"}) {
    SCOPED_TRACE(sql);
    // Set again for each statement, as the handler may have changed the session's value in the
    // round before.
    Session->SetProgressSteps(c.Steps);
    auto statement = Prepared(sql);
    std::vector<uint16_t> seen;
    statement->QueryProgressHandler = [&](uint16_t percent, bool&) {
      // An empty list marks the first report, so this must come before the percent is added.
      if (seen.empty() && c.StepsAfterFirstReport != 0)
        Session->SetProgressSteps(c.StepsAfterFirstReport);
      seen.push_back(percent);
    };
    TDataCursor* cursor = nullptr;
    EXPECT_TRUE(statement->Execute(cursor));
    EXPECT_EQ(seen, c.Reported);
  }
}

std::vector<uint16_t> EveryFivePercent() {
  std::vector<uint16_t> percents;
  // With 20 records each row is worth 5 percent, so this is one report per row.
  for (uint16_t p = 5; p <= 100; p += 5) percents.push_back(p);
  return percents;
}

// With three steps the marks near 33 and 66 fall between rows and are reported by the next row, as
// 35 and 70. With 200 steps a row passes several marks but reports once. In the last case two
// steps give 50 first, and the change to ten then gives every further 10 percent.
INSTANTIATE_TEST_SUITE_P(
    Steps, SqlProgressCases,
    ::testing::Values(TProgressCase{"TwentySteps", 20, 0, EveryFivePercent()},
                      TProgressCase{"ThreeStepsPassTheirMarks", 3, 0, {35, 70, 100}},
                      TProgressCase{"OneStepReportsTheEndOnly", 1, 0, {100}},
                      TProgressCase{"MoreStepsThanPercentsReportEveryRow", 200, 0,
                                    EveryFivePercent()},
                      TProgressCase{"StepChangedByTheHandler", 2, 10, {50, 60, 70, 80, 90, 100}}),
    [](const testing::TestParamInfo<TProgressCase>& info) { return info.param.Name; });

TEST_F(SqlPlanTest, AbortAnswersFalseWithTheRowsSoFar) {
  std::vector<std::vector<TTestValue>> rows;
  for (int i = 0; i < 100; ++i) rows.push_back({int64_t{i}});
  Insert("t", rows);
  auto statement = Prepared("SELECT x FROM t");
  // Lets the run go on until half way, so that some rows have been written before it stops.
  statement->QueryProgressHandler = [&](uint16_t percent, bool& abort) { abort = percent >= 50; };
  TDataCursor* cursor = nullptr;
  EXPECT_FALSE(statement->Execute(cursor));
  ASSERT_NE(cursor, nullptr);
  const size_t got = Rows(*cursor).size();
  EXPECT_GT(got, 0u);
  // A complete run would give 103 rows, the fixture's three and the 100 added here.
  EXPECT_LT(got, 103u);
}

TEST_F(SqlPlanTest, PreparedStatementSeesCurrentRowsEachRun) {
  auto statement = Prepared("SELECT x FROM t WHERE x >= 2");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"2", "3"}));
  Insert("t", {{int64_t{7}}});
  statement->Execute(cursor);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"2", "3", "7"}));
  // The count is that of the latest run, not the total of 5 over both.
  EXPECT_EQ(statement->RowsAffected, 3);
}

}  // namespace
}  // namespace tolvan
