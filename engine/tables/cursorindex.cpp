// The active index of a cursor and the cursor's place in its B-tree: the tree
// code keeps the place (leaf copy, slot, position) in the navigator; the
// cursor mirrors what its callers read (BOF, EOF, position, current key and
// physical record).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

void TDataCursor::ParkActiveTree() {
  if (Navigator_ && !IsRemote() && IndexSlot_ < SlotLayouts_.size()) {
    TSlotLayout& kept = SlotLayouts_[IndexSlot_];
    if (kept.Layout == KeyLayout_ && &Tree_->File() == Table_->IndexFile()) {
      kept.ActiveNavigator = std::move(Navigator_);
      kept.ActiveTree = std::move(Tree_);
    }
  }
  Navigator_.reset();
  Tree_.reset();
}

void TDataCursor::SelectIndex(uint8_t slot) {
  ParkActiveTree();
  std::shared_ptr<TKeyLayout> layout;
  TIndexDescriptor desc{};
  if (slot == PhysicalOrderSlot) {
    layout = std::make_shared<TKeyLayout>(TKeyLayout::NaturalOrder());
  } else {
    desc = Table_->IndexFile()->GetIndexDescriptor(slot);
    if (IsRemote()) {
      layout = std::make_shared<TKeyLayout>(desc, slot, Table_->DataFile().Fields(), LocaleID_);
    } else {
      // A local cursor takes the layout kept for the slot, made again only
      // when its index changed, with the tree and navigator put aside over
      // it.
      TSlotLayout& kept = KeptSlotLayout(slot);
      layout = kept.Layout;
      Tree_ = std::move(kept.ActiveTree);
      Navigator_ = std::move(kept.ActiveNavigator);
    }
  }
  KeyLayout_ = std::move(layout);
  IndexDesc_ = std::move(desc);
  if (slot != PhysicalOrderSlot) {
    TIndexFile& index = *Table_->IndexFile();
    if (Navigator_ && &Tree_->File() == &index) {
      // As a navigator just made over the tree.
      Navigator_->Reset();
    } else if (!KeyLayout_->IsTextIndex()) {
      // The text index is searched through its own code, not walked in
      // order.
      Navigator_.reset();
      Tree_.reset();
      Tree_ = std::make_unique<TBTree>(index, slot, *KeyLayout_, Table_, this);
      Navigator_ = std::make_unique<TBTreeNavigator>(*Tree_);
    }
  }
  KeySize_ = static_cast<uint16_t>(KeyLayout_->KeySize());
  IndexSlot_ = slot;
  AttachFilterToNavigator();
}

std::shared_ptr<const TKeyLayout> TDataCursor::TableKeyLayout(uint8_t slot) const {
  const TDataFile& data = Table_->DataFile();
  // A cursor keys under the locale the table had when it opened.
  if (data.GetLocaleID() == LocaleID_) return KeptSlotLayout(slot).Layout;
  return std::make_shared<const TKeyLayout>(Table_->IndexFile()->GetIndexDescriptor(slot), slot,
                                            data.Fields(), data.GetLocaleID());
}

bool TDataCursor::HasKeyOrder() const {
  if (Navigator_) return true;
  return RemoteKeyed_ && KeyLayout_ && !KeyLayout_->IsTextIndex();
}

void TDataCursor::SyncFromNavigator() {
  PastGoneKey_ = false;
  if (!Navigator_) {
    CurrentKey_.fill(0);
    return;
  }
  const TBTreeNavigator& nav = *Navigator_;
  Bof_ = nav.Bof();
  Eof_ = nav.Eof();
  RangeStart_ = nav.StartPosition();
  RangeEnd_ = nav.EndPosition();
  RangeActive_ = nav.RangeActive();
  Position_ = nav.GetRecordNumber();
  // A local cursor reads its current key only as long as the index's keys
  // (the whole buffer would be cleared at every step of a walk). The
  // record is the current key's link, as GetPhysicalRecordNumber gives it.
  const size_t size = std::min<size_t>(KeySize_, CurrentKey_.size());
  uint32_t record = 0;
  if (const uint8_t* key = nav.CurrentKeyAndRecord(record)) {
    PhysicalRecord_ = record;
    // A short key, as most are, by copies of fixed size.
    CopyValueBytes(CurrentKey_.data(), key, size);
  } else {
    PhysicalRecord_ = 0;
    std::memset(CurrentKey_.data(), 0, size);
  }
}

void TDataCursor::SetToBegin() {
  if (IsRemote()) return RemoteMove(REQUEST_SETTOBEGIN, false, true);
  if (!Navigator_) {
    CurrentKey_.fill(0);
    Position_ = 0;
    PhysicalRecord_ = 0;
    RangeStart_ = 1;
    RangeEnd_ = Table_ ? Table_->DataFile().GetRecordCount() : 0;
    Bof_ = true;
    Eof_ = RangeEnd_ == 0;
    return;
  }
  TBTreeNavigator& nav = *Navigator_;
  nav.GotoFirstKey();
  // One step back from the first key sets BOF and keeps the key, so that the
  // next step forward lands on it; an empty set keeps BOF and EOF both set.
  if (!nav.PlaceEmpty()) nav.MoveBy(-1);
  SyncFromNavigator();
}

