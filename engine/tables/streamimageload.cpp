// Loading a stream image into the cursor's table. Everything in the image is
// checked against the image's end before it is used; an entry is read whole
// before it changes anything, so a damaged entry leaves the table as the
// entries before it left it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/valueconvert.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/progressreport.h"
#include "engine/tables/streamimage.h"
#include "engine/tables/textimportparser.h"

namespace tolvan {

namespace {

// Room for any value form, and for the text a conversion may write.
constexpr size_t kValueBuffer = 1024;

[[noreturn]] void RaiseLoadError(const TDataCursor& cursor, const char* message,
                                 const std::string& field = {}) {
  TErrorContext context;
  context.Database = cursor.GetDatabaseName();
  context.Table = cursor.GetDisplayName();
  context.Field = field;
  context.Message = message;
  RaiseError(TOLVAN_LOADSTREAMERROR, std::move(context));
}

// Reads the image front to back; nothing is read past its end.
class TImageReader {
 public:
  explicit TImageReader(std::span<const uint8_t> image) : Image_(image) {}
  size_t Remaining() const { return Image_.size() - Pos_; }
  size_t Position() const { return Pos_; }
  // The next `count` bytes, or null (nothing consumed) when fewer remain.
  const uint8_t* Take(uint64_t count) {
    if (count > Remaining()) return nullptr;
    const uint8_t* at = Image_.data() + Pos_;
    Pos_ += static_cast<size_t>(count);
    return at;
  }

