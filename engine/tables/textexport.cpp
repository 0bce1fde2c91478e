// Text export: the records the cursor visits, in its order with its range,
// written as delimited text lines through a 64 KB output window.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/expressions/valueconvert.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/progressreport.h"
#include "engine/tables/textimportparser.h"

namespace tolvan {

namespace {

constexpr size_t kValueBuffer = 1024;

[[noreturn]] void RaiseExportError(const TDataCursor& cursor, const std::string& message,
                                   const std::string& field = {}) {
  TErrorContext context;
  context.Database = cursor.GetDatabaseName();
  context.Table = cursor.GetDisplayName();
  context.Field = field;
  context.Message = message;
  RaiseError(TOLVAN_EXPORTERROR, std::move(context));
}

// A string in double quotes, its double quotes doubled.
std::string QuotedText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

// One value as its text piece: empty for NULL and BLOB values, strings in
// double quotes with their double quotes doubled.
std::string ValuePiece(const TDataCursor& cursor, std::span<const uint8_t> record,
                       const TFieldDescriptor& desc, const std::string& dateFormat,
                       const std::string& timeFormat, char decimalSeparator) {
  if (desc.FieldType == fldBLOB || IsFieldNull(desc, record.data(), record.size())) return {};
  if (desc.FieldType == fldSTRING && desc.SubType == fldstWIDECHAR) {
    // Two-byte units; a unit beyond the single-byte characters has no text.
    const uint8_t* units = FieldValue(desc, record.data(), record.size());
    std::string text;
    for (size_t i = 0; i + 1 < desc.PhysicalSize; i += 2) {
      const uint16_t unit = GetLE16(units + i);
      if (unit == 0) break;
      text += unit < 256 ? static_cast<char>(unit) : '?';
    }
    return QuotedText(text);
  }
  std::vector<uint8_t> buffer(kValueBuffer, 0);
  std::memcpy(buffer.data(), FieldValue(desc, record.data(), record.size()), desc.PhysicalSize);
  bool converted = true;
  switch (desc.FieldType) {
    case fldSTRING: break;
    case fldDATE:
    case fldTIME:
    case fldTIMESTAMP:
      converted = ValueToFormattedText(buffer.data(), buffer.size() - 1, desc.FieldType, dateFormat,
                                       timeFormat);
      break;
    case fldFLOAT:
    case fldBCD:
      converted =
          ValueToDecimalText(buffer.data(), buffer.size() - 1, desc.FieldType, decimalSeparator);
      break;
    default:
      converted =
          ConvertFieldValue(desc.FieldType, desc.PhysicalSize, buffer.data(), buffer.size() - 1, 0,
                            static_cast<int32_t>(kValueBuffer - 1), fldSTRING);
      break;
  }
  if (!converted) RaiseExportError(cursor, "Error exporting data value", desc.Name);
  // The buffer's last byte stays zero: the text always ends inside it.
  std::string text(reinterpret_cast<const char*>(buffer.data()));
  return desc.FieldType == fldSTRING ? QuotedText(text) : text;
}

// The output window: pieces gather until the next one would take it past
// 65535 bytes, then the window goes to the file.
class TTextWriter {
 public:
  explicit TTextWriter(TEngineFile& file) : File_(file) { Window_.reserve(TextWindowSize); }
  void Add(const std::string& piece) {
    if (Window_.size() + piece.size() > TextWindowSize - 1) Flush();
    if (piece.size() > TextWindowSize - 1) {
      File_.WriteBuffer(piece.data(), static_cast<int32_t>(piece.size()));
      return;
    }
    Window_ += piece;
  }
  void Flush() {
    if (!Window_.empty()) File_.WriteBuffer(Window_.data(), static_cast<int32_t>(Window_.size()));
    Window_.clear();
  }

 private:
  TEngineFile& File_;
  std::string Window_;
};

}  // namespace

uint32_t TDataCursor::ExportTable(const std::string& fileName, char delimiter,
                                  const std::vector<TFieldDescriptor>& fields,
                                  const std::string& dateFormat, const std::string& timeFormat,
                                  char decimalSeparator, bool writeFieldNames,
                                  bool progressWanted) {
  // A remote export runs on the server as one request.
  if (IsRemote()) {
    return RemoteTextTransfer(false, fileName, delimiter, fields, dateFormat, timeFormat,
                              decimalSeparator, writeFieldNames, progressWanted);
  }
  if (!Opened_) Raise(TOLVAN_NOCURRREC);
  // A delimiter that is also the decimal separator would split numbers.
  if (!IsValidTextDelimiter(delimiter) || delimiter == decimalSeparator) {
    RaiseExportError(*this, "Invalid delimiter");
  }
  if (fields.empty()) RaiseExportError(*this, "No fields specified for export data");
  std::vector<const TFieldDescriptor*> slots;
  for (const TFieldDescriptor& field : fields) slots.push_back(TableFieldOfSlot(*this, field));

  TEngineFile file(Database().Engine().Files());
  file.SetFileName(fileName);
  file.CreateFile();
  TTextWriter writer(file);
  const auto endPiece = [&](size_t i) {
    writer.Add(i + 1 < slots.size() ? std::string(1, delimiter) : std::string("\r\n"));
  };
  if (writeFieldNames) {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]) writer.Add(slots[i]->Name);
      endPiece(i);
    }
  }
  const uint32_t total = Table_->DataFile().GetRecordCount();
  TProgressReport progress(ProgressHandler_, GetProgressPercentStep());
  std::vector<uint8_t> record(RecordLength_);
  uint32_t count = 0;
  SetToBegin();
  while (GetNextRecord(record) == 0) {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]) {
        writer.Add(ValuePiece(*this, record, *slots[i], dateFormat, timeFormat, decimalSeparator));
      }
      endPiece(i);
    }
    ++count;
    progress.Report(count, total);
  }
  writer.Flush();
  progress.Finish();
  return count;
}

}  // namespace tolvan
