// Alter table's index-only path: the records keep their place, the index
// file is refilled under the new index definitions. A copy of the index file
// is taken first; a stop or failure copies it back. Records that a unique
// index refuses are removed only after the walk completed, so that a stop
// never leaves a record removed while its keys come back with the copy.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/btree.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablealter.h"

namespace tolvan {

void TDataCursor::AlterIndexes(const TTableDefinition& definition,
                               const TTableDefinition& /*current*/,
                               const TTextIndexParams& textParams, bool noBackup) {
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  TIndexFile& index = *table.IndexFile();
  BackupIndexFile();
  bool stopped = false;
  try {
    // Every index is refilled: its pages go with the emptied file. The
    // descriptors of the new definition take the slots, without pages.
    table.EmptyIndexFile();
    index.SetIndexCount(definition.IndexCount);
    for (uint8_t slot = 0; slot < IndexSlotCount; ++slot) {
      const bool used = slot <= definition.IndexCount || slot == TextIndexSlot;
      index.SetIndexDescriptor(slot, used ? definition.Indexes[slot] : TIndexDescriptor{});
    }
    index.WriteIndexDescriptors(true);
    table.NoteIndexChange();

    // Keys of every live record; a record that a unique index refuses gets
    // no key at all and is noted for removal.
    struct TAsk {
      const TCursorDataLostHandler& Handler;
      bool StopAsking = false;
      bool KeepGoing = true;
    } ask{DataLostHandler_};
    std::vector<uint32_t> refused;
    std::vector<uint8_t> record(RecordLength_);
    const uint32_t slots = data.GetNextPhysicalRecord() - 1;
    const int32_t step = std::max<int32_t>(GetProgressPercentStep(), 1);
    int reported = 0;
    SetToBegin();
    while (!stopped && GetNextRecord(record) == 0) {
      const uint32_t n = GetPhysicalRecordNumber();
      try {
        const auto keys = BuildAllKeys(record);
        CheckUniqueKeys(keys, nullptr);
        for (uint8_t slot = 0; slot < keys.size(); ++slot) {
          const TKeyLayout layout(index.GetIndexDescriptor(slot), slot, data.Fields(), LocaleID_);
          TBTree tree(index, slot, layout, Table_, this);
          tree.InsertKey(keys[slot].data(), n);
        }
        table.NoteIndexChange();
      } catch (const ETOLVANEngineError& e) {
        const bool key = e.ErrorCode() == TOLVAN_KEYVIOL;
        // Without a handler nothing may be dropped unasked: the error ends
        // the operation and the index file is copied back.
        if (!ask.Handler) throw;
        if (!ask.StopAsking) {
          ask.Handler(key ? AlterProblemKey : AlterProblemOther, key ? e.Context().Index : "",
                      ask.StopAsking, ask.KeepGoing);
        }
        stopped = !ask.KeepGoing;
        if (key && !stopped) refused.push_back(n);
      }
      const int percent =
          slots ? static_cast<int>(std::min<uint64_t>(100, uint64_t{n} * 100 / slots)) : 100;
      if (percent >= reported + step) {
        DoProgress(percent);
        reported = percent;
      }
    }
    if (!stopped) {
      // The refused records hold no keys anywhere: each one's BLOBs are
      // freed, the count lowered and its slot put on the free chain.
      for (uint32_t n : refused) {
        TRecord* buffer = nullptr;
        Retry(
            [&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer); });
        std::memcpy(WorkRecord_.data(), buffer->Data(), RecordLength_);
        ReleaseRecordBuffer(buffer);
        const bool blobs = GetBlobFieldCount() != 0;
        if (blobs) {
          EmptyBlobFields(WorkRecord_);
          StampModifiedBlobs(WorkRecord_);
          WriteModifiedBlobs();
          SetBlobFieldBlocks(WorkRecord_);
        }
        data.DecRecordCount();
        Retry(
            [&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer); });
        FreeRecord(*buffer);
        // As a delete leaves it: the freed slot names no block any more but
        // keeps the stamps of its freed values, for an undelete to find.
        for (const TFieldDescriptor& desc : data.Fields()) {
          if (!blobs || !desc.IsBlob()) continue;
          const uint8_t* emptied = FieldValue(desc, WorkRecord_.data(), WorkRecord_.size());
          auto* slot = const_cast<uint8_t*>(FieldValue(desc, buffer->Data(), buffer->Size()));
          if (slot[-1] != 0 && GetLE32(slot) != 0) {
            std::memcpy(slot - 1, emptied - 1, 9);
          } else {
            std::memset(slot - 1, 0, 9);
          }
        }
        buffer->SetDirty(true);
        ReleaseRecordBuffer(buffer);
        FreeAllBlobs(true, true);
      }
      SetTextIndexParams(&textParams.StopWords, textParams.SpaceChars, textParams.IncludeChars);
      WriteTextIndexParams();
      FlushBuffers(true, false, true, true, true);
    }
    if (reported < 100) DoProgress(100);
  } catch (...) {
    FreeAllBlobs(true, true);
    DiscardBuffers();
    RestoreIndexFile();
    throw;
  }
  if (stopped) {
    DiscardBuffers();
    RestoreIndexFile();
    return;
  }
  // The copy stays as the table's index backup unless none is wanted.
  table.RestoreIndexBackup(Database(), true, noBackup);
  AlterDescriptors(definition);
}

}  // namespace tolvan
