/*
 * Checks expression parsing from source text to finished tree: the shape and codes of the nodes,
 * the types of constants, the text form, and the message and position of each refusal. Many tests
 * go through the Parse helper, which builds a fresh parser and demands that the whole text be
 * used. Tests that need the parser afterwards drive it directly, and must then read the first
 * token before calling ParseExpression. Small owner classes take the place of the surrounding
 * engine for parameters, custom functions and sub-queries.
 */
#include "engine/expressions/expparser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/expressions/expsave.h"
#include "engine/expressions/expverifier.h"
#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

// The default flags leave out pfStar and pfSubQueries, so a test that needs either must pass its
// own flags. The parser is gone when this returns and the caller owns the tree. The context phrase
// supplies the "in SQL statement" ending that the expected messages contain.
TExpTree Parse(const std::string& text,
               uint8_t flags = pfPredicates | pfAggregates | pfQualified | pfParameters,
               TExpressionOwner* owner = nullptr) {
  TExpressionParser parser(owner);
  parser.ContextPhrase = "SQL statement";
  parser.SetSource(text);
  return parser.ParseWholeExpression(flags);
}

struct TTextCase {
  const char* Source;
  const char* Text;
};

class ParserText : public ::testing::TestWithParam<TTextCase> {};

// Compares the rendered tree with the expected text, which makes a wrong shape or a lost node
// visible without walking the nodes.
TEST_P(ParserText, TextFormShowsTheTree) {
  EXPECT_EQ(ExpressionToText(Parse(GetParam().Source).get()), GetParam().Text);
}

// The expected text is often not the source: comments vanish, the words ESCAPE, FROM, FOR, THEN
// and ELSE give way to blanks or commas, and IS NULL keeps a trailing space. "< >" and "><" keep
// their spelling, so the node holds on to the operator as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserText,
    ::testing::Values(
        TTextCase{"a + b * c - d", "a + b * c - d"},
        TTextCase{"a = 1 OR b = 2 AND c = 3", "a = 1 OR b = 2 AND c = 3"},
        TTextCase{"NOT a = 1", "NOT a = 1"}, TTextCase{"-x * 2", "-x * 2"},
        TTextCase{"name LIKE 'a%' ESCAPE '\\'", "name LIKE 'a%' '\\'"},
        TTextCase{"x NOT BETWEEN 1 AND 5", "x NOT BETWEEN 1 AND 5"},
        TTextCase{"x IN (1,2)", "x IN (1 , 2)"}, TTextCase{"x IS NOT NULL", "x IS NOT NULL "},
        TTextCase{"EXTRACT(MONTH FROM d)", "EXTRACT(MONTH,d)"},
        TTextCase{"TRIM(LEADING '0' FROM code)", "TRIM(LEADING '0',code)"},
        TTextCase{"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
        TTextCase{"[Year] + \"My \"\"col\"\"\"", "[Year] + \"My \"\"col\"\"\""},
        TTextCase{"a /* note */ <> -- rest\n b", "a <> b"}, TTextCase{"a < > b", "a < > b"},
        TTextCase{"a >< b", "a >< b"}, TTextCase{"t.x = 1", "t.x = 1"},
        TTextCase{"SUM(x) + COUNT(*)", "SUM(x) + COUNT(*)"},
        TTextCase{"IF(a LIKE 'x' THEN 1 ELSE 2)", "IF(a LIKE 'x',1,2)"},
        TTextCase{"CAST(x AS MONEY)", "CAST(x,MONEY)"},
        TTextCase{"x NOT IN (SUBSTRING(s, 1), \"y\")", "x NOT IN (SUBSTRING(s,1) , \"y\")"},
        TTextCase{"NOT x BETWEEN 1 AND 5 OR x IS NULL", "NOT x BETWEEN 1 AND 5 OR x IS NULL "},
        TTextCase{"a || 'b' MOD 2", "a || 'b' MOD 2"}),
    [](const auto& info) { return CaseName(info.index, info.param.Source); });

