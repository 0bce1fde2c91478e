/*
 * Tests how a verified filter tree is rewritten before it is evaluated: prefix and
 * case-insensitive compares, folded constants, and constants fitted to a column's type. Some tests
 * inspect the shape of the prepared tree, while two others run the prepared and the merely
 * verified tree over the same column values and demand equal answers. The fixture's one record
 * serves both the verifier and the evaluator, so a test sets the column values first and evaluates
 * afterwards.
 */
#include "engine/expressions/expprepare.h"

#include <gtest/gtest.h>

#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {
namespace {

using namespace testkit;
using namespace expval;

class Prepare : public ::testing::Test {
 protected:
  Prepare() {
    Record.Define("name", fldSTRING, 21).Define("s", fldSMALLINT, 2).Define("w", fldWORD, 2);
    Record.Define("qty", fldINTEGER, 4)
        .Define("amt", fldBCD, BCD_SIZE, 0, 2)
        .Define("d", fldDATE, 4);
    Record.Define("big", fldLARGEINT, 8);
  }

  // The verified tree stays in Source, where a test can check that preparation did not alter it.
  // The next call replaces it.
  TExpTree Prepared(const std::string& text, bool caseInsensitive = false, bool noPartial = false) {
    Source = Verified(Record, text, true);
    return PrepareExpressionTree(Source.get(), ContextFor(Record), caseInsensitive, noPartial);
  }

  // Evaluation leaves its answer in the root node, which is why the tree is passed by non-const
  // reference and then read by BooleanOf.
  bool Evaluate(TExpToken& tree) {
    EvaluateExpression(tree, ContextFor(Record));
    return BooleanOf(tree);
  }

  // An answer known without reading a record is expected as a compare of two TRUE constants: TRUE
  // = TRUE for true, TRUE <> TRUE for false.
  static bool IsConstantAnswer(const TExpToken& n, bool answer) {
    return n.Kind == ekBinary && n.Code == (answer ? eoEqual : eoNotEqual) && n.Left && n.Right &&
           n.Left->Kind == ekConstant && n.Right->Kind == ekConstant &&
           n.Left->DataType == fldBOOLEAN && BooleanOf(*n.Left) && BooleanOf(*n.Right);
  }

