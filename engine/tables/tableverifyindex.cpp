// Verify and repair: the index trees, the rebuild of every index from the
// records, and the side table that keeps the records a rebuild must take out
// because they collide with another on a unique index.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tableverify.h"
#include "engine/tables/worktable.h"

namespace tolvan {

namespace {

// The n-th side table's name of a table, "<table>_collided" (n > 1: with n
// after it), the table's part cut so that the whole fits a table name.
std::string CollidedTableName(const std::string& table, int n) {
  const std::string suffix = "_collided" + (n > 1 ? std::to_string(n) : std::string());
  return table.substr(0, MaxCursorTableName - suffix.size()) + suffix;
}

}  // namespace

void TTableVerifier::CheckIndexTrees() {
  if (!IndexesValid_ || RebuildAsked_ || Live_ == 0) return;
  TDataTable& table = *Cursor_.Table();
  TIndexFile& index = *table.IndexFile();
  const uint8_t count = index.GetIndexCount();
  for (uint8_t slot = 0; slot <= count && IndexesValid_; ++slot) {
    try {
      const TKeyLayout layout(index.GetIndexDescriptor(slot), slot, table.DataFile().Fields(),
                              Cursor_.LocaleID_);
      TBTree tree(index, slot, layout, &table, &Cursor_);
      if (!tree.VerifyTree(Slots_) || (tree.HasCounts() && tree.TotalCount() != Live_)) {
        IndexesValid_ = false;
      }
    } catch (const ETOLVANEngineError&) {
      IndexesValid_ = false;
    }
    if (count > 0)
      Step("Verifying index data", "Repairing index data", (slot + 1) * 100 / (count + 1));
  }
  if (count == 0) Step("Verifying index data", "Repairing index data", 100);
}

void TTableVerifier::RebuildIndexes() {
  if (VerifyOnly_) {
    if (!IndexesValid_) {
      Result_ = false;
      Log("Indexes do not match record data and are invalid");
    }
    return;
  }
  if (!RebuildAsked_) {
    Log("Indexes do not match record data and are invalid, starting to fix indexes");
  }
  TDataTable& table = *Cursor_.Table();
  Cursor_.LoadTextIndexParams();
  Cursor_.TextParamsChanged_ = true;
  table.EmptyIndexFile();
  table.NoteIndexChange();
  LastPercent_ = 0;
  for (uint32_t n = 1; n <= Slots_; ++n) {
    RebuildRecord(n);
    const char* status = RebuildAsked_ ? "Rebuilding indexes" : "Repairing indexes";
    SlotProgress(status, status, n);
  }
  table.NoteIndexChange();
  if (KeepFailure_) std::rethrow_exception(KeepFailure_);
  if (!RebuildAsked_) {
    Result_ = false;
    Log("Invalid indexes fixed");
  }
}

void TTableVerifier::RebuildRecord(uint32_t n) {
  TDataTable& table = *Cursor_.Table();
  TDataFile& data = table.DataFile();
  std::vector<uint8_t> record;
  uint32_t id = 0;
  try {
    ReadSlot(n, record);
    if (GetRecordStatus(record.data()) == RECORD_DELETED) return;
    id = GetRecordID(record.data());
    const auto keys = Cursor_.BuildAllKeys(record);
    try {
      Cursor_.CheckUniqueKeys(keys, nullptr);
    } catch (const ETOLVANEngineError& e) {
      if (e.ErrorCode() != TOLVAN_KEYVIOL) throw;
      // The record cannot stay beside the one it collides with. It is kept
      // whole in the side table before its slot and BLOBs are freed; when
      // that copy fails it stays where it is, and the repair, which cannot
      // then leave a sound table, fails once the other records have their
      // keys.
      std::string side;
      try {
        side = KeepCollidingRecord(record);
      } catch (const std::exception& failure) {
        Result_ = false;
        Log("Error rebuilding index keys for physical record # " + RecordText(n, id) +
            ", the record collides with another and could not be copied to a side table ('" +
            failure.what() + "'), physical record kept and repair stopped");
        if (!KeepFailure_) KeepFailure_ = std::current_exception();
        return;
      }
      Result_ = false;
      Log("Error rebuilding index keys for physical record # " + RecordText(n, id) + ", " +
          "error fixed but physical record deleted, a copy is kept in table " + side);
      if (TBlobFile* blobs = table.BlobFile()) {
        for (const TFieldDescriptor& desc : data.Fields()) {
          if (desc.FieldType != fldBLOB) continue;
          uint32_t first = SlotBlock(desc, record);
          if (first == 0 || IsFieldNull(desc, record.data(), record.size())) continue;
          const uint32_t stamp = SlotStamp(desc, record);
          Cursor_.Retry([&] { return FreeBlobChain(*blobs, &Cursor_, first, stamp); });
          SetSlotNull(desc, record);
        }
      }
      SetRecordStatus(record.data(), RECORD_DELETED);
      SetRecordLink(record.data(), data.GetNextFreeRecord());
      data.SetNextFreeRecord(n);
      WriteSlot(n, record);
      if (Live_ > 0) --Live_;
      return;
    }
    TIndexFile& index = *table.IndexFile();
    for (uint8_t slot = 0; slot < keys.size(); ++slot) {
      const TKeyLayout layout(index.GetIndexDescriptor(slot), slot, data.Fields(),
                              Cursor_.LocaleID_);
      TBTree tree(index, slot, layout, &table, &Cursor_);
      tree.InsertKey(keys[slot].data(), n);
    }
    Cursor_.BuildRecordTextKeys(record, n);
  } catch (const std::exception& e) {
    Result_ = false;
    Log("Unexpected error '" + std::string(e.what()) + "'" +
        " during rebuild of index keys for physical record # " + RecordText(n, id) + ", " +
        "continuing with repair");
  }
}

std::string TTableVerifier::KeepCollidingRecord(std::span<uint8_t> original) {
  // BLOBs are read through a copy: an open puts its handle into the slot.
  std::vector<uint8_t> record(original.begin(), original.end());
  TDataTable& table = *Cursor_.Table();
  TDataFile& data = table.DataFile();
  TDataDirectoryBase& database = Cursor_.Database();
  if (!Side_) {
    // The table's fields under the default primary index only, so that the
    // records kept there never collide again; encrypted as the table is.
    TTableDefinition definition;
    definition.LocaleID = data.GetLocaleID();
    // A copy takes the record as it is: no limit or required field refuses
    // it. A damaged header may hold bytes the data file never reads but a
    // new table refuses (a compression level on a field that is no BLOB, or
    // above 9): the copy gets the nearest definition it accepts.
    definition.Fields = data.Fields();
    for (TFieldDescriptor& field : definition.Fields) {
      field.Required = 0;
      field.MinValue.clear();
      field.MaxValue.clear();
      field.Computed = 0;
      if (!field.IsBlob()) field.CompressionLevel = 0;
      field.CompressionLevel = std::min<uint8_t>(field.CompressionLevel, 9);
    }
    definition.Indexes[0] = DefaultPrimaryIndex();
    definition.Indexes[TextIndexSlot] = EmptyTextIndex();
    if (data.GetBlobFieldCount() > 0) definition.BlobBlockSize = data.GetBlobBlockSize();
    definition.IndexPageSize = data.GetIndexPageSize();
    definition.Encrypted = data.IsEncrypted();
    if (definition.Encrypted) definition.Password = table.Password().Text();
    const std::string base =
        Cursor_.CollidedTableBase.empty() ? Cursor_.GetTableName() : Cursor_.CollidedTableBase;
    std::string name = CollidedTableName(base, 1);
    for (int n = 2; database.TableExists(name, false); ++n) name = CollidedTableName(base, n);
    CreateTableIn(database, name, {}, definition, false);
    auto side = std::make_unique<TDataCursor>(database);
    side->SetTableName(name);
    side->Exclusive = true;
    side->KeepRecordIDs = true;
    side->NoTriggers = true;
    side->PhysicalOrder = true;
    side->Open();
    Side_ = std::move(side);
    SideTable_ = name;
  }
  TDataCursor& side = *Side_;
  std::vector<uint8_t> copy(side.GetRecordBufferLength());
  side.InitRecord(copy);
  std::memcpy(copy.data(), record.data(), std::min(copy.size(), record.size()));
  const auto& fields = data.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].FieldType != fldBLOB) continue;
    SetSlotNull(fields[i], copy);
    PutLE32(const_cast<uint8_t*>(FieldValue(fields[i], copy.data(), copy.size())) + 4, 0);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& desc = fields[i];
    if (desc.FieldType != fldBLOB || SlotBlock(desc, record) == 0 ||
        IsFieldNull(desc, record.data(), record.size())) {
      continue;
    }
    const auto field = static_cast<int32_t>(i + 1);
    CopyBlobValue(Cursor_, field, record, side, field, copy, true);
  }
  side.AppendRecord(copy, false, false, true, true, false);
  side.FlushBuffers(true, false, true, true, true);
  return SideTable_;
}

}  // namespace tolvan
