// Stepping through the records of the cursor's set one at a time, and
// bookmarks: the current key of the active index (in physical order the
// record number) and the way back to it.
#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/btreenav.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorreadscope.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// How far a walk in index order reads ahead of the record it reads: over the
// next keys of the current leaf page whose records follow it closely in the
// file in the walk's direction (gaps of at most kWalkGapRecords; a run spans
// kWalkRunRecords records, or as many more as kWalkRunBytes hold), passing
// over keys of records the filters hide. A table larger than the data cache
// is then read a run at a time instead of one record per file read: a run of
// short records reaches as far as the leaf's keys go, so that such a walk
// reads about once a leaf. Records out of file order end the run. The file
// reads no more than its read-ahead limit at a time, so the count stops there
// instead of going over the rest of the leaf: with a small cache (a few
// records of a wide table) that is a few keys instead of hundreds on every
// miss.
constexpr uint32_t kWalkRunRecords = 256;
constexpr uint32_t kWalkRunBytes = 64 << 10;
constexpr uint32_t kWalkGapRecords = 32;

class TWalkReadAhead : public IReadAheadSource {
 public:
  TWalkReadAhead(const TBTreeNavigator& navigator, uint32_t record, const TRecordsBitmap* visible,
                 bool forward, const TDataFile& file)
      : Navigator_(navigator), Record_(record), Visible_(visible), Forward_(forward), File_(file) {}

  uint32_t GetReadAheadCount() const override {
    // The place's leaf copy is taken only now, when the file reads.
    const TBTreePlace& place = Navigator_.Place();
    const TPageContent& leaf = place.Leaf;
    const size_t keys = leaf.GetKeyCount();
    if (place.Slot < 1 || place.Slot > keys) return 1;
    // The links straight from the copy's slots, which lie one after the
    // other in memory, each the whole key and then its link: in a walk out
    // of file order most counts end at the next key, and asking the page
    // for each link would cost more than the whole count.
    const size_t stride = leaf.Stride();
    const uint8_t* const links = leaf.GetSlotKey(1) + leaf.Params().KeySize;
    if (GetLE32(links + (place.Slot - 1) * stride) != Record_) return 1;
    // The direction made a constant of each loop: the count goes over up
    // to a few hundred keys on every miss.
    if (Forward_) return RunEnd<true>(links, stride, place.Slot, keys) - Record_ + 1;
    return Record_ - RunEnd<false>(links, stride, place.Slot, keys) + 1;
  }

 private:
  // The last record of the run from Record_ on, over the links of the keys
  // after slot `slot` of `keys` in the direction.
  template <bool Forward>
  uint32_t RunEnd(const uint8_t* links, size_t stride, size_t slot, size_t keys) const {
    // The members in locals: the loop's byte reads could alias them, and
    // they would be loaded again for every key.
    const uint32_t first = Record_;
    const TRecordsBitmap* const visible = Visible_;
    // Asked when the file reads, after it has set its limits: a count that
    // reaches the limit is taken as the limit, whatever lies beyond. Asked
    // once a key joins the run (a limit is never 0).
    uint32_t limit = 0;
    uint32_t last = first;
    const uint32_t length = std::max<uint32_t>(1, File_.GetRecordLength());
    const uint32_t runRecords = std::max(kWalkRunRecords, kWalkRunBytes / length);
    size_t s = slot;
    // Without filters, the keys whose records follow one another one by one,
    // as a result's keys do, go first by a lean loop of their own: each joins
    // the run as it would below, and the loop below goes on from the first
    // key that does not follow (or stops where this one stopped).
    if (!visible) {
      // Keys left in the direction, as many steps as a run spans, and record
      // numbers short of wrapping.
      size_t most = std::min<size_t>({Forward ? keys - slot : slot - 1, runRecords - 1,
                                      Forward ? UINT32_MAX - first : first});
      const uint8_t* at = links + (slot - 1) * stride;
      size_t steps = 0;
      while (steps < most) {
        at = Forward ? at + stride : at - stride;
        const uint32_t next = Forward ? last + 1 : last - 1;
        if (GetLE32(at) != next) break;
        last = next;
        ++steps;
        if (limit == 0) {
          limit = File_.GetReadAheadLimit();
          most = std::min<size_t>(most, limit - 1);
        }
      }
      if (limit != 0 && steps + 1 >= limit) return last;
      s = Forward ? slot + steps : slot - steps;
    }
    for (;;) {
      s = Forward ? s + 1 : s - 1;
      if (s < 1 || s > keys) break;
      const uint32_t link = GetLE32(links + (s - 1) * stride);
      if (visible && !visible->GetBit(link)) continue;
      const uint32_t step = Forward ? link - last : last - link;
      const uint32_t span = Forward ? link - first : first - link;
      if ((Forward ? link <= last : link >= last) || step > kWalkGapRecords ||
          span >= runRecords) {
        break;
      }
      last = link;
      if (limit == 0) limit = File_.GetReadAheadLimit();
      if (span + 1 >= limit) break;
    }
    return last;
  }

