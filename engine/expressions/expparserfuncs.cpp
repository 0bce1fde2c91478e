// The keyword functions and constants of the expression language, and the
// SQL type names of CAST (part of TExpressionParser).
#include <cstring>
#include <iterator>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expparser.h"

namespace tolvan {

namespace {

// How a keyword function reads its arguments.
enum class TForm {
  // In these shapes a is read by ParseAdditive, p by ParsePrimary and e by ParseExpression; WORD|,
  // takes either the word or a comma.
  One,             // ( a )
  TwoWord,         // ( a WORD|, a )
  TwoComma,        // ( a , a )
  Substring,       // ( a FROM|, a [ FOR|, a ] )
  Replace,         // ( a WITH|, a IN|, a )
  Cast,            // ( e AS|, type )
  Trim,            // ( LEADING|TRAILING|BOTH p FROM|, a )
  // The supplied blank gives the node the argument layout of Trim: characters in 0, text in 1.
  TrimShort,       // ( a ), a blank constant as argument 0
  Extract,         // ( part FROM|, a )
  OptionalSecond,  // ( a [ TO|, p ] )
  OptionalParens,  // [ ( ) ]
  Rand,            // [ ( [ RANGE ] [ a ] ) ]
  ThreeExpr,       // ( e THEN|, e ELSE|, e )
  NullIf,          // ( e , e )
  Coalesce,        // ( e { , e } )
  WordPrimary,     // ( a IN|, p )
  Primary,         // ( p )
  Aggregate,       // ( a ), aggregates only
  // Read by ParseCase, which ends at END and not at a closing parenthesis.
  Case,
  Constant,
};

// Type, SubType and Size are copied to the new node before its arguments are read. A Type of 0
// fixes no result type at that point; for CAST, ParseDataType fills it in afterwards.
struct TKeyword {
  const char* Name;
  // For TRUE and FALSE this is the value itself, not a function code. For TRIM and EXTRACT it is
  // provisional and is replaced once the word after the parenthesis is known.
  uint8_t Code;
  TForm Form;
  // Read for TwoWord only; the other forms name their words in the switch of ParseKeywordFunction
  // and leave this null.
  const char* Word;  // the keyword allowed in place of the comma
  uint8_t Type;
  uint8_t SubType;
  int32_t Size;
};

// Synonyms such as LOWER and LCASE are separate rows with one code, so later stages see no
// difference in Code. The lookup scans the whole table and keeps the last match, so a name
// repeated further down would override the earlier row.
constexpr TKeyword Keywords[] = {
    {"SUM", efSum, TForm::Aggregate, nullptr, 0, 0, 0},
    {"RUNSUM", efRunSum, TForm::Aggregate, nullptr, 0, 0, 0},
    {"AVG", efAvg, TForm::Aggregate, nullptr, 0, 0, 0},
    {"STDDEV", efStdDev, TForm::Aggregate, nullptr, 0, 0, 0},
    {"MIN", efMin, TForm::Aggregate, nullptr, 0, 0, 0},
    {"MAX", efMax, TForm::Aggregate, nullptr, 0, 0, 0},
    {"COUNT", efCount, TForm::Aggregate, nullptr, 0, 0, 0},
    {"LOWER", efLower, TForm::One, nullptr, fldSTRING, 0, 0},
    {"LCASE", efLower, TForm::One, nullptr, fldSTRING, 0, 0},
    {"UPPER", efUpper, TForm::One, nullptr, fldSTRING, 0, 0},
    {"UCASE", efUpper, TForm::One, nullptr, fldSTRING, 0, 0},
    {"LEFT", efLeft, TForm::TwoWord, "FOR", fldSTRING, 0, 0},
    {"RIGHT", efRight, TForm::TwoWord, "FOR", fldSTRING, 0, 0},
    {"REPEAT", efRepeat, TForm::TwoWord, "FOR", fldSTRING, 0, 0},
    {"CONCAT", efConcat, TForm::TwoWord, "WITH", fldSTRING, 0, 0},
    {"LENGTH", efLength, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"SUBSTRING", efSubstring, TForm::Substring, nullptr, fldSTRING, 0, 0},
    {"REPLACE", efReplace, TForm::Replace, nullptr, fldSTRING, 0, 0},
    {"POS", efPos, TForm::TwoWord, "IN", fldINTEGER, 0, 4},
    {"POSITION", efPos, TForm::TwoWord, "IN", fldINTEGER, 0, 4},
    {"OCCURS", efOccurs, TForm::TwoWord, "IN", fldINTEGER, 0, 4},
    {"CAST", efCast, TForm::Cast, nullptr, 0, 0, 0},
    {"TRIM", efLTrim, TForm::Trim, nullptr, fldSTRING, 0, 0},
    {"LTRIM", efLTrim, TForm::TrimShort, nullptr, fldSTRING, 0, 0},
    {"RTRIM", efRTrim, TForm::TrimShort, nullptr, fldSTRING, 0, 0},
    {"ALLTRIM", efAllTrim, TForm::TrimShort, nullptr, fldSTRING, 0, 0},
    {"EXTRACT", efExtractYear, TForm::Extract, nullptr, fldINTEGER, 0, 4},
    {"YEARSFROMMSECS", efYearsFromMSecs, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"DAYSFROMMSECS", efDaysFromMSecs, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"HOURSFROMMSECS", efHoursFromMSecs, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"MINSFROMMSECS", efMinsFromMSecs, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"SECSFROMMSECS", efSecsFromMSecs, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"MSECSFROMMSECS", efMSecsFromMSecs, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"ABS", efAbs, TForm::One, nullptr, 0, 0, 0},
    {"ROUND", efRound, TForm::OptionalSecond, nullptr, 0, 0, 0},
    {"MOD", efMod, TForm::TwoComma, nullptr, 0, 0, 0},
    {"ACOS", efACos, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"ASIN", efASin, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"ATAN", efATan, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"ATAN2", efATan2, TForm::TwoComma, nullptr, fldFLOAT, 0, 8},
    {"CEILING", efCeil, TForm::One, nullptr, fldLARGEINT, 0, 8},
    {"CEIL", efCeil, TForm::One, nullptr, fldLARGEINT, 0, 8},
    {"COS", efCos, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"COT", efCot, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"DEGREES", efDegrees, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"EXP", efExp, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"FLOOR", efFloor, TForm::One, nullptr, fldLARGEINT, 0, 8},
    {"LOG", efLog, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"LOG10", efLog10, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"PI", efPi, TForm::OptionalParens, nullptr, fldFLOAT, 0, 8},
    {"POWER", efPower, TForm::TwoWord, "TO", fldFLOAT, 0, 8},
    {"RADIANS", efRadians, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"RAND", efRand, TForm::Rand, nullptr, fldFLOAT, 0, 8},
    {"SIGN", efSign, TForm::One, nullptr, fldINTEGER, 0, 4},
    {"SIN", efSin, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"SQRT", efSqrt, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"TAN", efTan, TForm::One, nullptr, fldFLOAT, 0, 8},
    {"TRUNCATE", efTrunc, TForm::OptionalSecond, nullptr, 0, 0, 0},
    {"TRUNC", efTrunc, TForm::OptionalSecond, nullptr, 0, 0, 0},
    {"IF", efIf, TForm::ThreeExpr, nullptr, 0, 0, 0},
    {"IFNULL", efIfNull, TForm::ThreeExpr, nullptr, 0, 0, 0},
    {"NULLIF", efNullIf, TForm::NullIf, nullptr, 0, 0, 0},
    {"CASE", efCase, TForm::Case, nullptr, 0, 0, 0},
    {"COALESCE", efCoalesce, TForm::Coalesce, nullptr, 0, 0, 0},
    {"TEXTSEARCH", efTextSearch, TForm::WordPrimary, nullptr, fldBOOLEAN, 0, 0},
    {"TEXTOCCURS", efTextOccurs, TForm::WordPrimary, nullptr, fldWORD, 0, 0},
    {"LASTAUTOINC", efLastAutoInc, TForm::Primary, nullptr, fldINTEGER, 0, 4},
    {"IDENT_CURRENT", efIdentCurrent, TForm::Primary, nullptr, fldINTEGER, 0, 4},
    {"CURRENT_DATE", efCurrentDate, TForm::OptionalParens, nullptr, fldDATE, 0, 4},
    {"CURRENT_TIME", efCurrentTime, TForm::OptionalParens, nullptr, fldTIME, 0, 4},
    {"CURRENT_TIMESTAMP", efCurrentTimestamp, TForm::OptionalParens, nullptr, fldTIMESTAMP, 0, 8},
    {"CURRENT_GUID", efCurrentGuid, TForm::OptionalParens, nullptr, fldSTRING, 0, 39},
    {"TRUE", 1, TForm::Constant, nullptr, fldBOOLEAN, 0, 2},
    {"FALSE", 0, TForm::Constant, nullptr, fldBOOLEAN, 0, 2},
    {"NULL", 0, TForm::Constant, nullptr, 0, 0, 0},
};

// One SQL type name as ParseDataType applies it: the type and subtype to write into the node, and
// which parenthesized values may follow the name.
struct TTypeName {
  const char* Name;
  uint8_t Type;
  int SubType;  // -1 keeps the node's subtype
  // None reads no parenthesis, Precision an optional pair of values, Length one required value.
  enum { None, Precision, Length } Args;
};

// A subtype of 0 is written to the node, unlike -1: VARCHAR and BLOB clear what the node held,
// while SMALLINT leaves it alone.
constexpr TTypeName TypeNames[] = {
    {"SMALLINT", fldSMALLINT, -1, TTypeName::None},
    {"WORD", fldWORD, -1, TTypeName::None},
    {"INTEGER", fldINTEGER, -1, TTypeName::None},
    {"INT", fldINTEGER, -1, TTypeName::None},
    {"LARGEINT", fldLARGEINT, -1, TTypeName::None},
    {"AUTOINC", fldINTEGER, fldstAUTOINC, TTypeName::None},
    {"DECIMAL", fldBCD, -1, TTypeName::Precision},
    {"NUMERIC", fldBCD, -1, TTypeName::Precision},
    {"FLOAT", fldFLOAT, -1, TTypeName::Precision},
    {"MONEY", fldFLOAT, fldstMONEY, TTypeName::None},
    {"CHARACTER", fldSTRING, fldstCHAR, TTypeName::Length},
    {"CHAR", fldSTRING, fldstCHAR, TTypeName::Length},
    {"VARCHAR", fldSTRING, 0, TTypeName::Length},
    {"WIDECHAR", fldSTRING, fldstWIDECHAR, TTypeName::Length},
    {"GUID", fldSTRING, fldstGUID, TTypeName::None},
    {"BYTES", fldBYTES, -1, TTypeName::Length},
    {"BINARY", fldBYTES, -1, TTypeName::Length},
    {"VARBYTES", fldVARBYTES, -1, TTypeName::Length},
    {"VARBINARY", fldVARBYTES, -1, TTypeName::Length},
    {"DATE", fldDATE, -1, TTypeName::None},
    {"TIME", fldTIME, -1, TTypeName::None},
    {"TIMESTAMP", fldTIMESTAMP, -1, TTypeName::None},
    {"BOOLEAN", fldBOOLEAN, -1, TTypeName::None},
    {"BOOL", fldBOOLEAN, -1, TTypeName::None},
    {"BIT", fldBOOLEAN, -1, TTypeName::None},
    {"BLOB", fldBLOB, 0, TTypeName::None},
    {"LONGVARBINARY", fldBLOB, 0, TTypeName::None},
    {"LONGVARCHAR", fldBLOB, fldstMEMO, TTypeName::None},
    {"MEMO", fldBLOB, fldstMEMO, TTypeName::None},
    {"GRAPHIC", fldBLOB, fldstGRAPHIC, TTypeName::None},
};

// The first "?" marker in the tree, or nullptr: markers are the only nodes
// whose text is a bare "?".
const TExpToken* FindParameterMarker(const TExpToken* tree) {
  // Leaves have null children, and ParseCase passes null for a CASE without an operand, so null
  // simply means that nothing was found.
  if (tree == nullptr) return nullptr;
  if (tree->Kind == ekConstant && tree->Text == "?") return tree;
  // Left, Right and then Args are searched depth first; with several markers, this order decides
  // whose position the error reports.
  for (const TExpToken* child : {tree->Left.get(), tree->Right.get()})
    if (const TExpToken* found = FindParameterMarker(child)) return found;
  for (const auto& arg : tree->Args)
    if (const TExpToken* found = FindParameterMarker(arg.get())) return found;
  return nullptr;
}

}  // namespace

// Consumes exactly one token, the word or the comma, so LEFT(name FOR 3) and LEFT(name, 3)
// continue at the same place and build the same arguments.
void TExpressionParser::ExpectWordOrComma(const char* word) {
  if (IsKeyword(word) || TokenKind() == ',') {
    NextToken();
    return;
  }
  RaiseExpected(std::string(word) + " or ,");
}

// PI and PI() are both accepted. Once the parenthesis is open it must close at once, so PI(1) is
// an error.
void TExpressionParser::OptionalEmptyParens() {
  if (SkipToken('(')) ExpectToken(')');
}

// Answers nullptr with the current token untouched when it is no keyword of the table, which
// leaves the caller free to read it as something else. Otherwise the node owns its arguments and
// the current token is the one after the whole construct.
TExpTree TExpressionParser::ParseKeywordFunction(uint8_t flags) {
  const TKeyword* keyword = nullptr;
  for (const TKeyword& k : Keywords)
    if (IsKeyword(k.Name)) keyword = &k;
  if (!keyword) return nullptr;

  // Arguments are read without the star permission; only COUNT gets it back, further down, for its
  // own argument.
  const uint8_t f = NoStar(flags);
  // The node has to be made before NextToken, while the keyword is still the current token.
  TExpTree node = NewToken();
  node->DataType = keyword->Type;
  node->SubType = keyword->SubType;
  node->Size = keyword->Size;

  if (keyword->Form == TForm::Constant) {
    node->Kind = ekConstant;
    // A Boolean value is two bytes wide, matching the Size of 2 in the table, so the one-byte Code
    // is widened before it is copied.
    if (keyword->Type == fldBOOLEAN) {
      const uint16_t value = keyword->Code;
      std::memcpy(node->Value(), &value, sizeof value);
    } else {
      // NULL has type 0 in the table; IsNull is what marks it, and no value is written.
      node->IsNull = true;
    }
    NextToken();
    return node;
  }

  node->Kind = ekFunction;
  node->Code = keyword->Code;
  // Checked while the function name is still the current token, before any of the argument is
  // consumed.
  if (keyword->Form == TForm::Aggregate && !(flags & pfAggregates)) RaiseInvalidExpression();
  NextToken();

  // These forms can stand without an opening parenthesis or, like CASE, take none, so they must
  // return before the ExpectToken below demands one.
  switch (keyword->Form) {
    case TForm::OptionalParens: OptionalEmptyParens(); return node;
    case TForm::Rand:
      if (SkipToken('(')) {
        // RANGE adds nothing to the tree: RAND(RANGE 10) and RAND(10) both give argument 0 the
        // value 10, while RAND and RAND() leave it unset.
        if (IsKeyword("RANGE")) NextToken();
        if (TokenKind() != ')') node->SetArgument(0, ParseAdditive(f));
        ExpectToken(')');
      }
      return node;
    case TForm::Case: return ParseCase(std::move(node), flags);
    default: break;
  }

  // The cases below read only what lies between the parentheses; the closing one is checked once,
  // after the switch.
  ExpectToken('(');
  switch (keyword->Form) {
    case TForm::Aggregate:
      // COUNT alone has pfStar put back, which admits COUNT(*) but not SUM(*).
      node->SetArgument(
          0, ParseAdditive(keyword->Code == efCount ? static_cast<uint8_t>(f | pfStar) : f));
      break;
    case TForm::One: node->SetArgument(0, ParseAdditive(f)); break;
    // Arguments keep their written order: POS('a' IN name) has 'a' as argument 0 and name as
    // argument 1.
    case TForm::TwoWord:
      node->SetArgument(0, ParseAdditive(f));
      ExpectWordOrComma(keyword->Word);
      node->SetArgument(1, ParseAdditive(f));
      break;
    case TForm::TwoComma:
      node->SetArgument(0, ParseAdditive(f));
      ExpectToken(',');
      node->SetArgument(1, ParseAdditive(f));
      break;
    case TForm::Substring:
      node->SetArgument(0, ParseAdditive(f));
      ExpectWordOrComma("FROM");
      node->SetArgument(1, ParseAdditive(f));
      // SUBSTRING(name FROM 2) sets no argument 2, whereas SUBSTRING(name FROM 2 FOR 3) stores the
      // 3 there.
      if (IsKeyword("FOR") || TokenKind() == ',') {
        NextToken();
        node->SetArgument(2, ParseAdditive(f));
      }
      break;
    // REPLACE('a' WITH 'b' IN name) stores 'a', 'b' and name as arguments 0, 1 and 2, so the text
    // to work on comes last.
    case TForm::Replace:
      node->SetArgument(0, ParseAdditive(f));
      ExpectWordOrComma("WITH");
      node->SetArgument(1, ParseAdditive(f));
      ExpectWordOrComma("IN");
      node->SetArgument(2, ParseAdditive(f));
      break;
    // The target type goes into the CAST node itself, and its length or precision values follow
    // the expression as arguments 1 and 2. Passing false makes an unknown type name an error.
    case TForm::Cast:
      node->SetArgument(0, ParseExpression(f));
      ExpectWordOrComma("AS");
      ParseDataType(*node, f, false);
      break;
    // The side word is required here and picks the code, so the efLTrim of the table does not
    // survive unless LEADING was written.
    case TForm::Trim:
      if (IsKeyword("LEADING"))
        node->Code = efLTrim;
      else if (IsKeyword("TRAILING"))
        node->Code = efRTrim;
      else if (IsKeyword("BOTH"))
        node->Code = efAllTrim;
      else
        RaiseExpected("LEADING, TRAILING, or BOTH");
      NextToken();
      node->SetArgument(0, ParsePrimary(f));
      ExpectWordOrComma("FROM");
      node->SetArgument(1, ParseAdditive(f));
      break;
    // LTRIM(name) gets the same code and arguments as TRIM(LEADING ' ' FROM name), so evaluation
    // needs no separate case for the short form.
    case TForm::TrimShort: {
      auto blank = std::make_unique<TExpToken>();
      blank->Kind = ekConstant;
      blank->DataType = fldSTRING;
      // Text holds the constant as it would be written, quotes included, while the value is the
      // bare blank.
      blank->Text = "' '";
      blank->SetStringValue(" ");
      // The blank has no place of its own in the source, so it borrows the position of the
      // function name.
      blank->Line = node->Line;
      blank->Column = node->Column;
      blank->QueryLink = CurrentQuery;
      node->SetArgument(0, std::move(blank));
      node->SetArgument(1, ParseAdditive(f));
      break;
    }
    case TForm::Extract: {
      int part = -1;
      for (int i = 0; i < static_cast<int>(std::size(ExtractPartNames)); ++i)
        if (IsKeyword(ExtractPartNames[i])) part = i;
      if (part < 0)
        RaiseExpected(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      // The order of ExtractPartNames must match the run of codes that starts at efExtractYear:
      // index 0 gives efExtractYear itself, index 2 the code two above it. Inserting a name or a
      // code on one side only would shift the parts after it.
      node->Code = static_cast<uint8_t>(efExtractYear + part);
      NextToken();
      ExpectWordOrComma("FROM");
      node->SetArgument(0, ParseAdditive(f));
      break;
    }
    // ROUND(amt) leaves argument 1 unset; ROUND(amt TO 2) and ROUND(amt, 2) both store the 2
    // there.
    case TForm::OptionalSecond:
      node->SetArgument(0, ParseAdditive(f));
      if (IsKeyword("TO") || TokenKind() == ',') {
        NextToken();
        node->SetArgument(1, ParsePrimary(f));
      }
      break;
    case TForm::ThreeExpr: {
      // IF takes predicates in all three arguments, whatever the caller allows.
      const uint8_t g = keyword->Code == efIf ? static_cast<uint8_t>(flags | pfPredicates) : f;
      // IF(qty > 0 THEN 'in' ELSE 'out') stores the condition and the two results as arguments 0
      // to 2; commas may replace THEN and ELSE.
      node->SetArgument(0, ParseExpression(g));
      ExpectWordOrComma("THEN");
      node->SetArgument(1, ParseExpression(g));
      ExpectWordOrComma("ELSE");
      node->SetArgument(2, ParseExpression(g));
      break;
    }
    // Only a comma separates these arguments; no word is accepted in its place.
    case TForm::NullIf:
      node->SetArgument(0, ParseExpression(f));
      if (TokenKind() != ',') RaiseExpected(",");
      NextToken();
      node->SetArgument(1, ParseExpression(f));
      break;
    // At least one argument is required, and there is no upper limit here; a trailing comma fails
    // because it calls for another expression.
    case TForm::Coalesce: {
      size_t index = 0;
      do {
        node->SetArgument(index++, ParseExpression(f));
      } while (SkipToken(','));
      break;
    }
    case TForm::WordPrimary:
      node->SetArgument(0, ParseAdditive(f));
      ExpectWordOrComma("IN");
      node->SetArgument(1, ParsePrimary(f));
      break;
    case TForm::Primary: node->SetArgument(0, ParsePrimary(f)); break;
    default: break;
  }
  ExpectToken(')');
  return node;
}

// Fills argument 0 with the list of conditions and argument 1 with the list of results, matched by
// index. The result list is one longer, its last entry being the ELSE value. CASE qty WHEN 1 THEN
// 'a' WHEN 2 THEN 'b' END gives [qty = 1, qty = 2] and ['a', 'b', NULL]. CASE itself must already
// be consumed.
TExpTree TExpressionParser::ParseCase(TExpTree node, uint8_t flags) {
  const uint8_t f = NoStar(flags);
  // Both lists take the marked text current now: CASE through the next token.
  for (uint8_t code : {efCaseWhen, efCaseThen}) {
    TExpTree list = NewToken();
    list->Kind = ekFunction;
    // PrepareExpressionTree recognizes the lists by these two codes and keeps them as lists
    // instead of folding them to a constant.
    list->Code = code;
    node->SetArgument(code == efCaseWhen ? 0 : 1, std::move(list));
  }
  // These references stay good through the loop, since it appends to the lists' own Args and
  // leaves those of the node alone.
  TExpToken& whenList = *node->Args[0];
  TExpToken& thenList = *node->Args[1];
  TExpTree operand;
  // Without an operand, each WHEN holds a complete condition that is used as it stands.
  if (!IsKeyword("WHEN")) operand = ParseExpression(f);
  // The operand is copied into every WHEN comparison and then freed. A "?"
  // in it would leave the owner's parameter list holding the freed node, and
  // the copies would never receive the value: such an operand is refused.
  if (const TExpToken* marker = FindParameterMarker(operand.get()))
    RaiseErrorAt(marker->Line, marker->Column, "Invalid expression ? found in " + ContextPhrase);
  // At least one WHEN is required, so the loop body can start by stepping over it.
  ExpectKeyword("WHEN");
  do {
    NextToken();
    TExpTree condition = ParseExpression(f);
    if (operand) {
      auto equal = std::make_unique<TExpToken>();
      equal->Text.assign(1, '=');
      equal->Kind = ekBinary;
      equal->Code = eoEqual;
      equal->DataType = fldBOOLEAN;
      // The position is taken from condition before the move into Right empties it.
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      equal->QueryLink = CurrentQuery;
      // Left owns its subtree, so each comparison needs its own copy; the original stays available
      // for the next WHEN.
      equal->Left = CopyExpressionTree(operand.get());
      equal->Right = std::move(condition);
      condition = std::move(equal);
    }
    whenList.Args.push_back(std::move(condition));
    ExpectKeyword("THEN");
    NextToken();
    thenList.Args.push_back(ParseExpression(f));
  } while (IsKeyword("WHEN"));
  if (IsKeyword("ELSE")) {
    NextToken();
    thenList.Args.push_back(ParseExpression(f));
  } else {
    // A missing ELSE becomes an explicit NULL, which keeps the result list one longer than the
    // conditions in both cases.
    auto null = std::make_unique<TExpToken>();
    null->Text = "NULL";
    null->Kind = ekConstant;
    null->IsNull = true;
    null->Line = GetTokenLine();
    null->Column = GetTokenColumn();
    null->QueryLink = CurrentQuery;
    thenList.Args.push_back(std::move(null));
  }
  ExpectKeyword("END");
  NextToken();
  return node;
}

// Writes the type into node and leaves argument 0 alone, where CAST keeps its expression. It
// answers false only when optional is true and no type name is found; then no token has been
// consumed and node is unchanged.
bool TExpressionParser::ParseDataType(TExpToken& node, uint8_t flags, bool optional) {
  const TTypeName* type = nullptr;
  for (const TTypeName& t : TypeNames)
    if (IsKeyword(t.Name)) type = &t;
  if (!type) {
    if (optional) return false;
    RaiseExpected("SQL data type");
  }
  node.DataType = type->Type;
  if (type->SubType >= 0) node.SubType = static_cast<uint8_t>(type->SubType);
  NextToken();
  const uint8_t f = NoStar(flags);
  // INTEGER IDENTITY and INT IDENTITY give the same type and subtype as AUTOINC. AUTOINC itself
  // has a subtype in the table, so it fails the test and cannot take the word.
  if (type->Type == fldINTEGER && type->SubType < 0 && IsKeyword("IDENTITY")) {
    node.SubType = fldstAUTOINC;
    NextToken();
  }
  // The length is mandatory: VARCHAR(20) is accepted, VARCHAR alone is an error.
  if (type->Args == TTypeName::Length) {
    ExpectToken('(');
    node.SetArgument(1, ParsePrimary(f));
    ExpectToken(')');
  } else if (type->Args == TTypeName::Precision && SkipToken('(')) {
    // DECIMAL may stand alone, but once the parenthesis is open both values are needed, as in
    // DECIMAL(10, 2).
    node.SetArgument(1, ParsePrimary(f));
    ExpectToken(',');
    node.SetArgument(2, ParsePrimary(f));
    ExpectToken(')');
  }
  return true;
}

}  // namespace tolvan
