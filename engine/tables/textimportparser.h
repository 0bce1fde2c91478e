// The tokenizer of delimited text lines that text import reads: values
// (plain, in single or in double quotes), delimiters, line breaks and the end
// of the buffer, with the line and column of each token for error messages.
//
// Text file layout (import and export):
//
// | item        | form                                                          |
// |-------------|---------------------------------------------------------------|
// | line        | one record; ends with CR LF or LF alone (a CR alone is        |
// |             | refused); the last line may end with the file                 |
// | names line  | optional first line: the field names, unquoted, delimited     |
// | value       | plain, or in "..." or '...' with the enclosing quote doubled  |
// | empty value | two delimiters in a row, or nothing before the line end: NULL |
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

class TDataCursor;
struct TFieldDescriptor;

// The size of the windows in which text files are read and written.
constexpr size_t TextWindowSize = 65536;

// Whether `delimiter` can separate values: not a zero byte, CR, LF, a quote
// or a blank, which the file layout gives other meanings.
bool IsValidTextDelimiter(char delimiter);

// The table's own descriptor of a field-list slot, found by the slot's field
// number; null for an empty slot (field number 0); 9985 for a number that is
// no field of the cursor's table.
const TFieldDescriptor* TableFieldOfSlot(const TDataCursor& cursor, const TFieldDescriptor& slot);
// The argument that names `desc` (a table descriptor) to the cursor's
// table-field accessors.
int32_t TableFieldArgument(const TDataCursor& cursor, const TFieldDescriptor& desc);

// `text` with its control characters made visible for an error message: CR,
// LF and TAB by name, any other byte below 32 as '#' and two hex digits (#01),
// so that the message stays on one line and shows what the file holds.
std::string ReadableImportText(std::string_view text);

class TImportParser {
 public:
  // Token kinds. The delimiter has a kind of its own outside the character
  // codes, so that no delimiter can be taken for another kind.
  static constexpr int tkEnd = 0;
  static constexpr int tkPlain = 1;
  static constexpr int tkSingleQuoted = 3;
  static constexpr int tkDoubleQuoted = 4;
  static constexpr int tkLF = 10;
  static constexpr int tkCR = 13;
  static constexpr int tkDelimiter = 256;

  TImportParser(const TDataCursor& cursor, char delimiter);

  // Starts on `buffer`, whose `length` bytes are followed by a zero byte;
  // `line` is the number of the buffer's first line. Unless `lastWindow`,
  // the file goes on after the buffer: a quoted value that runs into the
  // buffer's end is a line longer than a window.
  void Reset(const char* buffer, size_t length, int32_t line = 1, bool lastWindow = true);
  int NextToken();
  bool IsToken(int kind) const { return Kind_ == kind; }
  int Kind() const { return Kind_; }
  // The token's raw characters.
  std::string TokenText() const;
  // Quotes stripped and doubled quotes made single.
  std::string TokenValue() const;
  // Steps over an LF at the current position; false when there is none.
  bool ConsumeLF() {
    if (At(Pos_) != '\n') return false;
    ++Pos_;
    return true;
  }
  // The next line begins at the current position.
  void NewLine();
  void SkipBlanks();
  // 1-based column of the token's start in its line.
  int32_t Column() const;
  int32_t Line() const { return Line_; }
  size_t Position() const { return Pos_; }
  // Whether the buffer holds a whole line end (an LF, alone or after a CR)
  // at or after the current position.
  bool HasLineEndAhead() const;
  // Whether the token is a zero byte of the data itself, not the buffer's end.
  bool AtZeroByteInData() const { return Kind_ == tkEnd && TokenStart_ < Length_; }

  // Engine error 11309 with the table name, the message and the token's line
  // and column.
  [[noreturn]] void ExpectError(char expected) const;
  [[noreturn]] void InvalidError() const;
  [[noreturn]] void Error(const std::string& message) const;

 private:
  char At(size_t pos) const { return pos < Length_ ? Buffer_[pos] : '\0'; }
  bool EndsPlain(char c) const { return c == '\0' || c == '\n' || c == '\r' || c == Delimiter_; }

  const TDataCursor& Cursor_;
  char Delimiter_;
  const char* Buffer_ = nullptr;
  size_t Length_ = 0;
  size_t Pos_ = 0;
  size_t TokenStart_ = 0;
  size_t TokenEnd_ = 0;
  size_t LineStart_ = 0;
  int Kind_ = tkEnd;
  int32_t Line_ = 1;
  bool LastWindow_ = true;
};

}  // namespace tolvan
