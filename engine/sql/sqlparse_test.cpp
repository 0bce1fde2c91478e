// The parser's refusals: every case gives engine error 11949 with the
// engine's whole message text, at the line and column of the token named.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/engineerror.h"
#include "engine/sql/querystatement.h"

namespace tolvan {
namespace {

// The message of the parse error of `text`, or "no error".
std::string ParseError(const std::string& text, int32_t line = 1, int32_t column = 1) {
  // Each call gets its own statement, so the checks in the handler see only what this one Prepare
  // left behind. It is declared outside the try block because the handler still has to look into
  // it after the throw. The name given here has to match the one expected in the error's context
  // below.
  TQueryStatement statement("MyData");
  // Only the engine's own exception type is turned into a message. An exception of another type
  // passes through to GoogleTest and fails the test there, so it can't be mistaken for a refusal
  // or for "no error".
  try {
    // The line and column are the position of the first character of the text, not an offset to
    // add. With the defaults 1 and 1 a token's reported column is simply its place in the text,
    // counted from 1.
    statement.Prepare(text, line, column);
  } catch (const ETOLVANEngineError& e) {
    // These checks are EXPECT and not ASSERT, because GoogleTest's fatal assertions contain a bare
    // return and don't compile in a function that returns a string. A failed check is therefore
    // recorded and the message is still returned to the caller. The streamed text shows which
    // statement failed, since the reported line is the same for every case.
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLPARSE) << text;
    // A parse error has to carry the database the statement was created with, although most of the
    // texts name no database themselves.
    EXPECT_EQ(e.Context().Database, "MyData") << text;
    // A refused text must leave no half-built query in the statement. This matters for errors
    // found late, such as the extra word after a complete SELECT, when much of the text has
    // already been read.
    EXPECT_EQ(statement.Query, nullptr) << text;
    // The same holds for parameters: in the ParameterInHaving case the error is at the ? itself,
    // and no entry for it may stay in the list.
    EXPECT_TRUE(statement.Params.empty()) << text;
    // The message comes back whole, with its prefix and position, so that callers compare it in
    // full and a changed word, statement name or column shows up as a difference.
    return e.ErrorMessage();
  }
  // Reached when Prepare returns normally. The expected refusals start with "SQL parsing error -
  // ", so a statement accepted by mistake can't match one of them, while the tests of accepted
  // texts compare with exactly this string.
  return "no error";
}

// One refused statement and its message. The cases are written as brace lists without member
// names, so the order of the fields is part of every case: swapping Text and Message would still
// compile, as both are strings.
struct TErrorCase {
  // Becomes the last part of the test's name through the lambda given to each suite. GoogleTest
  // accepts only letters, digits and underscores there, and a name may occur only once within a
  // suite.
  const char* Name;
  // A std::string and not a plain pointer, because the Limits cases build their text by joining
  // literals with the long names below.
  std::string Text;
  // The message without its leading "SQL parsing error - ", which the test body adds. A case that
  // repeated the prefix would fail.
  std::string Message;
};

// GoogleTest prints a test's parameter with this operator when it finds one, and otherwise falls
// back to dumping the object's bytes. It is found by argument-dependent lookup, so it must stay in
// the same namespace as TErrorCase.
std::ostream& operator<<(std::ostream& out, const TErrorCase& c) { return out << c.Name; }

// Has no state or setup of its own. The Grammar and Limits suites both instantiate it, so a case
// runs under a name such as Grammar/SqlParseError.GivesTheEngineText/DropView, which can be used
// as a filter.
class SqlParseError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(SqlParseError, GivesTheEngineText) {
  // Compares the whole text for equality, so the wording, the statement named and the position are
  // all fixed by each case.
  EXPECT_EQ(ParseError(GetParam().Text), "SQL parsing error - " + GetParam().Message);
}

// One character more than the 60 that table, index and column names may have, so the cases meet
// each limit at its first refused length. If a limit changes, this length and the number in the
// expected messages have to change together.
const std::string Long61(61, 'n');
// One more than the 100 characters allowed for a literal. DefaultTooLong puts it in a CHAR(200)
// column, where 101 characters would fit, so it is the literal's own limit that refuses it and not
// the column's width.
const std::string Long101(101, 'x');
// One more than the 255 characters allowed for database names, file names and passwords. The cases
// wrap it in brackets or quotes, and the expected column is that of the opening bracket or quote:
// 12, 19 and 42.
const std::string Long256(256, 'p');

// When the text ends too early the message says "Missing" and points one past the last character:
// "INSERT INTO t VALUES (1) COMMIT" has 31 characters, so the column is 32. A wrong token gives
// "Expected ... but instead found" at its own column. Some errors point elsewhere than at the
// offending word: a nested aggregate is reported at the outer function, and a duplicate
// correlation name at column 15, where the first table of FROM stands. The statement is named only
// as far as it is known, so CREATE VIEW is refused in a plain "SQL statement".
INSTANTIATE_TEST_SUITE_P(
    Grammar, SqlParseError,
    ::testing::Values(
        TErrorCase{"UnionAfterOrderBy", "SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
                   "Expected end of statement but instead found UNION in SELECT SQL statement at "
                   "line 1, column 28"},
        TErrorCase{"CommitWithoutIntervalAtEnd", "INSERT INTO t VALUES (1) COMMIT",
                   "Missing INTERVAL and/or FLUSH in INSERT SQL statement at line 1, column 32"},
        TErrorCase{"FullOuterJoin",
                   "SELECT a FROM t LEFT JOIN u ON t.a = u.a FULL JOIN v ON u.b = v.b",
                   "Invalid expression FULL found in SELECT SQL statement at line 1, column 42"},
        TErrorCase{"UpdateFromOtherTable", "UPDATE t SET a = 1 FROM u WHERE b = 2",
                   "Expected UPDATE table name but instead found u in UPDATE SQL statement at "
                   "line 1, column 25"},
        TErrorCase{"UpdateFromOtherAlias", "UPDATE t x SET a = 1 FROM t y WHERE b = 2",
                   "Expected UPDATE table correlation name but instead found y in UPDATE SQL "
                   "statement at line 1, column 29"},
        TErrorCase{"ExportToString", "EXPORT TABLE t TO 'c:\\x.txt'",
                   "Expected file name but instead found 'c:\\x.txt' in EXPORT TABLE SQL "
                   "statement at line 1, column 19"},
        TErrorCase{"IndexAfterComma", "CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
                   "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement "
                   "at line 1, column 34"},
        TErrorCase{"CreateIfExists", "CREATE TABLE IF EXISTS t (a INTEGER)",
                   "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement at line "
                   "1, column 17"},
        TErrorCase{"NonAggregatedColumn", "SELECT SUM(a) + b FROM t GROUP BY b",
                   "Invalid use of non-aggregated column in expression in SELECT SQL statement "
                   "at line 1, column 17"},
        TErrorCase{"NestedAggregate", "SELECT COUNT(MAX(a)) FROM t",
                   "Invalid nesting of aggregate functions in SELECT SQL statement at line 1, "
                   "column 8"},
        TErrorCase{"NestedAggregateInExpression", "SELECT 1 + SUM(AVG(a)) FROM t",
                   "Invalid nesting of aggregate functions in SELECT SQL statement at line 1, "
                   "column 12"},
        TErrorCase{"UnknownStatement", "GRANT a",
                   "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, "
                   "OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT "
                   "but instead found GRANT in SQL statement at line 1, column 1"},
        TErrorCase{"EmptyText", "",
                   "Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, "
                   "OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT "
                   "in SQL statement at line 1, column 1"},
        TErrorCase{"CreateView", "CREATE VIEW v",
                   "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL "
                   "statement at line 1, column 8"},
        TErrorCase{"DropView", "DROP VIEW v",
                   "Expected TABLE or INDEX but instead found VIEW in SQL statement at line 1, "
                   "column 6"},
        TErrorCase{"StartWork", "START WORK",
                   "Expected TRANSACTION but instead found WORK in SQL statement at line 1, "
                   "column 7"},
        TErrorCase{"EmptyWithoutTable", "EMPTY t",
                   "Expected TABLE but instead found t in SQL statement at line 1, column 7"},
        TErrorCase{"DuplicateCorrelation", "SELECT * FROM t, t",
                   "Duplicate table or table correlation name t in SELECT SQL statement at line "
                   "1, column 15"},
        TErrorCase{"DuplicateJoinAlias", "SELECT * FROM t x JOIN u X ON x.a = 1",
                   "Duplicate table or table correlation name X in SELECT SQL statement at line "
                   "1, column 15"},
        TErrorCase{"IntoInSubQuery", "SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
                   "Invalid expression INTO found in SELECT SQL statement at line 1, column 38"},
        TErrorCase{"SubQueryInSelectList", "SELECT a IN (SELECT b FROM u) FROM t",
                   "Invalid expression SELECT found in SELECT SQL statement at line 1, column 14"},
        TErrorCase{"ParameterInHaving", "SELECT a FROM t GROUP BY a HAVING a > ?",
                   "Invalid expression ? found in SELECT SQL statement at line 1, column 39"},
        TErrorCase{"TopWithoutInteger", "SELECT a FROM t TOP x",
                   "Expected Integer but instead found x in SELECT SQL statement at line 1, "
                   "column 21"},
        TErrorCase{"UnknownLocaleCode", "SELECT a FROM t LOCALE CODE 99999",
                   "Expected locale code but instead found 99999 in SELECT SQL statement at line "
                   "1, column 29"},
        TErrorCase{"UnknownLocaleName", "SELECT a FROM t LOCALE Klingon",
                   "Expected locale constant but instead found Klingon in SELECT SQL statement "
                   "at line 1, column 24"},
        TErrorCase{"EncryptedWithoutWith", "SELECT a FROM t ENCRYPTED 'x'",
                   "Expected WITH but instead found 'x' in SELECT SQL statement at line 1, column "
                   "27"},
        TErrorCase{"EncryptedWithName", "SELECT a FROM t ENCRYPTED WITH x",
                   "Expected String but instead found x in SELECT SQL statement at line 1, "
                   "column 32"},
        TErrorCase{"IdentityWithSecondAtMissing", "SELECT @ IDENTITY",
                   "Expected @ but instead found IDENTITY in SELECT SQL statement at line 1, "
                   "column 10"},
        TErrorCase{"IdentityNotAlone", "SELECT @@IDENTITY FROM t",
                   "Expected end of statement but instead found FROM in SELECT SQL statement at "
                   "line 1, column 19"},
        TErrorCase{"UnclosedSelect", "(SELECT a FROM t",
                   "Missing ) in SELECT SQL statement at line 1, column 17"},
        TErrorCase{"UnclosedFrom", "SELECT a FROM (t JOIN u ON t.a = u.a",
                   "Missing ) in SELECT SQL statement at line 1, column 37"},
        TErrorCase{"ParenthesisWithoutSelect", "(DELETE FROM t)",
                   "Expected SELECT but instead found DELETE in SQL statement at line 1, column "
                   "2"},
        TErrorCase{"ChainPartNoSelect", "SELECT a FROM t UNION DELETE FROM u",
                   "Expected SELECT but instead found DELETE in SELECT SQL statement at line 1, "
                   "column 23"},
        TErrorCase{"FromMissing", "SELECT a b c",
                   "Expected FROM but instead found c in SELECT SQL statement at line 1, column "
                   "12"},
        TErrorCase{"GroupWithoutBy", "SELECT a FROM t GROUP",
                   "Missing BY in SELECT SQL statement at line 1, column 22"},
        TErrorCase{"OrderByFloat", "SELECT a FROM t ORDER BY 1.5",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
                   "instead found 1.5 in SELECT SQL statement at line 1, column 26"},
        TErrorCase{"OrderByFunction", "SELECT a FROM t ORDER BY UPPER(a)",
                   "Expected column name, or constant value but instead found UPPER in SELECT "
                   "SQL statement at line 1, column 26"},
        TErrorCase{"AliasNoName", "SELECT a AS 'x' FROM t",
                   "Expected column name but instead found 'x' in SELECT SQL statement at line "
                   "1, column 13"},
        // WHERE names the joined table's correlation: only EXCLUSIVE and ON end it.
        TErrorCase{"JoinWithoutOn", "SELECT a FROM t INNER JOIN u WHERE a = 1",
                   "Expected ON but instead found a in SELECT SQL statement at line 1, column "
                   "36"},
        TErrorCase{"LeftWithoutJoin", "SELECT a FROM t LEFT OUTER u ON a = 1",
                   "Expected JOIN but instead found u in SELECT SQL statement at line 1, column "
                   "28"},
        TErrorCase{"AsWithoutName", "SELECT a FROM t AS",
                   "Missing table correlation name in SELECT SQL statement at line 1, column 19"},
        TErrorCase{"InsertNeitherValuesNorSelect", "INSERT INTO t x y",
                   "Expected VALUES or SELECT but instead found y in INSERT SQL statement at "
                   "line 1, column 17"},
        TErrorCase{"InsertWithoutInto", "INSERT t VALUES (1)",
                   "Expected INTO but instead found t in INSERT SQL statement at line 1, column "
                   "8"},
        TErrorCase{"InsertSelectContextStays", "INSERT INTO t SELECT a FROM u COMMIT FLUSH x",
                   "Expected end of statement but instead found x in SELECT SQL statement at line "
                   "1, column 44"},
        // SET is read as the table's name and a as its correlation name.
        TErrorCase{"UpdateWithoutTable", "UPDATE SET a = 1",
                   "Expected SET but instead found = in UPDATE SQL statement at line 1, column "
                   "14"},
        TErrorCase{"UpdateWithoutName", "UPDATE 'x' SET a = 1",
                   "Expected table name but instead found 'x' in UPDATE SQL statement at line 1, "
                   "column 8"},
        TErrorCase{"UpdateWithoutEquals", "UPDATE t SET a 1",
                   "Expected = but instead found 1 in UPDATE SQL statement at line 1, column 16"},
        TErrorCase{"DeleteWithoutFrom", "DELETE t",
                   "Expected FROM but instead found t in DELETE SQL statement at line 1, column "
                   "8"},
        TErrorCase{"CharWithoutLength", "CREATE TABLE t (a CHAR)",
                   "Expected ( but instead found ) in CREATE TABLE SQL statement at line 1, "
                   "column 23"},
        TErrorCase{"CharCaseUnknown", "CREATE TABLE t (a CHAR(5) CHARCASE MIXED)",
                   "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE "
                   "SQL statement at line 1, column 36"},
        TErrorCase{"DefaultNoLiteral", "CREATE TABLE t (a INTEGER DEFAULT b)",
                   "Expected default expression but instead found b in CREATE TABLE SQL "
                   "statement at line 1, column 35"},
        TErrorCase{"CompressionUnknown", "CREATE INDEX i ON t (a) COMPRESS SOME",
                   "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE "
                   "INDEX SQL statement at line 1, column 34"},
        TErrorCase{"UniqueIndexWithoutIndex", "CREATE UNIQUE i ON t (a)",
                   "Expected INDEX but instead found i in CREATE UNIQUE SQL statement at line 1, "
                   "column 15"},
        TErrorCase{"UserPatchVersion", "ALTER TABLE t USER PATCH VERSION 1",
                   "Expected MAJOR or MINOR but instead found PATCH in ALTER TABLE SQL statement "
                   "at line 1, column 20"},
        TErrorCase{"RenameWithoutTo", "RENAME TABLE t u",
                   "Expected TO but instead found u in RENAME TABLE SQL statement at line 1, "
                   "column 16"},
        TErrorCase{"DropIndexDotNothing", "DROP INDEX t.",
                   "Missing index name in DROP INDEX SQL statement at line 1, column 14"},
        TErrorCase{"ImportWithoutFrom", "IMPORT TABLE t TO x",
                   "Expected FROM but instead found TO in IMPORT TABLE SQL statement at line 1, "
                   "column 16"},
        TErrorCase{"DelimiterNotConstant", "EXPORT TABLE t TO x DELIMITER UPPER('a')",
                   "Expected constant value but instead found UPPER in EXPORT TABLE SQL "
                   "statement at line 1, column 31"},
        TErrorCase{"WithWithoutHeaders", "EXPORT TABLE t TO x WITH TITLES",
                   "Expected HEADERS but instead found TITLES in EXPORT TABLE SQL statement at "
                   "line 1, column 26"},
        TErrorCase{"RollbackExtraWord", "ROLLBACK WORK NOW",
                   "Expected end of statement but instead found NOW in ROLLBACK SQL statement at "
                   "line 1, column 15"}),
    [](const ::testing::TestParamInfo<TErrorCase>& info) { return std::string(info.param.Name); });

// Values that a field cannot hold are refused at their token instead of being
// cut or narrowed into another value.
INSTANTIATE_TEST_SUITE_P(
    Limits, SqlParseError,
    ::testing::Values(
        TErrorCase{"TopBeyond32Bits", "SELECT a FROM t TOP 2147483648",
                   "Value 2147483648 out of range 0 to 2147483647 in SELECT SQL statement at line "
                   "1, column 21"},
        TErrorCase{"CommitIntervalWraps",
                   "INSERT INTO t SELECT * FROM u COMMIT INTERVAL 4294967296",
                   "Value 4294967296 out of range 1 to 4294967295 in SELECT SQL statement at line "
                   "1, column 47"},
        TErrorCase{"CommitIntervalZero", "DELETE FROM t COMMIT INTERVAL 0",
                   "Value 0 out of range 1 to 4294967295 in DELETE SQL statement at line 1, column "
                   "31"},
        TErrorCase{"CommitIntervalHuge", "DELETE FROM t COMMIT INTERVAL 99999999999999999999999",
                   "Value 99999999999999999999999 out of range 1 to 4294967295 in DELETE SQL "
                   "statement at line 1, column 31"},
        TErrorCase{"CompressBeyondByte", "CREATE TABLE t (a BLOB COMPRESS 260)",
                   "Value 260 out of range 0 to 255 in CREATE TABLE SQL statement at line 1, "
                   "column 33"},
        TErrorCase{"UserVersionBeyond16Bits", "ALTER TABLE t USER MAJOR VERSION 65536",
                   "Value 65536 out of range 0 to 65535 in ALTER TABLE SQL statement at line 1, "
                   "column 34"},
        TErrorCase{"AtBeyond16Bits", "ALTER TABLE t ADD c INTEGER AT 65537",
                   "Value 65537 out of range 1 to 65535 in ALTER TABLE SQL statement at line 1, "
                   "column 32"},
        TErrorCase{"AtZero", "ALTER TABLE t ADD c INTEGER AT 0",
                   "Value 0 out of range 1 to 65535 in ALTER TABLE SQL statement at line 1, "
                   "column 32"},
        TErrorCase{"PageSizeBeyond32BitsInside",
                   "CREATE TABLE t (a INTEGER INDEX PAGE SIZE 4294971392)",
                   "Value 4294971392 out of range 0 to 2147483647 in CREATE TABLE SQL statement "
                   "at line 1, column 43"},
        TErrorCase{"TableNameTooLong", "SELECT a FROM " + Long61,
                   "Table name longer than 60 characters in SELECT SQL statement at line 1, "
                   "column 15"},
        TErrorCase{"TargetNameTooLong", "DROP TABLE db\\" + Long61,
                   "Table name longer than 60 characters in DROP TABLE SQL statement at line 1, "
                   "column 15"},
        TErrorCase{"DatabaseNameTooLong", "DROP TABLE [" + Long256 + "]\\t",
                   "Database name longer than 255 characters in DROP TABLE SQL statement at line "
                   "1, column 12"},
        TErrorCase{"IndexNameTooLong", "CREATE INDEX " + Long61 + " ON t (a)",
                   "Index name longer than 60 characters in CREATE INDEX SQL statement at line "
                   "1, column 14"},
        TErrorCase{"DropIndexNameTooLong", "DROP INDEX t." + Long61,
                   "Index name longer than 60 characters in DROP INDEX SQL statement at line 1, "
                   "column 14"},
        TErrorCase{"ColumnNameTooLong", "CREATE TABLE t (" + Long61 + " INTEGER)",
                   "Column name longer than 60 characters in CREATE TABLE SQL statement at line "
                   "1, column 17"},
        TErrorCase{"FileNameTooLong", "EXPORT TABLE t TO [" + Long256 + "]",
                   "File name longer than 255 characters in EXPORT TABLE SQL statement at line "
                   "1, column 19"},
        TErrorCase{"PasswordTooLong", "CREATE TABLE t (a INTEGER ENCRYPTED WITH '" + Long256 + "')",
                   "Password longer than 255 characters in CREATE TABLE SQL statement at line 1, "
                   "column 42"},
        TErrorCase{"DefaultTooLong", "CREATE TABLE t (a CHAR(200) DEFAULT '" + Long101 + "')",
                   "Literal longer than 100 characters in CREATE TABLE SQL statement at line 1, "
                   "column 37"},
        TErrorCase{"MaximumTooLong", "ALTER TABLE t REDEFINE a MAX -" + Long101,
                   "Literal longer than 100 characters in ALTER TABLE SQL statement at line 1, "
                   "column 30"}),
    [](const ::testing::TestParamInfo<TErrorCase>& info) { return std::string(info.param.Name); });

// A script hands over its statements one by one, so a position must refer to the script. The
// starting column shifts only the first line of the text, while the starting line shifts all of
// them.
TEST(SqlParsePosition, CountsFromTheScriptsLineAndColumn) {
  // The same text as the UnionAfterOrderBy case, where UNION is at column 28. Starting at column 5
  // it lies at 28 + 5 - 1 = 32, and the line stays 12.
  EXPECT_EQ(ParseError("SELECT a FROM t ORDER BY a UNION SELECT a FROM u", 12, 5),
            "SQL parsing error - Expected end of statement but instead found UNION in SELECT SQL "
            "statement at line 12, column 32");
  // Later lines of the statement count their columns from 1.
  EXPECT_EQ(ParseError("SELECT a\r\nFROM t\n  WHERE", 12, 5),
            "SQL parsing error - Missing expression in SELECT SQL statement at line 14, column 8");
}

// NumberSourceTables counts the tables in a uint16_t starting from 1, and the join order is sorted
// by these numbers. A 65536th table would wrap round to 0 and sort before the first, so the parser
// has to refuse it. Both sides of the limit are tested.
TEST(SqlParseLimits, TablesAreNumberedIn16Bits) {
  // The first table is t0, so the loop below has to add 65534 more to reach the limit.
  std::string text = "SELECT a FROM t0";
  // Runs from 1 to 65534, which makes 65535 tables together with t0. The number in each name keeps
  // them distinct; equal names would be refused as duplicate correlation names before the count
  // mattered.
  for (int i = 1; i < 65535; ++i) text += ",t" + std::to_string(i);
  // Exactly 65535 tables are still accepted, which shows that the next check fails because of the
  // one table added there and not because of the length of the text.
  EXPECT_EQ(ParseError(text), "no error");
  // The name x differs from every numbered one, so the refusal can only come from the count. It is
  // a single character at the very end of the text.
  const std::string beyond = text + ",x";
  // As the text starts at column 1 and has no line breaks, the column of its last character equals
  // its length. The expected column is therefore worked out from the size and not written as a
  // number.
  EXPECT_EQ(ParseError(beyond),
            "SQL parsing error - Maximum number of tables (65535) exceeded in "
            "SELECT SQL statement at line 1, column " +
                std::to_string(beyond.size()));
}

// The semicolon ends the statement, and what follows belongs to the next one. Reading even one
// token ahead would report an error of later text against a statement that is complete and
// correct.
TEST(SqlParsePosition, TextAfterSemicolonIsNeverRead) {
  // The text after the semicolon opens a string that is never closed, so a parser that fetched the
  // next token before stopping would run into it.
  EXPECT_EQ(ParseError("SELECT a FROM t; 'unterminated"), "no error");
  // The same for a comment left open, this time on the following line and after a statement that
  // isn't a SELECT, so skipping blanks or comments past the semicolon would be noticed as well.
  EXPECT_EQ(ParseError("COMMIT WORK FLUSH;\n/* open"), "no error");
}

}  // namespace
}  // namespace tolvan
