// Building a new index over a filled table, with the cursor's callbacks
// (status, log, progress, index errors) that report on it.
//
// A build works on a copy of the index file kept aside while it runs. The
// records that cannot enter a new unique index are only collected during
// the walk and deleted once every record was seen, so that a build that
// stops, or fails anywhere, puts the copy back and leaves table and indexes
// exactly as they were.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Images of what deleting the collected records changes in the data and
// BLOB files (the records' blocks, their BLOB chains and both headers), so
// that a failure while the deletions are written puts them back.
class TDeletionImages {
 public:
  TDeletionImages(TDataCursor& cursor, TDataTable& table)
      : Cursor_(cursor),
        Table_(table),
        DataHeader_(table.DataFile().GetHeader()),
        Blob_(table.BlobFile()) {
    if (Blob_) BlobHeader_ = Blob_->GetHeader();
  }

  // Record `n`, whose image `record` is, with the chains of its BLOBs.
  void Save(uint32_t n, std::span<const uint8_t> record) {
    TRecord* buffer = Pinned<TRecord>([&](TRecord*& b) {
      return Cursor_.GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, b);
    });
    Records_.push_back({n, std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->Size())});
    Cursor_.ReleaseRecordBuffer(buffer);
    if (!Blob_) return;
    for (const TFieldDescriptor& desc : Table_.DataFile().Fields()) {
      if (desc.FieldType != fldBLOB) continue;
      uint32_t block = GetLE32(FieldValue(desc, record.data(), record.size()));
      // A chain never holds more blocks than the file.
      for (uint32_t steps = 0; block != 0 && steps <= Blob_->GetBlockCount(); ++steps) {
        if (block > Blob_->GetBlockCount()) break;
        TBlock* cached =
            Pinned<TBlock>([&](TBlock*& b) { return Cursor_.GetBlobBlock(block, false, b); });
        auto image = Blob_->NewBuffer();
        image->Assign(*cached);
        block = cached->GetNextBlock();
        Cursor_.ReleaseBlobBlock(cached);
        Blocks_.push_back(std::move(image));
      }
    }
  }

  // Into the caches (dropped before) and written.
  void PutBack() {
    TDataFile& data = Table_.DataFile();
    for (const auto& [record, image] : Records_) {
      const uint32_t n = record;
      TRecord* buffer = Pinned<TRecord>([&](TRecord*& b) {
        return Cursor_.GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, b);
      });
      std::memcpy(buffer->Data(), image.data(), std::min<size_t>(image.size(), buffer->Size()));
      buffer->SetDirty(true);
      Cursor_.ReleaseRecordBuffer(buffer);
    }
    RestoreHeader(data, DataHeader_);
    if (Blob_) {
      for (const auto& image : Blocks_) {
        TBlock* cached = Pinned<TBlock>(
            [&](TBlock*& b) { return Cursor_.GetBlobBlock(image->BlockNumber(), false, b); });
        cached->Assign(*image);
        cached->SetDirty(true);
        Cursor_.ReleaseBlobBlock(cached);
      }
      RestoreHeader(*Blob_, BlobHeader_);
    }
    Table_.FlushBuffers(false, true, false, Blob_ != nullptr, false);
  }

 private:
  // The change counter goes on from where the file has it.
  static void RestoreHeader(TTableFile& file, std::array<uint8_t, TableHeaderSize> image) {
    std::copy_n(file.GetHeader().begin(), 4, image.begin());
    file.RestoreHeader(image);
    file.MarkHeaderDirty();
  }
  template <typename Buffer, typename Get>
  Buffer* Pinned(Get get) {
    Buffer* buffer = nullptr;
    for (int attempt = 0; attempt < 64; ++attempt) {
      if (get(buffer)) return buffer;
    }
    RaiseError(TOLVAN_INDEXCORRUPT, {});
  }

  TDataCursor& Cursor_;
  TDataTable& Table_;
  std::array<uint8_t, TableHeaderSize> DataHeader_;
  TBlobFile* Blob_;
  std::array<uint8_t, TableHeaderSize> BlobHeader_{};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Records_;
  std::vector<std::unique_ptr<TBuffer>> Blocks_;
};

}  // namespace

// ---- Callbacks --------------------------------------------------------------------

void TDataCursor::SetIndexErrorHandler(TCursorIndexErrorHandler handler) {
  IndexErrorHandler_ = std::move(handler);
}

bool TDataCursor::DoIndexError(uint8_t kind, const std::string& index, bool& stopAsking,
                               bool& keepGoing) {
  if (!IndexErrorHandler_) return false;
  bool ask = stopAsking, go = keepGoing;
  if (!IndexErrorHandler_(kind, index, ask, go)) return false;
  stopAsking = ask;
  keepGoing = go;
  return true;
}