void TDataCursor::ResyncPosition() {
  if (!Navigator_) {
    RangeEnd_ = Table_ ? Table_->DataFile().GetRecordCount() : 0;
    Position_ = 0;
    return;
  }
  TBTreeNavigator& nav = *Navigator_;
  const bool hadKey = nav.GetCurrentKey() != nullptr;
  const bool onRecord = hadKey && !Bof_ && !Eof_;
  nav.UpdateRangeBounds();
  bool pastGone = false;
  if (!hadKey) {
    nav.ClearPosition();
  } else {
    // The nearest key when the current one went away; a cursor before the
    // first or past the last key stays there.
    nav.GotoKey(CurrentKey_.data(), true, true);
    const uint8_t* key = nav.GetCurrentKey();
    pastGone = key != nullptr && Tree_->CompareKeys(key, CurrentKey_.data(), KeySize_) > 0;
  }
  SyncFromNavigator();
  MarkNavFound(true);
  // A step forward from the record gone comes to the key found after it
  // (with no key after it the cursor stands on the last one, already read).
  PastGoneKey_ = onRecord && pastGone && !Bof_ && !Eof_;
}

void TDataCursor::SwitchIndex(uint8_t slot) {
  if (!Table_ || !Table_->IndexFile()) Raise(TOLVAN_INDEXCORRUPT);
  if (slot == IndexSlot_) return;
  // The server switches indexes by name; physical order is chosen at open.
  if (IsRemote()) {
    if (slot > Table_->IndexFile()->GetIndexCount()) {
      RaiseForIndex(TOLVAN_INVALIDINDEXNAME, std::to_string(slot));
    }
    return RemoteSetIndexName(slot == 0 ? std::string()
                                        : Table_->IndexFile()->GetIndexDescriptor(slot).Name);
  }
  // The text index is searched through its own code and has no order to
  // walk.
  if (slot != PhysicalOrderSlot && slot > Table_->IndexFile()->GetIndexCount()) {
    RaiseForIndex(TOLVAN_INVALIDINDEXNAME, std::to_string(slot));
  }
  InRead([&] {
    const bool wasBof = Bof_, wasEof = Eof_;
    const uint32_t n = PhysicalRecord_;
    SelectIndex(slot);
    RangeActive_ = false;
    LowKey_.fill(0);
    HighKey_.fill(0);
    // The visible set loses the range's cut too.
    RefreshRangeOfFilters();
    if (wasBof || wasEof || n == 0 || n > Table_->GetPhysicalRecordCount()) {
      if (wasEof && !wasBof) {
        SetToEnd();
      } else {
        SetToBegin();
      }
      return true;
    }
    // The current record, found again in the new order.
    std::vector<uint8_t> record(RecordLength_, 0);
    ReadRecordInto(n, record);
    if (Navigator_) {
      std::vector<uint8_t> key(MaxKeyBufferSize, 0);
      KeyLayout_->BuildKey(record.data(), RecordLength_, key.data());
      Navigator_->GotoKey(key.data(), true, false);
      SyncFromNavigator();
    } else {
      PhysicalRecord_ = n;
      Position_ = 0;
      RangeStart_ = 1;
      RangeEnd_ = Table_->DataFile().GetRecordCount();
      Bof_ = Eof_ = false;
    }
    if (!(Bof_ && Eof_)) ReadCurrentRecord();
    return true;
  });
}

void TDataCursor::SetIndexName(const std::string& name) {
  if (IsRemote()) return RemoteSetIndexName(name);
  if (!Table_ || !Table_->IndexFile()) Raise(TOLVAN_INDEXCORRUPT);
  if (IndexSlot_ != PhysicalOrderSlot && AnsiSameText(name, IndexDesc_.Name)) return;
  const TIndexFile& index = *Table_->IndexFile();
  for (int slot = 0; slot <= index.GetIndexCount(); ++slot) {
    if (AnsiSameText(index.GetIndexDescriptor(static_cast<uint8_t>(slot)).Name, name)) {
      SwitchIndex(static_cast<uint8_t>(slot));
      return;
    }
  }
  RaiseForIndex(TOLVAN_INVALIDINDEXNAME, name);
}

bool TDataCursor::IndexExists(const std::string& name) const {
  if (!Table_ || !Table_->IndexFile() || name.empty()) return false;
  const TIndexFile& index = *Table_->IndexFile();
  for (int slot = 0; slot <= index.GetIndexCount(); ++slot) {
    if (AnsiSameText(index.GetIndexDescriptor(static_cast<uint8_t>(slot)).Name, name)) return true;
  }
  const TIndexDescriptor& text = index.GetIndexDescriptor(TextIndexSlot);
  return text.FieldCount > 0 && AnsiSameText(text.Name, name);
}

}  // namespace tolvan