// The tree shows the binding order. OR is the root, the comparison is its left branch with the sum
// below it, and the product hangs under the sum; NOT e forms the right branch.
TEST(Parser, PrecedenceAndCodes) {
  TExpTree t = Parse("a + b * c = d OR NOT e");
  ASSERT_EQ(t->Code, eoOr);
  const TExpToken& cmp = *t->Left;
  EXPECT_EQ(cmp.Code, eoEqual);
  EXPECT_EQ(cmp.Left->Code, eoAdd);
  EXPECT_EQ(cmp.Left->Right->Code, eoMultiply);
  EXPECT_EQ(t->Right->Kind, ekUnary);
  EXPECT_EQ(t->Right->Code, eoNot);
}

// Digits alone give the smallest type that holds the value: 2147483647 is an INTEGER, one more is
// a LARGEINT, and 20 digits become a FLOAT. A decimal point or an exponent gives a FLOAT even for
// a whole value such as 1e3.
TEST(Parser, NumberLiteralsChooseTheirType) {
  struct {
    const char* Text;
    uint8_t Type;
  } cases[] = {
      {"2147483647", fldINTEGER}, {"2147483648", fldLARGEINT}, {"99999999999999999999", fldFLOAT},
      {"1.5", fldFLOAT},          {"1e3", fldFLOAT},           {".5", fldFLOAT}};
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Text)->DataType, c.Type) << c.Text;
  int64_t big = 0;
  // The temporary tree lives until the end of this statement, so its value bytes have to be copied
  // out here and not kept by pointer.
  std::memcpy(&big, Parse("2147483648")->Value(), 8);
  EXPECT_EQ(big, 2147483648LL);
}

// Size is one more than the number of characters: "it's" has 4 characters and Size 5, and the
// single character of #65 has Size 2. Text keeps the quotes and the doubling of the source, while
// the value has them removed.
TEST(Parser, StringAndCharacterConstants) {
  TExpTree s = Parse("'it''s'");
  EXPECT_EQ(s->StringValue(), "it's");
  EXPECT_EQ(s->Size, 5);
  EXPECT_EQ(s->Text, "'it''s'");
  EXPECT_TRUE(Parse("''")->IsNull);
  EXPECT_EQ(Parse("''")->DataType, fldSTRING);
  TExpTree c = Parse("#65");
  EXPECT_EQ(c->StringValue(), "A");
  EXPECT_EQ(c->Size, 2);
}

// Argument 0 holds the conditions and argument 1 the results. The operand is merged into each
// condition, so CASE x WHEN 1 becomes "x = 1". The result list is one entry longer than the
// condition list, and its last entry is the ELSE value, or a null when no ELSE is written.
TEST(Parser, CaseBuildsWhenAndThenLists) {
  TExpTree t = Parse("CASE x WHEN 1 THEN 'a' END");
  ASSERT_EQ(t->Code, efCase);
  const TExpToken& when = *t->Args[0];
  const TExpToken& then = *t->Args[1];
  ASSERT_EQ(when.Args.size(), 1u);
  EXPECT_EQ(ExpressionToText(when.Args[0].get()), "x = 1");
  ASSERT_EQ(then.Args.size(), 2u);
  EXPECT_EQ(then.Args[0]->StringValue(), "a");
  EXPECT_TRUE(then.Args[1]->IsNull);
  // Without an operand the conditions stand as written, and ELSE 3 takes the extra last place.
  TExpTree searched = Parse("CASE WHEN a > 1 THEN 2 ELSE 3 END");
  EXPECT_EQ(searched->Args[0]->Args.size(), 1u);
  EXPECT_EQ(searched->Args[1]->Args.size(), 2u);
}

TEST(Parser, TrimFormsAndKeywordFunctions) {
  TExpTree t = Parse("LTRIM(code)");
  EXPECT_EQ(t->Code, efLTrim);
  // A trim without a stated character gets a blank as its first argument; the trimmed text comes
  // after it.
  EXPECT_EQ(t->Args[0]->StringValue(), " ");
  EXPECT_EQ(Parse("PI")->DataType, fldFLOAT);
  EXPECT_EQ(Parse("CURRENT_GUID()")->Size, 39);
  TExpTree cast = Parse("CAST(x AS DECIMAL(10,2))");
  EXPECT_EQ(cast->DataType, fldBCD);
  // The three arguments are the value x, the 10 and the 2.
  EXPECT_EQ(cast->Args.size(), 3u);
  EXPECT_EQ(Parse("CAST(x AS INTEGER IDENTITY)")->SubType, fldstAUTOINC);
}

