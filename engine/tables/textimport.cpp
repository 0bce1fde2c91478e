// Text import: the records of a delimited text file appended to the cursor's
// table, read in windows of 64 KB so that a file of any size needs one
// buffer. Line numbers count from the start of the file across windows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/expressions/valueconvert.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/enginefile.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/progressreport.h"
#include "engine/tables/textimportparser.h"

namespace tolvan {

namespace {

constexpr size_t kMaxValueText = 512;
// Room for any value form and any text of at most 512 characters.
constexpr size_t kValueBuffer = 1024;

struct TImportSlot {
  const TFieldDescriptor* Desc = nullptr;  // null: the column is skipped
  int32_t Argument = 0;
};

struct TTextFormats {
  const std::string& Date;
  const std::string& Time;
  char DecimalSeparator;
};

// Stores one value's text into its field; a text that does not convert to
// the field's type is the invalid-expression error of the token.
void StoreValue(TDataCursor& cursor, const TImportParser& parser, std::span<uint8_t> record,
                const TImportSlot& slot, std::string text, const TTextFormats& formats) {
  const TFieldDescriptor& desc = *slot.Desc;
  if (text.size() > kMaxValueText) text.resize(kMaxValueText);
  // An empty text is a value that is not set, whatever the field's type.
  if (desc.FieldType == fldBLOB || text.empty()) {
    cursor.SetTableFieldData(slot.Argument, record, nullptr, 0);
    return;
  }
  if (desc.FieldType == fldSTRING) {
    // A WIDECHAR field takes two-byte units: each character widens to one.
    std::string units;
    if (desc.SubType == fldstWIDECHAR) {
      for (char c : text) units += {c, '\0'};
    }
    const std::string& value = desc.SubType == fldstWIDECHAR ? units : text;
    cursor.SetTableFieldData(slot.Argument, record, reinterpret_cast<const uint8_t*>(value.data()),
                             value.size());
    return;
  }
  std::vector<uint8_t> buffer(kValueBuffer, 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  bool converted = false;
  switch (desc.FieldType) {
    case fldDATE:
    case fldTIME:
    case fldTIMESTAMP:
      converted = FormattedTextToValue(buffer.data(), buffer.size(), desc.FieldType, formats.Date,
                                       formats.Time);
      break;
    case fldFLOAT:
    case fldBCD:
      converted = DecimalTextToValue(buffer.data(), buffer.size(), desc.FieldType,
                                     desc.PhysicalDecimals, formats.DecimalSeparator);
      break;
    default:
      converted = ConvertFieldValue(fldSTRING, static_cast<int32_t>(text.size() + 1), buffer.data(),
                                    buffer.size(), desc.PhysicalDecimals, desc.PhysicalSize,
                                    desc.FieldType);
      break;
  }
  if (!converted) parser.InvalidError();
  cursor.SetTableFieldData(slot.Argument, record, buffer.data(), desc.PhysicalSize);
}

}  // namespace

uint32_t TDataCursor::ImportTable(const std::string& fileName, char delimiter,
                                  std::vector<TFieldDescriptor>& fields,
                                  const std::string& dateFormat, const std::string& timeFormat,
                                  char decimalSeparator, bool readFieldNames, bool progressWanted) {
  // A remote import runs on the server as one request.
  if (IsRemote()) {
    return RemoteTextTransfer(true, fileName, delimiter, fields, dateFormat, timeFormat,
                              decimalSeparator, readFieldNames, progressWanted);
  }
  if (!Opened_) Raise(TOLVAN_NOCURRREC);
  TImportParser parser(*this, delimiter);
  // A delimiter that is also the decimal separator would split numbers.
  if (!IsValidTextDelimiter(delimiter) || delimiter == decimalSeparator) {
    parser.Error("Invalid delimiter");
  }
  if (fields.empty() && !readFieldNames) parser.Error("No fields specified");
  std::vector<TImportSlot> slots;
  for (const TFieldDescriptor& field : fields) {
    const TFieldDescriptor* desc = TableFieldOfSlot(*this, field);
    slots.push_back({desc, desc ? TableFieldArgument(*this, *desc) : 0});
  }
  const size_t tableFields = Table_->DataFile().Fields().size();
  const TTextFormats formats{dateFormat, timeFormat, decimalSeparator};

  TEngineFile file(Database().Engine().Files());
  file.SetFileName(fileName);
  file.ReadOnly = true;
  file.Open();
  const int64_t fileSize = file.GetFileSize();
  std::vector<char> buffer(TextWindowSize + 1, '\0');
  std::vector<uint8_t> record(RecordLength_);
  InitRecord(record);
  TProgressReport progress(ProgressHandler_, GetProgressPercentStep());

  uint32_t count = 0;
  size_t fieldIndex = 0;
  bool lineHasContent = false;
  int32_t line = 1;
  size_t carried = 0;
  uint64_t bytesRead = 0;
  const auto endLine = [&] {
    if (readFieldNames && parser.Line() == 1) {
      if (fields.empty()) parser.Error("No fields specified");
    } else if (lineHasContent) {
      AppendRecord(record);
      ++count;
    }
    InitRecord(record);
    fieldIndex = 0;
    lineHasContent = false;
    parser.NewLine();
  };
  for (bool done = false; !done;) {
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(carried), buffer.end(), '\0');
    const auto wanted = static_cast<int32_t>(TextWindowSize - carried);
    const int32_t got = wanted > 0 ? file.ReadBuffer(buffer.data() + carried, wanted, true) : 0;
    bytesRead += static_cast<uint64_t>(got);
    const bool lastWindow = got < wanted;
    const size_t length = carried + static_cast<size_t>(got);
    parser.Reset(buffer.data(), length, line, lastWindow);
    for (bool carry = false; !carry && !done;) {
      const int kind = parser.NextToken();
      if (kind == TImportParser::tkDelimiter) {
        ++fieldIndex;
        lineHasContent = true;
      } else if (kind == TImportParser::tkCR || kind == TImportParser::tkLF) {
        // Files from other programs end their lines with CR LF or with LF
        // alone; a CR that no LF follows is no line end.
        if (kind == TImportParser::tkCR && !parser.ConsumeLF()) parser.ExpectError('\n');
        endLine();
        // The rest of the window holds no whole line: it starts the next one.
        carry = !lastWindow && !parser.HasLineEndAhead();
      } else if (kind == TImportParser::tkEnd) {
        // Before the last window the buffer's end means a line longer than a
        // window; a zero byte in the data is never a value.
        if (!lastWindow || parser.AtZeroByteInData()) parser.InvalidError();
        if (lineHasContent) endLine();
        done = true;
      } else if (readFieldNames && parser.Line() == 1) {
        lineHasContent = true;
        const std::string name = parser.TokenValue();
        const TFieldDescriptor* desc = FindTableFieldDescByName(name);
        if (!desc) Raise(TOLVAN_OUTOFRANGE, name);
        if (fields.size() >= tableFields) parser.Error("Invalid number of fields");
        fields.push_back(*desc);
        slots.push_back({desc, TableFieldArgument(*this, *desc)});
      } else {
        lineHasContent = true;
        if (fieldIndex >= slots.size()) parser.Error("Invalid number of fields");
        if (slots[fieldIndex].Desc) {
          StoreValue(*this, parser, record, slots[fieldIndex], parser.TokenValue(), formats);
        }
      }
    }
    if (!done) {
      carried = length - parser.Position();
      std::memmove(buffer.data(), buffer.data() + parser.Position(), carried);
      line = parser.Line();
    }
    progress.Report(bytesRead, static_cast<uint64_t>(fileSize));
  }
  progress.Finish();
  return count;
}

}  // namespace tolvan
