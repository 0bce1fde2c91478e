// Index definitions of a cursor's table: dropping indexes, rebuilding the
// primary index, resetting the definitions of a recreated index file, and
// the pass-throughs to the index file's descriptors.
#include <algorithm>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

// ---- Pass-throughs ------------------------------------------------------------------

bool TDataCursor::IsDefaultPrimaryIndex() const {
  return OpenTableOrRaise().IndexFile()->IsDefaultPrimaryIndex();
}

uint8_t TDataCursor::GetIndexCount() const {
  return OpenTableOrRaise().IndexFile()->GetIndexCount();
}

void TDataCursor::SetIndexCount(uint8_t count) {
  OpenTableOrRaise().IndexFile()->SetIndexCount(count);
}

void TDataCursor::SetIndexDefinition(uint8_t slot, const TIndexDescriptor& definition) {
  OpenTableOrRaise().IndexFile()->SetIndexDescriptor(slot, definition);
  Table_->NoteIndexChange();
  if (slot == IndexSlot_) SelectIndex(slot);
}

void TDataCursor::UpdateIndexDefinition(uint8_t slot, const TIndexDescriptor& definition) {
  OpenTableOrRaise().IndexFile()->UpdateIndexDescriptor(slot, definition);
  Table_->NoteIndexChange();
  if (slot == IndexSlot_) SelectIndex(slot);
}

// ---- Drops --------------------------------------------------------------------------

void TDataCursor::FreeSubtree(uint8_t slot, uint32_t page, int depth, std::vector<uint32_t>& seen) {
  TIndexFile& index = *Table_->IndexFile();
  // A damaged tree whose links loop or reach outside the file must not free
  // a page twice.
  if (depth > TBTreePath::MaxDepth || page == 0 || !index.IsValidPagePointer(page) ||
      std::find(seen.begin(), seen.end(), page) != seen.end()) {
    Raise(TOLVAN_INDEXCORRUPT);
  }
  seen.push_back(page);
  TPage* buffer = nullptr;
  Retry([&] { return ReadIndexPage(slot, page, buffer); });
  std::vector<uint32_t> children;
  if (!buffer->IsLeaf()) {
    for (size_t i = 1; i <= buffer->GetKeyCount(); ++i) children.push_back(buffer->GetSlotLink(i));
  }
  ReleaseIndexPage(buffer);
  for (uint32_t child : children) FreeSubtree(slot, child, depth + 1, seen);
  Retry([&] { return ReadIndexPage(slot, page, buffer); });
  FreeIndexPage(*buffer);
  ReleaseIndexPage(buffer);
}

void TDataCursor::FreeIndexPages(uint8_t slot, uint32_t page) {
  OpenTableOrRaise();
  std::vector<uint32_t> seen;
  FreeSubtree(slot, page, 1, seen);
}

void TDataCursor::DropIndex(uint8_t slot, bool rebuildPrimary, bool removeDescriptor) {
  TDataTable& table = OpenTableOrRaise();
  TIndexFile& index = *table.IndexFile();
  if (slot > index.GetIndexCount() && slot != TextIndexSlot) Raise(TOLVAN_INDEXLIMIT);
  if (IsRemote()) {
    index.DeleteIndexDescriptor(slot, removeDescriptor);
    return;
  }
  // The pages always go, also those of the default primary index: a reset
  // root would otherwise leave them lost to the free chain.
  if (const uint32_t root = index.GetRootPage(slot)) FreeIndexPages(slot, root);
  index.DeleteIndexDescriptor(slot, removeDescriptor);
  table.NoteIndexChange();
  // A primary index without its keys would hide every record.
  if (slot == 0 && rebuildPrimary) RebuildPrimaryIndex();
}

void TDataCursor::DeleteIndex(const std::string& name) {
  if (IsRemote()) return RemoteDeleteIndex(&name);
  CheckIndexChange();
  TDataTable& table = *Table_;
  TIndexFile& index = *table.IndexFile();
  const std::string wanted(TrimView(name));
  int slot = -1;
  for (uint8_t s = 0; s <= index.GetIndexCount() && slot < 0; ++s) {
    if (AnsiSameText(TrimView(index.GetIndexDescriptor(s).Name), wanted)) slot = s;
  }
  if (slot < 0) {
    TErrorContext context;
    context.Database = GetDatabaseName();
    context.Table = GetDisplayName();
    context.Index = name;
    RaiseError(TOLVAN_INVALIDINDEXNAME, context);
  }
  // The default primary index stays as it is.
  if (slot == 0 && index.IsDefaultPrimaryIndex()) return;
  GuardIndexFile([&] {
    DropIndex(static_cast<uint8_t>(slot), true, true);
    return true;
  });
  table.ReleaseOnDemandReadLock();
  SelectIndex(0);
  SetToBegin();
  table.ReleaseOnDemandReadLock();
}

void TDataCursor::DeleteAllIndexes() {
  if (IsRemote()) return RemoteDeleteIndex(nullptr);
  CheckIndexChange();
  TDataTable& table = *Table_;
  TIndexFile& index = *table.IndexFile();
  GuardIndexFile([&] {
    for (int s = index.GetIndexCount(); s >= 1; --s) DropIndex(static_cast<uint8_t>(s), true, true);
    if (!index.IsDefaultPrimaryIndex()) DropIndex(0, true, true);
    return true;
  });
  table.ReleaseOnDemandReadLock();
  SelectIndex(0);
  SetToBegin();
  table.ReleaseOnDemandReadLock();
}

// ---- Rebuilds -----------------------------------------------------------------------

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
    const bool active = record->GetStatus() != RECORD_DELETED;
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
    // The full-text index comes back empty but keeps the fields it was given
    // since the index file was recreated: refilling it is left to a repair
    // of the table, which rebuilds it from the records of those fields.
    const TIndexDescriptor& before = index.GetIndexDescriptor(TextIndexSlot);
    TIndexDescriptor text = EmptyTextIndex();
    text.FieldCount = before.FieldCount;
    text.FieldNumbers = before.FieldNumbers;
    // The table stays marked until it is repaired, so this runs at every
    // open: the file is emptied first and the rebuild starts from nothing.
    table.EmptyIndexFile();
    table.NoteIndexChange();
    index.SetIndexCount(0);
    index.SetIndexDescriptor(0, DefaultPrimaryIndex());
    index.SetIndexDescriptor(TextIndexSlot, text);
    RebuildPrimaryIndex();
    table.FlushBuffers(false, true, false, false, true);
  } catch (...) {
    table.ReleaseWriteLock();
    throw;
  }
  table.ReleaseWriteLock();
}

}  // namespace tolvan
