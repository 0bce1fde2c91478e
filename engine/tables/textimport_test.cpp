// Text import and export: round trips of every value kind, the exact bytes of
// an export, the import's edge cases and errors, windows of 64 KB.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/currency.h"
#include "engine/base/numberutils.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/textimportparser.h"

namespace tolvan {
namespace {

// Binary mode writes the bytes as given. With text translation an LF could turn into CR LF, and
// every expected column and window offset below would shift. An existing file is replaced, and the
// stream closes on return, so the import that follows can open it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Binary as well, so that a comparison sees the CR LF an export wrote. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fields by position: 1 name VARCHAR(30), 2 num INTEGER, 3 amount FLOAT,
// 4 pay BCD(2), 5 born DATE, 6 at TIME, 7 stamp TIMESTAMP, 8 flag BOOLEAN,
// 9 memo MEMO, 10 big LARGEINT, 11 little SMALLINT, 12 units WORD, 13 wide
// WIDECHAR(8).
TTableDefinition ValuesDefinition() {
  TTableDefinition definition;
  TFieldDescriptor pay = MakeField(4, "pay", fldBCD);
  // Two decimals must match the scale given to CurrencyToBcd in the round trip, which compares the
  // stored bytes.
  pay.Decimals = 2;
  definition.Fields = {MakeField(1, "name", fldSTRING, fldstVARCHAR, 30),
                       MakeField(2, "num", fldINTEGER),
                       MakeField(3, "amount", fldFLOAT),
                       pay,
                       MakeField(5, "born", fldDATE),
                       MakeField(6, "at", fldTIME),
                       MakeField(7, "stamp", fldTIMESTAMP),
                       MakeField(8, "flag", fldBOOLEAN),
                       MakeField(9, "memo", fldBLOB, fldstMEMO),
                       MakeField(10, "big", fldLARGEINT),
                       MakeField(11, "little", fldSMALLINT),
                       MakeField(12, "units", fldWORD),
                       MakeField(13, "wide", fldSTRING, fldstWIDECHAR, 8)};
  return definition;
}

// Fields: 1 name VARCHAR(20), 2 num INTEGER, 3 note VARCHAR(20).
TTableDefinition LinesDefinition() {
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20),
                       MakeField(2, "num", fldINTEGER),
                       MakeField(3, "note", fldSTRING, fldstVARCHAR, 20)};
  return definition;
}

// Field numbers start at 1, so the list comes out in the table's own order and value i of an
// imported line goes to field i.
std::vector<TFieldDescriptor> AllFields(TDataCursor& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
    fields.push_back(cursor.GetFieldDescByIndex(i));
  }
  return fields;
}

// Copies the value's bytes unchanged, so T has to be exactly as wide as the field stores: int32_t
// for INTEGER, DATE and TIME, double for FLOAT and TIMESTAMP, uint16_t for BOOLEAN and WORD,
// int64_t for LARGEINT. This is why the callers spell the type out, as in int32_t{-42}; a plain
// literal would pick its own width.
template <typename T>
void SetValue(TDataCursor& cursor, std::vector<uint8_t>& record, int32_t field, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  cursor.SetFieldData(field, record, bytes, sizeof bytes);
}

// Every field's value bytes (empty for NULL), BLOBs left out.
using TRow = std::vector<std::vector<uint8_t>>;

// Field n lands in row[n - 1]. A BLOB field still takes its place in the row, with the 4 bytes
// read for it, so the positions of the fields after it do not move.
std::vector<TRow> ReadRows(TDataCursor& cursor) {
  std::vector<TRow> rows;
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    TRow row;
    for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
      const TFieldDescriptor& desc = cursor.GetFieldDescByIndex(i);
      std::vector<uint8_t> value(desc.FieldType == fldBLOB ? 4 : desc.PhysicalSize);
      // GetFieldData answers true for a value that is not set. The empty vector keeps NULL apart
      // from a stored zero, which has its full width of zero bytes.
      if (cursor.GetFieldData(i, record, value)) value.clear();
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

// One record of LinesDefinition as text, so that expected records can be written as short
// literals. Num being text lets the empty string stand for NULL, which is then distinct from "0".
struct TLine {
  std::string Name;
  std::string Num;  // its text, empty for NULL
  std::string Note;
  bool operator==(const TLine&) const = default;
};

// Lets googletest print the records of a failed comparison in readable form.
std::ostream& operator<<(std::ostream& out, const TLine& line) {
  return out << "{" << line.Name << "|" << line.Num << "|" << line.Note << "}";
}

// Reads through the cursor from the first record, so it can be called right after an import
// whatever position that left. The number is taken as four little-endian bytes and turned signed
// before it becomes text.
std::vector<TLine> ReadLines(TDataCursor& cursor) {
  std::vector<TLine> lines;
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    uint8_t num[4] = {};
    const bool numNull = cursor.GetFieldData(2, record, num);
    lines.push_back({cursor.GetFieldText(1, record),
                     numNull ? "" : std::to_string(static_cast<int32_t>(GetLE32(num))),
                     cursor.GetFieldText(3, record)});
  }
  return lines;
}

