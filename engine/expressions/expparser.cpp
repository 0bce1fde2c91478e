/*
 * Turns expression text into a tree of TExpToken nodes by recursive descent. Each precedence level
 * calls the next tighter one: OR, AND, NOT, comparison, additive, multiplicative, sign, primary;
 * parentheses and function arguments start again at the top. The flags passed down say which
 * constructs the caller allows, and NoStar withdraws the bare star wherever it can't be the whole
 * expression. A level returns with the current token just past what it consumed, so its caller can
 * test for an operator. Depth is limited twice, for the parser's recursion and for the finished
 * tree.
 */
#include "engine/expressions/expparser.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/base/pathutils.h"
#include "engine/base/textutils.h"

namespace tolvan {

namespace {

std::string TrimBlanks(const std::string& s) { return std::string(TrimCharView(s, ' ')); }

// True only when the entire text is one number that fits T. An overflow also gives false, which is
// what lets ParseNumber move on to a wider type.
template <typename T>
bool ReadWhole(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool ReadFloatLiteral(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// Bounds the parser's own recursion (parentheses, function arguments).
class TExpressionParser::TNestingGuard {
 public:
  explicit TNestingGuard(TExpressionParser& parser) : Parser_(parser) {
    if (++Parser_.Nesting_ > MaxExpressionDepth / 2) {
      // The destructor does not run for an object whose constructor throws, so the count has to be
      // taken back by hand before raising.
      --Parser_.Nesting_;
      Parser_.RaiseInvalidExpression();
    }
  }
  ~TNestingGuard() { --Parser_.Nesting_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TExpressionParser& Parser_;
};

// Text and position come from the mark, not from the current token, so MarkToken must have been
// called at the construct's first token.
TExpTree TExpressionParser::NewToken() {
  auto node = std::make_unique<TExpToken>();
  node->Text = GetMarkedText();
  node->Line = GetMarkLine();
  node->Column = GetMarkColumn();
  node->QueryLink = CurrentQuery;
  return node;
}

void TExpressionParser::CheckNotStar(const TExpToken& node) {
  if (node.Kind == ekColumn && node.Name == "*") RaiseInvalidExpression(true);
}

void TExpressionParser::CheckChainDepth(int32_t& chainDepth, const TExpToken& left,
                                        const TExpToken& right) {
  // A negative depth means the chain has just begun and its left side must be measured once. Later
  // rounds reuse the running value, so a long chain isn't walked again for each operator. For
  // example, a left depth of 3 joined to a right depth of 1 gives 1 + max(3, 1) = 4.
  if (chainDepth < 0) chainDepth = ExpressionTreeDepth(&left);
  chainDepth = 1 + std::max(chainDepth, ExpressionTreeDepth(&right));
  if (chainDepth > MaxExpressionDepth) RaiseInvalidExpression(true);
}

TExpTree TExpressionParser::ParseWholeExpression(uint8_t flags) {
  NextToken();
  TExpTree tree = ParseExpression(flags);
  // Parsing stops at the first token that can't continue the expression, so leftovers such as the
  // second "=" in a = b = c are caught here.
  if (TokenKind() != tkEnd) RaiseInvalidExpression();
  return tree;
}

TExpTree TExpressionParser::ParseFilter(const std::string& text, const std::string& database,
                                        const std::string& table) {
  ErrorCode = TOLVAN_INVALIDFILTER;
  ContextName1 = database;
  ContextName2 = table;
  ContextPhrase = "filter expression";
  SetSource(text, 1, 1);
  return ParseWholeExpression(pfFilter);
}

// An operator node of a left-associative chain, made from the current token.
TExpTree TExpressionParser::NewChainNode(const TExpToken& left, uint8_t code, bool typeFromLeft) {
  // The left operand was parsed before the operator was seen, with star possibly allowed; now that
  // an operator follows, a star there is refused.
  CheckNotStar(left);
  MarkToken();
  TExpTree node = NewToken();
  node->Kind = ekBinary;
  node->Code = code;
  node->DataType = typeFromLeft ? left.DataType : fldBOOLEAN;
  return node;
}

TExpTree TExpressionParser::ParseExpression(uint8_t flags) {
  TExpTree tree = ParseBooleanChain("OR", eoOr, &TExpressionParser::ParseAnd, flags);
  // Chains check their own depth, but NOT, signs, comparisons and functions
  // wrapped around parentheses still stack up (NOT x = -(NOT x = -(...))).
  // A tree deeper than the cap could never be saved for a server: refused
  // here, at the token after it.
  if (ExpressionTreeDepth(tree.get()) > MaxExpressionDepth) RaiseInvalidExpression();
  return tree;
}

TExpTree TExpressionParser::ParseAnd(uint8_t flags) {
  return ParseBooleanChain("AND", eoAnd, &TExpressionParser::ParseNot, flags);
}

// operand { word operand }, left-associative; nodes are Boolean.
TExpTree TExpressionParser::ParseBooleanChain(const char* word, uint8_t code, TLevel operand,
                                              uint8_t flags) {
  TExpTree tree = (this->*operand)(flags);
  // a OR b OR c becomes ((a OR b) OR c): each round makes the tree so far the left child of a new
  // node. The depth stays with the loop because it belongs to this chain alone.
  int32_t depth = -1;
  while (IsKeyword(word)) {
    TExpTree node = NewChainNode(*tree, code, false);
    NextToken();
    tree = JoinChain(std::move(node), std::move(tree), (this->*operand)(NoStar(flags)), depth);
  }
  return tree;
}

TExpTree TExpressionParser::JoinChain(TExpTree node, TExpTree left, TExpTree right,
                                      int32_t& depth) {
  // Must come before the moves, which leave both operands null.
  CheckChainDepth(depth, *left, *right);
  node->Left = std::move(left);
  node->Right = std::move(right);
  return node;
}

TExpTree TExpressionParser::ParseNot(uint8_t flags) {
  if (!IsKeyword("NOT")) return ParseComparison(flags);
  MarkToken();
  TExpTree node = NewToken();
  node->Kind = ekUnary;
  node->Code = eoNot;
  node->DataType = fldBOOLEAN;
  NextToken();
  // The operand is a whole comparison but not an AND chain, so NOT a = b AND c means (NOT (a = b))
  // AND c.
  node->Left = ParseComparison(NoStar(flags));
  return node;
}

TExpTree TExpressionParser::ParseComparison(uint8_t flags) {
  TExpTree left = ParseAdditive(flags);
  const uint8_t operandFlags = NoStar(flags);
  TExpTree node;

  if (TokenKind() == '=' || TokenKind() == '<' || TokenKind() == '>') {
    CheckNotStar(*left);
    MarkToken();
    const int first = TokenKind();
    node = NewToken();
    node->Kind = ekBinary;
    node->DataType = fldBOOLEAN;
    NextToken();
    if (first == '=') {
      node->Code = eoEqual;
    } else if (first == '<') {
      node->Code = eoLess;
      if (TokenKind() == '>' || TokenKind() == '=') {
        node->Code = TokenKind() == '>' ? eoNotEqual : eoLessEqual;
        // The second character of the operator is a token of its own, so the text taken when the
        // node was made is refreshed to cover both.
        node->Text = GetMarkedText();
        NextToken();
      }
    } else {
      node->Code = eoGreater;
      if (TokenKind() == '<' || TokenKind() == '=') {
        // Both "<>" and "><" mean not equal. "=>" has no such form: after "=" an operand must
        // follow, and ">" can't start one.
        node->Code = TokenKind() == '<' ? eoNotEqual : eoGreaterEqual;
        node->Text = GetMarkedText();
        NextToken();
      }
    }
    node->Left = std::move(left);
    node->Right = ParseAdditive(operandFlags);
    return node;
  }

  if (IsKeyword("IS")) {
    CheckNotStar(*left);
    MarkToken();
    NextToken();
    // IS NULL has no operator of its own: it becomes eoEqual, or eoNotEqual for IS NOT NULL, with
    // a null constant on the right.
    uint8_t code = eoEqual;
    if (IsKeyword("NOT")) {
      code = eoNotEqual;
      NextToken();
      if (!IsKeyword("NULL")) RaiseExpected("NULL");
    } else if (!IsKeyword("NULL")) {
      RaiseExpected("NULL or NOT");
    }
    if (!(flags & pfPredicates)) RaiseInvalidExpression(true);
    node = NewToken();
    node->Kind = ekBinary;
    node->Code = code;
    node->DataType = fldBOOLEAN;
    // Built without NewToken because the mark still stands at IS, while this node needs the
    // position of the NULL word.
    auto nullConstant = std::make_unique<TExpToken>();
    nullConstant->Kind = ekConstant;
    nullConstant->IsNull = true;
    nullConstant->Line = GetTokenLine();
    nullConstant->Column = GetTokenColumn();
    nullConstant->QueryLink = CurrentQuery;
    node->Left = std::move(left);
    node->Right = std::move(nullConstant);
    NextToken();
    return node;
  }

  bool negated = false;
  if (IsKeyword("NOT")) {
    CheckNotStar(*left);
    // Marked at NOT so that the node made below starts there, not at the keyword after it.
    MarkToken();
    NextToken();
    if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN"))
      RaiseExpected("expression");
    if (!(flags & pfPredicates)) RaiseInvalidExpression(true);
    negated = true;
  } else if (IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN")) {
    if (!(flags & pfPredicates)) RaiseInvalidExpression();
    CheckNotStar(*left);
    MarkToken();
  } else {
    return left;
  }

  node = NewToken();
  node->Kind = ekExtended;
  node->DataType = fldBOOLEAN;
  // Argument 0 is the tested value in all the extended forms; the pattern, bounds, list items or
  // sub-query start at 1.
  node->SetArgument(0, std::move(left));
  if (IsKeyword("LIKE")) {
    node->Code = negated ? eoNotLike : eoLike;
    NextToken();
    node->SetArgument(1, ParseAdditive(operandFlags));
    if (IsKeyword("ESCAPE")) {
      NextToken();
      node->SetArgument(2, ParsePrimary(operandFlags));
    }
  } else if (IsKeyword("BETWEEN")) {
    node->Code = negated ? eoNotBetween : eoBetween;
    NextToken();
    // Bounds are parsed at the additive level so that the AND between them is left for this code.
    // In x BETWEEN 1 AND 5 AND y, the second AND goes back to ParseAnd.
    node->SetArgument(1, ParseAdditive(operandFlags));
    ExpectKeyword("AND");
    NextToken();
    node->SetArgument(2, ParseAdditive(operandFlags));
  } else {
    NextToken();
    ExpectToken('(');
    if (IsKeyword("SELECT")) {
      if (!(flags & pfSubQueries)) RaiseInvalidExpression();
      node->Code = negated ? eoNotInSelect : eoInSelect;
      node->SetArgument(1, ParseInSubQuery());
    } else {
      node->Code = negated ? eoNotInList : eoInList;
      // x IN (4, 7) stores x at 0, 4 at 1 and 7 at 2. An empty list is refused, since the first
      // pass already needs an operand.
      size_t index = 1;
      do {
        node->SetArgument(index++, ParseAdditive(operandFlags));
      } while (SkipToken(','));
    }
    ExpectToken(')');
  }
  return node;
}

// Stands for the sub-query as a column node linked to it and holding the statement's text. The
// owner parses with this same parser and switches CurrentQuery, so the outer query is put back on
// success and on failure alike; otherwise later nodes would link to the wrong query.
TExpTree TExpressionParser::ParseInSubQuery() {
  MarkToken();
  TExpTree column = NewToken();
  column->Kind = ekColumn;
  std::string statementText;
  TDataQuery* const outer = CurrentQuery;
  TDataQuery* subQuery = nullptr;
  try {
    subQuery = Owner_ ? Owner_->ParseSubQuery(*this, outer, statementText) : nullptr;
  } catch (...) {
    CurrentQuery = outer;
    throw;
  }
  CurrentQuery = outer;
  if (!subQuery) RaiseInvalidExpression();
  column->QueryLink = subQuery;
  column->Text = statementText;
  return column;
}

TExpTree TExpressionParser::ParseAdditive(uint8_t flags) {
  TExpTree tree = ParseMultiplicative(flags);
  int32_t depth = -1;
  while (TokenKind() == '+' || TokenKind() == '-' || TokenKind() == '|') {
    const int op = TokenKind();
    // "||" shares eoAdd with "+", so the two differ only in the node's text. A single "|" is
    // refused by the check below.
    TExpTree node = NewChainNode(*tree, op == '-' ? eoSubtract : eoAdd, true);
    NextToken();
    if (op == '|') {
      CheckToken('|');
      node->Text = GetMarkedText();
      NextToken();
    }
    tree = JoinChain(std::move(node), std::move(tree), ParseMultiplicative(NoStar(flags)), depth);
  }
  return tree;
}

TExpTree TExpressionParser::ParseMultiplicative(uint8_t flags) {
  TExpTree tree = ParseUnary(flags);
  int32_t depth = -1;
  while (TokenKind() == '*' || TokenKind() == '/' || IsKeyword("MOD")) {
    const uint8_t code = TokenKind() == '*' ? eoMultiply : TokenKind() == '/' ? eoDivide : eoMod;
    TExpTree node = NewChainNode(*tree, code, true);
    NextToken();
    tree = JoinChain(std::move(node), std::move(tree), ParseUnary(NoStar(flags)), depth);
  }
  return tree;
}

TExpTree TExpressionParser::ParseUnary(uint8_t flags) {
  if (TokenKind() != '+' && TokenKind() != '-') return ParsePrimary(flags);
  MarkToken();
  TExpTree node = NewToken();
  node->Kind = ekUnary;
  node->Code = TokenKind() == '-' ? eoNegate : eoPlusSign;
  NextToken();
  node->Left = ParsePrimary(NoStar(flags));
  // The sign stays a separate node and is not folded into the constant. So -2147483648 is typed
  // large integer: its digits alone exceed the 32-bit range, and that type is copied up.
  node->DataType = node->Left->DataType;
  node->Text += node->Left->Text;
  return node;
}

TExpTree TExpressionParser::ParsePrimary(uint8_t flags) {
  // Nested parentheses and function arguments all pass through here, which makes this the one
  // place where recursion needs counting.
  TNestingGuard guard(*this);
  MarkToken();
  switch (TokenKind()) {
    case tkIdentifier: {
      if (TExpTree function = ParseKeywordFunction(flags)) return function;
      // Function names are tried before columns, so a column sharing a custom function's name must
      // be bracketed or quoted to be reached.
      if (const auto custom = LookupCustomFunction(Owner_, GetTokenText()))
        return ParseCustomFunction(*custom, flags);
      return ParseColumn(flags);
    }
    case tkBracketed:
    case tkQuoted: return ParseColumn(flags);
    case tkString: {
      TExpTree node = NewToken();
      node->Kind = ekConstant;
      node->DataType = fldSTRING;
      const std::string text = GetTokenText();
      node->SetStringValue(text);
      node->IsNull = text.empty();
      NextToken();
      return node;
    }
    case tkCharCode: {
      const std::string digits = GetRawTokenText().substr(1);
      unsigned code = 0;
      // Codes 0 to 255 fit one byte: digits 65 give "A", while 256 is refused.
      if (!ReadWhole(digits, code) || code > 255) RaiseExpected("character constant");
      TExpTree node = NewToken();
      node->Kind = ekConstant;
      node->DataType = fldSTRING;
      node->SetStringValue(std::string(1, static_cast<char>(code)));
      node->Size = 2;
      NextToken();
      return node;
    }
    case tkInteger:
    case tkNumber: return ParseNumber();
    case '(': {
      NextToken();
      TExpTree tree = ParseExpression(NoStar(flags));
      ExpectToken(')');
      return tree;
    }
    case '*': {
      if (!(flags & pfStar)) RaiseInvalidExpression();
      TExpTree node = NewToken();
      node->Kind = ekColumn;
      node->Name.assign(1, '*');
      NextToken();
      return node;
    }
    case '?': {
      if (!(flags & pfParameters)) RaiseInvalidExpression();
      TExpTree node = NewToken();
      node->Kind = ekConstant;
      node->IsNull = true;
      // The owner may keep the node's address: it lives on the heap and doesn't move when
      // ownership passes up into the tree.
      if (Owner_) Owner_->AddParameter(*node);
      NextToken();
      return node;
    }
    default: RaiseExpected("expression");
  }
}

TExpTree TExpressionParser::ParseNumber() {
  const std::string text = GetRawTokenText();
  TExpTree node = NewToken();
  node->Kind = ekConstant;
  int32_t i32 = 0;
  int64_t i64 = 0;
  double f = 0;
  // The narrowest type that holds the digits wins: 2147483647 is an integer, 2147483648 a large
  // integer, and whole numbers beyond 64 bits become floats.
  if (TokenKind() == tkInteger && ReadWhole(text, i32)) {
    node->DataType = fldINTEGER;
    node->Size = INTEGER_SIZE;
    std::memcpy(node->Value(), &i32, sizeof i32);
  } else if (TokenKind() == tkInteger && ReadWhole(text, i64)) {
    node->DataType = fldLARGEINT;
    node->Size = LARGEINT_SIZE;
    std::memcpy(node->Value(), &i64, sizeof i64);
  } else if (ReadFloatLiteral(text, f)) {
    node->DataType = fldFLOAT;
    node->Size = FLOAT_SIZE;
    std::memcpy(node->Value(), &f, sizeof f);
  } else {
    RaiseExpected("numeric expression");
  }
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseColumn(uint8_t flags) {
  TExpTree node = NewToken();
  node->Kind = ekColumn;
  node->Name = TrimBlanks(GetTokenText());
  NextToken();
  if (TokenKind() != '.') return node;
  if (!(flags & pfQualified)) RaiseInvalidExpression();
  NextToken();
  std::string name;
  if (IsNameToken()) {
    name = TrimBlanks(GetTokenText());
  } else if (TokenKind() == '*') {
    if (!(flags & pfStar)) RaiseInvalidExpression();
    name.assign(1, '*');
  } else {
    RaiseExpected("identifier");
  }
  node->Text = GetMarkedText();
  // The first name turns out to be the qualifier once a dot follows, so it must be read before
  // Name is overwritten below.
  node->Qualifier = ExtractBareFileName(node->Name, DataFileExtension);
  node->Name = name;
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseCustomFunction(const TExpCustomFunction& function, uint8_t flags) {
  TExpTree node = NewToken();
  node->Kind = ekFunction;
  node->Code = efCustom;
  node->DataType = function.ResultType;
  node->SubType = function.ResultSubType;
  node->Size =
      static_cast<int32_t>(GetMaxFieldSizeForType(function.ResultType, function.ResultSubType));
  NextToken();
  ExpectToken('(');
  // The declared parameter list fixes the argument count: too few fail at the missing comma, too
  // many at the closing parenthesis, and a function without parameters still needs "()". Argument
  // types are not compared here.
  for (size_t k = 0; k < function.Params.size(); ++k) {
    if (k > 0) ExpectToken(',');
    node->SetArgument(k, ParseExpression(NoStar(flags)));
  }
  ExpectToken(')');
  return node;
}

}  // namespace tolvan
