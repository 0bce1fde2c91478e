// Saving a cursor's records as a stream image, and refreshing a linked copy
// through one.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/progressreport.h"
#include "engine/tables/streamimage.h"

namespace tolvan {

uint32_t MaxStreamPhysicalSize(uint8_t type) {
  switch (type) {
    case fldSTRING:
      return std::max(CalcFieldPhysicalSize(type, fldstWIDECHAR, MAX_WIDECHAR_SIZE),
                      CalcFieldPhysicalSize(type, fldstVARCHAR, MAX_STRING_SIZE));
    case fldBYTES:
    case fldVARBYTES: return MAX_STRING_SIZE;
    case fldDATE:
    case fldBLOB:
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldINTEGER:
    case fldFLOAT:
    case fldBCD:
    case fldTIME:
    case fldTIMESTAMP:
    case fldWORD:
    case fldLARGEINT: return CalcFieldPhysicalSize(type, 0, 0);
    default: return 0;
  }
}

namespace {

// The growing image; it never passes the 4 GiB - 1 that a remote reply's
// size field can carry.
class TImageWriter {
 public:
  explicit TImageWriter(const TDataCursor& cursor) : Cursor_(cursor) {}

  uint8_t* Grow(uint64_t count) {
    if (!StreamImageFits(Image.size(), count)) {
      TErrorContext context;
      context.Database = Cursor_.GetDatabaseName();
      context.Table = Cursor_.GetDisplayName();
      context.Message = "Stream data too large";
      RaiseError(TOLVAN_SAVESTREAMERROR, std::move(context));
    }
    const size_t at = Image.size();
    Image.resize(at + count);
    return Image.data() + at;
  }
  void Put8(uint8_t value) { *Grow(1) = value; }
  void Put16(uint16_t value) { PutLE16(Grow(2), value); }
  void Put32(uint32_t value) { PutLE32(Grow(4), value); }
  void Put64(uint64_t value) { PutLE64(Grow(8), value); }
  void PutBytes(const void* bytes, size_t count) {
    if (count != 0) std::memcpy(Grow(count), bytes, count);
  }

  std::vector<uint8_t> Image;