// The brackets make the slash and the dots part of one name. The folder goes, and so does the
// extension when it equals DataFileExtension, which is ".dat" by default; "emp.txt" therefore
// stays whole.
TEST(Parser, QualifierLosesFolderAndDataExtension) {
  TExpTree t = Parse("[/data/emp.dat].eno");
  EXPECT_EQ(t->Qualifier, "emp");
  EXPECT_EQ(t->Name, "eno");
  EXPECT_EQ(Parse("\"emp.txt\".eno")->Qualifier, "emp.txt");
}

TEST(Parser, QuotedNamesUndoubleBothQuoteKinds) {
  EXPECT_EQ(Parse("\"it''s \"\"x\"\"\"")->Name, "it's \"x\"");
  EXPECT_EQ(Parse("[a''b]")->Name, "a'b");
  // In a string constant only the doubled single quote is reduced, so doubled double quotes stay
  // as typed, unlike in the names above.
  EXPECT_EQ(Parse("'say \"\"hi\"\"'")->StringValue(), "say \"\"hi\"\"");
}

// Flags belong to each row because some texts are refused only when a flag is absent: 4 is
// pfPredicates and 0 allows nothing optional. Line and Column count from 1.
struct TErrorCase {
  const char* Source;
  uint8_t Flags;
  const char* Message;
  int32_t Line;
  int32_t Column;
};

class ParserErrors : public ::testing::TestWithParam<TErrorCase> {};

// The message in the context has neither the prefix of the error code nor the position; those
// appear only in the final message, which has its own test.
TEST_P(ParserErrors, MessageAndPosition) {
  const TErrorCase& c = GetParam();
  try {
    Parse(c.Source, c.Flags);
    FAIL() << "no error for " << c.Source;
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLPARSE);
    EXPECT_EQ(e.Context().Message, c.Message);
    EXPECT_EQ(e.Context().Line, c.Line);
    EXPECT_EQ(e.Context().Column, c.Column);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    ::testing::Values(
        TErrorCase{"x LIKE 'a%'", 0, "Invalid expression LIKE found in SQL statement", 1, 3},
        TErrorCase{"#256", 4, "Expected character constant but instead found #256 in SQL statement",
                   1, 1},
        TErrorCase{"#", 4, "Expected character constant but instead found # in SQL statement", 1,
                   1},
        TErrorCase{"1.2.3", 4,
                   "Expected numeric expression but instead found 1.2.3 in SQL statement", 1, 1},
        TErrorCase{"a = 'abc\n", 4, "Expected ' but instead found 'abc in SQL statement", 1, 5},
        TErrorCase{"a /* x", 4, "Missing / in SQL statement", 1, 7},
        TErrorCase{"a =\n  ", 4, "Missing expression in SQL statement", 2, 3},
        TErrorCase{"SUM(x)", 4, "Invalid expression SUM found in SQL statement", 1, 1},
        TErrorCase{"CAST(x AS CHAR)", 4, "Expected ( but instead found ) in SQL statement", 1, 15},
        TErrorCase{"CAST(x AS DECIMAL(10))", 4, "Expected , but instead found ) in SQL statement",
                   1, 21},
        TErrorCase{"CAST(x AS BOGUS)", 4,
                   "Expected SQL data type but instead found BOGUS in SQL statement", 1, 11},
        TErrorCase{"x IS 5", 4, "Expected NULL or NOT but instead found 5 in SQL statement", 1, 6},
        TErrorCase{"x IS NULL", 0, "Invalid expression IS NULL found in SQL statement", 1, 3},
        TErrorCase{"x IN (SELECT y FROM t)", 4, "Invalid expression SELECT found in SQL statement",
                   1, 7},
        TErrorCase{"LEFT(a 2)", 4, "Expected FOR or , but instead found 2 in SQL statement", 1, 8},
        TErrorCase{"PI + [x", 4, "Expected ] but instead found [x in SQL statement", 1, 6}),
    [](const auto& info) { return CaseName(info.index, info.param.Source); });

