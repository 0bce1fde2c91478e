// The scanner layer of the expression parser: walks a private copy of the
// source text token by token with line and column numbers, skips blanks and
// comments, and raises parse errors with the owner's error code and context.
// The SQL engine drives it through whole statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/errorcodes.h"

namespace tolvan {

// Token kinds answered by NextToken; any other value is a one-character token
// whose kind is the character's code ('(' is 40, '=' is 61).
constexpr int tkEnd = 0;
constexpr int tkIdentifier = 1;  // letter, '_' or 128..254, then also digits ! $ @
constexpr int tkBracketed = 2;   // [name] on one line
constexpr int tkString = 3;      // 'text', '' inside stands for one quote
constexpr int tkQuoted = 4;      // "name", "" inside stands for one
constexpr int tkCharCode = 5;    // # followed by digits
constexpr int tkInteger = 6;     // digits only
constexpr int tkNumber = 7;      // digits with a fraction or an exponent

class TExpressionScanner {
 public:
  TExpressionScanner() = default;
  virtual ~TExpressionScanner() = default;

  // Set by the owner before parsing: the error code of every parse error
  // (TOLVAN_INVALIDFILTER for filters, TOLVAN_SQLPARSE for SQL), the two
  // context names (database and table) and the phrase ending every message
  // after " in " ("filter expression" for filters).
  uint16_t ErrorCode = TOLVAN_SQLPARSE;
  std::string ContextName1;
  std::string ContextName2;
  std::string ContextPhrase;

  // Takes a copy of the text; the first token is read by the next NextToken.
  void SetSource(const std::string& text, int32_t firstLine = 1, int32_t firstColumn = 1);
  void ClearSource();
  int NextToken();
  int TokenKind() const { return Kind_; }

  // Current token: kinds 2, 3 and 4 without their quotes and with doubled
  // quotes made single; other kinds as written.
  std::string GetTokenText() const;
  std::string GetRawTokenText() const;
  std::string GetMarkedText() const;
  bool IsNameToken() const;
  bool IsStringToken() const { return Kind_ == tkString; }
  bool IsKeyword(const char* word) const;
  bool IsToken(int kind) const { return Kind_ == kind; }

  // CheckToken raises the expected-character error unless the current token
  // is `c`; ExpectToken also reads the next token; SkipToken reads past `c`
  // when it is there and answers whether it was. ExpectKeyword raises the
  // expected error unless the current token is the word (it reads nothing).
  void CheckToken(char c);
  void ExpectToken(char c);
  bool SkipToken(char c);
  void ExpectKeyword(const char* word);

  void MarkToken();
  void MarkStatementStart() { StatementMark_ = TokenStart_; }
  // A statement nested in another (an SQL sub-query) moves the statement
  // mark; the outer statement puts its own back afterwards.
  size_t GetStatementMark() const { return StatementMark_; }
  void RestoreStatementMark(size_t mark) { StatementMark_ = mark; }
  void MarkExpressionStart() { ExpressionMark_ = TokenStart_; }
  std::string GetStatementText() const;
  std::string GetExpressionText() const;
  const std::string& GetSourceText() const { return Source_; }
  int32_t GetTokenLine() const { return TokenLine_; }
  int32_t GetTokenColumn() const;
  int32_t GetMarkLine() const { return MarkedLine_; }
  int32_t GetMarkColumn() const;

  // Errors, all raised with ErrorCode, the context names, line and column.
  [[noreturn]] void RaiseExpected(const std::string& what, bool atMark = false);
  [[noreturn]] void RaiseInvalidExpression(bool atMark = false);
  [[noreturn]] void RaiseExpectedChar(char c);
  [[noreturn]] void RaiseErrorAt(int32_t line, int32_t column, const std::string& message);

 protected:
  char CharAt(size_t pos) const { return pos < Source_.size() ? Source_[pos] : '\0'; }

 private:
  void NextChar();
  void SkipBlanksAndComments();
  void ScanQuoted(char close, bool doubling);
  void ScanNumber();

  // The private copy of the text and offsets into it.
  std::string Source_;
  size_t Pos_ = 0;         // next character to scan: the current token's end
  size_t TokenStart_ = 0;  // the current token's first character
  size_t Mark_ = 0;        // start of the marked text (MarkToken)
  int Kind_ = tkEnd;
  size_t QuotedEnd_ = 0;  // end of a quoted token, closing quote included
  size_t StatementMark_ = 0;
  size_t ExpressionMark_ = 0;
  size_t PreviousEnd_ = 0;  // end of the token before the current one
  // A column is the offset from its line's start plus that line's base: the
  // caller's first column on the first line, 1 on every later line.
  int32_t Line_ = 1;
  size_t LineStart_ = 0;
  int32_t TokenLine_ = 1;
  size_t TokenLineStart_ = 0;
  int32_t TokenColumnBase_ = 1;
  int32_t MarkedLine_ = 1;
  size_t MarkedLineStart_ = 0;
  int32_t MarkedColumnBase_ = 1;
  int32_t ColumnBase_ = 1;
};

}  // namespace tolvan
