// The parameter scanner: cuts one statement out of an SQL text, replacing
// ":name" marks by "?", and keeps line and column counts of the whole text.
#include "engine/datasets/tolvanparams.h"

namespace tolvan {

namespace {

// The argument is unsigned so that bytes of 128 and up compare as positive; as a signed char they
// would fail the range test.
bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (c >= 128 && c <= 254) || c == '!' || c == '$' || c == '@';
}

class TStatementScanner {
 public:
  // LineStart_ begins at the start offset, not at the true start of that line, so Column() is
  // usable once a line break has been counted. Until then the caller works the column out itself.
  TStatementScanner(std::string_view sql, size_t pos, int line, std::string& out)
      : Sql_(sql), Pos_(pos), Line_(line), LineStart_(pos), Out_(out) {}

  bool AtEnd() const { return Pos_ >= Sql_.size(); }
  // Past the end this gives NUL, so looking ahead needs no bounds test. A NUL in the text looks
  // the same, hence the separate AtEnd() tests in the loops.
  char Peek(size_t ahead = 0) const {
    return Pos_ + ahead < Sql_.size() ? Sql_[Pos_ + ahead] : '\0';
  }
  void Copy() { Out_.push_back(Sql_[Pos_++]); }
  // Copies one character, counting a line break (LF, CR, or CR LF).
  void CopyCounted() {
    const char c = Sql_[Pos_];
    Copy();
    if (c == '\r' && !AtEnd() && Peek() == '\n') Copy();
    if (c == '\r' || c == '\n') {
      ++Line_;
      LineStart_ = Pos_;
    }
  }

  void CopyBlanksAndComments() {
    for (;;) {
      while (!AtEnd() && static_cast<unsigned char>(Peek()) < 33) CopyCounted();
      // Stops in front of the line break, so that the next pass copies and counts it.
      if (Peek() == '-' && Peek(1) == '-') {
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n') Copy();
      } else if (Peek() == '/' && Peek(1) == '*') {
        Copy();
        Copy();
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) CopyCounted();
        if (!AtEnd()) {
          Copy();
          Copy();
        }
      } else {
        return;
      }
    }
  }

  // Uses Copy, not CopyCounted: a line break inside quotes leaves the line count alone.
  void CopyQuoted() {
    const char quote = Peek();
    Copy();
    while (!AtEnd()) {
      if (Peek() == quote) {
        Copy();
        // A second quote right after the first is a doubled one: it is copied below and the text
        // goes on, as in 'it''s'.
        if (Peek() != quote) return;
      }
      Copy();
    }
  }

  void CopyBracketed() {
    while (!AtEnd()) {
      const char c = Peek();
      Copy();
      if (c == ']') return;
    }
  }

  // At ":": reads the mark's name and writes "?".
  std::string ReadMark() {
    ++Pos_;
    std::string name;
    if (Peek() == '"') {
      ++Pos_;
      while (!AtEnd()) {
        if (Peek() == '"') {
          ++Pos_;
          // For :"a""b" the first quote of the pair is dropped and the second is stored, giving
          // a"b.
          if (Peek() != '"') break;
        }
        name.push_back(Sql_[Pos_++]);
      }
    } else if (Peek() == '[') {
      ++Pos_;
      while (!AtEnd() && Peek() != ']') name.push_back(Sql_[Pos_++]);
      if (!AtEnd()) ++Pos_;
    } else {
      while (!AtEnd() && IsNameChar(static_cast<unsigned char>(Peek())))
        name.push_back(Sql_[Pos_++]);
    }
    Out_.push_back('?');
    return name;
  }

  void Skip() { ++Pos_; }
  size_t Pos() const { return Pos_; }
  int Line() const { return Line_; }
  int Column() const { return static_cast<int>(Pos_ - LineStart_) + 1; }

 private:
  std::string_view Sql_;
  size_t Pos_;
  int Line_;
  size_t LineStart_;
  std::string& Out_;
};

}  // namespace

void TTOLVANParams::ParseStatement(std::string_view sql, int& position, int& line, int& column,
                                   int& statementLine, int& statementColumn, bool createParams,
                                   std::string& statementText) {
  // Without createParams the marks still become "?", but the collection is left as it was.
  if (createParams) Clear();
  statementLine = line;
  statementColumn = column;
  statementText.clear();
  const size_t start = position < 1 ? 0 : static_cast<size_t>(position - 1);
  TStatementScanner scan(sql, start, line, statementText);
  // The line's start lies before `start` by column - 1 characters.
  const int startColumn = column < 1 ? 1 : column;
  bool ended = false;
  do {
    scan.CopyBlanksAndComments();
    // Blanks may have used up the text, and Copy does no bounds test of its own.
    if (scan.AtEnd()) break;
    switch (scan.Peek()) {
      case '\'':
      case '"': scan.CopyQuoted(); break;
      case ':': {
        const std::string name = scan.ReadMark();
        // Each named mark adds a parameter, even for a repeated name, in the order of the text.
        if (createParams && !name.empty()) AddParam()->SetName(name);
        break;
      }
      case '[': scan.CopyBracketed(); break;
      case ';':
        scan.Skip();
        // The semicolon is dropped, but blanks and comments after it join this statement, so the
        // next call starts at the next statement's first character.
        scan.CopyBlanksAndComments();
        ended = true;
        break;
      default: scan.Copy(); break;
    }
  } while (!ended && !scan.AtEnd());
  position = static_cast<int>(scan.Pos()) + 1;
  // Must come before line is overwritten. With no break counted, the characters read are added:
  // starting at column 3 and reading "b;" gives 5.
  column = scan.Line() == line ? startColumn + static_cast<int>(scan.Pos() - start) : scan.Column();
  line = scan.Line();
}

}  // namespace tolvan