  const TBTreeNavigator& Navigator_;
  uint32_t Record_;
  const TRecordsBitmap* Visible_;
  bool Forward_;
  const TDataFile& File_;
};

// How far a physical-order step reads ahead of the record it reads: the
// records after it in the step's direction up to the file's read-ahead
// limit, with filters the visible ones among them (CountBitmapReadAhead).
// A step through a table larger than the data cache, or through one a
// commit left uncached, then reads a run at a time instead of one record
// per file read. The file keeps the run inside its ends.
class TStepReadAhead : public IReadAheadSource {
 public:
  TStepReadAhead(const int64_t& record, const TRecordsBitmap* visible, bool forward,
                 const TDataFile& file)
      : Record_(record), Visible_(visible), Forward_(forward), File_(file) {}

  uint32_t GetReadAheadCount() const override {
    if (Record_ < 1) return 1;
    const auto record = static_cast<uint32_t>(Record_);
    const uint32_t limit = File_.GetReadAheadLimit();
    if (Visible_) return TBTreeNavigator::CountBitmapReadAhead(*Visible_, record, limit, Forward_);
    return Forward_ ? limit : std::min(record, limit);
  }

 private:
  const int64_t& Record_;
  const TRecordsBitmap* Visible_;
  bool Forward_;
  const TDataFile& File_;
};

}  // namespace

bool TDataCursor::StepPhysical(int direction, bool readRecord) {
  TDataTable& table = *Table_;
  const uint32_t count = table.GetPhysicalRecordCount();
  // A cursor set to the end has no record number to step on from; counting
  // from 0 would start over at the front.
  if (direction > 0 && Eof_ && !Bof_ && PhysicalRecord_ == 0) return false;
  int64_t n = PhysicalRecord_;
  if (Bof_ && direction > 0) n = 0;
  if (Eof_ && direction < 0) n = static_cast<int64_t>(count) + 1;
  const int order = direction > 0 ? TBufferedFile::kForward : TBufferedFile::kBackward;
  TDataFile& file = table.DataFile();
  TStepReadAhead ahead(n, BitmapNeeded_ ? &Visible_ : nullptr, direction > 0, file);
  TReadAheadScope scope(file, &ahead);
  for (n += direction; n >= 1 && n <= count; n += direction) {
    // With filters, the step goes straight to the next record of the
    // visible set instead of reading the records in between.
    if (BitmapNeeded_ && !Visible_.GetBit(static_cast<uint32_t>(n))) {
      auto at = static_cast<uint32_t>(n);
      if (!(direction > 0 ? Visible_.FindNext(at) : Visible_.FindPrior(at))) return false;
      n = at;
      if (n > count) return false;
    }
    TRecord* buffer = nullptr;
    Retry([&] { return GetRecordBuffer(static_cast<uint32_t>(n), order, false, true, buffer); });
    // With filters, only the records of the visible set.
    const bool found =
        buffer->GetStatus() != RECORD_DELETED &&
        (!BitmapNeeded_ || (n <= Visible_.Size() && Visible_.GetBit(static_cast<uint32_t>(n))));
    if (found && readRecord) {
      // As ReadRecordAt reads it: the buffer notes its own number first.
      if (!ChangeTracking) buffer->StoreLink(static_cast<uint32_t>(n));
      CheckRecordHash(static_cast<uint32_t>(n), buffer, true);
      std::memcpy(CurrentRecord_.data(), buffer->Data(),
                  std::min<size_t>(CurrentRecord_.size(), buffer->Size()));
    }
    ReleaseRecordBuffer(buffer);
    if (found) {
      PhysicalRecord_ = static_cast<uint32_t>(n);
      if (readRecord) SetBufferRecordNumber(CurrentRecord_, PhysicalRecord_);
      return true;
    }
  }
  return false;
}

