// Tokens of delimited text lines and the import errors that point at them.
#include "engine/tables/textimportparser.h"

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/textutils.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

constexpr const char* kSource = "import data";

}  // namespace

std::string ReadableImportText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string readable;
  readable.reserve(text.size());
  for (const char c : text) {
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed;
    // otherwise they would compare below 32 and be shown as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      readable += "CR";
    } else if (c == '\n') {
      readable += "LF";
    } else if (c == '\t') {
      readable += "TAB";
    } else if (byte < 32) {
      readable += '#';
      // High four bits first, then the low four: byte 0x1F gives 1 and 15, shown as #1F.
      readable += kHex[byte >> 4];
      readable += kHex[byte & 15];
    } else {
      readable += c;
    }
  }
  return readable;
}

// NextToken relies on this: it skips blanks and tests quotes and the zero byte before the
// delimiter, so those could not separate values, and a CR or LF delimiter would turn line breaks
// into tkDelimiter.
bool IsValidTextDelimiter(char delimiter) {
  return delimiter != '\0' && delimiter != '\r' && delimiter != '\n' && delimiter != '"' &&
         delimiter != '\'' && delimiter != ' ';
}

const TFieldDescriptor* TableFieldOfSlot(const TDataCursor& cursor, const TFieldDescriptor& slot) {
  if (slot.FieldNo == 0) return nullptr;
  const TFieldDescriptor* desc =
      cursor.Table() ? cursor.Table()->DataFile().FindFieldByNumber(slot.FieldNo) : nullptr;
  if (!desc) cursor.Raise(TOLVAN_OUTOFRANGE, std::to_string(slot.FieldNo));
  return desc;
}

int32_t TableFieldArgument(const TDataCursor& cursor, const TFieldDescriptor& desc) {
  // Past this test the argument is the 1-based position in the table's field list, so a field
  // numbered 7 that stands third gives 3.
  if (cursor.FieldsByNumber && !cursor.IsRemote()) return desc.FieldNo;
  const auto& fields = cursor.Table()->DataFile().Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].FieldNo == desc.FieldNo) return static_cast<int32_t>(i + 1);
  }
  cursor.Raise(TOLVAN_OUTOFRANGE, desc.Name);
}

TImportParser::TImportParser(const TDataCursor& cursor, char delimiter)
    : Cursor_(cursor), Delimiter_(delimiter) {}

// Only the pointer is kept, so the buffer must stay alive while tokens are read. Columns count
// from offset 0, which is taken as the start of a line.
void TImportParser::Reset(const char* buffer, size_t length, int32_t line, bool lastWindow) {
  LastWindow_ = lastWindow;
  Buffer_ = buffer;
  Length_ = length;
  Pos_ = TokenStart_ = TokenEnd_ = LineStart_ = 0;
  Kind_ = tkEnd;
  Line_ = line;
}

void TImportParser::SkipBlanks() {
  while (At(Pos_) == ' ') ++Pos_;
}

int TImportParser::NextToken() {
  SkipBlanks();
  TokenStart_ = Pos_;
  const char c = At(Pos_);
  if (c == '"' || c == '\'') {
    size_t p = Pos_ + 1;
    for (;;) {
      const char d = At(p);
      if (d == '\0' || d == '\r' || d == '\n') {
        // ExpectError looks at Pos_, so it must stand where the closing quote was missed.
        // TokenStart_ stays on the opening quote, which gives the reported column.
        Pos_ = p;
        if (p >= Length_ && !LastWindow_) InvalidError();
        ExpectError(c);
      }
      if (d == c) {
        // A doubled quote belongs to the value. In "a""b" the pair at offsets 2 and 3 is stepped
        // over and the quote at 5 ends the token, leaving TokenEnd_ 5 and Pos_ 6.
        if (At(p + 1) == c) {
          p += 2;
          continue;
        }
        break;
      }
      ++p;
    }
    TokenEnd_ = p;
    Pos_ = p + 1;
    Kind_ = c == '"' ? tkDoubleQuoted : tkSingleQuoted;
    return Kind_;
  }
  if (c == '\0') {
    // Pos_ does not advance, so further calls keep answering tkEnd, also at a zero byte within the
    // data.
    TokenEnd_ = Pos_;
    Kind_ = tkEnd;
    return Kind_;
  }
  if (c == '\n' || c == '\r' || c == Delimiter_) {
    TokenEnd_ = ++Pos_;
    // CR and LF keep their character codes, which equal tkCR and tkLF. Line_ is untouched until
    // NewLine is called.
    Kind_ = c == Delimiter_ ? tkDelimiter : static_cast<int>(c);
    return Kind_;
  }
  while (!EndsPlain(At(Pos_))) ++Pos_;
  // Only leading blanks were skipped; trailing blanks and inner quotes stay in a plain token.
  TokenEnd_ = Pos_;
  Kind_ = tkPlain;
  return Kind_;
}

std::string TImportParser::TokenText() const {
  if (Kind_ == tkSingleQuoted || Kind_ == tkDoubleQuoted) {
    // TokenEnd_ rests on the closing quote of a quoted token but one past the last character of
    // other kinds, hence the extra 1.
    return std::string(Buffer_ + TokenStart_, TokenEnd_ + 1 - TokenStart_);
  }
  return std::string(Buffer_ + TokenStart_, TokenEnd_ - TokenStart_);
}

std::string TImportParser::TokenValue() const {
  if (Kind_ == tkSingleQuoted || Kind_ == tkDoubleQuoted) {
    const char quote = Kind_ == tkDoubleQuoted ? '"' : '\'';
    const std::string_view inner(Buffer_ + TokenStart_ + 1, TokenEnd_ - TokenStart_ - 1);
    return UndoubleQuotes(quote, inner);
  }
  return UndoubleQuotes('\0', std::string_view(Buffer_ + TokenStart_, TokenEnd_ - TokenStart_));
}

// Call it once the whole line break is consumed, since Pos_ becomes column 1 of the new line.
void TImportParser::NewLine() {
  ++Line_;
  LineStart_ = Pos_;
}

int32_t TImportParser::Column() const { return static_cast<int32_t>(TokenStart_ - LineStart_ + 1); }

bool TImportParser::HasLineEndAhead() const {
  return Pos_ < Length_ && std::memchr(Buffer_ + Pos_, '\n', Length_ - Pos_) != nullptr;
}

void TImportParser::Error(const std::string& message) const {
  TErrorContext context;
  context.Database = Cursor_.GetDatabaseName();
  context.Table = Cursor_.GetDisplayName();
  context.Message = message + " in " + kSource;
  context.Line = Line_;
  context.Column = Column();
  RaiseError(TOLVAN_IMPORTERROR, std::move(context));
}

void TImportParser::ExpectError(char expected) const {
  // What stands where the expected character was not found.
  const char c = At(Pos_);
  const std::string what = ReadableImportText(std::string_view(&expected, 1));
  if (c == '\0' || c == '\r' || c == '\n') Error("Missing " + what);
  // Starting one past Pos_ puts a delimiter found there into the message instead of an empty text.
  size_t end = Pos_ + 1;
  while (!EndsPlain(At(end))) ++end;
  Error("Expected " + what + " but instead found " +
        ReadableImportText(std::string_view(Buffer_ + Pos_, end - Pos_)));
}

void TImportParser::InvalidError() const { Error("Invalid expression " + TokenText() + " found "); }

}  // namespace tolvan