// ---- Preconditions and the index file copy ------------------------------------------

TDataTable& TDataCursor::OpenTableOrRaise() const {
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  return *Table_;
}

void TDataCursor::CheckIndexChange() {
  if (IsRemote()) GetSession().RaiseRemoteUnavailable();
  OpenTableOrRaise();
  CheckExclusive();
  CheckWritable();
}

void TDataCursor::PutBackIndexFile() {
  TDataTable& table = *Table_;
  // Nothing a stopped change left in the caches may reach the files.
  table.DiscardBuffers(false, true, false);
  table.RestoreIndexBackup(Database(), false, true);
  table.NoteIndexChange();
  SaveChangeCounters();
}

bool TDataCursor::GuardIndexFile(const std::function<bool()>& change,
                                 const std::function<void()>& putBackOthers) {
  TDataTable& table = *Table_;
  table.BackupIndexFile(Database());
  bool done = false;
  try {
    done = change();
    if (done) table.FlushBuffers(false, false, false, false, false);
  } catch (...) {
    // The change's own error goes on; a copy that cannot be put back stays
    // on disk under the backup name for a repair.
    try {
      table.DiscardBuffers(false, true, false);
      if (putBackOthers) putBackOthers();
      PutBackIndexFile();
    } catch (const std::exception&) {
    }
    throw;
  }
  if (!done) {
    PutBackIndexFile();
    return false;
  }
  table.NoteIndexChange();
  SaveChangeCounters();
  // The change is written: a copy that cannot be deleted only takes room
  // until the next change replaces it.
  try {
    table.RestoreIndexBackup(Database(), true, true);
  } catch (const std::exception&) {
  }
  return true;
}

// ---- Builds ---------------------------------------------------------------------------

bool TDataCursor::AddPrimaryIndex(const TIndexDescriptor& definition, bool deleteDuplicates) {
  if (IsRemote()) return RemoteAddIndex(true, definition);
  return AddIndex(true, definition, deleteDuplicates);
}

bool TDataCursor::AddSecondaryIndex(const TIndexDescriptor& definition, bool deleteDuplicates) {
  if (IsRemote()) return RemoteAddIndex(false, definition);
  return AddIndex(false, definition, deleteDuplicates);
}

bool TDataCursor::AddIndex(bool primary, const TIndexDescriptor& definition,
                           bool deleteDuplicates) {
  CheckIndexChange();
  CommitBeforeDefinitionChange();
  TDataTable& table = *Table_;
  TIndexFile& index = *table.IndexFile();
  TIndexDescriptor desc = definition;
  uint8_t fields = 0;
  while (fields < MaxIndexKeyFields && desc.FieldNumbers[fields] != 0) ++fields;
  desc.FieldCount = fields;
  // The primary index has no name of its own; errors call it "Primary".
  if (primary) desc.Name = "Primary";
  const uint8_t activeSlot = IndexSlot_;
  std::unique_ptr<TDeletionImages> images;
  auto change = [&] {
    uint8_t slot = 0;
    if (primary) {
      // The default index's pages go back to the free chain; the new
      // primary index starts from an empty root.
      if (index.IsDefaultPrimaryIndex() && index.GetRootPage(0) != 0) {
        FreeIndexPages(0, index.GetRootPage(0));
      }
      index.SetPrimaryIndex(desc, table.DataFile().Fields());
    } else {
      slot = index.AddSecondaryIndex(desc, table.DataFile().Fields());
    }
    table.NoteIndexChange();
    std::vector<uint32_t> doomed;
    if (!FillNewIndex(slot, deleteDuplicates, doomed)) return false;
    if (doomed.empty()) return true;
    // Until the deletions are written, everything they change can go back.
    images = std::make_unique<TDeletionImages>(*this, table);
    std::vector<std::vector<uint8_t>> records;
    for (uint32_t n : doomed) {
      std::vector<uint8_t>& record = records.emplace_back(RecordLength_);
      TRecord* buffer = nullptr;
      Retry([&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer); });
      std::memcpy(record.data(), buffer->Data(), std::min<size_t>(record.size(), buffer->Size()));
      ReleaseRecordBuffer(buffer);
      SetBufferRecordNumber(record, n);
      images->Save(n, record);
    }
    for (const std::vector<uint8_t>& record : records) DeleteRecordForIndex(record, slot);
    return true;
  };
  const bool built = GuardIndexFile(change, [&] {
    if (images) images->PutBack();
  });
  table.ReleaseOnDemandReadLock();
  SelectIndex(activeSlot);
  SetToBegin();
  table.ReleaseOnDemandReadLock();
  return built;
}

