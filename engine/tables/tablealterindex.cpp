// Alter table's index-only path: the records keep their place; the indexes
// whose definitions changed (the full-text index also when its parameters
// did) are refilled, the others keep their keys. A copy of the index file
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

void TDataCursor::AlterIndexes(const TTableDefinition& definition, const TTableDefinition& current,
                               const TTextIndexParams& textParams, bool noBackup) {
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  TIndexFile& index = *table.IndexFile();
  LoadTextIndexParams();
  const auto marked = IndexesToRebuild(
      current, definition, TextParams_, textParams,
      [&](uint16_t missing) { Raise(TOLVAN_OUTOFRANGE, std::to_string(missing)); });
  BackupIndexFile();
  bool stopped = false;
  try {
    // The rebuilt slots and those the new definition no longer has give
    // their pages back; the others keep their keys. A rebuilt slot takes
    // its new descriptor without pages.
    const uint8_t slotsInUse = std::max(current.IndexCount, definition.IndexCount);
    for (uint8_t slot = 0; slot < IndexSlotCount; ++slot) {
      if (slot > slotsInUse && slot != TextIndexSlot) continue;
      const bool dropped = slot > definition.IndexCount && slot != TextIndexSlot;
      if (!dropped && !marked[slot]) continue;
      if (const uint32_t root = index.GetRootPage(slot)) FreeIndexPages(slot, root);
      index.SetIndexDescriptor(slot, dropped ? TIndexDescriptor{} : definition.Indexes[slot]);
    }
    index.SetIndexCount(definition.IndexCount);
    index.WriteIndexDescriptors(true);
    table.NoteIndexChange();
    if (marked[TextIndexSlot]) {
      SetTextIndexParams(&textParams.StopWords, textParams.SpaceChars, textParams.IncludeChars);
    }

    // The keys of every live record go into the rebuilt indexes; a record
    // that a rebuilt unique index refuses gets no key there and is noted
    // for removal.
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
    const bool anyKeys = std::find(marked.begin(), marked.end(), true) != marked.end();
    SetToBegin();
    while (anyKeys && !stopped && GetNextRecord(record) == 0) {
      const uint32_t n = GetPhysicalRecordNumber();
      try {
        const auto keys = BuildAllKeys(record);
        std::vector<TKeyLayout> layouts;
        layouts.reserve(keys.size());
        for (uint8_t slot = 0; slot < keys.size(); ++slot) {
          layouts.emplace_back(index.GetIndexDescriptor(slot), slot, data.Fields(), LocaleID_);
        }
        for (uint8_t slot = 0; slot < keys.size(); ++slot) {
          if (!marked[slot] || !layouts[slot].Unique()) continue;
          TBTree tree(index, slot, layouts[slot], Table_, this);
          if (tree.KeyExists(keys[slot].data())) tree.RaiseDuplicateKey();
        }
        for (uint8_t slot = 0; slot < keys.size(); ++slot) {
          if (!marked[slot]) continue;
          TBTree tree(index, slot, layouts[slot], Table_, this);
          tree.InsertKey(keys[slot].data(), n);
        }
        if (marked[TextIndexSlot]) BuildRecordTextKeys(record, n);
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
      // A refused record still holds its keys in the indexes that were kept:
      // they go with the record, its BLOBs and its slot.
      for (uint32_t n : refused) {
        TRecord* buffer = nullptr;
        Retry(
            [&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer); });
        std::memcpy(record.data(), buffer->Data(), RecordLength_);
        ReleaseRecordBuffer(buffer);
        SetBufferRecordNumber(record, n);
        DeleteRecordForIndex(record, IndexSlotCount);
      }
      if (marked[TextIndexSlot]) WriteTextIndexParams();
      FlushBuffers(true, false, true, true, true);
    }
    if (reported < 100) DoProgress(100);
  } catch (...) {
    FreeAllBlobs(true, true);
    DiscardBuffers();
    RestoreIndexFile();
    ForgetTextIndexParams();
    throw;
  }
  if (stopped) {
    DiscardBuffers();
    RestoreIndexFile();
    ForgetTextIndexParams();
    return;
  }
  // The copy stays as the table's index backup unless none is wanted.
  table.RestoreIndexBackup(Database(), true, noBackup);
  AlterDescriptors(definition);
}

}  // namespace tolvan