// Fixture for the import tests: Import leaves its cursor open in Lines even when the import
// raised, so a test can look at the records appended before the error.
class TextImportTest : public CursorTest {
 protected:
  // Imports `text` into a new "lines" table with all its fields (none with
  // `readNames`); answers the error raised, if any.
  std::optional<ETOLVANEngineError> Import(const std::string& text, bool readNames = false,
                                           const std::string& table = "lines") {
    // The table is created on each call, so a test that imports more than once passes a different
    // name each time.
    Create(*Db, table, LinesDefinition());
    Lines = OpenCursor(*Db, table);
    WriteFile(Path("in.txt"), text);
    // With a names line the list must start empty, because ImportTable appends a descriptor for
    // each name it reads and refuses more than the table has fields.
    Fields = readNames ? std::vector<TFieldDescriptor>{} : AllFields(*Lines);
    try {
      // Count is assigned only when ImportTable returns. After an error it keeps its former value
      // and says nothing about the records stored.
      Count = Lines->ImportTable(Path("in.txt"), ',', Fields, "dd/mm/yyyy", "hh:mm:ss", '.',
                                 readNames, false);
    } catch (const ETOLVANEngineError& error) {
      return error;
    }
    return std::nullopt;
  }

  std::unique_ptr<TDataCursor> Lines;
  std::vector<TFieldDescriptor> Fields;
  uint32_t Count = 0;
};

// ---- Round trips ------------------------------------------------------------

struct TRoundTripCase {
  // The two characters must differ in every case, since ImportTable refuses a delimiter equal to
  // the decimal separator.
  const char* Name;
  char Delimiter;
  char DecimalSeparator;
};

class TextRoundTripTest : public TextImportTest,
                          public testing::WithParamInterface<TRoundTripCase> {};

