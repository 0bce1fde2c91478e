/*
 * Runs expression texts through parser, verifier and evaluator against one in-memory record and
 * compares each answer, turned into text, with the expected one. The fixture fills the record, and
 * Eval parses, verifies and evaluates a fresh tree per text before Show reads the root node. Cases
 * that need source links, sub-queries or custom functions build their nodes by hand and supply
 * stub services or an engine with handlers. The evaluator's clock and random seed live outside the
 * fixture, so the test that fixes the clock also has to restore it.
 */
#include "engine/expressions/expevaluator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/testsupport.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expvalues.h"
#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

using namespace testkit;
using namespace expval;

// The answer as text: "NULL", "T"/"F", the number or the text.
std::string Show(const TExpToken& n) {
  // The flag is tested before the buffer is read, so a NULL shows as such whatever bytes the node
  // holds. A text value spelled NULL would look the same here.
  if (n.IsNull) return "NULL";
  char buffer[64];
  switch (n.DataType) {
    case fldSTRING: return std::string(TextOf(n));
    case fldBOOLEAN: return BooleanOf(n) ? "T" : "F";
    case fldFLOAT:
    case fldTIMESTAMP:
      // Fifteen significant digits hide binary rounding noise (0.1 + 0.2 shows as 0.3) and print
      // whole numbers without a point. The longest result, sign and exponent included, is 22
      // characters, well within the buffer.
      std::snprintf(buffer, sizeof buffer, "%.15g", Read<double>(n));
      return buffer;
    case fldBCD: return CurrencyOf(n).ToString();
    default: return std::to_string(IntOf(n));
  }
}

// A record with one column of each kind; the n* columns are NULL.
class Evaluator : public ::testing::Test {
 protected:
  // Definition order fixes each column's index, which the resolver stores as FieldNo, so tests may
  // append columns but must not reorder them. A column that is defined but not set stays NULL.
  Evaluator() {
    Record.Define("name", fldSTRING, 21).Define("qty", fldINTEGER, 4).Define("big", fldLARGEINT, 8);
    Record.Define("price", fldFLOAT, 8)
        .Define("amt", fldBCD, BCD_SIZE, 0, 2)
        .Define("d", fldDATE, 4);
    Record.Define("t", fldTIME, 4).Define("ts", fldTIMESTAMP, 8).Define("flag", fldBOOLEAN, 2);
    Record.Define("nn", fldSTRING, 21).Define("nq", fldINTEGER, 4).Define("nd", fldDATE, 4);
    Record.Define("np", fldFLOAT, 8).Define("many", fldINTEGER, 4).Define("nflag", fldBOOLEAN, 2);
    // SetText shrinks the value to the text plus its terminator, so name hands 4 bytes to its node
    // although 21 are declared. INT64_MIN has no positive counterpart, and many fits an Integer
    // while being far too large as a text length; the overflow and clamping cases build on both.
    Record.SetText("name", "abc")
        .Set<int32_t>("qty", 3)
        .Set<int64_t>("big", INT64_MIN)
        .Set<int32_t>("many", 2000000000);
    // The raw Currency counts ten-thousandths: 12500 is 1.25, which is why amt * 2 is expected to
    // show 2.5.
    Record.Set<double>("price", 12.5).SetBcd("amt", Currency::FromRaw(12500), 2);
    // Sunday 7 January 2024, 13:45:30.250
    double date = 0;
    TryEncodeDate(2024, 1, 7, date);
    // TryEncodeDate gives a TDateTime day count, while a date column holds that count shifted by
    // DATE_DELTA. The cast drops the time of day.
    Sunday = static_cast<int32_t>(date) + DATE_DELTA;
    // Times are milliseconds since midnight: 13 * 3600000 + 45 * 60000 + 30250 = 49530250.
    Record.Set<int32_t>("d", Sunday).Set<int32_t>("t", 49530250);
    // A timestamp is the day number in milliseconds plus the time of day. The double factor
    // matters, as a 32-bit product would overflow from 25 days on.
    Record.Set<double>("ts", Sunday * 86400000.0 + 49530250).Set<uint16_t>("flag", 1);
  }

