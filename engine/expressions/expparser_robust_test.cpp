// Randomized robustness of the expression front end: random and damaged
// filter and SQL texts either parse, verify and evaluate, or are refused with
// an engine error; nothing crashes, hangs or reads past a buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expsave.h"

namespace tolvan {
namespace {

using namespace testkit;

// The fixture holds one record whose fields sit at the edges of their types, and Exercise runs a
// text against it. GoogleTest builds a new fixture for every test, so each test starts from the
// same values, while all the texts inside one test share the record.
class ParserRobust : public ::testing::Test {
 protected:
  ParserRobust() {
    Record.Define("name", fldSTRING, 21).Define("qty", fldINTEGER, 4).Define("big", fldLARGEINT, 8);
    Record.Define("price", fldFLOAT, 8)
        .Define("amt", fldBCD, BCD_SIZE, 0, 2)
        .Define("d", fldDATE, 4);
    Record.Define("t", fldTIME, 4).Define("ts", fldTIMESTAMP, 8).Define("flag", fldBOOLEAN, 2);
    Record.Define("m", fldBLOB, 8, fldstMEMO)
        .Define("s", fldSMALLINT, 2)
        .Define("nn", fldSTRING, 21);
    // With qty at the highest 32-bit value, even qty + 1 leaves the INTEGER range. big is the
    // lowest 64-bit value and has no positive counterpart, so -big, ABS(big) and big / -1 have no
    // exact 64-bit result.
    Record.SetText("name", "Ahmad bin Ali")
        .Set<int32_t>("qty", 2147483647)
        .Set<int64_t>("big", INT64_MIN);
    // 1e308 is close to the largest double, so multiplying price by 10 already overflows.
    Record.Set<double>("price", 1e308)
        .SetBcd("amt", Currency::FromRaw(-12500), 2)
        .Set<int32_t>("d", 738000);
    Record.Set<int32_t>("t", 86399999).Set<double>("ts", 6.4e13).Set<uint16_t>("flag", 1);
    // s is the lowest 16-bit value. nn is the one defined field that gets no value here, and it
    // serves the IS NULL and COALESCE texts.
    Record.Set<int16_t>("s", -32768).SetText("m", "memo text");
  }

  // Parse, verify (as a condition or a value), evaluate, and send the tree
  // through its saved form. Only engine errors may come out.
  void Exercise(const std::string& text) {
    // The SQL engine's flags: stars, qualified names and sub-queries too.
    try {
      // This parser has no owner, so "?" markers and sub-queries have nobody to take them although
      // their flags are set. This pass only parses and renders the text; it neither verifies nor
      // evaluates.
      TExpressionParser parser;
      parser.SetSource(text);
      TExpTree tree = parser.ParseWholeExpression(pfAggregates | pfStar | pfPredicates |
                                                  pfParameters | pfSubQueries | pfQualified);
      (void)ExpressionToText(tree.get());
    } catch (const ETOLVANEngineError&) {
    }
    // Each mode parses the text again inside its own try block, so a text refused as a condition
    // still gets its run as a value.
    for (bool condition : {true, false}) {
      try {
        // The steps below run only for a text that passes here. An engine error counts as a
        // refusal and ends the pass quietly, while any other exception type leaves Exercise and
        // fails the test.
        TExpTree tree = Verified(Record, text, condition);
        EvaluateExpression(*tree, ContextFor(Record));
        (void)ExpressionToText(tree.get());
        // The tree is saved after evaluation and read back into a second tree. The two must
        // compare equal, so a node field that the saved form drops or alters shows up here.
        const std::vector<uint8_t> image = SaveExpressionTree(tree.get());
        TExpTree loaded;
        LoadExpressionTree(image.data(), image.size(), loaded);
        // The text is added to the failure output because random input cannot be identified
        // otherwise.
        EXPECT_TRUE(SameExpressionTree(tree.get(), loaded.get())) << text;
      } catch (const ETOLVANEngineError&) {
      }
    }
  }