// Three records go out through ExportTable and back through ImportTable into a table of the same
// definition, then both tables are compared byte for byte. The formats and separators of the two
// calls must agree, as the file does not record them.
TEST_P(TextRoundTripTest, ExportThenImportGivesBackEveryValue) {
  const TRoundTripCase& c = GetParam();
  Create(*Db, "source", ValuesDefinition());
  Create(*Db, "target", ValuesDefinition());
  auto source = OpenCursor(*Db, "source");
  std::vector<uint8_t> record(source->GetRecordBufferLength());

  source->InitRecord(record);
  // Holds both kinds of quote, a comma and a semicolon, so the text contains the delimiter in two
  // of the three cases and has to be quoted, with its inner quotes kept apart from the closing
  // one.
  source->SetFieldText(1, record, "say \"hi\", it's; me");
  SetValue(*source, record, 2, int32_t{-42});
  // 1234.5625 is 19753 / 16 and so exact in binary; no rounding in the value itself can blur the
  // byte comparison.
  SetValue(*source, record, 3, 1234.5625);
  TBcd pay = CurrencyToBcd(2, Currency::FromRaw(12345600));  // 1234.56
  source->SetFieldData(4, record, pay.data(), pay.size());
  SetValue(*source, record, 5, int32_t{739000});  // a day number
  // Milliseconds since midnight: 46800000 + 300000 + 7250 = 47107250, that is 13:05:07.250. The
  // 250 comes back only because the time format of both calls ends in .zzz.
  SetValue(*source, record, 6, int32_t{13 * 3600000 + 5 * 60000 + 7250});
  // Milliseconds as a double: day 739000 plus 23:59:01. The first factor is written 739000.0 so
  // that the product is computed in floating point; it is far beyond 32 bits but below 2^53, hence
  // exact.
  SetValue(*source, record, 7, 739000.0 * 86400000 + 3600000 * 23 + 59 * 60000 + 1000);
  SetValue(*source, record, 8, uint16_t{1});
  source->OpenBlob(9, record, false, BlobReadWrite, true);
  // The blob has content so that the test shows the import leaving the field unset rather than
  // merely finding nothing to copy.
  source->PutBlob(9, record, false, 0, 3, reinterpret_cast<const uint8_t*>("abc"));
  // The next three values sit where a wrong width or sign would show: -9000000000 does not fit 32
  // bits, and 65000 is above the largest signed 16-bit number.
  SetValue(*source, record, 10, int64_t{-9000000000});
  SetValue(*source, record, 11, int16_t{-7});
  SetValue(*source, record, 12, uint16_t{65000});
  // Four two-byte units, low byte first: W, a double quote, 0xE9 and x. The high bytes are all
  // zero because StoreValue widens each character of the text with a zero byte, so only units
  // below 256 can come back equal.
  const uint8_t wide[] = {'W', 0, '"', 0, 0xE9, 0, 'x', 0};
  source->SetFieldData(13, record, wide, sizeof wide);
  source->AppendRecord(record);
  // All NULL but the name; and one with a negative float and false.
  source->InitRecord(record);
  source->SetFieldText(1, record, "nothing");
  source->AppendRecord(record);
  source->InitRecord(record);
  // A text that itself begins and ends with a quote: the import must not take these for the quotes
  // around a value.
  source->SetFieldText(1, record, "'quoted'");
  SetValue(*source, record, 3, -0.001);
  SetValue(*source, record, 8, uint16_t{0});
  source->AppendRecord(record);

  const auto fields = AllFields(*source);
  const std::string file = Path("out.txt");
  EXPECT_EQ(source->ExportTable(file, c.Delimiter, fields, "dd/mm/yyyy", "hh:mm:ss.zzz",
                                c.DecimalSeparator, false, false),
            3u);
  auto target = OpenCursor(*Db, "target");
  // ImportTable takes the list by non-const reference, as it may append to it, so it gets a copy.
  std::vector<TFieldDescriptor> list = fields;
  EXPECT_EQ(target->ImportTable(file, c.Delimiter, list, "dd/mm/yyyy", "hh:mm:ss.zzz",
                                c.DecimalSeparator, false, false),
            3u);
  std::vector<TRow> expected = ReadRows(*source);
  for (TRow& row : expected) row[8].clear();  // BLOBs come back NULL
  EXPECT_EQ(ReadRows(*target), expected) << ReadFile(file);
}