  // A new tree per call keeps results left in node buffers from reaching the next expression.
  std::string Eval(const std::string& text) {
    TExpTree tree = Verified(Record, text);
    // This context compares strings by bytes (locale 0) and carries no services, so cursor
    // functions and sub-queries need a context of their own.
    EvaluateExpression(*tree, ContextFor(Record));
    return Show(*tree);
  }

  // GoogleTest constructs the fixture anew for each test, so columns added or changed in one test
  // do not show in another.
  TTestRecord Record;
  int32_t Sunday = 0;
};

struct TCase {
  const char* Text;
  const char* Expected;
};

// Arithmetic on a NULL gives NULL, but comparisons answer T or F: NULL equals NULL, so nq >= nq
// holds and nq <> nq does not. BETWEEN and IN follow from that. In text concatenation a NULL
// counts as empty. LIKE with a NULL value is false, and NOT LIKE is its plain negation, hence
// true.
TEST_F(Evaluator, NullOperandsFollowTheNullRules) {
  for (const TCase& c : std::initializer_list<TCase>{
           {"qty + nq", "NULL"},
           {"name + nn", "abc"},
           {"CONCAT(name WITH nn)", "abc"},
           {"nn < 'a'", "T"},
           {"NOT (nq = 1)", "T"},
           {"nq BETWEEN nq AND nq", "T"},
           {"ALLTRIM(nn)", "NULL"},
           {"OCCURS('a' IN nn)", "0"},
           {"HOURSFROMMSECS(nq)", "NULL"},
           {"nq IS NULL", "T"},
           {"name IS NOT NULL", "T"},
           {"nq > 1", "F"},
           {"nq >= nq", "T"},
           {"nq <> nq", "F"},
           {"nn LIKE 'A%'", "F"},
           {"nn NOT LIKE 'A%'", "T"},
           {"nq IN (1, NULL)", "T"},
           {"-nq", "NULL"},
           {"UPPER(nn)", "NULL"},
           {"LENGTH(nn)", "0"},
           {"POS('a' IN nn)", "0"},
           {"ABS(nq)", "NULL"},
           {"EXTRACT(YEAR FROM nd)", "NULL"},
           {"CAST(nq AS VARCHAR(5))", "NULL"},
           {"np > 10 AND qty = 0", "F"},
           {"COALESCE(nq, qty)", "3"},
       })
    EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// The conditional functions with a NULL first operand keep the NULL: it is
// neither a zero nor an empty text.
TEST_F(Evaluator, ConditionalFunctionsKeepANullFirstOperand) {
  // NULLIF(nq, 4) finds the two unequal and copies nq, NULL flag included; NULLIF(nd, nd) finds
  // them equal and gives NULL by the other path. IFNULL takes three operands: the one tested, the
  // value if it is NULL and the value if it is not, so IFNULL(qty THEN 7 ELSE nq) picks nq.
  for (const TCase& c : std::initializer_list<TCase>{
           {"NULLIF(nq, 4)", "NULL"},
           {"NULLIF(nn, 'x')", "NULL"},
           {"NULLIF(nd, nd)", "NULL"},
           {"NULLIF(np, 1.5)", "NULL"},
           {"NULLIF(nflag, FALSE)", "NULL"},
           {"NULLIF(nq, 4) IS NULL", "T"},
           {"NULLIF(qty, 4)", "3"},
           {"NULLIF(qty, 3)", "NULL"},
           {"NULLIF(name, 'x')", "abc"},
           {"IFNULL(nq THEN 7 ELSE 8)", "7"},
           {"IFNULL(nq THEN nq ELSE 8)", "NULL"},
           {"IFNULL(qty THEN 7 ELSE nq)", "NULL"},
           {"IFNULL(nn THEN 'none' ELSE nn)", "none"},
           {"COALESCE(nq, nq)", "NULL"},
           {"COALESCE(nn, name)", "abc"},
           {"COALESCE(nn, nn) IS NULL", "T"},
           {"COALESCE(np, price)", "12.5"},
       })
    EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// A NULL Boolean, whether read from a column or made by a function, holds a
// zero word: IF takes its ELSE branch and AND and OR read it as false.
TEST_F(Evaluator, NullBooleansReadAsFalse) {
  // Each text reaches a NULL Boolean by another path: column, NULLIF on equal values, NULLIF on a
  // NULL first operand, COALESCE without a value, a NULL branch cast into the node, and CASE
  // without ELSE. IF, AND and OR look at the word and not at the flag, so a path that left an old
  // nonzero word behind would fail below.
  const char* nulls[] = {"nflag",
                         "NULLIF(flag, TRUE)",
                         "NULLIF(nflag, TRUE)",
                         "COALESCE(nflag, nflag)",
                         "IFNULL(nq THEN nflag ELSE TRUE)",
                         "CASE WHEN qty = 0 THEN TRUE END"};
  for (const char* n : nulls) {
    const std::string x = n;
    EXPECT_EQ(Eval(x), "NULL") << x;
    EXPECT_EQ(Eval("IF(" + x + " THEN 'yes' ELSE 'no')"), "no") << x;
    // Both operand positions are tried because they take different code: a false left word leaves
    // OR to the right operand but decides AND at once. As the right operand, the NULL must not
    // pass its flag on, so the answer is F and not NULL.
    EXPECT_EQ(Eval(x + " OR FALSE"), "F") << x;
    EXPECT_EQ(Eval("FALSE OR " + x), "F") << x;
    EXPECT_EQ(Eval(x + " AND TRUE"), "F") << x;
    EXPECT_EQ(Eval("TRUE AND " + x), "F") << x;
  }
}

// Matches do not overlap, so 'aa' occurs twice in 'aaaa', and REPLACE does not search its own
// output again. Counts beyond the text are cut to its length, while a negative count gives NULL.
// TRIM uses the first character of its operand only: name is 'abc', yet 'aab' loses just its
// leading a's.
TEST_F(Evaluator, FunctionEdgeCases) {
  // Some numbers need working out: 34560000000 ms are 400 days, and 35 is what remains after 365.
  // DAYOFWEEK gives 7 for the Sunday. The remainder of INT64_MIN by -1 overflows in C++, so MOD
  // has to handle that pair apart. Casts to Integer drop the fraction before the range counts, so
  // 2147483647.9 still fits while 3e9 gives NULL.
  for (const TCase& c : std::initializer_list<TCase>{
           {"SUBSTRING('abc' FROM 5)", "NULL"},
           {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
           {"RIGHT('abc' FOR 5)", "abc"},
           {"LEFT('abc' FOR -1)", "NULL"},
           {"LEFT(name FOR many)", "abc"},
           {"RIGHT(name FOR many)", "abc"},
           {"REPLACE('a' WITH 'a' IN 'banana')", "banana"},
           {"REPLACE('an' WITH 'AN' IN 'banana')", "bANANa"},
           {"OCCURS('aa' IN 'aaaa')", "2"},
           {"POS('n' IN 'banana')", "3"},
           {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
           {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
           {"TRIM(LEADING name FROM 'aab')", "b"},
           {"TRIM(BOTH LEFT('yz' FOR 1) FROM 'yay')", "a"},
           {"'a%' LIKE 'a!%' ESCAPE LEFT('!x' FOR 1)", "T"},
           {"REPEAT('ab' FOR 3)", "ababab"},
           {"UPPER(name) + LOWER('DE')", "ABCde"},
           {"COALESCE(nq, nq)", "NULL"},
           {"NULLIF(3, 3)", "NULL"},
           {"NULLIF(3, 4)", "3"},
           {"CASE WHEN FALSE THEN 1 END", "NULL"},
           {"CASE qty WHEN 2 THEN 'two' WHEN 3 THEN 'three' ELSE 'many' END", "three"},
           {"IF(qty > 1 THEN 'big' ELSE 'small')", "big"},
           {"CEIL(2.1)", "3"},
           {"FLOOR(-2.1)", "-3"},
           {"CEIL(-2.9)", "-2"},
           {"CEIL(5000000000000.5)", "5000000000001"},
           {"FLOOR(-5000000000000.5)", "-5000000000001"},
           {"SIGN(-0.0)", "0"},
           {"LOG(0)", "NULL"},
           {"ACOS(2)", "NULL"},
           {"EXP(100000)", "NULL"},
           {"EXP(1000)", "NULL"},
           {"COT(0)", "NULL"},
           {"POWER(2 TO 10)", "1024"},
           {"POWER(2 TO -1)", "0.5"},
           {"ROUND(2.125 TO 2)", "2.13"},
           {"RAND(RANGE 0)", "NULL"},
           {"RAND(RANGE -3)", "NULL"},
           {"EXTRACT(HOUR FROM d)", "0"},
           {"EXTRACT(DAYOFWEEK FROM d)", "7"},
           {"EXTRACT(MINUTE FROM ts)", "45"},
           {"EXTRACT(MSECOND FROM t)", "250"},
           {"EXTRACT(WEEK FROM d)", "1"},
           {"DAYSFROMMSECS(34560000000)", "35"},
           {"MOD(big, -1)", "0"},
           {"-(big + 1)", "9223372036854775807"},
           {"qty / 0", "NULL"},
           {"qty / 2", "1.5"},
           {"d + 1 > d", "T"},
           // A number its integer type cannot hold does not convert.
           {"CAST('70000' AS SMALLINT)", "NULL"},
           {"CAST('-32768' AS SMALLINT)", "-32768"},
           {"CAST(big AS INTEGER)", "NULL"},
           {"CAST(qty - 4 AS WORD)", "NULL"},
           {"CAST(3e9 AS INTEGER)", "NULL"},
           {"CAST(2147483647.9 AS INTEGER)", "2147483647"},
           {"CAST(5 AS BOOLEAN)", "T"},
           {"CAST('2024-02-30' AS DATE)", "NULL"},
           {"CAST(-3.99 AS INTEGER)", "-3"},
           {"CAST('nan' AS FLOAT)", "NULL"},
           {"CAST('1e400' AS FLOAT)", "NULL"},
           // A day number wrapped past the smallest Integer is no date.
           {"CAST(d + 2146744856 AS VARCHAR(20))", "NULL"},
           {"amt * 2", "2.5"},
           {"qty BETWEEN 1 AND 3", "T"},
           {"qty NOT BETWEEN 1 AND 2", "T"},
           {"name LIKE 'a_c'", "T"},
       })
    EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// Comparisons of two values of one type, in IN lists and BETWEEN too, as
// written and once prepared (constants folded into the column's type): a
// Word is unsigned, a float that is not a number answers false to every
// comparison, NULL follows the NULL rules.
TEST_F(Evaluator, SameTypeComparisonsInListsAndRanges) {
  Record.Define("w", fldWORD, 2).Define("sm", fldSMALLINT, 2).Define("fnan", fldFLOAT, 8);
  // As 16-bit patterns 65535 and -1 are identical, so w = sm is false only if each side is widened
  // by its own signedness.
  Record.Set<uint16_t>("w", 65535).Set<int16_t>("sm", -1);
  // The value is set directly in the column because casting the text 'nan' gives NULL.
  Record.Set<double>("fnan", std::numeric_limits<double>::quiet_NaN());
  // In qty IN (1, nq, qty) the evaluator's quick loop over Integer constants stops at nq, and the
  // general loop must resume at that member. NOT IN and NOT BETWEEN negate the whole answer, so
  // they are true for a float that is not a number. A NULL bound is not simply the lowest value:
  // qty BETWEEN nq AND 5 is false.
  for (const TCase& c : std::initializer_list<TCase>{
           {"w > 1", "T"},
           {"w = sm", "F"},
           {"w IN (1, 65535)", "T"},
           {"sm BETWEEN -2 AND 0", "T"},
           {"sm IN (65535)", "F"},
           {"big < 0", "T"},
           {"big BETWEEN big AND big", "T"},
           {"fnan = fnan", "F"},
           {"fnan <> fnan", "F"},
           {"fnan < 1.5", "F"},
           {"fnan IN (1.5, fnan)", "F"},
           {"fnan NOT IN (1.5)", "T"},
           {"fnan BETWEEN -1.5 AND 1.5", "F"},
           {"fnan NOT BETWEEN -1.5 AND 1.5", "T"},
           {"price IN (1.5, 12.5)", "T"},
           {"price BETWEEN 12.5 AND 12.5", "T"},
           {"qty IN (3.0)", "T"},
           {"qty IN (1, 2)", "F"},
           {"qty IN (1, 3, 5)", "T"},
           {"qty NOT IN (1, 3)", "F"},
           {"qty IN (1, nq, qty)", "T"},
           {"qty IN (1, NULL, 3)", "T"},
           {"qty BETWEEN 2.5 AND 3.5", "T"},
           {"qty BETWEEN 4 AND 2", "F"},
           {"d BETWEEN d AND d + 1", "T"},
           {"d IN (d - 1, d + 1)", "F"},
           {"t BETWEEN t AND t", "T"},
           {"amt BETWEEN 1.25 AND 1.25", "T"},
           {"amt IN (1, 1.25)", "T"},
           {"nq IN (1, 2)", "F"},
           {"nq NOT IN (1, 2)", "T"},
           {"nq BETWEEN 1 AND 2", "F"},
           {"qty BETWEEN nq AND 5", "F"},
       }) {
    EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
    // Every case answers a Boolean, so the tree can be verified as a condition here. The source
    // keeps its ownership and stays alive while the prepared tree is evaluated.
    TExpTree source = Verified(Record, c.Text, true);
    TExpTree prepared = PrepareExpressionTree(source.get(), ContextFor(Record), false, false);
    EvaluateExpression(*prepared, ContextFor(Record));
    EXPECT_EQ(Show(*prepared), c.Expected) << c.Text << " (prepared)";
  }
}

TEST_F(Evaluator, FailuresRaiseEngineErrors) {
  // Each text leaves its result's range: REPEAT would need 3 * 2000000000 characters, 12.5 * 1e308
  // exceeds the largest double, and 3 * 2147483647 exceeds an Integer. SQRT(-1) raises too, unlike
  // LOG(0) or ACOS(2), which give NULL.
  for (const char* text : {"SQRT(-1)", "REPEAT(name FOR many)", "price * 1e308 * 10", "-big",
                           "ABS(big)", "big - 1", "qty * 2147483647"})
    EXPECT_EQ(ErrorCodeOf([&] { Eval(text); }), TOLVAN_MAXVALERR) << text;
}

// A text column whose bytes carry no terminator (a damaged record) is read
// and written within the node's buffer.
TEST_F(Evaluator, UnterminatedTextStaysInBounds) {
  Record.Define("raw", fldSTRING, ValueBlockSize);
  // The bytes are assigned directly because SetText would append a terminator; the NULL flag then
  // has to be cleared by hand.
  Record.Column("raw").Value.assign(ValueBlockSize, 'x');
  Record.Column("raw").Null = false;
  for (const char* text :
       {"TRIM(BOTH 'y' FROM raw)", "UPPER(raw)", "raw + 'z'", "SUBSTRING(raw FROM 2)"}) {
    TExpTree tree = Verified(Record, text);
    EvaluateExpression(*tree, ContextFor(Record));
    // SUBSTRING from 2 drops the first character, so one less than the block is the least a case
    // may keep.
    EXPECT_GE(TextOf(*tree).size(), size_t{ValueBlockSize - 1}) << text;
  }
}

TEST_F(Evaluator, RandomDrawsStayInRange) {
  // A fixed seed repeats the same draws in every run, so a failure can be reproduced.
  SetEvaluatorRandomSeed(7);
  TExpTree tree = Verified(Record, "RAND(RANGE 10)");
  for (int i = 0; i < 50; ++i) {
    EvaluateExpression(*tree, ContextFor(Record));
    double v = Read<double>(*tree);
    // The range is checked first because converting a double outside int's range is undefined; the
    // last test then shows that the draw is a whole number.
    EXPECT_TRUE(v >= 0 && v < 10 && v == static_cast<int>(v)) << v;
  }
}

TEST_F(Evaluator, CurrentDateComesFromTheClock) {
  // The clock is a plain function pointer, so the lambda may capture nothing. Its value is a
  // TDateTime without DATE_DELTA, and CURRENT_DATE = d holds only if the evaluator adds the shift.
  SetEvaluatorClock([] { return 45298.5; });  // 7 January 2024, noon
  EXPECT_EQ(Eval("CURRENT_DATE = d"), "T");
  EXPECT_EQ(Eval("EXTRACT(HOUR FROM CURRENT_TIMESTAMP)"), "12");
  // Without this, later tests in the same process would still see the fixed noon. The checks above
  // are EXPECT and not ASSERT, so a failed one does not skip the reset.
  SetEvaluatorClock(nullptr);
}

TEST_F(Evaluator, ColumnWithoutCallbackIsRefused) {
  // Verification needs only the resolver, so the tree is complete and the absent callback first
  // matters when the column node is evaluated.
  TExpTree tree = Verified(Record, "qty + 1");
  try {
    EvaluateExpression(*tree, nullptr, nullptr, 0, nullptr);
    ADD_FAILURE();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLPARSE);
    EXPECT_EQ(e.Context().Message, "Internal error: Column \"qty\" specified illegally");
  }
}

TEST_F(Evaluator, IncompleteTreesAreRefused) {
  TExpTree sum = Verified(Record, "qty + 1");
  // The operand is removed after verification, so the evaluator's own check for an absent link has
  // to catch it.
  sum->Right.reset();
  TExpTree substring = Verified(Record, "SUBSTRING(name FROM 2)");
  substring->Args[1].reset();
  for (TExpToken* tree : {sum.get(), substring.get()})
    EXPECT_EQ(ErrorCodeOf([&] { EvaluateExpression(*tree, ContextFor(Record)); }), TOLVAN_SQLEXEC);
}

TEST_F(Evaluator, ShortCircuitSkipsTheRightOperand) {
  // The right side would raise if it were evaluated.
  EXPECT_EQ(Eval("qty = 0 AND SQRT(-1) > 0"), "F");
  // The left word is true, which decides OR. IF below likewise evaluates only the branch it takes.
  EXPECT_EQ(Eval("qty = 3 OR SQRT(-1) > 0"), "T");
  EXPECT_EQ(Eval("IF(qty = 3 THEN 1 ELSE SQRT(-1))"), "1");
}

// Stand-ins for a cursor and for the SQL engine.
class TStubCursor : public TExpCursorAccess {
 public:
  bool TextSearch(uint16_t, std::string_view, int32_t, std::string_view value,
                  std::string_view words) override {
    return value.find(words) != std::string_view::npos;
  }
  int32_t TextOccurs(uint16_t, std::string_view, std::string_view, std::string_view) override {
    return 4;
  }
  // The value differs from the 0 that is stored when no cursor is found, so the test can tell the
  // two apart.
  int32_t GetLastAutoIncValue() override { return 77; }
};

class TStubServices : public TExpEvalServices {
 public:
  // A link is recognised by address, so it must point to this object's own Cursor; anything else,
  // null included, yields no cursor.
  TExpCursorAccess* CursorOf(void* link) override { return link == &Cursor ? &Cursor : nullptr; }
  int32_t SubQueryRecordCount(TDataQuery*, TExpToken&) override { return 1; }
  TStubCursor Cursor;
};

// No verifier sees these nodes, so type and size are set here. Four bytes hold an Integer and also
// the two-byte Boolean word.
TExpTree Node(uint8_t kind, uint8_t code, uint8_t type) {
  auto n = std::make_unique<TExpToken>();
  n->Kind = kind;
  n->Code = code;
  n->DataType = type;
  n->Size = 4;
  return n;
}

TEST_F(Evaluator, CursorAndSubQueryServices) {
  TStubServices services;
  TExpEvalContext context = ContextFor(Record);
  context.Services = &services;

  TExpTree search = Node(ekFunction, efTextSearch, fldBOOLEAN);
  // The words sought are argument 0 and the column is argument 1; the cursor is looked up through
  // the column's source link, not the function node's.
  search->SetArgument(0, Verified(Record, "'bc'"));
  search->SetArgument(1, Verified(Record, "name"));
  search->GetArgument(1)->SourceLink = &services.Cursor;
  EvaluateExpression(*search, context);
  EXPECT_EQ(Show(*search), "T");
  // The same tree is evaluated again, so the earlier T must be overwritten.
  search->GetArgument(1)->SourceLink = nullptr;  // no cursor: false
  EvaluateExpression(*search, context);
  EXPECT_EQ(Show(*search), "F");

  TExpTree last = Node(ekFunction, efLastAutoInc, fldINTEGER);
  last->SourceLink = &services.Cursor;
  EvaluateExpression(*last, context);
  EXPECT_EQ(Show(*last), "77");

  TExpTree in = Node(ekExtended, eoNotInSelect, fldBOOLEAN);
  in->SetArgument(0, Verified(Record, "qty"));
  // The evaluator reads only the QueryLink of this argument and passes it on, so a bare node can
  // stand for the sub-query. The stub's one row means found, which NOT IN turns into F.
  in->SetArgument(1, Node(ekColumn, 0, fldINTEGER));
  EvaluateExpression(*in, context);
  EXPECT_EQ(Show(*in), "F");
  // Without services a sub-query is refused, not dereferenced.
  EXPECT_THROW(EvaluateExpression(*in, ContextFor(Record)), ETOLVANEngineError);
}

TEST_F(Evaluator, CustomFunctionsGoThroughTheEngineHook) {
  TDataEngine engine;
  // The handler must be set before LoadFunctionTable, which collects the entries from it.
  engine.SetFunctionListHandler([](std::vector<TCustomFunctionEntry>& table, size_t) {
    table.push_back({"Twice", {fldINTEGER, 0}, {{fldINTEGER, 0}, {fldSTRING, 0}}});
    table.push_back({"Broken", {fldINTEGER, 0}, {}});
  });
  engine.LoadFunctionTable();
  std::vector<TEngineParam> seen;
  engine.SetCustomFunctionHandler([&seen](const std::string& name,
                                          const std::vector<TEngineParam>& params, TParamType,
                                          std::optional<std::vector<uint8_t>>& result) {
    // The name is compared in upper case although the table and the node spell it Broken.
    if (name == "BROKEN") throw std::runtime_error("boom");
    seen = params;
    int32_t v = 0;
    std::memcpy(&v, params[0].Value.data(), 4);
    v *= 2;
    // The result is passed as the raw bytes of the value: 3 doubled comes back as the four bytes
    // of 6.
    result =
        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
  });

  TExpTree call = Node(ekFunction, efCustom, fldINTEGER);
  call->Text = "Twice";
  call->SetArgument(0, Verified(Record, "qty"));
  call->SetArgument(1, Verified(Record, "'   '"));
  EvaluateExpression(*call, ContextFor(Record));
  EXPECT_EQ(Show(*call), "6");
  // ASSERT stops the test here if the count is wrong, before seen is indexed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].IsNull);
  EXPECT_TRUE(seen[1].IsNull);  // blanks only: NULL

  // The node still holds 6 from the call before, so NULL here also shows that a failed call does
  // not keep the old answer.
  call->Text = "Broken";
  EvaluateExpression(*call, ContextFor(Record));
  EXPECT_EQ(Show(*call), "NULL");
  call->Text = "Unknown";
  EvaluateExpression(*call, ContextFor(Record));
  EXPECT_EQ(Show(*call), "NULL");
}

}  // namespace
}  // namespace tolvan