  TTestRecord Record;
};

// Each entry is used once as it stands and then as the base for damaged variants. A new construct
// added here therefore gets both kinds of run.
const char* const Corpus[] = {
    "name = 'Ahmad' AND qty > 10 OR NOT flag",
    "UPPER(TRIM(name)) LIKE 'AH%' ESCAPE '\\'",
    "qty IN (1, 2, 3) AND price BETWEEN 1.5 AND 1e10",
    "CAST(qty AS VARCHAR(20)) || ' units' = '7 units'",
    "EXTRACT(YEAR FROM d) = 2024 AND t < TIME '12:00'",
    "ROUND(amt * 1.06, 2) - amt / 3 >= -0.005",
    "CASE WHEN qty > 1 THEN 'many' WHEN qty = 1 THEN 'one' ELSE 'none' END",
    "SUBSTRING(name FROM 2 FOR 99999) = POSITION('a' IN name)",
    "d + 30 > CURRENT_DATE AND ts IS NOT NULL",
    "ABS(big) + s * 2 MOD 7 <> 0",
    "m LIKE '%text%' OR nn IS NULL",
    "COALESCE(nn, name, 'x') = IF(flag, 'a', 'b')",
    "-(-(-qty)) * +price / 0",
    "qty / 0 = 1 AND big * big > 0 AND qty + 2147483647 > 0",
    "name = \"quoted ident\" AND [qty] = 1",
    "'2024-02-30' = d OR '25:61' = t",
    "LOWER(name) = 'x' /* comment */ -- tail",
    "TRIM(LEADING 'A' FROM name) = 'hmad'",
    "t.qty IN (SELECT x FROM y) AND COUNT(*) > 1 AND t.* IS NULL",
};

// Fragments a user might type by mistake, or a hostile client might send.
const char* const Fragments[] = {"(",
                                 ")",
                                 "'",
                                 "\"",
                                 "[",
                                 "]",
                                 "/*",
                                 "*/",
                                 "--",
                                 ",",
                                 "?",
                                 "*",
                                 ".",
                                 "||",
                                 " ",
                                 "AND",
                                 "OR",
                                 "NOT",
                                 "IN",
                                 "LIKE",
                                 "BETWEEN",
                                 "NULL",
                                 "IS",
                                 "CASE",
                                 "END",
                                 "CAST",
                                 "AS",
                                 "FROM",
                                 "=",
                                 "<>",
                                 "<=",
                                 ">",
                                 "+",
                                 "-",
                                 "/",
                                 "1e999",
                                 "99999999999999999999999999",
                                 "1.",
                                 ".5e",
                                 "0x",
                                 "\x01",
                                 "\xff",
                                 "\t",
                                 "\n",
                                 "\0",
                                 "qty",
                                 "name",
                                 "ts",
                                 "#",
                                 "$",
                                 "@",
                                 "E",
                                 "DATE",
                                 "TIME",
                                 "TIMESTAMP",
                                 "'2024-13-45'",
                                 "SUM(",
                                 "COUNT(*)",
                                 "MAX(",
                                 "ESCAPE",
                                 "THEN",
                                 "ELSE"};

// Damages working texts a little, so that many variants get past the first tokens before something
// is wrong. The 19 corpus entries give 19 * 61 = 1159 texts, one intact and 60 edited for each
// entry.
TEST_F(ParserRobust, MutatedTextsParseOrAreRefused) {
  // The seed is fixed and the standard defines the output of mt19937, so every run produces the
  // same texts. Changing the corpus, the fragments or the number of draws shifts all later texts.
  std::mt19937 random(4242);
  for (const char* base : Corpus) {
    Exercise(base);
    for (int round = 0; round < 60; ++round) {
      std::string text = base;
      // One to four edits pile up on the same text before it is tried.
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
        // The position may equal the size: a text of 5 characters gives 0 to 5. That is still
        // valid for insert, erase and substr; anything larger would make std::string throw
        // out_of_range in the test itself.
        const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
          case 0: text.insert(at, Fragments[random() % std::size(Fragments)]); break;
          // Removes up to 5 characters. A count running past the end is cut off there, and a count
          // of 0 leaves the text as it was.
          case 1: text.erase(at, random() % 6); break;
          case 2: text = text.substr(0, at); break;
          default:
            // The check is needed because the position can be one past the last character. The new
            // byte can have any value, including zero and values above 127.
            if (at < text.size()) text[at] = static_cast<char>(random());
            break;
        }
      }
      Exercise(text);
    }
  }
}

// Builds texts with no valid base, so the parser meets tokens in orders that no corpus entry leads
// to.
TEST_F(ParserRobust, RandomTokenSoups) {
  std::mt19937 random(99);
  for (int round = 0; round < 800; ++round) {
    std::string text;
    // Gives 0 to 11 fragments; with 0 the empty text itself is tried.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      text += Fragments[random() % std::size(Fragments)];
      // The space is left out about half the time so that neighbours can fuse into other tokens:
      // "/" followed by "*" becomes a comment opener.
      if (random() & 1) text += ' ';
    }
    Exercise(text);
  }
}