INSTANTIATE_TEST_SUITE_P(Separators, TextRoundTripTest,
                         testing::Values(TRoundTripCase{"CommaDelimiterDotDecimals", ',', '.'},
                                         TRoundTripCase{"SemicolonDelimiterCommaDecimals", ';',
                                                        ','},
                                         TRoundTripCase{"TabDelimiterCommaDecimals", '\t', ','}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The exported list runs note, name, num while the table runs name, num, note. A names line that
// was ignored, or matched by position, would therefore put values into the wrong fields.
TEST_F(TextImportTest, ExportWritesExactBytesAndItsNamesLineRebuildsTheFieldList) {
  Create(*Db, "lines", LinesDefinition());
  auto cursor = OpenCursor(*Db, "lines");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  cursor->SetFieldText(1, record, "Ali \"A\"");
  SetValue(*cursor, record, 2, int32_t{7});
  cursor->AppendRecord(record);
  cursor->InitRecord(record);
  cursor->SetFieldText(3, record, "x");
  cursor->AppendRecord(record);
  // The list in another order than the table's.
  std::vector<TFieldDescriptor> fields = {cursor->GetFieldDescByIndex(3),
                                          cursor->GetFieldDescByIndex(1),
                                          cursor->GetFieldDescByIndex(2)};
  EXPECT_EQ(cursor->ExportTable(Path("out.txt"), ',', fields, "", "", '.', true, false), 2u);
  EXPECT_EQ(ReadFile(Path("out.txt")), ReadFile(LUMEN_TABLES_TESTDATA "/export_small.txt"));

  Create(*Db, "again", LinesDefinition());
  auto again = OpenCursor(*Db, "again");
  std::vector<TFieldDescriptor> read;
  EXPECT_EQ(again->ImportTable(Path("out.txt"), ',', read, "", "", '.', true, false), 2u);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Name, "note");
  EXPECT_EQ(read[1].Name, "name");
  EXPECT_EQ(read[2].Name, "num");
  EXPECT_EQ(ReadLines(*again), ReadLines(*cursor));
}

TEST_F(TextImportTest, ExportOfAnEmptyCursorWritesTheNamesLineOnly) {
  Create(*Db, "lines", LinesDefinition());
  auto cursor = OpenCursor(*Db, "lines");
  EXPECT_EQ(cursor->ExportTable(Path("out.txt"), ';', AllFields(*cursor), "", "", '.', true, false),
            0u);
  EXPECT_EQ(ReadFile(Path("out.txt")), "name;num;note\r\n");
  // The same path again: without a names line an export of no records has to leave the file empty,
  // so the line written before must be gone.
  EXPECT_EQ(
      cursor->ExportTable(Path("out.txt"), ';', AllFields(*cursor), "", "", '.', false, false), 0u);
  EXPECT_EQ(ReadFile(Path("out.txt")), "");
}

// ---- Import cases -----------------------------------------------------------

struct TImportCase {
  const char* Name;
  std::string Text;
  bool ReadNames;
  // In an error case these are the records of the lines that ended before the faulty one. A record
  // is appended at its line's end, so the faulty line contributes nothing.
  std::vector<TLine> Lines;  // the records afterwards
  uint16_t Code;             // 0: no error
  std::string Message;       // the error's message context
  int32_t Line;
  // Counts from 1 and names the start of the offending token. In "b,2,y,z" the surplus z is the
  // seventh character; for an unclosed quote it is the opening quote.
  int32_t Column;
};

class TextImportCaseTest : public TextImportTest,
                           public testing::WithParamInterface<TImportCase> {};

// Runs one case through Import and checks the outcome, then the table. The record count is
// compared only on success, because a raised error leaves no return value.
TEST_P(TextImportCaseTest, Imports) {
  const TImportCase& c = GetParam();
  const auto error = Import(c.Text, c.ReadNames);
  if (c.Code == 0) {
    EXPECT_FALSE(error) << (error ? error->what() : "");
    EXPECT_EQ(Count, c.Lines.size());
  } else {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ErrorCode(), c.Code) << error->what();
    EXPECT_EQ(error->Context().Message, c.Message);
    // Only errors raised through the parser carry a position to compare. An unknown name in the
    // names line is raised directly as TOLVAN_OUTOFRANGE.
    if (c.Code == TOLVAN_IMPORTERROR) {
      EXPECT_EQ(error->Context().Line, c.Line);
      EXPECT_EQ(error->Context().Column, c.Column);
    }
  }
  // Records read before an error stay.
  EXPECT_EQ(ReadLines(*Lines), c.Lines);
}

// Builds a case that expects success: code 0 is what Imports tests for, and message, line and
// column are then not looked at.
TImportCase Ok(const char* name, std::string text, bool readNames, std::vector<TLine> lines) {
  return {name, std::move(text), readNames, std::move(lines), 0, "", 0, 0};
}

// The comparison is exact, so the two blanks before "in" belong to the expected text.
const char* const kInvalidX1 = "Invalid expression x1 found  in import data";

