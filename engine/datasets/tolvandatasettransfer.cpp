// The engine dataset's bulk transfer: delimited-text import and export and
// stream images through a cursor, with the progress of each reported to
// the dataset's event (the dataset as sender).
#include <limits>

#include "engine/datasets/dberrors.h"
#include "engine/datasets/tolvandataset.h"

namespace tolvan {

namespace {

inline constexpr std::string_view TooManyTransferFields = "Too many fields for import or export";
// The descriptor list of a transfer holds at most this many entries.
constexpr size_t MaxTransferFields = 1024;

// Installs the progress bridge of one transfer on the cursor and takes it
// off again, also when the transfer fails.
class TProgressBridge {
 public:
  TProgressBridge(TDataCursor& cursor, TComponent& sender,
                  const TTOLVANDataSet::TProgressEvent& event)
      : Cursor_(cursor) {
    if (event)
      Cursor_.SetProgressHandler([&sender, &event](int32_t percent) {
        if (event) event(sender, static_cast<uint16_t>(std::clamp(percent, 0, 100)));
      });
  }
  ~TProgressBridge() { Cursor_.SetProgressHandler(nullptr); }
  TProgressBridge(const TProgressBridge&) = delete;
  TProgressBridge& operator=(const TProgressBridge&) = delete;

 private:
  TDataCursor& Cursor_;
};

void CheckTransferFieldCount(const std::vector<std::string>* names, const TComponent* owner) {
  if (names != nullptr && names->size() > MaxTransferFields)
    DatabaseError(TooManyTransferFields, owner);
}

std::vector<TFieldDescriptor> AllFields(const TDataCursor& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) fields.push_back(cursor.GetFieldDesc(i));
  return fields;
}

}  // namespace

void TTOLVANDataSet::DoImportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                                   bool readHeaders, const std::vector<std::string>* fieldNames,
                                   const std::string& dateFormat, const std::string& timeFormat,
                                   char decimalSeparator) {
  if (Active()) CheckBrowseMode();
  CheckTransferFieldCount(fieldNames, this);
  std::vector<TFieldDescriptor> fields;
  if (!readHeaders) {
    if (fieldNames == nullptr) {
      fields = AllFields(cursor);
    } else {
      // A name the table does not have leaves an empty entry: that column
      // of the file is skipped.
      for (const std::string& name : *fieldNames)
        fields.push_back(cursor.FieldExists(name) ? cursor.GetFieldDescByName(name)
                                                  : TFieldDescriptor{});
    }
  }
  try {
    const TProgressBridge bridge(cursor, *this, OnImportProgress);
    cursor.ImportTable(fileName, delimiter, fields, dateFormat, timeFormat, decimalSeparator,
                       readHeaders, static_cast<bool>(OnImportProgress));
  } catch (...) {
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
      Resync(0);
    }
    throw;
  }
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync(0);
  }
}

void TTOLVANDataSet::DoExportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                                   bool writeHeaders, const std::vector<std::string>* fieldNames,
                                   const std::string& dateFormat, const std::string& timeFormat,
                                   char decimalSeparator) {
  if (Active()) CheckBrowseMode();
  CheckTransferFieldCount(fieldNames, this);
  std::vector<TFieldDescriptor> fields;
  if (fieldNames == nullptr) {
    fields = AllFields(cursor);
  } else {
    for (const std::string& name : *fieldNames) fields.push_back(cursor.GetFieldDescByName(name));
  }
  try {
    const TProgressBridge bridge(cursor, *this, OnExportProgress);
    cursor.ExportTable(fileName, delimiter, fields, dateFormat, timeFormat, decimalSeparator,
                       writeHeaders, static_cast<bool>(OnExportProgress));
  } catch (...) {
    if (Active()) CursorPosChanged();
    throw;
  }
  if (Active()) CursorPosChanged();
}

void TTOLVANDataSet::DoLoadFromStream(TDataCursor& cursor, TStream& stream) {
  if (Active()) CheckBrowseMode();
  try {
    const TProgressBridge bridge(cursor, *this, OnLoadFromStreamProgress);
    std::vector<uint8_t> image(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!image.empty()) stream.ReadBuffer(image.data(), static_cast<int32_t>(image.size()));
    cursor.LoadFromStream(image, 0, static_cast<bool>(OnLoadFromStreamProgress), false);
  } catch (...) {
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
      Resync(0);
    }
    throw;
  }
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync(0);
  }
}

void TTOLVANDataSet::DoSaveToStream(TDataCursor& cursor, TStream& stream) {
  if (Active()) CheckBrowseMode();
  std::vector<uint8_t> image;
  {
    const TProgressBridge bridge(cursor, *this, OnSaveToStreamProgress);
    image = cursor.SaveToStream(0, static_cast<bool>(OnSaveToStreamProgress));
  }
  if (Active()) CursorPosChanged();
  // A stream holds at most 2^31 - 1 bytes: a larger image is refused before
  // the stream is emptied.
  if (image.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    DatabaseError(dbmsg::InvalidSeek, this);
  stream.SetSize(0);
  stream.SetPosition(0);
  if (!image.empty()) stream.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
}

}  // namespace tolvan