  TTestRecord Record;
  TExpTree Source;
};

TEST_F(Prepare, TrailingAsteriskBecomesAPrefixCompare) {
  // The asterisk is dropped and the prefix length recorded: 'abc*' leaves the text abc, a partial
  // length of 3 and a size of 4, one byte more than the text.
  TExpTree t = Prepared("name = 'abc*'");
  EXPECT_EQ(t->Kind, ekCompare);
  EXPECT_EQ(t->PartialLength, 3);
  EXPECT_EQ(TextOf(*t->Right), "abc");
  EXPECT_EQ(t->Right->Size, 4);
  Record.SetText("name", "abcdef");
  EXPECT_TRUE(Evaluate(*t));
  Record.SetText("name", "abd");
  EXPECT_FALSE(Evaluate(*t));

  // With noPartial set the asterisk is ordinary text and stays in the constant.
  t = Prepared("name = 'abc*'", false, true);
  EXPECT_EQ(t->PartialLength, 0);
  EXPECT_EQ(TextOf(*t->Right), "abc*");

  t = Prepared("name = 'abc'", true);
  EXPECT_EQ(t->Kind, ekCompare);
  EXPECT_EQ(t->PartialLength, 0);
  EXPECT_TRUE(t->CaseInsensitive);
  Record.SetText("name", "ABC");
  EXPECT_TRUE(Evaluate(*t));

  // Nothing precedes the run of asterisks, so the prefix is empty and the answer no longer depends
  // on the column. The asterisk inside 'a*c' is not trailing, so that filter keeps its plain
  // binary node.
  EXPECT_TRUE(IsConstantAnswer(*Prepared("name = '***'"), true));
  EXPECT_TRUE(IsConstantAnswer(*Prepared("name <> '*'"), false));
  EXPECT_EQ(Prepared("name = 'a*c'")->Kind, ekBinary);
}

TEST_F(Prepare, PrefixLikeBecomesACompare) {
  TExpTree t = Prepared("name LIKE 'ab%'");
  EXPECT_EQ(t->Kind, ekCompare);
  EXPECT_EQ(t->Code, eoEqual);
  EXPECT_EQ(t->PartialLength, 2);
  EXPECT_EQ(TextOf(*t->Right), "ab");
  // A wildcard before the final run cannot be expressed as a prefix length, so these two patterns
  // keep their LIKE node.
  EXPECT_EQ(Prepared("name LIKE 'a_b%'")->Kind, ekExtended);
  EXPECT_EQ(Prepared("name LIKE '%ab'")->Kind, ekExtended);
  // "%" alone keeps LIKE's NULL rule: a NULL test, not a constant.
  t = Prepared("name NOT LIKE '%'");
  EXPECT_EQ(t->Kind, ekBinary);
  EXPECT_EQ(t->Code, eoEqual);
  EXPECT_EQ(t->Left->Kind, ekColumn);
  EXPECT_TRUE(t->Right->IsNull);

  // An escaped "%" before the run is a literal one.
  t = Prepared("name LIKE 'a\\%%' ESCAPE '\\'");
  ASSERT_EQ(t->Kind, ekCompare);
  EXPECT_EQ(TextOf(*t->Right), "a%");
  // The prefix is the two characters a%, so a%z matches and ab fails on its second character.
  Record.SetText("name", "a%z");
  EXPECT_TRUE(Evaluate(*t));
  Record.SetText("name", "ab");
  EXPECT_FALSE(Evaluate(*t));
  // Other escapes are not decoded here: such patterns stay LIKE.
  EXPECT_EQ(Prepared("name LIKE 'a\\\\b%' ESCAPE '\\'")->Kind, ekExtended);
}

// Prefix LIKE, "%" and escaped wildcards select, after preparation, the rows
// the LIKE selects.
TEST_F(Prepare, PreparedLikeSelectsTheSameRows) {
  const char* filters[] = {"name LIKE '%'",
                           "name LIKE '%%'",
                           "name NOT LIKE '%'",
                           "name LIKE 'ab%'",
                           "name NOT LIKE 'ab%'",
                           "UPPER(name) LIKE UPPER('AB%')",
                           "name LIKE 'a\\%%' ESCAPE '\\'",
                           "name LIKE '\\%' ESCAPE '\\'",
                           "name LIKE 'a!%' ESCAPE LEFT('!' FOR 1)"};
  // The value % is the only one here that the fully escaped pattern can match, ABx tells a
  // case-blind prefix from an exact one, and nullptr stands for NULL.
  const char* names[] = {"abc", "ABx", "a%", "", "%", "%abc", nullptr};
  for (const char* filter : filters) {
    // The tree that skips preparation is the reference. Both trees are reused for all the names,
    // so an evaluation must not spoil the next one.
    TExpTree plain = Verified(Record, filter, true);
    TExpTree prepared = Prepared(filter);
    for (const char* name : names) {
      if (name != nullptr)
        Record.SetText("name", name);
      else
        Record.SetNull("name");
      EXPECT_EQ(Evaluate(*prepared), Evaluate(*plain))
          << filter << " with " << (name ? name : "NULL");
    }
  }
}

TEST_F(Prepare, CaseFunctionsOnBothSides) {
  EXPECT_TRUE(Prepared("UPPER(name) = UPPER('x')")->CaseInsensitive);
  // The right side is the lower-case x, which upper-cased text never equals. Ignoring case here
  // would wrongly select a row holding X.
  EXPECT_FALSE(Prepared("UPPER(name) = LOWER('x')")->CaseInsensitive);
}

TEST_F(Prepare, ColumnFreePartsAreFolded) {
  TExpTree t = Prepared("NOT (1 = 2)");
  EXPECT_EQ(t->Kind, ekConstant);
  EXPECT_TRUE(BooleanOf(*t));

  // Only the side without a column is folded: 2 + 3 becomes the constant 5 while qty remains to be
  // read per record.
  t = Prepared("qty > 2 + 3");
  EXPECT_EQ(t->Left->Kind, ekColumn);
  EXPECT_EQ(t->Right->Kind, ekConstant);
  EXPECT_EQ(IntOf(*t->Right), 5);

  // The source tree is left as it was.
  EXPECT_EQ(Source->Right->Kind, ekBinary);

  // The minus sign is folded into the constant, which then takes the column's own type.
  t = Prepared("s > -5");
  EXPECT_EQ(t->Right->DataType, fldSMALLINT);
  EXPECT_FALSE(t->Right->Overflow);
}

TEST_F(Prepare, InexactConstantsAreRewrittenNotClamped) {
  // No SMALLINT reaches 100000, so equality is false for any row. Clamping to 32767 would instead
  // select rows holding that value.
  TExpTree t = Prepared("s = 100000");
  EXPECT_TRUE(IsConstantAnswer(*t, false));
  // The first integer above 2.5 is 3, so the operator must change along with the constant: qty > 3
  // would lose the rows with 3.
  t = Prepared("qty > 2.5");
  EXPECT_EQ(t->Code, eoGreaterEqual);
  EXPECT_EQ(t->Right->DataType, fldINTEGER);
  EXPECT_EQ(IntOf(*t->Right), 3);
  // A WORD starts at 0, so the bound moves up to 0 and the operator has to admit 0 itself.
  t = Prepared("w > -5");
  EXPECT_EQ(t->Code, eoGreaterEqual);
  EXPECT_EQ(IntOf(*t->Right), 0);
  // IN members and BETWEEN bounds are made exact the same way.
  t = Prepared("s BETWEEN -100000 AND 3");
  EXPECT_EQ(t->GetArgument(1)->DataType, fldSMALLINT);
  EXPECT_EQ(IntOf(*t->GetArgument(1)), -32768);
  t = Prepared("qty IN (2.5, 3)");
  // Argument 0 is the tested column, so a count of 2 means one member is left: 2.5 can equal no
  // integer and is dropped.
  ASSERT_EQ(t->ArgCount(), 2u);
  EXPECT_EQ(IntOf(*t->GetArgument(1)), 3);
  // Both members lie outside 0..65535, so no member remains that could exclude a row.
  EXPECT_TRUE(IsConstantAnswer(*Prepared("w NOT IN (-1, 70000)"), true));
  // A date counts as its midnight, so the first day after noon on 7 January is 8 January, day
  // 738893.
  t = Prepared("d > CAST('2024-01-07 12:00:00' AS TIMESTAMP)");
  EXPECT_EQ(t->Code, eoGreaterEqual);
  EXPECT_EQ(t->Right->DataType, fldDATE);
  EXPECT_EQ(IntOf(*t->Right), 738893);
  EXPECT_EQ(ExpressionToText(t.get()), "d >= '2024-01-08'");
}

// The prepared filter selects exactly the rows that the filter as written
// selects, NULL rows included.
TEST_F(Prepare, PreparedFiltersSelectTheSameRows) {
  const char* filters[] = {
      "s = 100000",
      "s <> 100000",
      "s < 100000",
      "s > -100000",
      "s >= 40000",
      "s <= -40000",
      "qty = 2.5",
      "qty <> 2.5",
      "qty > 2.5",
      "qty >= -2.5",
      "qty < -2.5",
      "qty <= 2.5",
      "w > -5",
      "w < 0",
      "w >= 65535.5",
      "w IN (-1, 5, 65535)",
      "s BETWEEN -100000 AND 3",
      "s NOT BETWEEN 40000 AND 50000",
      "qty BETWEEN 2.5 AND 4.5",
      "w NOT IN (-1, 70000)",
      "qty IN (2.5, 3)",
      "amt = 1.255",
      "amt > 1.255",
      "amt < 1.25",
      "big > 9.5e18",
      "big < -9.5e18",
      "qty = 5",
      "qty > 2 + 0.5",
      "d = CAST('2024-01-07 12:00:00' AS TIMESTAMP)",
      "d > CAST('2024-01-07 12:00:00' AS TIMESTAMP)",
      "d <= CAST('2024-01-07 12:00:00' AS TIMESTAMP)",
      "d >= CAST('2024-01-07 00:00:00' AS TIMESTAMP)",
  };
  // The rows hold the lowest and highest values of the integer columns and the neighbours of the
  // filters' constants, where a wrongly rounded bound or operator would show.
  struct TRow {
    int16_t S;
    uint16_t W;
    int32_t Qty;
    int64_t AmtRaw;
    int64_t Big;
    int32_t Day;  // 738892 is 7 January 2024
    bool Null;
  } rows[] = {{-32768, 0, INT32_MIN, -12500, INT64_MIN, 738891, false},
              {-3, 1, -3, 12500, -1, 738892, false},
              {-2, 5, -2, 12600, 0, 738893, false},
              {0, 65535, 2, 12550, INT64_MAX, 1, false},
              {3, 65534, 3, 0, 5, 738892, false},
              {32767, 7, 5, 13000, 7, 738900, false},
              {0, 0, 0, 0, 0, 0, true}};
  for (const char* filter : filters) {
    TExpTree plain = Verified(Record, filter, true);
    TExpTree prepared = Prepared(filter);
    for (const TRow& row : rows) {
      Record.Set<int16_t>("s", row.S).Set<uint16_t>("w", row.W).Set<int32_t>("qty", row.Qty);
      Record.SetBcd("amt", Currency::FromRaw(row.AmtRaw), 2)
          .Set<int64_t>("big", row.Big)
          .Set<int32_t>("d", row.Day);
      // The NULL marks go on after the values, since the calls above have just written zeros to
      // the same columns.
      if (row.Null)
        Record.SetNull("s").SetNull("w").SetNull("qty").SetNull("amt").SetNull("big").SetNull("d");
      EXPECT_EQ(Evaluate(*prepared), Evaluate(*plain))
          << filter << " with qty " << row.Qty << (row.Null ? " NULL" : "");
    }
  }
}

}  // namespace
}  // namespace tolvan