// Comparisons do not chain, so in "a = b = c" the second "=" is leftover text just as "b" is in
// the other case. One parser serves all the calls, which also shows that a refused filter does not
// spoil the next one.
TEST(Parser, FilterMustUseItsWholeText) {
  TExpressionParser parser;
  for (const char* text : {"a = 1 b", "a = b = c"}) {
    try {
      parser.ParseFilter(text, "db", "people");
      FAIL() << text;
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_INVALIDFILTER);
      EXPECT_EQ(e.Context().Table, "people");
      EXPECT_EQ(e.Context().Database, "db");
    }
  }
  EXPECT_EQ(ExpressionToText(parser.ParseFilter("a = 1", "db", "people").get()), "a = 1");
}

// The final message of each error code, as the caller shows it.
TEST(Parser, FinalMessagesCarryLineAndColumn) {
  TExpressionParser filter;
  try {
    filter.ParseFilter("a = 1\n  b", "db", "people");
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(
        e.ErrorMessage(),
        "Filter error for the table 'people' - Invalid expression b found in filter expression "
        "at line 2, column 3");
  }
  try {
    Parse("a = ");
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(),
              "SQL parsing error - Missing expression in SQL statement at line 1, column 5");
  }
}

// ParseExpression, unlike ParseWholeExpression, leaves the rest of the text to its caller. The
// second "=" must still be the current token afterwards, because the caller goes on from there.
TEST(Parser, ExpressionStopsAtFirstUnusableToken) {
  TExpressionParser parser;
  parser.SetSource("a = b = c");
  parser.NextToken();
  TExpTree t = parser.ParseExpression(pfPredicates);
  EXPECT_EQ(ExpressionToText(t.get()), "a = b");
  EXPECT_EQ(parser.TokenKind(), '=');
}

// Two different ways to grow too deep: the parentheses nest in the text itself, while the AND
// chain has no nesting in its text but adds a tree level with each link.
TEST(Parser, DeepNestingIsRefusedNotOverflowed) {
  EXPECT_THROW(Parse(std::string(100000, '(') + "1"), ETOLVANEngineError);
  std::string chain = "a = 1";
  for (int i = 0; i < 2000; ++i) chain += " AND a = 1";
  EXPECT_THROW(Parse(chain), ETOLVANEngineError);
}

// Every tree the parser answers fits the saved form: nesting that stacks
// three nodes per parenthesis is refused at the cap, not at the wire.
TEST(Parser, TreesStayWithinTheSavedFormDepth) {
  // One level turns "x" into "NOT x = -(x)" and adds a NOT, a comparison and a minus above the
  // inner part. So 150 levels stack about 450 nodes and 250 levels about 750, and the cap must lie
  // between the two.
  auto nested = [](int levels) {
    std::string text = "x";
    for (int i = 0; i < levels; ++i) text = "NOT x = -(" + text + ")";
    return text;
  };
  TExpTree shallow = Parse(nested(150));
  EXPECT_FALSE(SaveExpressionTree(shallow.get()).empty());
  EXPECT_THROW(Parse(nested(250)), ETOLVANEngineError);
}

// Counts the markers handed over and offers one custom function. FindCustomFunction returns a
// pointer into this object, so the owner has to outlive the parsing that uses it.
class TParamOwner : public TExpressionOwner {
 public:
  int Parameters = 0;
  void AddParameter(TExpToken& node) override {
    EXPECT_TRUE(node.IsNull);
    ++Parameters;
  }
  const TExpCustomFunction* FindCustomFunction(const std::string& name) const override {
    return name == "twice" || name == "TWICE" ? &Twice : nullptr;
  }
  TExpCustomFunction Twice{"TWICE", fldINTEGER, 0, {{fldINTEGER, 0}}};
};

TEST(Parser, ParametersAndCustomFunctionsGoThroughTheOwner) {
  TParamOwner owner;
  TExpTree t = Parse("? + TWICE(?)", pfParameters, &owner);
  EXPECT_EQ(owner.Parameters, 2);
  EXPECT_EQ(t->Right->Code, efCustom);
  // The function declares its INTEGER result with size 0, and the node still gets the 4 bytes of
  // that type.
  EXPECT_EQ(t->Right->Size, 4);
  // An owner alone is not enough: without pfParameters the marker is refused.
  EXPECT_THROW(Parse("?", 0, &owner), ETOLVANEngineError);
}