// Delimiters alone mark a line as having content, so ",," adds a record with no field set, while
// an empty line adds none. In the CR cases column 6 is the CR itself, after the five characters
// a,1,x. The zero byte case passes its length, 7 + 8 = 15, since a plain literal would end at the
// zero. The control byte literal is split because \x01b would be read as one hexadecimal escape.
// In "name,num,note,name" the last name is known but is the fourth for three fields, and starts at
// column 15.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextImportCaseTest,
    testing::Values(
        Ok("TwoLines", "a,1,x\r\nb,2,y\r\n", false, {{"a", "1", "x"}, {"b", "2", "y"}}),
        Ok("LastLineWithoutCRLF", "a,1,x\r\nb,2,y", false, {{"a", "1", "x"}, {"b", "2", "y"}}),
        Ok("EmptyLineAddsNothing", "a,1,x\r\n\r\nb,2,y\r\n", false,
           {{"a", "1", "x"}, {"b", "2", "y"}}),
        Ok("DelimitersOnlyAddAnEmptyRecord", ",,\r\n", false, {{"", "", ""}}),
        Ok("FewerValuesLeaveFieldsUnset", "a\r\n", false, {{"a", "", ""}}),
        Ok("LFLineEnds", "a,1,x\nb,2,y\n", false, {{"a", "1", "x"}, {"b", "2", "y"}}),
        Ok("MixedLineEnds", "a,1,x\nb,2,y\r\nc,3,z\n", false,
           {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}}),
        Ok("LastLineWithoutLF", "a,1,x\nb,2,y", false, {{"a", "1", "x"}, {"b", "2", "y"}}),
        Ok("EmptyLFLineAddsNothing", "a,1,x\n\nb,2,y\n", false, {{"a", "1", "x"}, {"b", "2", "y"}}),
        Ok("LFEndsTheNamesLine", "note,name\nx,a\n", true, {{"a", "", "x"}}),
        Ok("QuotesOfBothKinds", "'it''s',2,\"say \"\"hi\"\"\"\r\n", false,
           {{"it's", "2", "say \"hi\""}}),
        Ok("QuotedEmptyIsNull", "\"\",3,''\r\n", false, {{"", "3", ""}}),
        Ok("BlanksBeforeValuesSkipped", "  a,  3,  x  \r\n", false, {{"a", "3", "x"}}),
        Ok("NamesLineOrdersTheColumns", "note,name\r\nx,a\r\n", true, {{"a", "", "x"}}),
        TImportCase{"MoreValuesThanFields",
                    "a,1,x\r\nb,2,y,z\r\n",
                    false,
                    {{"a", "1", "x"}},
                    TOLVAN_IMPORTERROR,
                    "Invalid number of fields in import data",
                    2,
                    7},
        TImportCase{"CRLFInsideQuotes",
                    "a,1,x\r\n\"a\r\nb\",1,x\r\n",
                    false,
                    {{"a", "1", "x"}},
                    TOLVAN_IMPORTERROR,
                    "Missing \" in import data",
                    2,
                    1},
        TImportCase{"LFInsideQuotes",
                    "a,1,x\n'a\nb',1,x\n",
                    false,
                    {{"a", "1", "x"}},
                    TOLVAN_IMPORTERROR,
                    "Missing ' in import data",
                    2,
                    1},
        TImportCase{"UnterminatedQuoteAtEnd",
                    "'abc",
                    false,
                    {},
                    TOLVAN_IMPORTERROR,
                    "Missing ' in import data",
                    1,
                    1},
        TImportCase{"CRWithoutLF",
                    "a,1,x\rb\r\n",
                    false,
                    {},
                    TOLVAN_IMPORTERROR,
                    "Expected LF but instead found b in import data",
                    1,
                    6},
        TImportCase{"CRThenCR",
                    "a,1,x\r\rb\r\n",
                    false,
                    {},
                    TOLVAN_IMPORTERROR,
                    "Missing LF in import data",
                    1,
                    6},
        TImportCase{"CRThenTAB",
                    "a,1,x\r\t\r\n",
                    false,
                    {},
                    TOLVAN_IMPORTERROR,
                    "Expected LF but instead found TAB in import data",
                    1,
                    6},
        TImportCase{"CRThenControlByte",
                    "a,1,x\r\x01"
                    "b,2\r\n",
                    false,
                    {},
                    TOLVAN_IMPORTERROR,
                    "Expected LF but instead found #01b in import data",
                    1,
                    6},
        TImportCase{"ValueThatDoesNotConvert",
                    "a,1,x\r\nb,2,y\r\nc,x1,z\r\n",
                    false,
                    {{"a", "1", "x"}, {"b", "2", "y"}},
                    TOLVAN_IMPORTERROR,
                    kInvalidX1,
                    3,
                    3},
        TImportCase{"ZeroByteInLastWindow",
                    std::string("a,1,x\r\nb,2\0,y\r\n", 15),
                    false,
                    {{"a", "1", "x"}},
                    TOLVAN_IMPORTERROR,
                    "Invalid expression  found  in import data",
                    2,
                    4},
        TImportCase{"UnknownName", "name,bogus\r\na,b\r\n", true, {}, TOLVAN_OUTOFRANGE, "", 0, 0},
        TImportCase{"MoreNamesThanFields",
                    "name,num,note,name\r\n",
                    true,
                    {},
                    TOLVAN_IMPORTERROR,
                    "Invalid number of fields in import data",
                    1,
                    15},
        TImportCase{"NamesLineWithoutNames",
                    ",\r\na\r\n",
                    true,
                    {},
                    TOLVAN_IMPORTERROR,
                    "No fields specified in import data",
                    1,
                    2}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Control characters in import messages ---------------------------------

struct TReadableCase {
  const char* Name;
  // A std::string rather than a pointer, so that the case of a single zero byte keeps its length
  // of 1.
  std::string Text;
  std::string Readable;
};

class ReadableImportTextTest : public testing::TestWithParam<TReadableCase> {};

