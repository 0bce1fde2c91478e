/*
 * Cuts expression or statement text into tokens, one at a time, for a parser that looks at the
 * current token and then moves on. SetSource loads the text but scans nothing, so NextToken must
 * run once before the first token can be tested. A token is kept as a kind plus offsets into the
 * source, and its text is cut out only on request. Line and column are recorded with each token
 * and with the mark, so that the Raise methods can report where a construct began.
 */
#include "engine/expressions/exptokenizer.h"

#include "engine/base/engineerror.h"
#include "engine/base/textutils.h"

namespace tolvan {

namespace {

// The cast matters where char is signed: bytes from 128 up would otherwise be negative and fail
// the range test.
bool IsIdentStart(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The extra signs count only after the first character: x$1 is one identifier, but $1 is the token
// $ followed by the integer 1.
bool IsIdentPart(char c) {
  return IsIdentStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

void TExpressionScanner::SetSource(const std::string& text, int32_t firstLine,
                                   int32_t firstColumn) {
  ClearSource();
  // The source is read as a zero-terminated text: a zero byte ends it.
  Source_ = text.substr(0, text.find('\0'));
  Pos_ = TokenStart_ = QuotedEnd_ = LineStart_ = 0;
  Mark_ = StatementMark_ = ExpressionMark_ = PreviousEnd_ = MarkedLineStart_ = TokenLineStart_ = 0;
  Kind_ = tkEnd;
  Line_ = MarkedLine_ = TokenLine_ = firstLine;
  // The first column applies to the first line only; NextChar sets the base to 1 at each line
  // break.
  ColumnBase_ = MarkedColumnBase_ = TokenColumnBase_ = firstColumn;
}

// Offsets are not reset here, so token text must not be requested again before SetSource.
void TExpressionScanner::ClearSource() {
  Source_.clear();
  Source_.shrink_to_fit();
}

// The one place that advances Line_. Code that moves Pos_ directly must therefore not step over a
// line break: quoted tokens fail at one and a -- comment stops before it. CR LF counts as a single
// break.
void TExpressionScanner::NextChar() {
  const char c = CharAt(Pos_);
  if (c == '\0') return;
  ++Pos_;
  if (c == '\r' && CharAt(Pos_) == '\n') ++Pos_;
  if (c == '\r' || c == '\n') {
    ++Line_;
    ColumnBase_ = 1;
    LineStart_ = Pos_;
  }
}

void TExpressionScanner::SkipBlanksAndComments() {
  for (;;) {
    const char c = CharAt(Pos_);
    if (c >= 1 && c <= 32) {
      NextChar();
    } else if (c == '-' && CharAt(Pos_ + 1) == '-') {
      while (CharAt(Pos_) != '\0' && CharAt(Pos_) != '\r' && CharAt(Pos_) != '\n') ++Pos_;
    } else if (c == '/' && CharAt(Pos_ + 1) == '*') {
      NextChar();
      NextChar();
      while (!(CharAt(Pos_) == '*' && CharAt(Pos_ + 1) == '/')) {
        if (CharAt(Pos_) == '\0') {
          // Moves the token to the end of the text, so the error says the closing character is
          // missing there instead of quoting the comment.
          TokenStart_ = Pos_;
          TokenLine_ = Line_;
          TokenLineStart_ = LineStart_;
          TokenColumnBase_ = ColumnBase_;
          Kind_ = tkEnd;
          RaiseExpectedChar('/');
        }
        NextChar();
      }
      Pos_ += 2;
    } else {
      return;
    }
  }
}

// Starts on the opening quote and leaves QuotedEnd_ just past the closing one. Without doubling,
// the first closing character ends the token.
void TExpressionScanner::ScanQuoted(char close, bool doubling) {
  ++Pos_;
  for (;;) {
    const char c = CharAt(Pos_);
    if (c == '\0' || c == '\r' || c == '\n') RaiseExpectedChar(close);
    ++Pos_;
    if (c == close) {
      // In 'it''s' the quote after t is followed by another, so both are passed and scanning goes
      // on to the last quote.
      if (doubling && CharAt(Pos_) == close) {
        ++Pos_;
        continue;
      }
      break;
    }
  }
  QuotedEnd_ = Pos_;
}

// In 1.5E-3 the point turns the kind into tkNumber and the minus is accepted because E precedes
// it; in 1-3 the scan stops at the minus. Only the extent is found here, not whether the number is
// well formed: 1.2.3 is one token.
void TExpressionScanner::ScanNumber() {
  for (;;) {
    const char c = CharAt(Pos_);
    const char before = Pos_ > TokenStart_ ? CharAt(Pos_ - 1) : '\0';
    if (IsDigit(c)) {
      ++Pos_;
    } else if (c == '.' || c == 'E' || c == 'e' ||
               ((c == '+' || c == '-') && (before == 'E' || before == 'e'))) {
      Kind_ = tkNumber;
      ++Pos_;
    } else {
      return;
    }
  }
}

int TExpressionScanner::NextToken() {
  // Taken before blanks are skipped, this is the end of the token being left. The statement and
  // expression texts stop here and so exclude the current token.
  PreviousEnd_ = Pos_;
  SkipBlanksAndComments();
  TokenStart_ = Pos_;
  TokenLine_ = Line_;
  TokenLineStart_ = LineStart_;
  TokenColumnBase_ = ColumnBase_;
  const char c = CharAt(Pos_);
  if (c == '\0') {
    Kind_ = tkEnd;
  } else if (IsIdentStart(c)) {
    while (IsIdentPart(CharAt(++Pos_))) {
    }
    Kind_ = tkIdentifier;
  } else if (c == '#') {
    // Each code is its own token: #13#10 gives two.
    while (IsDigit(CharAt(++Pos_))) {
    }
    Kind_ = tkCharCode;
  } else if (c == '\'') {
    Kind_ = tkString;
    ScanQuoted('\'', true);
  } else if (c == '"') {
    Kind_ = tkQuoted;
    ScanQuoted('"', true);
  } else if (c == '[') {
    Kind_ = tkBracketed;
    ScanQuoted(']', false);
  } else if (IsDigit(c)) {
    Kind_ = tkInteger;
    ScanNumber();
  } else if (c == '.' && IsDigit(CharAt(Pos_ + 1))) {
    // A point starts a number only before a digit, so the one in t.name stays a token by itself.
    Kind_ = tkNumber;
    ScanNumber();
  } else {
    ++Pos_;
    // Any other character is its own kind, which is what CheckToken and SkipToken compare with.
    Kind_ = static_cast<unsigned char>(c);
  }
  return Kind_;
}

std::string TExpressionScanner::GetRawTokenText() const {
  return Source_.substr(TokenStart_, Pos_ - TokenStart_);
}

std::string TExpressionScanner::GetTokenText() const {
  if (Kind_ == tkString || Kind_ == tkQuoted || Kind_ == tkBracketed) {
    // Drops both delimiters: 'ab' starting at offset 10 has QuotedEnd_ 14, which leaves 2
    // characters from offset 11.
    const std::string inner = Source_.substr(TokenStart_ + 1, QuotedEnd_ - TokenStart_ - 2);
    // A string undoubles single quotes only; bracketed and quoted names
    // undouble both kinds (any character but a quote selects both).
    return UndoubleQuotes(Kind_ == tkString ? '\'' : '[', inner);
  }
  return GetRawTokenText();
}

// Runs from the mark through the current token, inclusive.
std::string TExpressionScanner::GetMarkedText() const {
  return Mark_ <= Pos_ ? Source_.substr(Mark_, Pos_ - Mark_) : std::string();
}

bool TExpressionScanner::IsNameToken() const {
  return Kind_ == tkIdentifier || Kind_ == tkBracketed || Kind_ == tkQuoted;
}

// Quoted and bracketed names never match, so a reserved word can serve as a name in that form.
bool TExpressionScanner::IsKeyword(const char* word) const {
  if (Kind_ != tkIdentifier) return false;
  size_t i = TokenStart_;
  for (; *word; ++word, ++i) {
    if (i >= Pos_ || Upper(Source_[i]) != Upper(*word)) return false;
  }
  // The whole token must be used up, or INNER would pass for IN.
  return i == Pos_;
}

void TExpressionScanner::CheckToken(char c) {
  if (Kind_ != static_cast<unsigned char>(c)) RaiseExpectedChar(c);
}

void TExpressionScanner::ExpectToken(char c) {
  CheckToken(c);
  NextToken();
}

bool TExpressionScanner::SkipToken(char c) {
  if (Kind_ != static_cast<unsigned char>(c)) return false;
  NextToken();
  return true;
}

// Unlike ExpectToken, this only tests and stays on the keyword.
void TExpressionScanner::ExpectKeyword(const char* word) {
  if (!IsKeyword(word)) RaiseExpected(word);
}

void TExpressionScanner::MarkToken() {
  Mark_ = TokenStart_;
  MarkedLine_ = TokenLine_;
  MarkedLineStart_ = TokenLineStart_;
  MarkedColumnBase_ = TokenColumnBase_;
}

std::string TExpressionScanner::GetStatementText() const {
  return StatementMark_ <= PreviousEnd_
             ? Source_.substr(StatementMark_, PreviousEnd_ - StatementMark_)
             : std::string();
}

std::string TExpressionScanner::GetExpressionText() const {
  if (ExpressionMark_ > PreviousEnd_) return "";
  return RemoveLineBreaks(Source_.substr(ExpressionMark_, PreviousEnd_ - ExpressionMark_));
}

// Counts bytes. With a first column of 10, a token at offset 4 of the first line is in column 14;
// three bytes into a later line it is in column 4.
int32_t TExpressionScanner::GetTokenColumn() const {
  return static_cast<int32_t>(TokenStart_ - TokenLineStart_) + TokenColumnBase_;
}

int32_t TExpressionScanner::GetMarkColumn() const {
  return static_cast<int32_t>(Mark_ - MarkedLineStart_) + MarkedColumnBase_;
}

// Must not return: callers such as ScanQuoted have no path for continuing after an error.
void TExpressionScanner::RaiseErrorAt(int32_t line, int32_t column, const std::string& message) {
  TErrorContext context;
  context.Database = ContextName1.substr(0, 255);
  context.Table = ContextName2.substr(0, 255);
  context.Message = message.substr(0, 255);
  context.Line = line;
  context.Column = column;
  RaiseError(ErrorCode, context);
}

void TExpressionScanner::RaiseExpected(const std::string& what, bool atMark) {
  const std::string found = atMark ? GetMarkedText() : GetRawTokenText();
  const int32_t line = atMark ? MarkedLine_ : TokenLine_;
  const int32_t column = atMark ? GetMarkColumn() : GetTokenColumn();
  // The current token decides between the two messages even when the position comes from the mark.
  if (Kind_ == tkEnd) RaiseErrorAt(line, column, "Missing " + what + " in " + ContextPhrase);
  RaiseErrorAt(line, column,
               "Expected " + what + " but instead found " + found + " in " + ContextPhrase);
}

void TExpressionScanner::RaiseInvalidExpression(bool atMark) {
  const std::string found = atMark ? GetMarkedText() : GetRawTokenText();
  const int32_t line = atMark ? MarkedLine_ : TokenLine_;
  const int32_t column = atMark ? GetMarkColumn() : GetTokenColumn();
  RaiseErrorAt(line, column, "Invalid expression " + found + " found in " + ContextPhrase);
}

void TExpressionScanner::RaiseExpectedChar(char c) {
  // Looks at the character instead of Kind_, which ScanQuoted's callers have already set to a
  // quoted kind.
  const char first = CharAt(TokenStart_);
  const std::string what(1, c);
  if (first == '\0' || first == '\r' || first == '\n')
    RaiseErrorAt(TokenLine_, GetTokenColumn(), "Missing " + what + " in " + ContextPhrase);
  // An unterminated quoted token shows what was scanned of it, to the line's end.
  const std::string found = Source_.substr(TokenStart_, Pos_ - TokenStart_);
  RaiseErrorAt(TokenLine_, GetTokenColumn(),
               "Expected " + what + " but instead found " + found + " in " + ContextPhrase);
}

}  // namespace tolvan