// The CASE operand is copied and freed, so a marker in it is refused; markers
// in the WHEN values and results stay in the tree and are allowed.
TEST(Parser, ParameterInCaseOperandIsRefused) {
  TParamOwner owner;
  TExpTree t = Parse("CASE x WHEN ? THEN ? END", pfParameters, &owner);
  EXPECT_EQ(owner.Parameters, 2);
  try {
    Parse("CASE 1 + ? WHEN 1 THEN 2 END", pfParameters, &owner);
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.Context().Message, "Invalid expression ? found in SQL statement");
    EXPECT_EQ(e.Context().Column, 10);
  }
}

// Stands in for the SQL engine: reads "SELECT ..." up to the closing
// parenthesis as the sub-query, under its own current query.
class TSubQueryOwner : public TExpressionOwner {
 public:
  int Tag = 0;
  // A non-null address that serves only as an identity for the tests to compare; it does not point
  // to a real query object.
  TDataQuery* Query() { return reinterpret_cast<TDataQuery*>(&Tag); }
  bool Fail = false;
  TDataQuery* ParseSubQuery(TExpressionParser& parser, TDataQuery*, std::string& text) override {
    parser.CurrentQuery = Query();
    // The mark must be set before the loop moves on, or the sub-query text would lose its first
    // word. The loop stops with the closing parenthesis still current, as the parser needs it to
    // finish the IN, and also at the end of the text, so an unclosed sub-query cannot loop
    // forever.
    parser.MarkStatementStart();
    while (parser.TokenKind() != ')' && parser.TokenKind() != tkEnd) parser.NextToken();
    // Fails after CurrentQuery has been switched, which is the case where the parser has to put it
    // back while an error passes.
    if (Fail) parser.RaiseExpected("FROM");
    text = parser.GetStatementText();
    return Query();
  }
};

TEST(Parser, InSubQueryGoesThroughTheOwner) {
  TSubQueryOwner owner;
  TExpressionParser parser(&owner);
  parser.SetSource("x NOT IN (SELECT y FROM t) AND z = 1");
  parser.NextToken();
  TExpTree t = parser.ParseExpression(pfPredicates | pfSubQueries);
  const TExpToken& in = *t->Left;
  EXPECT_EQ(in.Code, eoNotInSelect);
  EXPECT_EQ(in.Args[1]->Kind, ekColumn);
  EXPECT_EQ(in.Args[1]->QueryLink, owner.Query());
  EXPECT_EQ(in.Args[1]->Text, "SELECT y FROM t");
  EXPECT_EQ(parser.CurrentQuery, nullptr);  // restored after the sub-query
  // z = 1 is parsed after the sub-query, so its node must carry the outer query, which is null
  // here.
  EXPECT_EQ(t->Right->QueryLink, nullptr);
  owner.Fail = true;
  parser.SetSource("x IN (SELECT y");
  parser.NextToken();
  EXPECT_THROW(parser.ParseExpression(pfPredicates | pfSubQueries), ETOLVANEngineError);
  EXPECT_EQ(parser.CurrentQuery, nullptr);
}

// The parser has no owner here, so the function can come only from the engine object. The handler
// fills the table when LoadFunctionTable runs, and that has to happen before the call is parsed.
// The entry is named "Half" and the text says "half", so letter case does not matter.
TEST(Parser, FunctionsRegisteredWithTheEngineNeedNoOwner) {
  TDataEngine engine;
  engine.SetFunctionListHandler([](std::vector<TCustomFunctionEntry>& table, size_t) {
    table.push_back({"Half", {fldFLOAT, 0}, {{fldINTEGER, 0}}});
  });
  engine.LoadFunctionTable();
  TExpTree call = Parse("half(4) > 1");
  ASSERT_EQ(call->Left->Code, efCustom);
  EXPECT_EQ(call->Left->DataType, fldFLOAT);
  TExpressionVerifier verifier;
  EXPECT_NO_THROW(verifier.Verify(*call, true, false));
  // The declared parameter type is checked against the argument.
  TExpTree wrong = Parse("half('x') > 1");
  EXPECT_THROW(verifier.Verify(*wrong, true, false), ETOLVANEngineError);
}

}  // namespace
}  // namespace tolvan