TEST_P(ReadableImportTextTest, ShowsControlCharactersOnOneLine) {
  EXPECT_EQ(ReadableImportText(GetParam().Text), GetParam().Readable);
}

// CR, LF and TAB get their names and the other bytes tried below 0x20 become # and two upper-case
// hexadecimal digits, so 0x1f gives #1F. A literal # and the bytes 0x7f and 0xe9 pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Characters, ReadableImportTextTest,
    testing::Values(TReadableCase{"CR", "\r", "CR"}, TReadableCase{"LF", "\n", "LF"},
                    TReadableCase{"TAB", "\t", "TAB"},
                    TReadableCase{"ControlByteAsHex", "\x01", "#01"},
                    TReadableCase{"HighControlByteAsHex", "\x1f", "#1F"},
                    TReadableCase{"ZeroByteAsHex", std::string(1, '\0'), "#00"},
                    TReadableCase{"PrintableAndHighBytesKept", "a \"'#\x7f\xe9", "a \"'#\x7f\xe9"},
                    TReadableCase{"Mixed", "x\ty\x02z", "xTABy#02z"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TextImportTest, LinesCountFromTheStartOfTheFileAcrossWindows) {
  // About 240 KB in lines of 300 bytes: four windows; the bad value sits on
  // line 800. Lines ending with LF alone are carried across windows alike.
  for (const std::string end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end.size());
    std::string text;
    const std::string note(284, 'n');
    for (int i = 1; i < 800; ++i) text += "row" + std::to_string(1000 + i) + ",1," + note + end;
    // A good line follows the bad one. It must not be stored, so 799 records also prove that the
    // import stopped at the error.
    text += "bad,x1,z" + end + "after,1,x" + end;
    const auto error = Import(text, false, "lines" + std::to_string(end.size()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Context().Message, kInvalidX1);
    EXPECT_EQ(error->Context().Line, 800);
    // The value x1 follows the four characters "bad,", so a column counted from the window's start
    // instead of the line's would not be 5.
    EXPECT_EQ(error->Context().Column, 5);
    EXPECT_EQ(ReadLines(*Lines).size(), 799u);
  }
}

// A line end that falls on a window's edge (an LF as the window's last or
// next window's first byte, a CR LF split between two windows) loses no
// record and joins none.
TEST_F(TextImportTest, LineEndsAtTheEdgeOfAWindowImportEveryLine) {
  for (const std::string end : {"\r\n", "\n"}) {
    // With CR LF, 0 splits the pair: the CR is the window's last byte and the LF the next one's
    // first. With 1 the whole pair lies past the edge, with -1 it ends the window.
    for (int lf : {-1, 0, 1}) {  // where the LF stands from the window's edge
      SCOPED_TRACE(std::to_string(end.size()) + "/" + std::to_string(lf));
      // Lines of 32 bytes after a first line whose leading blanks (skipped
      // on import) put an LF at byte TextWindowSize + lf.
      const int lead = ((lf + 1 - 5 - static_cast<int>(end.size())) % 32 + 32) % 32;
      std::string text = std::string(static_cast<size_t>(lead), ' ') + "a,1,x" + end;
      size_t lines = 1;
      // Going 100 bytes past the edge leaves whole lines in the second window, so a line lost or
      // joined at the edge shows in what follows.
      while (text.size() < TextWindowSize + 100) {
        // 13 + 3 + (16 - end.size()) + end.size() is 32 for either line end. The note stays under
        // the field's 20 characters, so it reads back uncut.
        text += std::string(13, 'r') + ",2," + std::string(16 - end.size(), 'n') + end;
        ++lines;
      }
      // Guards the arithmetic above: if the window size or the line layout changes, the test fails
      // here instead of passing without touching the edge.
      ASSERT_EQ(text[static_cast<size_t>(static_cast<int>(TextWindowSize) + lf)], '\n');
      const auto error =
          Import(text, false, "edge" + std::to_string(end.size()) + std::to_string(lf + 1));
      ASSERT_FALSE(error) << error->what();
      EXPECT_EQ(Count, lines);
      const std::vector<TLine> read = ReadLines(*Lines);
      ASSERT_EQ(read.size(), lines);
      EXPECT_EQ(read.front(), (TLine{"a", "1", "x"}));
      // Asserts rather than expects, so one shifted line does not report some two thousand
      // failures.
      for (size_t i = 1; i < read.size(); ++i)
        ASSERT_EQ(read[i], (TLine{std::string(13, 'r'), "2", std::string(16 - end.size(), 'n')}))
            << i;
    }
  }
}

TEST_F(TextImportTest, ALineLongerThanAWindowIsRefused) {
  const std::string quoted = "a,1,x\r\n\"" + std::string(70000, 'z') + "\",2,y\r\n";
  const std::string plain = "a,1,x\r\n" + std::string(70000, 'z') + ",2,y\r\n";
  int table = 0;
  for (const std::string& text : {quoted, plain}) {
    const auto error = Import(text, false, "lines" + std::to_string(++table));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ErrorCode(), TOLVAN_IMPORTERROR);
    // Only the 19 characters of the fixed beginning are compared, as what follows can hold the
    // overlong text.
    EXPECT_EQ(error->Context().Message.substr(0, 19), "Invalid expression ") << table;
    EXPECT_EQ(error->Context().Line, 2);
    EXPECT_EQ(ReadLines(*Lines).size(), 1u);
  }
}