 private:
  const TDataCursor& Cursor_;
};

}  // namespace

std::vector<uint8_t> TDataCursor::SaveToStream(uint8_t mode, bool progressWanted) {
  // A remote save runs on the server as one request.
  if (IsRemote()) return RemoteSaveToStream(mode, progressWanted);
  if (!Opened_) Raise(TOLVAN_NOCURRREC);
  if (mode > StreamChanges) Raise(TOLVAN_OUTOFRANGE, std::to_string(mode));
  TImageWriter out(*this);
  out.PutBytes(Database().Engine().SignatureDigest().data(), 16);
  out.Put64(static_cast<uint64_t>(StreamFormatVersion));
  const uint16_t fieldCount = GetFieldCount();
  out.Put16(fieldCount);
  // The argument that names cursor field i to the BLOB calls.
  std::vector<int32_t> arguments;
  for (int32_t i = 1; i <= fieldCount; ++i) {
    const TFieldDescriptor& desc = GetFieldDescByIndex(i);
    out.Put8(desc.FieldType);
    out.Put16(desc.PhysicalSize);
    out.Put8(desc.PhysicalDecimals);
    const size_t nameLength = std::min<size_t>(desc.Name.size(), 255);
    out.Put8(static_cast<uint8_t>(nameLength));
    out.PutBytes(desc.Name.data(), nameLength);
    arguments.push_back(FieldsByNumber ? desc.FieldNo : i);
  }

  std::vector<uint8_t> record(RecordLength_);
  const auto putEntry = [&](uint32_t number) {
    const uint8_t status = GetBufferStatus(record);
    // A read leaves a computed column's bytes as they happen to be: the
    // image carries the value its expression gives.
    if (AnyComputedField() && status != RECORD_DELETED) CalcComputedFields(record);
    if (mode != StreamPlain) {
      out.Put32(number);
      out.Put32(GetBufferRecordID(record));
      const TDigest hash = GetBufferRecordHash(record);
      out.PutBytes(hash.data(), hash.size());
      out.Put8(status);
    }
    for (int32_t i = 1; i <= fieldCount; ++i) {
      const TFieldDescriptor& desc = GetFieldDescByIndex(i);
      // A deleted record's values are never applied, and its BLOB chains
      // may already be free: its fields go as NULL.
      if (status == RECORD_DELETED || IsFieldNull(desc, record.data(), record.size())) {
        out.Put8(0);
        continue;
      }
      out.Put8(1);
      if (desc.FieldType != fldBLOB) {
        out.PutBytes(FieldValue(desc, record.data(), record.size()), desc.PhysicalSize);
        continue;
      }
      const int32_t field = arguments[static_cast<size_t>(i - 1)];
      const int32_t size = OpenBlob(field, record, false, BlobRead);
      try {
        out.Put32(static_cast<uint32_t>(size));
        uint8_t* target = out.Grow(static_cast<uint64_t>(size));
        GetBlob(field, record, false, 0, size, target);
      } catch (...) {
        FreeBlob(field, record, false);
        throw;
      }
      FreeBlob(field, record, false);
    }
  };

  TProgressReport progress(ProgressHandler_, GetProgressPercentStep());
  if (mode == StreamChanges) {
    // Every physical record by number, so that the cursor's order, range
    // and position stay as they are.
    const uint32_t count = Table_->GetPhysicalRecordCount();
    for (uint32_t n = 1; n <= count; ++n) {
      BeginRead();
      try {
        TRecord* buffer = nullptr;
        Retry([&] { return GetRecordBuffer(n, TBufferedFile::kForward, false, true, buffer); });
        std::fill(record.begin(), record.end(), 0);
        std::memcpy(record.data(), buffer->Data(), std::min<size_t>(record.size(), buffer->Size()));
        ReleaseRecordBuffer(buffer);
      } catch (...) {
        ReleaseReadLock();
        throw;
      }
      ReleaseReadLock();
      const uint8_t status = GetBufferStatus(record);
      // Only a change-tracking table keeps deleted records with their own
      // numbers; elsewhere a deleted record's header links the free list.
      const bool deleted = status == RECORD_DELETED;
      if (status != RECORD_ACTIVE && (!deleted || ChangeTracking)) {
        putEntry(GetBufferRecordNumber(record));
      }
      progress.Report(n, count);
    }
  } else {
    const uint32_t total = Table_->DataFile().GetRecordCount();
    uint32_t done = 0;
    SetToBegin();
    while (GetNextRecord(record) == 0) {
      putEntry(PhysicalRecord_);
      progress.Report(++done, total);
    }
  }
  progress.Finish();
  return std::move(out.Image);
}

void TDataCursor::ReloadLinkedCopy() {
  if (!LinkedCopy_) return;
  TDataCursor& copy = *LinkedCopy_;
  const bool suspended = copy.RefreshSuspended;
  copy.RefreshSuspended = true;
  const auto resume = [&] {
    copy.RefreshSuspended = suspended;
    copy.Resync();
  };
  try {
    const std::vector<uint8_t> image = SaveToStream(StreamPlain, false);
    // A copy held exclusively outside a transaction has its files emptied at
    // once. Otherwise others may share it, or a rollback must be able to
    // bring its records back: it is emptied record by record.
    if (copy.Exclusive && !copy.IsRemote() && copy.Table() && !copy.Table()->IsInTransaction()) {
      copy.EmptyTable();
    } else {
      std::vector<uint8_t> record(copy.GetRecordBufferLength());
      // A delete moves the cursor on to the next record: start over each time.
      for (copy.SetToBegin(); copy.GetNextRecord(record) == 0; copy.SetToBegin()) {
        copy.DeleteRecord(record);
      }
    }
    copy.LoadFromStream(image, StreamPlain, false, false);
  } catch (...) {
    try {
      resume();
    } catch (const ETOLVANEngineError&) {
    }
    throw;
  }
  resume();
}

}  // namespace tolvan