// Walks the physical records into the new index in `slot`. The records to
// delete are collected in `doomed`; false when the build is to stop.
bool TDataCursor::FillNewIndex(uint8_t slot, bool deleteDuplicates, std::vector<uint32_t>& doomed) {
  TDataTable& table = *Table_;
  TIndexFile& index = *table.IndexFile();
  TDataFile& data = table.DataFile();
  if (data.GetRecordCount() == 0) return true;
  const TKeyLayout layout(index.GetIndexDescriptor(slot), slot, data.Fields(), LocaleID_);
  TBTree tree(index, slot, layout, &table, this);
  std::vector<uint8_t> key(layout.KeySize());
  std::vector<uint8_t> record(RecordLength_);
  const uint32_t physical = table.GetPhysicalRecordCount();
  const int32_t step = std::max<int32_t>(1, GetProgressPercentStep());
  int32_t reported = 0;
  bool stopAsking = false, keepGoing = true;
  for (uint32_t n = 1; n <= physical; ++n) {
    TRecord* buffer = nullptr;
    Retry([&] { return GetRecordBuffer(n, TBufferedFile::kForward, false, true, buffer); });
    const bool live = buffer->GetStatus() != RECORD_DELETED;
    if (live) {
      std::memcpy(record.data(), buffer->Data(), std::min<size_t>(record.size(), buffer->Size()));
    }
    ReleaseRecordBuffer(buffer);
    if (live) {
      uint8_t kind = IndexErrorOther;
      std::string name;
      try {
        layout.BuildKey(record.data(), record.size(), key.data());
        if (!layout.Unique() || !tree.KeyExists(key.data())) {
          tree.InsertKey(key.data(), n);
        } else if (deleteDuplicates) {
          doomed.push_back(n);
        } else {
          tree.RaiseDuplicateKey();
        }
      } catch (const std::exception& error) {
        const auto* engineError = dynamic_cast<const ETOLVANEngineError*>(&error);
        if (engineError && engineError->ErrorCode() == TOLVAN_KEYVIOL) {
          kind = IndexErrorDuplicate;
          name = engineError->Context().Index;
        }
        // Nobody to ask: the build stops with the record's error. Asked once
        // with "do not ask again", every later record is answered alike.
        if (!stopAsking && !DoIndexError(kind, name, stopAsking, keepGoing)) throw;
        if (!keepGoing) return false;
        // A record left out of the index leaves the table too, so that table
        // and indexes agree.
        doomed.push_back(n);
      }
    }
    const auto percent = static_cast<int32_t>(uint64_t{n} * 100 / physical);
    if (percent >= reported + step) {
      DoProgress(percent);
      reported = percent;
    }
  }
  if (reported != 100) DoProgress(100);
  return true;
}

// ---- Deleting a record that cannot enter an index --------------------------------------

void TDataCursor::DeleteRecordForIndex(std::span<const uint8_t> record, uint8_t slot) {
  CheckRecord(record);
  TDataTable& table = OpenTableOrRaise();
  TDataFile& data = table.DataFile();
  const uint32_t n = GetBufferRecordNumber(record);
  if (n == 0 || n > table.GetPhysicalRecordCount()) Raise(TOLVAN_NOCURRREC);
  std::vector<uint8_t> copy(record.begin(), record.begin() + RecordLength_);
  const auto keys = BuildAllKeys(copy);
  TIndexFile& index = *table.IndexFile();
  // An index being rebuilt may not hold the record's key yet; an equal key
  // of another record in a unique index is not this record's and stays.
  for (uint8_t s = 0; s < keys.size(); ++s) {
    if (s == slot) continue;
    const TKeyLayout layout(index.GetIndexDescriptor(s), s, data.Fields(), LocaleID_);
    TBTree tree(index, s, layout, &table, this);
    if (tree.KeyLinksTo(keys[s].data(), n)) tree.DeleteKey(keys[s].data());
  }
  table.NoteIndexChange();
  data.DecRecordCount();
  // The full-text keys go while the record's BLOB values still hold their
  // words.
  if (TextIndexUpkeep) TextIndexUpkeep->RemoveRecord(*this, n, copy);
  if (GetBlobFieldCount() != 0) {
    try {
      EmptyBlobFields(copy);
      PostRecordBlobs(copy);
    } catch (...) {
      FreeAllBlobs(false, true);
      throw;
    }
    FreeAllBlobs(false, true);
  }
  TRecord* buffer = nullptr;
  Retry([&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer); });
  FreeRecord(*buffer);
  // As a delete leaves the slot: no block named, the freed values' stamps
  // kept.
  if (GetBlobFieldCount() != 0) {
    KeepFreedBlobStamps(data.Fields(), copy, {buffer->Data(), buffer->Size()});
  }
  buffer->SetDirty(true);
  ReleaseRecordBuffer(buffer);
}

}  // namespace tolvan
