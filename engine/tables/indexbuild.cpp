// Index definitions and rebuilds of a cursor's table.
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

void TDataCursor::RebuildPrimaryIndex() {
  TDataTable& table = *Table_;
  TIndexFile& index = *table.IndexFile();
  TDataFile& data = table.DataFile();
  const TKeyLayout layout(index.GetIndexDescriptor(0), 0, data.Fields(), LocaleID_);
  TBTree tree(index, 0, layout, &table, this);
  std::vector<uint8_t> key(layout.KeySize());
  const uint32_t physical = table.GetPhysicalRecordCount();
  uint32_t live = 0;
  for (uint32_t n = 1; n <= physical; ++n) {
    TRecord* record = nullptr;
    Retry([&] { return GetRecordBuffer(n, 1, false, true, record); });
    const bool active = record->GetStatus() == RECORD_ACTIVE;
    if (active) layout.BuildKey(record->Data(), RecordLength_, key.data());
    ReleaseRecordBuffer(record);
    if (!active) continue;
    tree.InsertKey(key.data(), n);
    ++live;
  }
  data.SetRecordCount(live);
  table.NoteIndexChange();
}

void TDataCursor::ResetIndexDefinitions() {
  TDataTable& table = *Table_;
  TIndexFile& index = *table.IndexFile();
  table.AcquireWriteLock();
  try {
    // The table stays marked until it is repaired, so this runs at every
    // open: the file is emptied first and the rebuild starts from nothing.
    table.EmptyIndexFile();
    table.NoteIndexChange();
    index.SetIndexCount(0);
    index.SetIndexDescriptor(0, DefaultPrimaryIndex());
    index.SetIndexDescriptor(TextIndexSlot, EmptyTextIndex());
    RebuildPrimaryIndex();
    table.FlushBuffers(false, true, false, false, true);
  } catch (...) {
    table.ReleaseWriteLock();
    throw;
  }
  table.ReleaseWriteLock();
}

}  // namespace tolvan
