// Robustness of the SQL front end: every prefix of the grammar's examples,
// garbled token soups and deeply nested parentheses and IN sub-queries are
// either prepared or refused with the parse error 11949; nothing crashes,
// overflows the stack or trips the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sql/querystatement.h"

namespace tolvan {
namespace {

// Each entry must prepare without error as a whole; it is also cut at every length and tried with
// one character changed. An entry must not be empty, because the change picks its position by a
// remainder of the text's size.
const std::vector<std::string> Examples = {
    "SELECT DISTINCT t.a AS x, COUNT(*), SUM(b) + 1 s, CASE a WHEN 1 THEN 'x' END FROM t "
    "LEFT OUTER JOIN u ON t.a = u.a WHERE a BETWEEN ? AND 5 AND b IN (SELECT c FROM v) GROUP "
    "BY a, 2 HAVING SUM(b) > 1 ORDER BY 1 DESC NOCASE TOP 5 LOCALE CODE 1033 ENCRYPTED WITH 'x' "
    "NOJOINOPTIMIZE JOINOPTIMIZECOSTS;",
    "(SELECT a FROM (t INNER JOIN u ON t.a = u.a)) UNION ALL SELECT a FROM w ORDER BY 1",
    "SELECT @@IDENTITY",
    "SELECT a INTO db\\r FROM t x EXCLUSIVE, u WHERE x.a = u.a",
    "INSERT INTO t (a, b) VALUES (1, 'x') COMMIT INTERVAL 100 FLUSH",
    "INSERT INTO t (SELECT * FROM u WHERE a NOT IN (SELECT b FROM v))",
    "UPDATE t x SET a = ?, b = b + 1 FROM t x JOIN u ON u.k = x.k WHERE c LIKE 'a%' COMMIT FLUSH "
    "NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
    "DELETE FROM t, u WHERE t.a = u.a COMMIT INTERVAL 5",
    "CREATE TABLE IF NOT EXISTS t (a INTEGER DESCRIPTION 'd' NOT NULL PRIMARY KEY, b CHAR(20) "
    "DEFAULT -5 MIN 0 MAX 9 CHARCASE UPPER, c BLOB COMPRESS 6, CONSTRAINT k UNIQUE NOCASE "
    "PRIMARY KEY (a DESC, b) COMPRESS FULL TEXT INDEX (b) STOP WORDS 'a an' + ' the' SPACE "
    "CHARS '-' INCLUDE CHARS '@' DESCRIPTION 'x' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 "
    "LOCALE \"ANSI Standard\" ENCRYPTED WITH 'pw' USER MAJOR VERSION 2 USER MINOR VERSION 1 "
    "LAST AUTOINC 10)",
    "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 2, DROP b, REDEFINE a aa "
    "SMALLINT DESCRIPTION 'new', ADD PRIMARY KEY (a), DROP CONSTRAINT k PRIMARY KEY NOBACKUP",
    "CREATE NOCASE UNIQUE INDEX IF NOT EXISTS i ON t (a DESC, b) COMPRESS DUPBYTE",
    "EXPORT TABLE t EXCLUSIVE TO [c:\\x.txt] DELIMITER '|' WITH HEADERS COLUMNS (a, b) DATE "
    "'yyyy' TIME 'hh' DECIMAL ','",
    "IMPORT TABLE IF EXISTS t FROM \"x.txt\"",
    "OPTIMIZE TABLE t ON i NOBACKUP",
    "REPAIR TABLE t FORCEINDEXREBUILD",
    "RENAME TABLE t TO u",
    "DROP INDEX IF EXISTS t.i",
    "START TRANSACTION WITH a, b",
    "COMMIT WORK FLUSH",
    "ROLLBACK WORK"};

void CollectNodes(const TExpToken* node, std::set<const TExpToken*>& nodes) {
  if (!node) return;
  nodes.insert(node);
  CollectNodes(node->Left.get(), nodes);
  CollectNodes(node->Right.get(), nodes);
  for (const auto& argument : node->Args) CollectNodes(argument.get(), nodes);
}

// Every node of the trees a query and its nested queries hold.
void CollectNodes(const TDataQuery& query, std::set<const TExpToken*>& nodes) {
  CollectNodes(query.Where.get(), nodes);
  CollectNodes(query.Having.get(), nodes);
  for (const auto& join : query.JoinExpressions) CollectNodes(join->Condition.get(), nodes);
  for (const auto& field : query.ResultFields) CollectNodes(field->Expression.get(), nodes);
  for (const auto& value : query.UpdateValues) CollectNodes(value->Value.get(), nodes);
  // Nested queries go through this same overload, so a "?" inside a sub-query of a sub-query is
  // found as well.
  for (const auto& sub : query.SubQueries) CollectNodes(*sub, nodes);
  for (const auto& part : query.SetQueries) CollectNodes(*part, nodes);
}

// Prepares `text`; only the parse error may come out, and every parameter
// node the statement lists lives in one of its trees.
void Exercise(const std::string& text) {
  TQueryStatement statement("MyData");
  try {
    statement.Prepare(text);
    // ASSERT_NE leaves just Exercise on failure, not the calling test, and keeps the dereference
    // of Query below from running on null.
    ASSERT_NE(statement.Query, nullptr) << text;
    EXPECT_EQ(statement.ParamCount, static_cast<int32_t>(statement.Params.size())) << text;
    std::set<const TExpToken*> nodes;
    CollectNodes(*statement.Query, nodes);
    // BindParams writes values through these pointers, so one that is in no tree would mean a
    // value lost or written to a freed node. The set compares addresses, so a stale pointer is not
    // followed here; count gives 0 or 1, and 1 means found.
    for (const TExpToken* parameter : statement.Params)
      EXPECT_EQ(nodes.count(parameter), 1u) << text;
  } catch (const ETOLVANEngineError& e) {
    // Another engine error code fails here; an exception of another type is not caught and fails
    // the test in gtest.
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLPARSE) << text << ": " << e.what();
  }
}

TEST(SqlParseRobust, EveryPrefixOfTheExamples) {
  for (const std::string& example : Examples) {
    TQueryStatement whole("MyData");
    // Without this check a mistyped example would pass unnoticed, since Exercise accepts a parse
    // error as readily as success.
    EXPECT_NO_THROW(whole.Prepare(example)) << example;
    // Both ends are included: length 0 is the empty text and the last is the whole example, so the
    // 17 characters of SELECT @@IDENTITY give 18 texts.
    for (size_t length = 0; length <= example.size(); ++length) Exercise(example.substr(0, length));
  }
}

TEST(SqlParseRobust, GarbledTokens) {
  // Besides keywords, the list holds openings without their ends (a quote, a bracket, a comment),
  // a number too large for 64 bits, and the bytes 0x01 and 0xff.
  const std::vector<std::string> tokens = {"SELECT",
                                           "FROM",
                                           "WHERE",
                                           "(",
                                           ")",
                                           ",",
                                           ";",
                                           "*",
                                           "?",
                                           "IN",
                                           "JOIN",
                                           "ON",
                                           "UNION",
                                           "ORDER",
                                           "BY",
                                           "INSERT",
                                           "VALUES",
                                           "CREATE",
                                           "TABLE",
                                           "INDEX",
                                           "ALTER",
                                           "ADD",
                                           "DROP",
                                           "COMMIT",
                                           "'x'",
                                           "'",
                                           "\"q",
                                           "[b",
                                           "1",
                                           "1e",
                                           "99999999999999999999",
                                           "#300",
                                           "@",
                                           "\\",
                                           ".",
                                           "a",
                                           "t",
                                           "=",
                                           "/*",
                                           "--",
                                           "CHAR(",
                                           "DEFAULT",
                                           "-",
                                           "TOP",
                                           "EXCLUSIVE",
                                           "\n",
                                           "\x01",
                                           "\xff"};
  const uint32_t seed = 20261212;
  // The standard fixes mt19937's output for a seed, and taking remainders instead of using a
  // library distribution keeps the texts the same on every platform. Adding a token or a draw
  // changes the texts that follow.
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t count = random() % 24;
    for (size_t i = 0; i < count; ++i) {
      text += tokens[random() % tokens.size()];
      // Two times in three a space follows; otherwise neighbouring tokens run together and form
      // new ones, such as "-" and "-" making the start of a comment.
      if (random() % 3) text += ' ';
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    Exercise(text);
  }
  // Each example with one character changed.
  for (const std::string& example : Examples) {
    for (int round = 0; round < 200; ++round) {
      std::string text = example;
      // The new byte can be any of 256, a zero byte or the old character among them. The right
      // side is evaluated first, so the byte is drawn before the position.
      text[random() % text.size()] = static_cast<char>(random() % 256);
      SCOPED_TRACE("seed " + std::to_string(seed));
      Exercise(text);
    }
  }
}

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(SqlParseRobust, DeepNesting) {
  // Recursive constructs, far beyond every limit.
  for (int depth : {10, 300, 100000}) {
    SCOPED_TRACE(depth);
    Exercise("SELECT a FROM t WHERE " + Repeat("(", depth) + "a = 1" + Repeat(")", depth));
    Exercise("SELECT a FROM " + Repeat("(", depth) + "t" + Repeat(")", depth));
    // Here one sub-query sits directly in another's condition; the next text adds a parenthesis at
    // each level, so depth 300 opens 600 and both kinds of recursion grow together.
    Exercise("SELECT a FROM t WHERE " + Repeat("a IN (SELECT a FROM t WHERE ", depth) + "a = 1" +
             Repeat(")", depth));
    Exercise("SELECT a FROM t WHERE " + Repeat("(a IN (SELECT a FROM t WHERE ", depth) + "a = 1" +
             Repeat("))", depth));
    // The space keeps two minus signs from being read as the start of a comment.
    Exercise("SELECT " + Repeat("- ", depth) + "a FROM t");
    Exercise("SELECT " + Repeat("NOT ", depth) + "a FROM t");
  }
  // Long chains are loops, not recursion.
  Exercise(Repeat("SELECT a FROM t UNION ", 3000) + "SELECT a FROM t");
  // The chain has 3001 comparisons. Exercise would accept a refusal too, so this shows that the
  // text is handled without a crash, not that it is accepted.
  Exercise("SELECT a FROM t WHERE " + Repeat("a = 1 AND ", 3000) + "a = 1");
  // Sub-queries nest as deep as the limit allows, and no deeper.
  const int deepest = MaxQueryNesting;
  // The outer SELECT is not counted: the sub-queries stand below it, so a text with deepest + 1
  // SELECTs must still be prepared.
  TQueryStatement statement("MyData");
  EXPECT_NO_THROW(statement.Prepare("SELECT a FROM t WHERE " +
                                    Repeat("a IN (SELECT a FROM t WHERE ", deepest) + "a = 1" +
                                    Repeat(")", deepest)));
  try {
    // One level more must be refused. The statement is the one that has just prepared
    // successfully, so this also covers preparing it again.
    statement.Prepare("SELECT a FROM t WHERE " +
                      Repeat("a IN (SELECT a FROM t WHERE ", deepest + 1) + "a = 1" +
                      Repeat(")", deepest + 1));
    ADD_FAILURE() << "nesting beyond the limit was accepted";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLPARSE);
    // Parse errors share one code, so it is the message that shows the refusal came at a SELECT in
    // an expression and not from some other syntax error.
    EXPECT_NE(e.ErrorMessage().find("Invalid expression SELECT"), std::string::npos)
        << e.ErrorMessage();
  }
}

}  // namespace
}  // namespace tolvan