TEST_F(TextImportTest, ProgressReachesOneHundredInSteps) {
  // 1.3 MB in 2000 lines: 20 windows.
  std::string text;
  const std::string note(643, 'n');
  // Each line is 4 + 643 + 2 = 649 bytes, so 2000 of them make 1298000 bytes, a little under 20
  // windows of 65536.
  for (int i = 1; i <= 2000; ++i) text += "n,1," + note + "\r\n";
  Create(*Db, "lines", LinesDefinition());
  auto cursor = OpenCursor(*Db, "lines");
  std::vector<int32_t> seen;
  // The handler is called although both transfers below pass false for progressWanted: a local
  // import hands that flag to nobody and reports to the cursor's handler.
  cursor->SetProgressHandler([&](int32_t percent) { seen.push_back(percent); });
  WriteFile(Path("in.txt"), text);
  auto fields = AllFields(*cursor);
  EXPECT_EQ(cursor->ImportTable(Path("in.txt"), ',', fields, "", "", '.', false, false), 2000u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1] + 5);
  // Emptied so that the export's calls are counted alone; steps of 5 percent up to 100 make 20.
  seen.clear();
  EXPECT_EQ(cursor->ExportTable(Path("out.txt"), ',', fields, "", "", '.', false, false), 2000u);
  EXPECT_EQ(seen.size(), 20u);
}

// A read that fails while a file of several windows is imported stops the
// import; the records before stay and the table is sound. A failed write of
// an export raises and leaves the cursor usable.
TEST_F(TextImportTest, FileFaultsStopCleanly) {
  std::string text;
  std::vector<TLine> lines;
  // Two lines of 30007 bytes fit a window and a third does not, so 5522 bytes are carried into the
  // second window. The seven lines take four windows, and a failing read can fall between any of
  // them.
  for (int i = 1; i <= 7; ++i) {
    text +=
        "r" + std::to_string(i) + "," + std::to_string(i) + "," + std::string(30000, 'n') + "\r\n";
    // The 30000 characters of the note are cut on storing, and VARCHAR(20) keeps the first 20.
    lines.push_back({"r" + std::to_string(i), std::to_string(i), std::string(20, 'n')});
  }
  WriteFile(Path("in.txt"), text);
  Create(*Db, "counted", LinesDefinition());
  auto counted = OpenCursor(*Db, "counted");
  auto fields = AllFields(*counted);
  TFileFaults::Reset();
  // A run without faults counts the read operations of a whole import; the loop then fails the
  // first, the second and so on up to that number.
  EXPECT_EQ(counted->ImportTable(Path("in.txt"), ',', fields, "", "", '.', false, false), 7u);
  const int64_t reads = TFileFaults::Count(TFileOp::Read);
  for (int64_t n = 1; n <= reads; ++n) {
    const std::string name = "lines" + std::to_string(n);
    Create(*Db, name, LinesDefinition());
    auto cursor = OpenCursor(*Db, name);
    {
      // The fault is confined to this block, so that closing, reopening and checking the table are
      // not disturbed by it.
      TFileFaultScope fault(TFileOp::Read, n);
      try {
        cursor->ImportTable(Path("in.txt"), ',', fields, "", "", '.', false, false);
      } catch (const ETOLVANEngineError&) {
      }
    }
    // The cursor is closed first, so the checks work on a table opened anew and not on what the
    // interrupted import held.
    cursor.reset();
    auto reopened = OpenCursor(*Db, name);
    const std::vector<TLine> read = ReadLines(*reopened);
    // Must hold before the comparison below, since std::equal takes its length from the first
    // range alone and would run past the end of lines.
    ASSERT_LE(read.size(), lines.size()) << n;
    EXPECT_TRUE(std::equal(read.begin(), read.end(), lines.begin())) << n;
    EXPECT_TRUE(reopened->Tree()->VerifyTree(reopened->Table()->GetPhysicalRecordCount())) << n;
    reopened->Table()->ReleaseOnDemandReadLock();
    // The count kept by the data file must agree with the records that can be read, so an append
    // cut short may not be counted.
    EXPECT_EQ(read.size(), reopened->Table()->DataFile().GetRecordCount()) << n;
  }

  TFileFaults::Reset();
  counted->ExportTable(Path("out.txt"), ',', fields, "", "", '.', true, false);
  const std::string exported = ReadFile(Path("out.txt"));
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  // Without a single counted write the loop below would run zero times and the test would pass
  // having checked nothing.
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    {
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] {
                  counted->ExportTable(Path("out.txt"), ',', fields, "", "", '.', true, false);
                }),
                TOLVAN_WRITEERR)
          << n;
    }
    // The same cursor exports again after each failure. Equal bytes show that neither its position
    // nor the half-written file affects the next export.
    EXPECT_EQ(counted->ExportTable(Path("out.txt"), ',', fields, "", "", '.', true, false), 7u);
    EXPECT_EQ(ReadFile(Path("out.txt")), exported);
  }
}