 private:
  std::span<const uint8_t> Image_;
  size_t Pos_ = 0;
};

// One field of the image and the table field it fills.
struct TStreamField {
  uint8_t Type = 0;
  uint16_t Size = 0;
  uint8_t Decimals = 0;
  std::string Name;
  const TFieldDescriptor* Target = nullptr;
  int32_t Argument = 0;
};

// One value of an entry: NULL, the table field's value bytes, or a BLOB's
// bytes (a view into the image).
struct TStreamValue {
  bool Null = true;
  std::vector<uint8_t> Bytes;
  const uint8_t* Blob = nullptr;
  uint32_t BlobSize = 0;
};

struct TStreamEntry {
  uint32_t RecordNumber = 0;
  uint32_t RecordID = 0;
  std::optional<TDigest> RecordHash;
  uint8_t Status = RECORD_ACTIVE;
  std::vector<TStreamValue> Values;
};

std::vector<TStreamField> ReadDefinitions(TDataCursor& cursor, TImageReader& in) {
  const uint8_t* signature = in.Take(16);
  TDigest digest{};
  if (signature) std::memcpy(digest.data(), signature, digest.size());
  if (!signature || !cursor.Database().Engine().AcceptsSignatureDigest(digest)) {
    RaiseLoadError(cursor, "Invalid signature in stream data");
  }
  const uint8_t* version = in.Take(8);
  if (!version) RaiseLoadError(cursor, "Invalid engine version number in stream data");
  const auto formatVersion = static_cast<int64_t>(GetLE64(version));
  const uint8_t* count = in.Take(2);
  if (!count || GetLE16(count) > MaxStreamFields) {
    RaiseLoadError(cursor, "Invalid field count in stream data");
  }
  std::vector<TStreamField> fields(GetLE16(count));
  const bool wordSizes = formatVersion >= StreamWordSizeVersion;
  for (TStreamField& field : fields) {
    const uint8_t* head = in.Take(wordSizes ? 5 : 4);
    if (!head) RaiseLoadError(cursor, "Invalid field definitions in stream data");
    field.Type = head[0];
    field.Size = wordSizes ? GetLE16(head + 1) : head[1];
    field.Decimals = head[wordSizes ? 3 : 2];
    const uint8_t nameLength = head[wordSizes ? 4 : 3];
    const uint8_t* name = in.Take(nameLength);
    const uint32_t largest = MaxStreamPhysicalSize(field.Type);
    if (!name || largest == 0 || field.Size > largest) {
      RaiseLoadError(cursor, "Invalid field definitions in stream data");
    }
    field.Name.assign(reinterpret_cast<const char*>(name), nameLength);
    field.Target = cursor.FindTableFieldDescByName(field.Name);
    if (!field.Target) cursor.Raise(TOLVAN_OUTOFRANGE, field.Name);
    field.Argument = TableFieldArgument(cursor, *field.Target);
  }
  return fields;
}

// One value for its table field, converted from the image's type and size
// when they differ.
TStreamValue ReadValue(TDataCursor& cursor, TImageReader& in, const TStreamField& field) {
  TStreamValue value;
  const uint8_t* nullByte = in.Take(1);
  // The writer puts only 0 and 1: anything else is a damaged image, whose
  // further bytes would be read out of step.
  if (!nullByte || *nullByte > 1) {
    RaiseLoadError(cursor, "Invalid NULL byte in stream data", field.Name);
  }
  if (*nullByte == 0) return value;
  value.Null = false;
  const TFieldDescriptor& target = *field.Target;
  if (target.FieldType == fldBLOB || field.Type == fldBLOB) {
    if (target.FieldType != field.Type) {
      RaiseLoadError(cursor, "Invalid data value in stream data", field.Name);
    }
    const uint8_t* size = in.Take(4);
    if (!size) RaiseLoadError(cursor, "Invalid BLOB field size in stream data", field.Name);
    value.BlobSize = GetLE32(size);
    value.Blob = in.Take(value.BlobSize);
    if (!value.Blob || value.BlobSize > MaxBlobValueSize) {
      RaiseLoadError(cursor, "Invalid BLOB data value in stream data", field.Name);
    }
    return value;
  }
  const uint8_t* bytes = in.Take(field.Size);
  if (!bytes) RaiseLoadError(cursor, "Invalid data value in stream data", field.Name);
  value.Bytes.assign(kValueBuffer, 0);
  std::memcpy(value.Bytes.data(), bytes, field.Size);
  if (field.Type != target.FieldType || field.Size != target.PhysicalSize) {
    // The last byte stays zero: a text result always ends inside the buffer.
    if (!ConvertFieldValue(field.Type, field.Size, value.Bytes.data(), value.Bytes.size() - 1,
                           target.PhysicalDecimals, target.PhysicalSize, target.FieldType)) {
      RaiseLoadError(cursor, "Invalid data value in stream data", field.Name);
    }
  }
  size_t length = target.PhysicalSize;
  if (target.FieldType == fldSTRING && target.SubType == fldstWIDECHAR) {
    // Two-byte units up to the first zero unit.
    length = 0;
    while (length + 1 < target.PhysicalSize &&
           (value.Bytes[length] != 0 || value.Bytes[length + 1] != 0)) {
      length += 2;
    }
  } else if (target.FieldType == fldSTRING) {
    length = std::strlen(reinterpret_cast<const char*>(value.Bytes.data()));
  }
  value.Bytes.resize(length);
  return value;
}

}  // namespace

void TDataCursor::LoadFromStream(std::span<const uint8_t> image, uint8_t mode, bool progressWanted,
                                 bool errorHandlerWanted) {
  // A remote load runs on the server as one request; the flags tell it
  // which callbacks to send back.
  if (IsRemote()) return RemoteLoadFromStream(image, mode, progressWanted, errorHandlerWanted);
  if (!Opened_) Raise(TOLVAN_NOCURRREC);
  if (mode > StreamChanges) Raise(TOLVAN_OUTOFRANGE, std::to_string(mode));
  TProgressReport progress(ProgressHandler_, GetProgressPercentStep());
  if (image.empty()) {
    progress.Finish();
    return;
  }
  TImageReader in(image);
  const std::vector<TStreamField> fields = ReadDefinitions(*this, in);
  const int64_t formatVersion = static_cast<int64_t>(GetLE64(image.data() + 16));

  // Reads the next entry whole, every bound checked.
  const auto readEntry = [&] {
    TStreamEntry entry;
    if (mode != StreamPlain) {
      const bool withHash = formatVersion >= StreamRecordHashVersion;
      const uint8_t* head = in.Take(withHash ? 25 : 9);
      if (!head) RaiseLoadError(*this, "Invalid data value in stream data");
      entry.RecordNumber = GetLE32(head);
      entry.RecordID = GetLE32(head + 4);
      if (withHash) {
        TDigest hash{};
        std::memcpy(hash.data(), head + 8, hash.size());
        entry.RecordHash = hash;
      }
      entry.Status = head[withHash ? 24 : 8];
      // Every stored record has a RecordID from 1 to 2147483647; a copy that
      // keeps the image's identities must not take a 0, nor one beyond, which
      // the table's counter would follow and start again from 1 after.
      if (mode == StreamWithIdentities && entry.Status != RECORD_DELETED &&
          (entry.RecordID == 0 || entry.RecordID > static_cast<uint32_t>(INT32_MAX))) {
        RaiseLoadError(*this, "Invalid data value in stream data");
      }
    }
    for (const TStreamField& field : fields) entry.Values.push_back(ReadValue(*this, in, field));
    return entry;
  };
  // Puts the entry's values into `record`, BLOBs into open buffers.
  const auto fillRecord = [&](const TStreamEntry& entry, std::span<uint8_t> record) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const TStreamField& field = fields[i];
      const TStreamValue& value = entry.Values[i];
      if (field.Target->FieldType == fldBLOB) {
        OpenBlob(field.Argument, record, true, BlobReadWrite, true);
        TruncateBlob(field.Argument, record, true, 0);
        if (!value.Null) PutBlob(field.Argument, record, true, 0, value.BlobSize, value.Blob);
      } else if (value.Null) {
        SetTableFieldData(field.Argument, record, nullptr, 0);
      } else {
        SetTableFieldData(field.Argument, record, value.Bytes.data(), value.Bytes.size());
      }
    }
  };

  // Mode 2 works by physical record number in natural order: the active
  // index is put aside with its range and place and comes back at the end.
  struct TSavedOrder {
    uint8_t Slot;
    TIndexDescriptor Desc;
    std::shared_ptr<TKeyLayout> Layout;
    std::unique_ptr<TBTree> Tree;
    std::unique_ptr<TBTreeNavigator> Navigator;
    uint16_t KeySize;
  };
  std::optional<TSavedOrder> saved;
  if (mode == StreamChanges && IndexSlot_ != PhysicalOrderSlot) {
    saved = TSavedOrder{
        IndexSlot_, IndexDesc_, std::move(KeyLayout_), std::move(Tree_), std::move(Navigator_),
        KeySize_};
    SelectIndex(PhysicalOrderSlot);
  }
  const bool keptIDs = KeepRecordIDs;
  const auto restore = [&] {
    KeepRecordIDs = keptIDs;
    FreeAllBlobs(true, true);
    if (saved) {
      Navigator_.reset();
      Tree_.reset();
      KeyLayout_ = std::move(saved->Layout);
      Tree_ = std::move(saved->Tree);
      Navigator_ = std::move(saved->Navigator);
      IndexDesc_ = saved->Desc;
      KeySize_ = saved->KeySize;
      IndexSlot_ = saved->Slot;
      saved.reset();
    }
    if (mode != StreamWithIdentities) Resync();
  };

  std::vector<uint8_t> record(RecordLength_), scratch(RecordLength_);
  // Stands on exactly physical record n, or fails with 8710.
  const auto standOn = [&](uint32_t n) {
    uint8_t bookmark[4];
    PutLE32(bookmark, n);
    if (n == 0 || n > Table_->GetPhysicalRecordCount() || !SetToBookmark(bookmark)) {
      Raise(TOLVAN_RECNOTFOUND, std::to_string(n));
    }
  };
  try {
    if (mode == StreamWithIdentities) KeepRecordIDs = true;
    while (in.Remaining() > 0) {
      const size_t start = in.Position();
      const TStreamEntry entry = readEntry();
      // An entry without bytes (no fields, no header) would never end.
      if (in.Position() == start) RaiseLoadError(*this, "Invalid field count in stream data");
      const bool deleted = entry.Status == RECORD_DELETED;
      uint8_t kind = StreamInsert;
      if (mode == StreamChanges && entry.RecordNumber != 0) {
        kind = deleted ? StreamDelete : StreamUpdate;
      }
      // A deleted record is no record to copy; a new record deleted again
      // is nothing to apply.
      const bool skip = deleted && kind == StreamInsert;
      for (bool retry = false; !skip;) {
        try {
          if (kind == StreamDelete) {
            standOn(entry.RecordNumber);
            if (GetCurrentRecord(record, false) != 0) Raise(TOLVAN_RECNOTFOUND);
            DeleteRecord(record);
          } else if (kind == StreamUpdate) {
            standOn(entry.RecordNumber);
            // Read, then read again under the edit lock: the lock checks
            // that the record is still the one read.
            const std::span<uint8_t> read = retry ? std::span<uint8_t>(scratch) : record;
            uint16_t code = GetCurrentRecord(read, false);
            if (code == 0) code = GetCurrentRecord(read, true);
            if (code != 0) Raise(code);
            if (!retry) fillRecord(entry, record);
            ModifyRecord(record);
          } else {
            if (!retry) {
              InitRecord(record);
              fillRecord(entry, record);
              if (mode == StreamWithIdentities) {
                SetBufferRecordNumber(record, entry.RecordNumber);
                SetBufferRecordID(record, entry.RecordID);
              }
            }
            // Mode 1 hands the entry's record number on with its identities.
            // The hash is always computed from the record as loaded: it equals
            // the image's when the fields match, and an image of another
            // field order or size would leave a hash of another layout.
            AppendRecord(record, true, mode == StreamWithIdentities, false, false, true);
          }
          break;
        } catch (const ETOLVANEngineError& error) {
          CancelRecord();
          IStreamErrorHandler* handler = mode == StreamChanges ? StreamErrorHandler_ : nullptr;
          if (!handler) throw;
          const uint8_t action = handler->StreamRecordError(entry.RecordNumber, RecordLength_, kind,
                                                            retry, error, record, CurrentRecord_);
          if (action == StreamActionFail) throw;
          if (action == StreamActionAbort) {
            restore();
            progress.Finish();
            return;
          }
          if (action != StreamActionRetry) break;
          retry = true;
        }
      }
      FreeAllBlobs(true, true);
      progress.Report(in.Position(), image.size());
    }
  } catch (...) {
    try {
      restore();
    } catch (const ETOLVANEngineError&) {
    }
    throw;
  }
  restore();
  progress.Finish();
}

}  // namespace tolvan