uint16_t TDataCursor::StepAndRead(bool forward, std::span<uint8_t> record,
                                  std::span<uint8_t> bookmark) {
  if (IsRemote()) {
    const uint16_t code = RemoteStep(forward, record);
    if (code == 0 && !bookmark.empty()) WriteBookmark(bookmark);
    return code;
  }
  if (!record.empty()) CheckRecord(record);
  TCursorReadScope read(*this, true);
  // Physical order reads the record it steps to as it finds it.
  bool physicalRead = false;
  if (Navigator_) {
    TBTreeNavigator& nav = *Navigator_;
    if (forward && PastGoneKey_) {
      // Already on the record after the one gone: that is the step.
    } else if (forward && (Bof_ || nav.PlaceEmpty())) {
      nav.GotoFirstKey();
    } else if (!forward && (Eof_ || nav.PlaceEmpty())) {
      nav.GotoLastKey();
    } else {
      nav.MoveBy(forward ? 1 : -1);
    }
    SyncFromNavigator();
  } else if (StepPhysical(forward ? 1 : -1, true)) {
    Bof_ = Eof_ = false;
    physicalRead = true;
  } else if (forward) {
    Eof_ = true;
    Bof_ = false;
  } else {
    Bof_ = true;
    Eof_ = false;
  }
  const bool atEnd = forward ? Eof_ : Bof_;
  // SyncFromNavigator took the record number of the navigator's place.
  const uint32_t n = Navigator_ && !atEnd ? PhysicalRecord_ : 0;
  if (n >= 1 && n <= Table_->GetPhysicalRecordCount()) {
    // The records the walk visits next come into the cache with this one,
    // in the one read of the record.
    PhysicalRecord_ = n;
    TWalkReadAhead ahead(*Navigator_, n, BitmapNeeded_ ? &Visible_ : nullptr, forward,
                         Table_->DataFile());
    TReadAheadScope scope(Table_->DataFile(), &ahead);
    CopyRecordIn(n, forward ? TBufferedFile::kForward : TBufferedFile::kBackward, true);
  } else if (!atEnd && !physicalRead) {
    ReadCurrentRecord();
  }
  if (atEnd) {
    std::fill(record.begin(), record.end(), 0);
    return forward ? TOLVAN_EOF : TOLVAN_BOF;
  }
  if (!record.empty()) std::memcpy(record.data(), CurrentRecord_.data(), RecordLength_);
  if (bookmark.empty()) return 0;
  // SyncFromNavigator copied the navigator's current key in this step, and
  // nothing has moved the navigator since: the copy is the bookmark.
  if (Navigator_ && bookmark.size() >= KeySize_ && KeySize_ <= CurrentKey_.size())
    std::memcpy(bookmark.data(), CurrentKey_.data(), KeySize_);
  else
    WriteBookmark(bookmark);
  return 0;
}

// ---- Steps inside a leaf with the place settled later ---------------------------
//
// A step of StepAndRead forward from a record of a local cursor in index
// order without filters, where the navigator's step stays in the leaf copy,
// is: the read begun (the outermost one refreshes a changed table first),
// the navigator's step, the place synced from it, the record read through
// CopyRecordIn with the walk's read-ahead, the read ended (the cache's read
// lock let go), the record copied out. Step does the same in the same order
// but for the sync, which only copies the navigator's state into the
// cursor: the record number is set at once, the rest when the caller
// settles. Where the read would refresh the table (a change, or strict
// change detection) or the navigator must walk, it steps nowhere and
// answers false.