TEST_F(ParserRobust, DeepAndLongTextsAreRefusedOrHandled) {
  // Nesting, long operator chains and long prefixes: the parser caps its own
  // recursion and the tree walkers must never run off the stack.
  for (int n : {100, 600, 5000}) {
    // The balanced form can succeed when n is small; the unclosed form after it meets the end of
    // the text with all n parentheses still open.
    Exercise(std::string(static_cast<size_t>(n), '(') + "1" +
             std::string(static_cast<size_t>(n), ')'));
    Exercise(std::string(static_cast<size_t>(n), '(') + "1");
    std::string chain = "qty";
    // Alternates two precedence levels: n = 4 gives "qty * 2 + qty * 2 + qty".
    for (int i = 0; i < n; ++i) chain += i % 2 ? " + qty" : " * 2";
    Exercise(chain + " > 0");
    std::string ands = "qty = 1";
    for (int i = 0; i < n; ++i) ands += " AND qty = 1";
    Exercise(ands);
    std::string nots;
    for (int i = 0; i < n; ++i) nots += "NOT ";
    Exercise(nots + "flag");
    std::string minus(static_cast<size_t>(n), '-');
    Exercise(minus + "qty > 0");
    std::string concat = "name";
    for (int i = 0; i < n; ++i) concat += " || name";
    Exercise(concat + " = 'x'");
    std::string list = "qty IN (1";
    // The list holds n + 1 values and repeats one of them: for n = 100 it reads 1, 0, 1, 2 and so
    // on up to 99.
    for (int i = 0; i < n; ++i) list += ", " + std::to_string(i);
    Exercise(list + ")");
  }
  // From here on the length lies in a single token instead of in the nesting. This literal is
  // never closed; the next one has the same length and is closed.
  Exercise("'" + std::string(100000, 'x'));
  Exercise("name = '" + std::string(100000, 'x') + "'");
  // Every star could begin the closing mark, but no slash follows, so the comment runs to the end
  // of the text.
  Exercise("/*" + std::string(10000, '*'));
  Exercise("[" + std::string(10000, 'q'));
  // A number of 5000 digits exceeds the range of a double as well as that of a 64-bit integer.
  Exercise(std::string(5000, '9') + " > qty");
  // Here the exponent has 400 digits, so the exponent itself does not fit an integer.
  Exercise("1e" + std::string(400, '9') + " > price");
}

// Functions called with extreme and mismatched arguments: each evaluates or
// raises an engine error (huge repeats and lengths are capped, never
// allocated blindly).
TEST_F(ParserRobust, FunctionsWithExtremeArguments) {
  // The names carry no argument counts. The loop below draws the count separately, so calls such
  // as ABS() and ABS(qty, big) occur next to well-formed ones.
  const char* const functions[] = {
      "ABS",    "ACOS",   "ASIN",    "ATAN",   "CEIL",     "COS",   "COT",     "DEGREES",
      "EXP",    "FLOOR",  "LCASE",   "LEFT",   "LENGTH",   "LOG",   "LOWER",   "LTRIM",
      "MOD",    "POWER",  "RADIANS", "REPEAT", "REPLACE",  "RIGHT", "ROUND",   "RTRIM",
      "SIGN",   "SIN",    "SQRT",    "TAN",    "TRUNC",    "UPPER", "ALLTRIM", "CONCAT",
      "IFNULL", "NULLIF", "OCCURS",  "POS",    "COALESCE", "IF"};
  const char* const args[] = {"qty",
                              "big",
                              "price",
                              "amt",
                              "s",
                              "name",
                              "nn",
                              "d",
                              "ts",
                              "t",
                              "flag",
                              "m",
                              "0",
                              "-1",
                              "2147483647",
                              "-2147483648",
                              "9223372036854775807",
                              "1e308",
                              "-1e308",
                              "0.5",
                              "''",
                              "'x'",
                              "NULL",
                              "'2024-02-29'",
                              "?"};
  std::mt19937 random(5432);
  // 1500 rounds over 38 names give each function about 39 calls on average.
  for (int round = 0; round < 1500; ++round) {
    std::string text = functions[random() % std::size(functions)];
    text += "(";
    // Draws 0 to 3 arguments, whatever the function takes.
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      if (i) text += ", ";
      text += args[random() % std::size(args)];
    }
    text += ")";
    Exercise(text);
  }
  // These calls run every time, whatever the random draws produce. REPEAT('abc', 2147483647) asks
  // for 6442450941 characters, more than a 32-bit length can hold, and SUBSTRING from 2147483647
  // for 2147483647 overflows a signed 32-bit sum of start and length.
  for (const char* text : {"REPEAT('abc', 2147483647)",
                           "REPEAT(name, qty)",
                           "LEFT(name, -2147483648)",
                           "RIGHT(name, 2147483647)",
                           "SUBSTRING(name FROM -2147483648 FOR 2147483647)",
                           "SUBSTRING(name FROM 2147483647 FOR 2147483647)",
                           "REPLACE('a', 'a', REPEAT('b', 100000))",
                           "ROUND(price, 2147483647)",
                           "ROUND(amt, -2147483648)",
                           "TRUNC(price, -400)",
                           "MOD(big, -1)",
                           "ABS(big)",
                           "-big",
                           "big * -1",
                           "big / -1",
                           "qty * qty",
                           "s * s * s",
                           "POWER(2, 1e308)",
                           "EXTRACT(YEAR FROM ts + 1e300)",
                           "d + 2147483647",
                           "ts - 1e308",
                           "CAST(1e308 AS INTEGER)",
                           "CAST(-1e308 AS SMALLINT)",
                           "CAST('99999999999999999999' AS LARGEINT)",
                           "CAST(price AS MONEY)",
                           "CAST(1e300 AS DECIMAL(20,4))",
                           "CAST(big AS VARCHAR(1))",
                           "CAST(ts AS DATE)"})
    Exercise(text);
}

}  // namespace
}  // namespace tolvan
