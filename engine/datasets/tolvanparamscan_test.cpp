/*
 * Checks ParseStatement by comparing the rewritten text, the collected parameter names and the
 * updated counters with expected values. A table of short texts, each scanned from the first
 * character with a new collection, covers quoting, comments, brackets and the forms of a name. The
 * separate tests cover what needs more than one row: counters carried from one call to the next,
 * line and column counts, and a collection that must stay unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/datasets/tolvanparams.h"

namespace tolvan {
namespace {

// Keeps collection order and repeats, so comparing the result also checks the order and number of
// parameters.
std::vector<std::string> Names(const TTOLVANParams& params) {
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i)
    names.push_back(static_cast<TTOLVANParam*>(params.Item(i))->Name());
  return names;
}

struct TScanCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* Label;
  const char* Sql;
  const char* Text;
  std::vector<std::string> Params;
};

class ParamScan : public testing::TestWithParam<TScanCase> {};

TEST_P(ParamScan, ReplacesMarksOutsideQuotesBracketsAndComments) {
  const TScanCase& c = GetParam();
  TTOLVANParams params;
  // The two statement counters start at 0, a value the scan should replace, so a missing
  // assignment shows up as a failure.
  int position = 1, line = 1, column = 1, statementLine = 0, statementColumn = 0;
  std::string text;
  params.ParseStatement(c.Sql, position, line, column, statementLine, statementColumn, true, text);
  EXPECT_EQ(text, c.Text);
  EXPECT_EQ(Names(params), c.Params);
  EXPECT_EQ(statementLine, 1);
  EXPECT_EQ(statementColumn, 1);
}

// The unclosed cases expect the scan to run to the end of the text without an error. SameNameTwice
// expects one entry per mark, with the case of each name kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamScan,
    testing::Values(
        TScanCase{"Plain", "select * from t where a = :x", "select * from t where a = ?", {"x"}},
        TScanCase{"InQuotes",
                  "select ':x', \"a:y\" from t where b=:z",
                  "select ':x', \"a:y\" from t where b=?",
                  {"z"}},
        TScanCase{"DoubledQuote", "select 'it'':s :x', :y", "select 'it'':s :x', ?", {"y"}},
        TScanCase{"InBrackets", "select [a:b] from [t :x]", "select [a:b] from [t :x]", {}},
        TScanCase{"LineComment", "select 1 -- :x\n, :y", "select 1 -- :x\n, ?", {"y"}},
        TScanCase{"BlockComment", "select /* :x\n:w */ :y", "select /* :x\n:w */ ?", {"y"}},
        TScanCase{"QuotedName", "where n = :\"first name\"", "where n = ?", {"first name"}},
        TScanCase{"QuotedNameWithQuote", "where n = :\"a\"\"b\"", "where n = ?", {"a\"b"}},
        TScanCase{"BracketName", "where n = :[a b]", "where n = ?", {"a b"}},
        TScanCase{"NameCharacters", "where n = :a!b$c@d_1+1", "where n = ?+1", {"a!b$c@d_1"}},
        TScanCase{"EmptyName", "where n = : and", "where n = ? and", {}},
        TScanCase{"SameNameTwice", "where a = :p or b = :P", "where a = ? or b = ?", {"p", "P"}},
        TScanCase{"UnclosedQuote", "select ':x", "select ':x", {}},
        TScanCase{"UnclosedComment", "select /* :x", "select /* :x", {}},
        TScanCase{"UnclosedBracket", "select [:x", "select [:x", {}},
        TScanCase{"Empty", "", "", {}}),
    [](const testing::TestParamInfo<TScanCase>& info) { return std::string(info.param.Label); });

TEST(ParamScanScript, SecondStatementStartsAfterSemicolonAndLineBreak) {
  const std::string sql = "DELETE FROM t;\r\nSELECT * FROM t WHERE a = :p";
  TTOLVANParams params;
  int position = 1, line = 1, column = 1, statementLine = 0, statementColumn = 0;
  std::string text;
  params.ParseStatement(sql, position, line, column, statementLine, statementColumn, true, text);
  // The semicolon is gone, while the CR LF behind it still belongs to the first statement.
  EXPECT_EQ(text, "DELETE FROM t\r\n");
  EXPECT_EQ(sql[static_cast<size_t>(position - 1)], 'S');
  // CR LF counts as one break, so the line goes from 1 to 2, not to 3.
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(params.Count(), 0);

  // The same variables go back in: position is now 17, after the 16 characters of the first
  // statement and its line break.
  params.ParseStatement(sql, position, line, column, statementLine, statementColumn, true, text);
  EXPECT_EQ(text, "SELECT * FROM t WHERE a = ?");
  EXPECT_EQ(statementLine, 2);
  EXPECT_EQ(statementColumn, 1);
  EXPECT_EQ(position, static_cast<int>(sql.size()) + 1);
  EXPECT_EQ(line, 2);
  // The second statement has 28 characters and starts at column 1, so the scan ends at 1 + 28 =
  // 29.
  EXPECT_EQ(column, 29);
  EXPECT_EQ(Names(params), std::vector<std::string>{"p"});
}

TEST(ParamScanScript, CountsLinesInBlanksAndCommentsButNotInQuotes) {
  const std::string sql = "a /*\n\n*/ 'x\ny' b;c";
  TTOLVANParams params;
  int position = 1, line = 1, column = 1, statementLine = 0, statementColumn = 0;
  std::string text;
  params.ParseStatement(sql, position, line, column, statementLine, statementColumn, true, text);
  EXPECT_EQ(text, "a /*\n\n*/ 'x\ny' b");
  // The two breaks in the comment take the line from 1 to 3; the one between the quotes adds
  // nothing.
  EXPECT_EQ(line, 3);
  EXPECT_EQ(sql[static_cast<size_t>(position - 1)], 'c');
  // Eleven characters follow the last counted break, up to and including the semicolon, and the
  // quoted break is one of them, so "c" is at 12.
  EXPECT_EQ(column, 12);
}

TEST(ParamScanScript, WithoutCreateParamsTheCollectionIsKept) {
  TTOLVANParams params;
  params.AddParam()->SetName("kept");
  // The value is set so that a collection cleared and filled again under the same name would still
  // be noticed.
  params.Items(0)->SetAsInteger(7);
  int position = 1, line = 1, column = 1, statementLine = 0, statementColumn = 0;
  std::string text;
  params.ParseStatement("select :other", position, line, column, statementLine, statementColumn,
                        false, text);
  EXPECT_EQ(text, "select ?");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->Name(), "kept");
  EXPECT_EQ(params.Items(0)->AsInteger(), 7);
}

}  // namespace
}  // namespace tolvan
