/*
 * Runs filter texts through the real parser and then the verifier, and compares the resulting tree
 * or the exact error text. Verified is the common path: it parses, resolves columns against the
 * small table in Resolve and verifies with unknown types allowed. ErrorOf wraps it and turns an
 * engine error into a string with its position, which the error cases compare in full. The
 * remaining tests look at the root's type data, the printed tree, the parent links or the bytes of
 * a converted constant.
 */
#include "engine/expressions/expverifier.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/expressions/expparser.h"

namespace tolvan {
namespace {

// Columns of a small table: qty Integer, active Boolean, d Date, ts
// Timestamp, name String(10), m Memo, g Graphic, price Money, s SmallInt,
// b Bytes(4).
bool Resolve(TExpToken& column) {
  // A String column's size is one more than its length, so name with 10 characters has 11, while
  // Bytes(4) has just 4. The expected sizes in the type cases are computed from these figures.
  struct {
    const char* Name;
    uint8_t Type, SubType;
    int32_t Size;
  } columns[] = {{"qty", fldINTEGER, 0, 4},
                 {"active", fldBOOLEAN, 0, 2},
                 {"d", fldDATE, 0, 4},
                 {"ts", fldTIMESTAMP, 0, 8},
                 {"name", fldSTRING, 0, 11},
                 {"m", fldBLOB, fldstMEMO, 8},
                 {"g", fldBLOB, fldstGRAPHIC, 8},
                 {"price", fldFLOAT, fldstMONEY, 8},
                 {"s", fldSMALLINT, 0, 2},
                 {"b", fldBYTES, 0, 4}};
  for (const auto& c : columns)
    if (column.Name == c.Name) {
      column.DataType = c.Type;
      column.SubType = c.SubType;
      column.Size = c.Size;
      return true;
    }
  // Answering false makes VerifyNode raise the expected-column error, which the case with qty2
  // depends on.
  return false;
}

// The verifier is local and the tree is handed back to the caller, so the result must not depend
// on the verifier once this function returns. Condition defaults to true, as for a filter.
TExpTree Verified(const std::string& text, bool condition = true) {
  TExpressionParser parser;
  parser.ErrorCode = TOLVAN_INVALIDFILTER;
  parser.ContextPhrase = "filter expression";
  parser.SetSource(text);
  TExpTree tree = parser.ParseWholeExpression(pfPredicates | pfAggregates | pfParameters);
  TExpressionVerifier verifier;
  verifier.ErrorCode = TOLVAN_INVALIDFILTER;
  verifier.ContextName2 = "stock";
  verifier.ContextPhrase = "filter expression";
  verifier.SetColumnResolver(Resolve);
  // Unknown types are allowed here, so ? and NULL pass the operand checks; the IF and COALESCE
  // error cases therefore reach the rule that not all arguments may be NULL.
  verifier.Verify(*tree, condition, true);
  return tree;
}

// Builds message, line and column into one string, for example a text ending in @1:7. A text that
// wrongly verifies gives "no error" and so fails the comparison in the calling test.
std::string ErrorOf(const std::string& text) {
  try {
    Verified(text);
  } catch (const ETOLVANEngineError& e) {
    // Code and table are checked for each error case here, so the case table needs only text and
    // position.
    EXPECT_EQ(e.ErrorCode(), TOLVAN_INVALIDFILTER);
    EXPECT_EQ(e.Context().Table, "stock");
    return e.Context().Message + " @" + std::to_string(e.Context().Line) + ":" +
           std::to_string(e.Context().Column);
  }
  return "no error";
}

// Every operand's parent link names the node that holds it.
bool ParentsConsistent(const TExpToken& node) {
  bool ok = true;
  // Looks at children only, so the root's own link is outside its reach and the test below checks
  // it separately.
  auto check = [&](const TExpToken* child) {
    if (child) ok = ok && child->Parent == &node && ParentsConsistent(*child);
  };
  check(node.Left.get());
  check(node.Right.get());
  for (const auto& arg : node.Args) check(arg.get());
  return ok;
}

// The cases mark where wrapping stops: operands directly under AND, OR and NOT are wrapped,
// arguments of IF are not, and qty + 1 stays as it is because a binary node is never turned into a
// condition, even with an integer result.
TEST(Verifier, BareConditionsBecomeComparisonsWithTrue) {
  struct {
    const char* Text;
    const char* Verified;
  } cases[] = {{"active", "active = TRUE"},
               {"NOT active", "NOT active = TRUE"},
               {"qty AND active", "qty = TRUE AND active = TRUE"},
               {"qty + 1", "qty + 1"},
               {"IF(active, active, qty > 1)", "IF(active,active,qty > 1) = TRUE"},
               {"NULLIF(qty, 1)", "NULLIF(qty,1,) = TRUE"},
               {"CAST(s AS INTEGER) OR COALESCE(active, FALSE)",
                "CAST(s,INTEGER) = TRUE OR COALESCE(active,FALSE) = TRUE"}};
  for (const auto& c : cases) {
    TExpTree t = Verified(c.Text);
    EXPECT_EQ(ExpressionToText(t.get()), c.Verified);
    EXPECT_EQ(t->Parent, nullptr);
    // Wrapping moves operands beneath a new node, so a link left pointing at the old holder would
    // show up here and not in the printed text.
    EXPECT_TRUE(ParentsConsistent(*t)) << c.Text;
  }
}

struct TTypeCase {
  const char* Text;
  uint8_t Type, SubType;
  int32_t Size;
  uint8_t Scale;
};

class VerifierTypes : public ::testing::TestWithParam<TTypeCase> {};

TEST_P(VerifierTypes, ResultTypeSizeScale) {
  const TTypeCase& c = GetParam();
  // Condition is off, since a bare integer function would otherwise be wrapped, as NULLIF(qty, 1)
  // is in the test above, and the root would report Boolean instead of the type under test.
  TExpTree t = Verified(c.Text, false);
  EXPECT_EQ(t->DataType, c.Type) << c.Text;
  EXPECT_EQ(t->SubType, c.SubType) << c.Text;
  EXPECT_EQ(t->Size, c.Size) << c.Text;
  EXPECT_EQ(t->Scale, c.Scale) << c.Text;
}

// Sizes can be traced from the columns: name + 'abc' is 11 + 4 - 1 = 14, and REPEAT(name, 3) is 3
// * 10 characters plus a terminator, 31. CHAR(512) needs 513 bytes for the same reason, while
// BYTES(512) has no terminator. Repeating name 2000000000 times would need about 20 billion bytes,
// far beyond 32 bits, and must come out as the cap of 16777216. Two integers divide to Float, and
// Money survives both the product with qty and SUM.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifierTypes,
    ::testing::Values(
        TTypeCase{"d + 1", fldDATE, 0, 4, 0}, TTypeCase{"d - d", fldINTEGER, 0, 4, 0},
        TTypeCase{"ts - d", fldFLOAT, 0, 8, 0}, TTypeCase{"7 / 2", fldFLOAT, 0, 8, 0},
        TTypeCase{"price * qty", fldFLOAT, fldstMONEY, 8, 0},
        TTypeCase{"SUM(s)", fldINTEGER, 0, 4, 0}, TTypeCase{"SUM(qty)", fldLARGEINT, 0, 8, 0},
        TTypeCase{"SUM(price)", fldFLOAT, fldstMONEY, 8, 0}, TTypeCase{"AVG(d)", fldDATE, 0, 4, 0},
        TTypeCase{"COALESCE(name, 'x')", fldSTRING, 0, 11, 0},
        TTypeCase{"name + 'abc'", fldSTRING, 0, 14, 0},
        TTypeCase{"CAST(name AS CHAR(512))", fldSTRING, fldstCHAR, 513, 0},
        TTypeCase{"CAST(name AS WIDECHAR(256))", fldSTRING, fldstWIDECHAR, 257, 0},
        TTypeCase{"CAST(name AS BYTES(512))", fldBYTES, 0, 512, 0},
        TTypeCase{"CAST(qty AS DECIMAL(10,4))", fldBCD, 0, 34, 4},
        TTypeCase{"REPEAT(name, 3)", fldSTRING, 0, 31, 0},
        TTypeCase{"IFNULL(qty, g, m)", fldBLOB, fldstGRAPHIC, 8, 0},
        TTypeCase{"m = name", fldBOOLEAN, 0, 2, 0}, TTypeCase{"b >= b", fldBOOLEAN, 0, 2, 0},
        // A huge count is capped, not reserved.
        TTypeCase{"REPEAT(name, 2000000000)", fldSTRING, 0, 16 * 1024 * 1024, 0}),
    [](const auto& info) { return CaseName(info.index, info.param.Text); });

TEST(Verifier, CastTextShowsTheResolvedType) {
  // The raw pointer comes from a temporary tree, which lives until the end of the full expression
  // and therefore outlasts the call. The text is rebuilt from the verified nodes, so spacing and
  // the word AS from the source are gone.
  EXPECT_EQ(ExpressionToText(Verified("CAST(name AS CHAR(5))", false).get()), "CAST(name,CHAR(5))");
  EXPECT_EQ(ExpressionToText(Verified("CAST(qty AS DECIMAL(10,2))", false).get()),
            "CAST(qty,DECIMAL(0,2))");
}

// ErrorOf reads the bare message from the context, so this test alone covers the complete
// sentence, in which the table comes in front and the line and column at the end.
TEST(Verifier, FinalMessageNamesTheTable) {
  try {
    Verified("qty > 'abc'");
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(),
              "Filter error for the table 'stock' - Expected NULL, SmallInt, Word, AutoInc, "
              "Integer, LargeInt, "
              "Currency, Float, or BCD expression but instead found 'abc' in filter expression at "
              "line 1, "
              "column 7");
  }
}