TEST_F(TextImportTest, RefusesBadDelimitersNoFieldsAndUnknownFieldNumbers) {
  Create(*Db, "lines", LinesDefinition());
  auto cursor = OpenCursor(*Db, "lines");
  WriteFile(Path("in.txt"), "a,1,x\r\n");
  auto fields = AllFields(*cursor);
  // Besides zero these are the characters the format uses itself: line ends, both quotes, and the
  // blank that is skipped before values.
  for (char delimiter : {'\0', '\r', '\n', '"', '\'', ' '}) {
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor->ImportTable(Path("in.txt"), delimiter, fields, "", "", '.', false, false);
              }),
              TOLVAN_IMPORTERROR)
        << int(delimiter);
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor->ExportTable(Path("out.txt"), delimiter, fields, "", "", '.', false, false);
              }),
              TOLVAN_EXPORTERROR)
        << int(delimiter);
  }
  // A delimiter that is the decimal separator would split every number.
  for (char separator : {',', ';'}) {
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor->ImportTable(Path("in.txt"), separator, fields, "", "", separator, false,
                                    false);
              }),
              TOLVAN_IMPORTERROR)
        << separator;
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor->ExportTable(Path("out.txt"), separator, fields, "", "", separator, false,
                                    false);
              }),
              TOLVAN_EXPORTERROR)
        << separator;
  }
  std::vector<TFieldDescriptor> none;
  try {
    cursor->ImportTable(Path("in.txt"), ',', none, "", "", '.', false, false);
    // Reached only if nothing was raised; without it a missing error would pass unnoticed.
    ADD_FAILURE();
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.Context().Message, "No fields specified in import data");
  }
  try {
    cursor->ExportTable(Path("out.txt"), ',', none, "", "", '.', false, false);
    ADD_FAILURE();
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TOLVAN_EXPORTERROR);
    EXPECT_EQ(error.Context().Message, "No fields specified for export data");
  }
  // A caller's descriptor counts only by its number, looked up in the table.
  std::vector<TFieldDescriptor> forged = {MakeField(77, "num", fldINTEGER)};
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor->ImportTable(Path("in.txt"), ',', forged, "", "", '.', false, false);
            }),
            TOLVAN_OUTOFRANGE);
  // The number is right, but name, type and size are not. The text 12 must still arrive as an
  // INTEGER in field 2, which shows that the table's own descriptor decides the conversion.
  forged = {MakeField(2, "whatever", fldSTRING, fldstVARCHAR, 500)};
  WriteFile(Path("in.txt"), "12\r\n");
  EXPECT_EQ(cursor->ImportTable(Path("in.txt"), ',', forged, "", "", '.', false, false), 1u);
  // A single record in the table also shows that none of the refused imports above stored
  // anything.
  EXPECT_EQ(ReadLines(*cursor), (std::vector<TLine>{{"", "12", ""}}));
  // A missing file.
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor->ImportTable(Path("missing.txt"), ',', fields, "", "", '.', false, false);
            }),
            TOLVAN_OSENOENT);
}

}  // namespace
}  // namespace tolvan