TDataCursor::TLeafSteps::TLeafSteps(TDataCursor& cursor, std::span<uint8_t> record)
    : Cursor_(cursor), Record_(record) {
  const size_t needed = std::max<size_t>(cursor.RecordLength_, RecordHeaderSize);
  Usable_ = cursor.Table_ && !cursor.IsRemote() && record.size() >= needed &&
            cursor.CurrentRecord_.size() >= needed;
}

bool TDataCursor::TLeafSteps::Step() {
  TDataCursor& c = Cursor_;
  if (!Usable_ || !c.Navigator_ || c.BitmapNeeded_) return false;
  // The place as StepAndRead finds it (settled, or just stepped inside the
  // leaf) moves by one step of the navigator.
  if (!Pending_ && (c.PastGoneKey_ || c.Bof_ || c.Eof_)) return false;
  if (c.ReadDepth_ == 0 &&
      (c.GetSession().StrictChangeDetection || (!c.RefreshSuspended && c.TableChanged())))
    return false;
  if (!c.Navigator_->StepInLeaf()) return false;
  ++c.ReadDepth_;
  TCursorReadEnd end(c);
  Pending_ = true;
  TDataTable& table = *c.Table_;
  const uint32_t n = c.Navigator_->GetPhysicalRecordNumber();
  c.PhysicalRecord_ = n;
  if (n >= 1 && n <= table.GetPhysicalRecordCount()) {
    TWalkReadAhead ahead(*c.Navigator_, n, nullptr, true, table.DataFile());
    TReadAheadScope scope(table.DataFile(), &ahead);
    c.CopyRecordIn(n, TBufferedFile::kForward, true);
  } else {
    Settle();
    c.ReadCurrentRecord();
  }
  std::memcpy(Record_.data(), c.CurrentRecord_.data(), c.RecordLength_);
  return true;
}

void TDataCursor::SetToEnd() {
  if (IsRemote()) return RemoteMove(REQUEST_SETTOEND, false, true);
  if (!Navigator_) {
    PhysicalRecord_ = 0;
    Position_ = 0;
    Eof_ = true;
    Bof_ = Table_ && Table_->DataFile().GetRecordCount() == 0;
    return;
  }
  TBTreeNavigator& nav = *Navigator_;
  nav.GotoLastKey();
  if (!nav.PlaceEmpty()) nav.MoveBy(1);
  SyncFromNavigator();
}

std::vector<uint8_t> TDataCursor::GetBookmark() const {
  std::vector<uint8_t> bookmark(GetBookmarkSize());
  WriteBookmark(bookmark);
  return bookmark;
}

void TDataCursor::WriteBookmark(std::span<uint8_t> out) const {
  const size_t size = GetBookmarkSize();
  if (out.size() < size) Raise(TOLVAN_INVALIDBLOBLEN);
  const std::span<uint8_t> bookmark = out.first(size);
  // A remote cursor keeps the bookmark the server last gave it.
  if (IsRemote()) {
    const size_t kept = std::min(size, CurrentKey_.size());
    std::copy_n(CurrentKey_.begin(), kept, bookmark.begin());
    std::fill(bookmark.begin() + static_cast<std::ptrdiff_t>(kept), bookmark.end(), 0);
    return;
  }
  if (!Navigator_) {
    std::fill(bookmark.begin(), bookmark.end(), 0);
    if (!(Bof_ && Eof_)) PutLE32(bookmark.data(), PhysicalRecord_);
    return;
  }
  if (const uint8_t* key = Navigator_->GetCurrentKey()) {
    std::memcpy(bookmark.data(), key, size);
  } else {
    std::fill(bookmark.begin(), bookmark.end(), 0);
  }
}