TEST(Verifier, DateTextsAgainstDatesAreConverted) {
  TExpTree t = Verified("d = '2024-01-31'");
  // The constant is changed in its place as the right operand; no conversion node is put around
  // it.
  EXPECT_EQ(t->Right->DataType, fldDATE);
  int32_t day = 0;
  // The value is held as raw bytes, and copying the four bytes of a Date avoids reading them
  // through a pointer of another type.
  std::memcpy(&day, t->Right->Value(), 4);
  EXPECT_EQ(day, DATE_DELTA + 45322);
  // No typed operand stands beside this text, so EXTRACT has to bring about the conversion of its
  // argument itself.
  EXPECT_EQ(Verified("EXTRACT(YEAR FROM '2024-05-06')")->Args[0]->DataType, fldDATE);
}

// Error holds the message followed by @line:column, in the form that ErrorOf builds.
struct TErrorCase {
  const char* Text;
  const char* Error;
};

class VerifierErrors : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(VerifierErrors, ExactMessage) { EXPECT_EQ(ErrorOf(GetParam().Text), GetParam().Error); }

// The position belongs to the faulty operand and not to the operator: in qty > 'abc' the text
// starts at column 7. The first two cases differ only in Boolean, which = accepts beside an
// integer and > does not. In g = g the left side passes and the right one at column 5 is refused.
// A bad CHAR length is reported at the start of the CAST, at column 1, but a bad DECIMAL scale at
// the scale itself, at column 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifierErrors,
    ::testing::Values(
        TErrorCase{"qty > 'abc'",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
                   "BCD expression "
                   "but instead found 'abc' in filter expression @1:7"},
        TErrorCase{"qty = 'abc'",
                   "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
                   "Float, or BCD "
                   "expression but instead found 'abc' in filter expression @1:7"},
        TErrorCase{"d = '31/01/2024'",
                   "Expected NULL, Date, Time, or Timestamp expression but instead found "
                   "'31/01/2024' in filter "
                   "expression @1:5"},
        TErrorCase{
            "d = ''",
            "Expected NULL, Date, Time, or Timestamp expression but instead found '' in filter "
            "expression @1:5"},
        TErrorCase{"active AND qty2 = 1",
                   "Expected column name but instead found qty2 in filter expression @1:12"},
        TErrorCase{"CAST(name AS CHAR(0)) = 'a'",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter "
                   "expression @1:1"},
        TErrorCase{"CAST(name AS CHAR(513)) = 'a'",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter "
                   "expression @1:1"},
        TErrorCase{"CAST(name AS WIDECHAR(257)) = 'a'",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter "
                   "expression @1:1"},
        // A LARGEINT length is taken whole, not by its low 32 bits (here 1).
        TErrorCase{"CAST(name AS CHAR(4294967297)) = 'a'",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter "
                   "expression @1:1"},
        TErrorCase{"CAST(qty AS DECIMAL(10,5)) = 1",
                   "Scale argument must be an integer less than or equal to 4 but greater than or "
                   "equal to 0 in "
                   "filter expression @1:24"},
        TErrorCase{"IF(active, NULL, NULL)",
                   "At least one of the IF expression arguments must be a non-NULL value in filter "
                   "expression @1:12"},
        TErrorCase{
            "COALESCE(?, ?) = 1",
            "At least one of the COALESCE expression arguments must be a non-NULL value in filter "
            "expression @1:10"},
        TErrorCase{"MIN(active) = 1",
                   "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, "
                   "LargeInt, Currency, "
                   "Float, BCD, Date, Time, or Timestamp expression but instead found active in "
                   "filter expression @1:5"},
        TErrorCase{"g = g",
                   "Expected NULL expression but instead found g in filter expression @1:5"},
        TErrorCase{"IFNULL(qty, m, g) = name",
                   "Expected NULL, Memo expression but instead found g in filter expression @1:16"},
        TErrorCase{"TEXTSEARCH('a' IN 'b')",
                   "Expected column name but instead found 'b' in filter expression @1:19"},
        TErrorCase{"b > 1",
                   "Expected NULL, Bytes, or VarBytes expression but instead found 1 in filter "
                   "expression @1:5"},
        // Members are checked in turn: the first faulty one is reported.
        TErrorCase{"qty IN ('a', nope)",
                   "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
                   "Float, or BCD "
                   "expression but instead found 'a' in filter expression @1:9"},
        TErrorCase{"EXTRACT(YEAR FROM name) = 1",
                   "Expected NULL, Date, Time, or Timestamp expression but instead found name in "
                   "filter expression "
                   "@1:19"}),
    [](const auto& info) { return CaseName(info.index, info.param.Text); });

}  // namespace
}  // namespace tolvan