int TDataCursor::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  const size_t size = GetBookmarkSize();
  if (a.size() < size || b.size() < size) Raise(TOLVAN_INVALIDBLOBLEN);
  if (RemoteKeyed_) return KeyLayout_->CompareKeys(a.data(), b.data(), size);
  if (!Navigator_) {
    const uint32_t x = GetLE32(a.data()), y = GetLE32(b.data());
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return Tree_->CompareKeys(a.data(), b.data(), size);
}

bool TDataCursor::SetToBookmark(std::span<const uint8_t> bookmark, bool restore, bool noBeginRead) {
  if (IsRemote()) return RemoteSetToBookmark(bookmark, restore, noBeginRead);
  const size_t size = GetBookmarkSize();
  if (bookmark.size() < size) Raise(TOLVAN_INVALIDBLOBLEN);
  TCursorReadScope read(*this, !noBeginRead);
  if (!Navigator_) {
    const uint32_t n = GetLE32(bookmark.data());
    bool live = false;
    if (n >= 1 && n <= Table_->GetPhysicalRecordCount()) {
      TRecord* buffer = nullptr;
      Retry([&] { return GetRecordBuffer(n, TBufferedFile::kForward, false, true, buffer); });
      live = buffer->GetStatus() != RECORD_DELETED;
      ReleaseRecordBuffer(buffer);
    }
    // A record the filters hide is as good as gone for this cursor.
    if (live && BitmapNeeded_) live = n <= Visible_.Size() && Visible_.GetBit(n);
    if (live) {
      PhysicalRecord_ = n;
      Bof_ = Eof_ = false;
      ReadCurrentRecord();
    }
    return restore || live;
  }
  Navigator_->GotoKey(bookmark.data(), true, restore);
  SyncFromNavigator();
  if (!(Bof_ && Eof_)) ReadCurrentRecord();
  if (restore) return true;
  const uint8_t* key = Navigator_->GetCurrentKey();
  return key && !Bof_ && !Eof_ && Tree_->CompareKeys(key, bookmark.data(), size) == 0;
}

void TDataCursor::SyncToBookmark(std::span<const uint8_t> bookmark, bool bof, bool eof) {
  if (IsRemote()) GetSession().RaiseRemoteUnavailable();
  const size_t size = GetBookmarkSize();
  if (bookmark.size() < size) Raise(TOLVAN_INVALIDBLOBLEN);
  const std::vector<uint8_t> own = GetBookmark();
  if (Bof_ == bof && Eof_ == eof && std::equal(own.begin(), own.end(), bookmark.begin())) return;
  TCursorReadScope read(*this, true);
  // A client before the first or past the last record stands there on the
  // set as it is now; the flags alone would leave the tree's place behind.
  if (bof) {
    SetToBegin();
  } else if (eof) {
    SetToEnd();
  } else {
    // On the client's record (or the nearest one when it went): the
    // server cursor's own ends must not carry over, so no restoring move.
    SetToBookmark(bookmark, false, true);
  }
}

void TDataCursor::SetToCursor(TDataCursor& other) {
  if (IsRemote()) return RemoteSetToCursor(other);
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  TDataTable* theirs = other.Table();
  const bool sameTable =
      theirs && (theirs == Table_ || (AnsiSameText(theirs->Name(), Table_->Name()) &&
                                      theirs->Database().Folder == Table_->Database().Folder &&
                                      other.GetRecordBufferLength() == RecordLength_));
  if (!sameTable || other.IsBOF() || other.IsEOF() || other.GetPhysicalRecordNumber() == 0) {
    Raise(TOLVAN_RECNOTFOUND);
  }
  // The bookmark of the other cursor's record in this cursor's order.
  std::vector<uint8_t> key(GetBookmarkSize(), 0);
  if (Navigator_) {
    const std::span<uint8_t> record = other.GetCurrentRecordData();
    KeyLayout_->BuildKey(record.data(), record.size(), key.data());
  } else {
    PutLE32(key.data(), other.GetPhysicalRecordNumber());
  }
  if (!SetToBookmark(key)) Raise(TOLVAN_RECNOTFOUND);
}

}  // namespace tolvan
