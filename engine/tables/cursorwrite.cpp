// Append, modify and delete of records. Each write runs under the table's
// write lock (or inside the transaction) and the record's lock, wrapped by
// the engine's trigger and record-error events. A write that fails part-way
// is undone step by step (keys, record, data header) and the undone state is
// written again, so that the table is left as the write found it.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/digestlanes.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"

namespace tolvan {

namespace {

// What one write changed, in order, so that a failure can take it back.
class TWriteUndo {
 public:
  // `image` holds the record block's copy (the cursor's, kept from write
  // to write).
  TWriteUndo(TDataCursor& cursor, TDataTable& table, std::vector<uint8_t>& image)
      : Cursor_(cursor), Table_(table), BlockCount_(table.GetPhysicalRecordCount()), Image_(image) {
    // In 64-byte pieces: as one copy of the whole header the compiler emits
    // `rep movsq`, whose start-up costs every write more than the copy does.
    const auto& header = table.DataFile().GetHeader();
    // Unrolled: the loop's own steps cost half as much as the copies.
    static_assert(TableHeaderSize % 64 == 0);
#pragma GCC unroll 8
    for (size_t at = 0; at < TableHeaderSize; at += 64) {
      std::memcpy(DataHeader_.data() + at, header.data() + at, 64);
    }
  }

  // The record block about to change, as it is now.
  void SaveRecord(uint32_t n) {
    Record_ = n;
    if (n > BlockCount_) return;
    TRecord* buffer = nullptr;
    while (!Table_.GetRecordBuffer(&Cursor_, n, TBufferedFile::kNoDirection, false, buffer)) {
    }
    SaveRecordImage(*buffer);
    Table_.ReleaseRecordBuffer(buffer);
  }
  // The record block about to change, its image taken by SaveRecordImage
  // from the block the write pins to change it: until then the block is as
  // the write found it, and an undo need only write it again.
  void NoteRecord(uint32_t n) { Record_ = n; }
  void SaveRecordImage(const TRecord& buffer) {
    Image_.assign(buffer.Data(), buffer.Data() + buffer.Size());
    ImageSaved_ = true;
    Table_.DataFile().KeepDiskImage(buffer);
  }

  // The BLOB blocks that posting the open values of `record` can change (the
  // values' present chains and the head of the free list they take from),
  // the BLOB header, and the open buffers' own state.
  void SaveBlobs(std::span<uint8_t> record) {
    TBlobFile* file = Table_.BlobFile();
    if (!file || Cursor_.OpenBlobCount() == 0) return;
    Blob_ = file;
    BlobHeader_ = file->GetHeader();
    BlobBlockCount_ = file->GetBlockCount();
    const uint32_t perBlock = std::max<uint32_t>(1, file->GetBufferSize());
    uint64_t needed = 0;
    Buffers_.reserve(Cursor_.OpenBlobCount());
    const TDataFile& data = Table_.DataFile();
    for (const uint16_t i : data.BlobFieldPositions()) {
      const TFieldDescriptor& desc = data.Fields()[i];
      const auto value =
          static_cast<int32_t>(GetLE32(FieldValue(desc, record.data(), record.size())));
      if (!Cursor_.IsOpenBlobValue(value)) continue;
      TBlobBuffer& buffer = Cursor_.ResolveBlobHandle(value);
      Buffers_.push_back(
          {&buffer, buffer.FirstBlock, buffer.Stamp, buffer.Modified, buffer.OldData});
      if (!buffer.Modified) continue;
      SaveChain(buffer.FirstBlock, UINT32_MAX);
      // Compression may add a little; two blocks of margin.
      needed += static_cast<uint64_t>(buffer.Size()) / perBlock + 2;
    }
    SaveChain(file->GetFreeBlock(), needed);
  }

  // A stored chain the write frees because its record names it no more, as
  // it is before it is freed, with the BLOB header when nothing saved it yet
  // (the write has not touched the BLOB file before then).
  void SaveDroppedChain(uint32_t first) {
    TBlobFile* file = Table_.BlobFile();
    if (!file) return;
    if (!Blob_) {
      Blob_ = file;
      BlobHeader_ = file->GetHeader();
      BlobBlockCount_ = file->GetBlockCount();
    }
    SaveChain(first, UINT32_MAX);
  }

  // A key change of `slot` whose keys the caller holds until the write ends
  // (null for none: no old key, inserted; no new key, deleted). Every write
  // notes each slot at most once, so the notes fit in place: no allocation
  // per write.
  void Note(uint8_t slot, const uint8_t* oldKey, const uint8_t* newKey, uint32_t record) {
    if (NoteCount_ < Notes_.size()) {
      Notes_[NoteCount_++] = {slot, record, oldKey, newKey};
    } else {
      MoreNotes_.push_back({slot, record, oldKey, newKey});
    }
  }
  // The full-text index's key changes of a completed upkeep call. A write
  // notes them after its own keys, so they are undone first.
  void NoteTextKeys(std::vector<TTextKeyChange> changes) {
    for (TTextKeyChange& change : changes) {
      TextKeys_.push_back({change.Record, std::move(change.Old), std::move(change.New)});
    }
  }

  // Best effort: a failure while undoing leaves the rest as it is and
  // answers false; the caller passes the write's own error on.
  bool Undo(bool rewrite) {
    try {
      // Latest change first: the text keys, then the index keys.
      for (auto it = TextKeys_.rbegin(); it != TextKeys_.rend(); ++it) {
        UndoKey(TextIndexSlot, it->Record, KeyOf(it->Old), KeyOf(it->New));
      }
      for (size_t i = MoreNotes_.size(); i-- > 0;) UndoKey(MoreNotes_[i]);
      for (size_t i = NoteCount_; i-- > 0;) UndoKey(Notes_[i]);
      const bool keysChanged = NoteCount_ != 0 || !TextKeys_.empty();
      if (keysChanged) Table_.NoteIndexChange();
      UndoBlobs();
      TDataFile& data = Table_.DataFile();
      if (Record_ != 0 && Record_ <= BlockCount_) {
        TRecord* buffer = nullptr;
        while (!Table_.GetRecordBuffer(&Cursor_, Record_, TBufferedFile::kNoDirection, false,
                                       buffer)) {
        }
        if (ImageSaved_) {
          std::memcpy(buffer->Data(), Image_.data(),
                      std::min<size_t>(Image_.size(), buffer->Size()));
        }
        buffer->SetDirty(true);
        Table_.ReleaseRecordBuffer(buffer);
      } else if (Record_ != 0) {
        // A block this write appended lies past the restored end: never
        // written, the next append takes it over.
        if (TBuffer* appended = data.CachedBuffer(Record_)) appended->SetDirty(false);
      }
      // The change counter goes on from where the write left it: other
      // users must see the undone state as a change too.
      std::array<uint8_t, TableHeaderSize> header = DataHeader_;
      std::copy_n(data.GetHeader().begin(), 4, header.begin());
      data.RestoreHeader(header);
      data.MarkHeaderDirty();
      if (rewrite) {
        Table_.FlushBuffers(false, true, false, Blob_ != nullptr, keysChanged);
        // A block appended and written before the failure lies past the
        // restored end of the file.
        if (Record_ > BlockCount_) data.TruncateAt(data.GetExpectedFileSize());
        if (Blob_ && Blob_->GetFileSize() > Blob_->GetExpectedFileSize()) {
          Blob_->TruncateAt(Blob_->GetExpectedFileSize());
        }
      }
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  // Images of up to `limit` blocks along the chain from `block`; the walk
  // stops at a link outside the file or a block already saved.
  void SaveChain(uint32_t block, uint64_t limit) {
    for (uint64_t i = 0; i < limit && block != 0 && block <= BlobBlockCount_; ++i) {
      if (std::any_of(Images_.begin(), Images_.end(),
                      [&](const auto& image) { return image->BlockNumber() == block; })) {
        return;
      }
      TBlock* cached = nullptr;
      while (!Cursor_.GetBlobBlock(block, false, cached)) {
      }
      auto image = Blob_->NewBuffer();
      image->Assign(*cached);
      const uint32_t next = cached->GetNextBlock();
      Cursor_.ReleaseBlobBlock(cached);
      Images_.push_back(std::move(image));
      block = next;
    }
  }

  static const uint8_t* KeyOf(const std::vector<uint8_t>& key) {
    return key.empty() ? nullptr : key.data();
  }

  struct TKeyNote {
    uint8_t Slot;
    uint32_t Record;
    const uint8_t* OldKey;
    const uint8_t* NewKey;
  };
  void UndoKey(const TKeyNote& note) { UndoKey(note.Slot, note.Record, note.OldKey, note.NewKey); }
  // Takes one key change back: no old key, the new one goes; no new key, the
  // old one comes back; both, the new one is replaced by the old.
  void UndoKey(uint8_t slot, uint32_t record, const uint8_t* oldKey, const uint8_t* newKey) {
    TIndexFile& index = *Table_.IndexFile();
    const TKeyLayout layout(index.GetIndexDescriptor(slot), slot, Table_.DataFile().Fields(),
                            Table_.DataFile().GetLocaleID());
    TBTree tree(index, slot, layout, &Table_, &Cursor_);
    if (!oldKey) {
      tree.DeleteKey(newKey);
    } else if (!newKey) {
      tree.InsertKey(oldKey, record);
    } else {
      tree.ReplaceKey(newKey, oldKey, record);
    }
  }

  void UndoBlobs() {
    if (!Blob_) return;
    for (const auto& image : Images_) {
      TBlock* cached = nullptr;
      while (!Cursor_.GetBlobBlock(image->BlockNumber(), false, cached)) {
      }
      cached->Assign(*image);
      cached->SetDirty(true);
      Cursor_.ReleaseBlobBlock(cached);
    }
    for (uint32_t n = BlobBlockCount_ + 1; n <= Blob_->GetBlockCount(); ++n) {
      if (TBuffer* appended = Blob_->CachedBuffer(n)) appended->SetDirty(false);
    }
    std::array<uint8_t, TableHeaderSize> header = BlobHeader_;
    std::copy_n(Blob_->GetHeader().begin(), 4, header.begin());
    Blob_->RestoreHeader(header);
    Blob_->MarkHeaderDirty();
    for (const TBufferState& state : Buffers_) {
      state.Buffer->FirstBlock = state.FirstBlock;
      state.Buffer->Stamp = state.Stamp;
      state.Buffer->Modified = state.Modified;
      state.Buffer->OldData = state.OldData;
    }
  }

  struct TBufferState {
    TBlobBuffer* Buffer;
    uint32_t FirstBlock, Stamp;
    bool Modified;
    std::vector<uint8_t> OldData;  // what the full-text index holds of it
  };
  TDataCursor& Cursor_;
  TDataTable& Table_;
  std::array<uint8_t, TableHeaderSize> DataHeader_;
  uint32_t BlockCount_;
  uint32_t Record_ = 0;
  std::vector<uint8_t>& Image_;
  bool ImageSaved_ = false;
  // The index key changes in the order made: the first ones in place (left
  // unset until noted), any beyond on the heap.
  std::array<TKeyNote, IndexSlotCount> Notes_;
  size_t NoteCount_ = 0;
  std::vector<TKeyNote> MoreNotes_;
  struct TTextKeys {
    uint32_t Record;
    std::vector<uint8_t> Old, New;  // empty: none
  };
  std::vector<TTextKeys> TextKeys_;
  TBlobFile* Blob_ = nullptr;
  // Set, with Blob_, before the write first changes the BLOB file.
  std::array<uint8_t, TableHeaderSize> BlobHeader_;
  uint32_t BlobBlockCount_ = 0;
  std::vector<std::unique_ptr<TBuffer>> Images_;
  std::vector<TBufferState> Buffers_;
};

// After a write failed part-way: its changes are undone. Nothing half-done
// may stay cached when that fails too: outside a transaction every buffer is
// dropped and the headers are read again from disk (an Exclusive cursor
// keeps its cache, which holds its earlier writes). Inside a transaction
// only the rollback is accepted from now on, whatever the undo achieved.
void UndoFailedWrite(TDataCursor& cursor, TDataTable& table, TWriteUndo& undo) {
  const bool undone = undo.Undo(!cursor.Exclusive);
  if (table.IsInTransaction()) {
    table.MarkRollbackOnly();
  } else if (!undone && !cursor.Exclusive) {
    try {
      table.DiscardBuffers(true, true, false);
    } catch (...) {
    }
  }
  cursor.SaveChangeCounters();
}

// Releases what a write took, on every path.
struct TWriteLocks {
  TDataCursor& Cursor;
  bool WriteLock = false;
  uint32_t Record = 0;
  ~TWriteLocks() {
    try {
      if (Record != 0) Cursor.UnlockRecord(Record);
    } catch (const ETOLVANEngineError&) {
    }
    try {
      if (WriteLock) Cursor.ReleaseWriteLock();
    } catch (const ETOLVANEngineError&) {
    }
  }
};

}  // namespace

// ---- Events -------------------------------------------------------------------------

void TDataCursor::RunTrigger(uint8_t kind, int32_t recordNo, std::span<const uint8_t> before,
                             std::span<uint8_t> record) {
  if (NoTriggers) return;
  TTableSessionBase& session = GetSession();
  if (!session.Engine.TriggerWanted()) return;
  session.Engine.DoTrigger(static_cast<TTriggerKind>(kind), session, Database().HookDatabase(),
                           this, recordNo, before, record);
}

template <typename Pass>
void TDataCursor::RunWrite(uint8_t errorKind, std::span<uint8_t> record, int32_t recordNo,
                           Pass pass) {
  for (;;) {
    WriteDone_ = false;
    try {
      pass();
      return;
    } catch (const std::exception& error) {
      if (NoTriggers) throw;
      TDataAction action = daFail;
      GetSession().Engine.DoRecordError(static_cast<TRecordErrorKind>(errorKind), GetSession(),
                                        Database().HookDatabase(), this, recordNo, record, error,
                                        action);
      // Once the change is written it stands: what failed after it (the
      // after trigger, the move to the written record) is told to the
      // record-error event, but the write is neither run again nor reported
      // as failed.
      if (WriteDone_) {
        std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
        return;
      }
      if (action == daRetry) continue;
      if (action == daAbort) return;
      throw;
    }
  }
}

// ---- Keys ---------------------------------------------------------------------------

TDataCursor::TSlotLayout& TDataCursor::KeptSlotLayout(uint8_t slot) const {
  const TIndexFile& index = *Table_->IndexFile();
  if (SlotLayouts_.size() <= slot) SlotLayouts_.resize(size_t{slot} + 1);
  TSlotLayout& kept = SlotLayouts_[slot];
  // Descriptors unchanged since the layout was made or last compared: every
  // write asks for every slot, and comparing a whole descriptor cost more
  // than the rest of the look-up.
  const uint64_t stamp = index.DescriptorStamp();
  if (kept.Layout && kept.Stamp == stamp && kept.LocaleID == LocaleID_) return kept;
  const TIndexDescriptor& desc = index.GetIndexDescriptor(slot);
  if (!kept.Layout || kept.LocaleID != LocaleID_ || !(kept.Desc == desc)) {
    // A cursor that has this layout active keeps its own share of it.
    kept.ActiveNavigator.reset();
    kept.ActiveTree.reset();
    kept.Tree.reset();
    kept.Layout = std::make_shared<TKeyLayout>(desc, slot, Table_->DataFile().Fields(), LocaleID_);
    kept.Desc = desc;
    kept.LocaleID = LocaleID_;
  }
  kept.Stamp = stamp;
  return kept;
}

const TKeyLayout& TDataCursor::SlotKeyLayout(uint8_t slot) const {
  return *KeptSlotLayout(slot).Layout;
}

TBTree& TDataCursor::SlotTree(uint8_t slot) {
  TSlotLayout& kept = KeptSlotLayout(slot);
  TIndexFile& index = *Table_->IndexFile();
  if (!kept.Tree || kept.File != &index) {
    kept.Tree.reset();
    kept.Tree = std::make_unique<TBTree>(index, slot, *kept.Layout, Table_, this);
    kept.File = &index;
  }
  return *kept.Tree;
}

void TDataCursor::BuildRecordKeys(std::span<const uint8_t> record, TRecordKeys& keys,
                                  const TRecordKeys* likeKeys, const uint8_t* likeRecord) {
  if (likeKeys) {
    // The trees were checked as `likeKeys` were built, in this write (or,
    // for `keys` themselves, in the append before in the same run).
    if (likeKeys != &keys) {
      keys.At = likeKeys->At;
      keys.Bytes.resize(likeKeys->Bytes.size());
    }
  } else {
    const size_t count = size_t{Table_->IndexFile()->GetIndexCount()} + 1;
    keys.At.resize(count);
    size_t size = 0;
    for (size_t slot = 0; slot < count; ++slot) {
      keys.At[slot] = size;
      size += SlotTree(static_cast<uint8_t>(slot)).Layout().KeySize();
    }
    keys.Bytes.resize(size);
  }
  const size_t count = keys.Count();
  for (size_t slot = 0; slot < count; ++slot) {
    const TKeyLayout& layout = SlotLayouts_[slot].Tree->Layout();
    uint8_t* key = keys.Bytes.data() + keys.At[slot];
    if (likeRecord && layout.ReadsSameBytes(record.data(), likeRecord)) {
      std::memcpy(key, likeKeys->Key(slot), keys.KeySize(slot));
    } else {
      layout.BuildKey(record.data(), RecordLength_, key);
    }
  }
}

const uint8_t* TDataCursor::WrittenActiveKey(const TRecordKeys& keys) const {
  if (IndexSlot_ >= keys.Count() || IndexSlot_ >= SlotLayouts_.size() || Table_->HasBlobFields())
    return nullptr;
  const TSlotLayout& kept = SlotLayouts_[IndexSlot_];
  if (!kept.Tree || &kept.Tree->Layout() != KeyLayout_.get()) return nullptr;
  return keys.Key(IndexSlot_);
}

ITextIndexUpkeep* TDataCursor::WriteTextUpkeep() const {
  if (TextIndexUpkeep != &FullTextUpkeep()) return TextIndexUpkeep;
  const TIndexDescriptor* text = GetIndexDesc(TextIndexSlot);
  return text && text->FieldCount != 0 && text->FieldNumbers[0] != 0 ? TextIndexUpkeep : nullptr;
}

std::vector<std::vector<uint8_t>> TDataCursor::BuildAllKeys(std::span<const uint8_t> record) const {
  TIndexFile& index = *Table_->IndexFile();
  std::vector<std::vector<uint8_t>> keys;
  for (uint8_t slot = 0; slot <= index.GetIndexCount(); ++slot) {
    const TKeyLayout& layout = SlotKeyLayout(slot);
    std::vector<uint8_t> key(layout.KeySize());
    layout.BuildKey(record.data(), RecordLength_, key.data());
    keys.push_back(std::move(key));
  }
  return keys;
}

void TDataCursor::CheckUniqueKeys(const std::vector<std::vector<uint8_t>>& keys,
                                  const std::vector<std::vector<uint8_t>>* oldKeys) {
  TIndexFile& index = *Table_->IndexFile();
  for (uint8_t slot = 0; slot < keys.size(); ++slot) {
    if (!index.GetIndexDescriptor(slot).Unique) continue;
    if (oldKeys && (*oldKeys)[slot] == keys[slot]) continue;
    TBTree tree(index, slot, SlotKeyLayout(slot), Table_, this);
    if (tree.KeyExists(keys[slot].data())) tree.RaiseDuplicateKey();
  }
}

namespace {

// Whether the unique index in `slot` needs its key looked up before a write:
// an unchanged key meets only the record's own. A key holding the record ID
// is checked all the same: the next ID can be set below the IDs stored.
// `kept`: the write leaves the slot's key as it was.
bool NeedsUniqueCheck(TIndexFile& index, uint8_t slot, bool kept) {
  return !kept && index.GetIndexDescriptor(slot).Unique;
}

// Whether the keys of `layout` are equal exactly when their bytes are, as an
// insert tells a duplicate, and not only under the index's collation, as a
// look-up does: no locale collation and no descending field.
bool ComparesBytewise(const TKeyLayout& layout, const TIndexDescriptor& desc) {
  if (layout.LocaleID() != 0) return false;
  const auto descending = desc.DescendingFields.begin();
  return std::all_of(descending, descending + desc.FieldCount, [](uint8_t d) { return d == 0; });
}

// Whether the data file takes one more record within the engine's limits.
bool CanGrow(TDataFile& data) {
  try {
    data.CheckCanGrow();
    return true;
  } catch (const ETOLVANEngineError&) {
    return false;
  }
}

}  // namespace

TDataCursor::TNavStamp TDataCursor::NavStampNow() const {
  return {Navigator_.get(), Table_->IndexChangeCount(), Table_->GetDataChangeCount(),
          Table_->GetIndexChangeCount()};
}

void TDataCursor::MarkNavFound(bool placeFound) {
  NavStamp_ = NavStampNow();
  if (!placeFound) return;
  const TBTreePlace& place = Navigator_->PlaceWithoutLeaf();
  LeafMark_ = {};
  if (place.Empty() || place.Bof || place.Eof || place.Position == 0 || place.Slot < 1 ||
      place.Slot > Navigator_->LeafKeyCount()) {
    return;
  }
  LeafMark_ = {place.LeafPage, int64_t{place.Position} - static_cast<int64_t>(place.Slot)};
}

bool TDataCursor::NavStandsOnOnlyKey(const uint8_t* key) const {
  const TBTreeNavigator& nav = *Navigator_;
  const TBTreePlace& place = nav.Place();
  if (place.Empty() || place.Bof || place.Eof) return false;
  if (place.Slot <= 1 || place.Slot >= place.Leaf.GetKeyCount()) return false;
  // A place reached without its position found (an exact key look-up keeps
  // the position it had) is not the one a search would give.
  if (place.LeafPage != LeafMark_.Page ||
      int64_t{place.Position} - static_cast<int64_t>(place.Slot) != LeafMark_.Offset) {
    return false;
  }
  if (nav.RangeActive() && (nav.StartPosition() == 0 || place.Position < nav.StartPosition() ||
                            place.Position > nav.EndPosition())) {
    return false;
  }
  const size_t size = Tree_->KeySize();
  return Tree_->CompareKeys(place.Leaf.GetSlotKey(place.Slot), key, size) == 0 &&
         Tree_->CompareKeys(place.Leaf.GetSlotKey(place.Slot - 1), key, size) < 0 &&
         Tree_->CompareKeys(place.Leaf.GetSlotKey(place.Slot + 1), key, size) > 0;
}

// A write that left the active index as it was, on a navigator whose bounds
// were found in the tree as it still is, keeps them: they would come out the
// same. With `reposition`, the navigator's place is kept too when the key
// would be found there again. Otherwise the bounds are worked out anew and,
// with `reposition`, the key is looked up from the root.
void TDataCursor::RefindAfterWrite(bool reposition, const TNavStamp& before, bool activeKept,
                                   int oneKey, const TBTreeSpot* inserted,
                                   const uint8_t* builtKey) {
  TBTreeNavigator* nav = Navigator_.get();
  if (!nav) {
    ResyncPosition();
    return;
  }
  std::array<uint8_t, MaxKeyBufferSize> own;
  const uint8_t* key = builtKey;
  if (reposition && !key) {
    KeyLayout_->BuildKey(CurrentRecord_.data(), RecordLength_, own.data());
    key = own.data();
  }
  if (activeKept && !BitmapNeeded_ && NavStamp_.Nav == nav && before == NavStamp_ &&
      (!reposition || NavStandsOnOnlyKey(key))) {
    SyncFromNavigator();
    MarkNavFound(false);
    return;
  }
  // Counters only grow: the stamp as the write found it names the very tree
  // the bounds were worked out in after the last write.
  const bool boundsKnown =
      oneKey != 0 && !BitmapNeeded_ && BoundsStamp_.Nav == nav && before == BoundsStamp_ &&
      (oneKey < 0 ? nav->BoundsAfterOneKeyGone() : nav->BoundsAfterOneKeyAdded());
  if (!boundsKnown) nav->UpdateRangeBounds();
  BoundsStamp_ = NavStampNow();
  if (reposition && !(inserted && nav->TakeInsertedKey(key, *inserted))) {
    nav->GotoKey(key, true, false);
  }
  SyncFromNavigator();
  if (reposition) {
    MarkNavFound(true);
  } else {
    // The bounds are current, but the place may lie where the write moved
    // keys: the next write finds its bounds anew.
    NavStamp_ = {};
  }
}

// Whether a BLOB value of the record was rewritten between two images of it.
// The record hash leaves BLOB contents out (its stored form stays as it is),
// but every rewrite gives the value a new stamp and a freed value block 0,
// so the slots (first block and stamp) tell what the hash cannot.
static bool BlobSlotsDiffer(const TDataCursor& cursor, std::span<const uint8_t> a,
                            std::span<const uint8_t> b) {
  const TDataFile& data = cursor.Table()->DataFile();
  for (const uint16_t i : data.BlobFieldPositions()) {
    const TFieldDescriptor& desc = data.Fields()[i];
    const uint8_t* x = FieldValue(desc, a.data(), a.size());
    const uint8_t* y = FieldValue(desc, b.data(), b.size());
    if (x[-1] != y[-1] || std::memcmp(x, y, 8) != 0) return true;
  }
  return false;
}

// ---- Append -------------------------------------------------------------------------

void TDataCursor::AppendRecord(std::span<uint8_t> record, bool reposition, bool keepRecordNumber,
                               bool keepAutoInc, bool skipKeyChecks, bool computeHash) {
  if (ReadOnly) Raise(TOLVAN_OSEACCES);
  if (IsRemote()) return RemoteWrite(REQUEST_APPENDRECORD, record, false, reposition);
  CheckRecord(record);
  RunWrite(ekInsert, record, -1, [&] {
    AppendPass(record, reposition, keepRecordNumber, keepAutoInc, skipKeyChecks, computeHash);
  });
}

bool TDataCursor::AppendKeepsFields() const {
  if (!Table_ || IsRemote() || HasAutoIncrement_ || AnyComputed_) return false;
  if (!Table_->DataFile().BlobFieldPositions().empty()) return false;
  return NoTriggers || !GetSession().Engine.TriggerWanted();
}

void TDataCursor::HashRecords(uint8_t* records, size_t stride, size_t count) const {
  // Without BLOB slots a record's digest is that of every byte after its
  // header (CalcRecordHash). MD5OfBuffers takes its widest lanes (32) for
  // groups of more than 16.
  constexpr size_t Lanes = 32;
  std::array<const uint8_t*, Lanes> bodies{};
  std::array<TDigest, Lanes> digests{};
  for (size_t done = 0; done < count; done += Lanes) {
    const size_t n = std::min(Lanes, count - done);
    for (size_t i = 0; i < n; ++i) {
      CheckRecord({records + (done + i) * stride, stride});
      bodies[i] = records + (done + i) * stride + RecordHeaderSize;
    }
    MD5OfBuffers(bodies.data(), RecordLength_ - RecordHeaderSize, n, digests.data());
    for (size_t i = 0; i < n; ++i)
      SetBufferRecordHash({records + (done + i) * stride, stride}, digests[i]);
  }
}

bool TDataCursor::AppendsInRun() const {
  if (!Table_ || ReadOnly || IsRemote()) return false;
  const TDataTable& table = *Table_;
  if (!table.IsInTransaction() || table.IsRollbackOnly() || table.IsReadOnly()) return false;
  if (HasAutoIncrement_ || AnyComputed_ || HasValidation_ || ChangeTracking || BitmapNeeded_ ||
      OpenBlobCount() != 0 || !Table_->DataFile().BlobFieldPositions().empty() ||
      WriteTextUpkeep() != nullptr)
    return false;
  if (!NoTriggers && GetSession().Engine.TriggerWanted()) return false;
  if (!RefreshSuspended && TableChanged()) return false;
  const TBTreeNavigator* nav = Navigator_.get();
  return nav && !nav->RangeActive() && BoundsStamp_.Nav == nav && NavStampNow() == BoundsStamp_;
}

namespace {

// Marks the header of `file` dirty as `times` calls of MarkHeaderDirty
// would: its change counter moves on by `times`.
void MarkHeaderDirtyTimes(TTableFile& file, uint32_t times) {
  if (times == 0) return;
  std::array<uint8_t, TableHeaderSize> header = file.GetHeader();
  PutLE32(header.data(), GetLE32(header.data()) + times - 1);
  file.RestoreHeader(header);
  file.MarkHeaderDirty();
}

}  // namespace

void TDataCursor::AppendRecords(uint8_t* records, size_t stride, size_t count, bool computeHash,
                                size_t& appended) {
  appended = 0;
  if (count == 0 || stride < std::max<size_t>(RecordLength_, RecordHeaderSize) || !AppendsInRun())
    return;
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  TAppendWay way;
  way.ComputeHash = computeHash;
  way.Flush = false;
  way.GrowthRoom = data.GrowthRoom();
  way.InRun = true;
  // Each append would start and end with the before-image cleared.
  std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
  // What each append does after its write and that only the last one's
  // shows, for the appends so far: the headers marked as each one's flush
  // marks them (inside the transaction nothing is written), the counters
  // saved, and the range bounds moved on by one key each, as the
  // navigator's bounds found in the tree as the append found it are. After
  // a failed write (undone by then) the bounds stand as the append before
  // it left them: found in the tree as the failed one found it, with the
  // headers' marks of the appends before it.
  TIndexFile* const index = table.IndexFile();
  const bool marksIndex = index && index->IsOpen();
  bool settled = false;
  const auto settle = [&](const TNavStamp* failedAt) {
    settled = true;
    if (appended == 0) return;
    const auto times = static_cast<uint32_t>(appended);
    if (data.IsOpen()) MarkHeaderDirtyTimes(data, times);
    if (marksIndex) MarkHeaderDirtyTimes(*index, times);
    SaveChangeCounters();
    for (size_t i = 0; i < appended; ++i) Navigator_->BoundsAfterOneKeyAdded();
    if (failedAt) {
      BoundsStamp_ = *failedAt;
      if (data.IsOpen()) BoundsStamp_.DataCount += times;
      if (marksIndex) BoundsStamp_.IndexCount += times;
    } else {
      BoundsStamp_ = NavStampNow();
    }
    SyncFromNavigator();
    NavStamp_ = {};
  };
  // The index descriptors as the run's last append found them (0: none
  // yet). While they stand, the keys' slots and trees that append laid out
  // and checked serve the next one as they are.
  uint64_t keysStamp = 0;
  TDataTable::TAppendLockRun locks;
  while (appended < count) {
    const std::span<uint8_t> record(records + appended * stride, stride);
    // A block past the end, whose lock the transaction only notes.
    const uint32_t n = data.GetNextFreeRecord();
    if (n <= data.GetBlockCount()) break;
    const TNavStamp start = NavStampNow();
    way.KeysLaidOut = keysStamp != 0 && index->DescriptorStamp() == keysStamp &&
                      NewKeys_.Count() == size_t{index->GetIndexCount()} + 1;
    bool first = true, taken = true, failed = false;
    RunWrite(ekInsert, record, -1, [&] {
      // Run again after its failure as AppendRecord would run it.
      if (!first) return AppendPass(record, false, false, false, false, computeHash);
      first = false;
      try {
        taken = SkipsLocks() || table.NoteAppendLock(n, &locks);
        if (taken) WriteAppend(record, n, way, nullptr);
      } catch (...) {
        failed = true;
        settle(&start);
        throw;
      }
    });
    if (!taken) break;
    if (failed) {
      // The record-error event aborted the record or ran it again.
      ++appended;
      return;
    }
    WriteDone_ = true;
    std::memcpy(CurrentRecord_.data(), WorkRecord_.data(), RecordLength_);
    SetBufferRecordNumber(record, n);
    ++appended;
    if (marksIndex) keysStamp = index->DescriptorStamp();
  }
  if (!settled) settle(nullptr);
}

void TDataCursor::AppendPass(std::span<uint8_t> record, bool reposition, bool keepRecordNumber,
                             bool keepAutoInc, bool skipKeyChecks, bool computeHash) {
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  table.CheckNotRollbackOnly();
  std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
  RunTrigger(tkBeforeInsert, -1, BeforeImage_, record);
  const bool inTransaction = table.IsInTransaction();
  uint32_t n = 0;
  {
    TWriteLocks locks{*this};
    if (inTransaction) {
      RefreshIfChanged();
    } else {
      AcquireWriteLock();
      locks.WriteLock = !SkipsLocks();
    }
    n = data.GetNextFreeRecord();
    LockRecord(n);
    locks.Record = SkipsLocks() ? 0 : n;
    const uint8_t activeSlot = IndexSlot_;
    TAppendWay way;
    way.KeepRecordNumber = keepRecordNumber;
    way.KeepAutoInc = keepAutoInc;
    way.SkipKeyChecks = skipKeyChecks;
    way.ComputeHash = computeHash;
    TBTreeSpot inserted;
    const TAppended done = WriteAppend(record, n, way, reposition ? &inserted : nullptr);
    n = done.Record;
    WriteDone_ = true;
    std::memcpy(CurrentRecord_.data(), WorkRecord_.data(), RecordLength_);
    FreeAllBlobs(false, true);
    PhysicalRecord_ = n;
    SetBufferRecordNumber(record, n);
    const bool switched = IndexSlot_ != activeSlot;
    if (switched) SelectIndex(activeSlot);
    RefreshAfterRecordChange(n, CurrentRecord_);
    RefindAfterWrite(reposition, done.Before, false, switched ? 0 : 1,
                     switched ? nullptr : done.ActivePlace, WrittenActiveKey(NewKeys_));
  }
  RunTrigger(tkAfterInsert, static_cast<int32_t>(n), BeforeImage_, CurrentRecord_);
  std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
}

TDataCursor::TAppended TDataCursor::WriteAppend(std::span<const uint8_t> record, uint32_t n,
                                                TAppendWay& way, TBTreeSpot* inserted) {
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  const uint8_t activeSlot = IndexSlot_;
  std::memcpy(WorkRecord_.data(), record.data(), RecordLength_);
  if (!way.KeepRecordNumber) SetBufferRecordNumber(WorkRecord_, 0);
  if (!way.KeepAutoInc && !way.InRun) AssignAutoIncValues(WorkRecord_, false);
  if (HasValidation_) ValidateRecord(WorkRecord_);
  AssignRecordID(WorkRecord_, false);
  if (way.ComputeHash) SetBufferRecordHash(WorkRecord_, ComputeRecordHash(WorkRecord_));
  SetBufferStatus(WorkRecord_, ChangeTracking ? RECORD_CHANGED : RECORD_ACTIVE);
  TRecordKeys& keys = NewKeys_;
  BuildRecordKeys(WorkRecord_, keys, way.KeysLaidOut ? &keys : nullptr);
  const auto slots = static_cast<uint8_t>(keys.Count());
  TIndexFile& index = *table.IndexFile();
  // The checks follow the index descriptors and the keys' trees alone: the
  // next append of a run takes them as they are while the keys stand.
  TAppendWay::TKeyChecks& checks = way.Checks;
  if (!way.KeysLaidOut) {
    checks = {};
    for (uint8_t slot = 0; !way.SkipKeyChecks && slot < slots; ++slot) {
      if (!NeedsUniqueCheck(index, slot, false)) continue;
      ++checks.Count;
      checks.First = checks.First || slot == 0;
    }
    checks.FirstOnlyBytewise =
        checks.Count == 1 && checks.First &&
        ComparesBytewise(*SlotLayouts_[0].Layout, index.GetIndexDescriptor(0));
  }
  // When the first index is the only one to check and the record goes to
  // the end of the file, its key is inserted first, before anything else
  // changes: the insert refuses a duplicate as the look-up would, having
  // changed nothing, and the look-up's descent is saved. The keys still go
  // in slot by slot. Values to post, a free slot to take or a full table
  // could fail after the insert: those appends look the key up first.
  const bool insertFirst =
      checks.FirstOnlyBytewise && OpenBlobCount() == 0 && n > data.GetBlockCount() &&
      (data.GetBlockCount() < way.GrowthRoom || CanGrow(data));
  for (uint8_t slot = 0; !insertFirst && checks.Count != 0 && slot < slots; ++slot) {
    if (!NeedsUniqueCheck(index, slot, false)) continue;
    // Each tree was checked against its slot's descriptor as the keys
    // were built.
    TBTree& tree = *SlotLayouts_[slot].Tree;
    if (tree.KeyExists(keys.Key(slot))) tree.RaiseDuplicateKey();
  }

  TAppended done;
  if (!way.InRun) done.Before = NavStampNow();
  TWriteUndo undo(*this, table, UndoImage_);
  bool blobsWritten = false;
  uint8_t firstSlot = 0;
  // Where the active index's key goes, for finding the new record's place
  // afterwards without a search.
  TBTreeSpot* const activePlace = Navigator_ && activeSlot < slots ? inserted : nullptr;
  done.ActivePlace = activePlace;
  const auto placeOf = [&](uint8_t slot) { return slot == activeSlot ? activePlace : nullptr; };
  if (insertFirst) {
    // A block past the end is not read: nothing to save before the insert.
    undo.SaveRecord(n);
    SlotLayouts_[0].Tree->InsertKey(keys.Key(0), n, placeOf(0));
    undo.Note(0, nullptr, keys.Key(0), n);
    firstSlot = 1;
  }
  try {
    if (!insertFirst) undo.SaveRecord(n);
    if (way.InRun) {
      // No value is open, as the run found the cursor: none to save or post.
      PostedBlobs_.clear();
    } else {
      undo.SaveBlobs(WorkRecord_);
      blobsWritten = PostRecordBlobs(WorkRecord_);
    }
    TRecord* buffer = nullptr;
    // Every byte of the slot is written below, so that an appended slot
    // need not be zeroed first.
    if (way.InRun && data.GetFreeHead() == 0) {
      // A run's record goes past the end (AppendRecords took n there): the
      // block AllocRecord would append comes dirty at once, as the
      // SetDirty below leaves it. Below the run's growth room the growth
      // check cannot refuse it, and is not asked.
      buffer = static_cast<TRecord*>(data.NewDirtyBlock(
          TRecord::kFilledByTaker, data.GetBlockCount() >= way.GrowthRoom));
    } else {
      Retry([&] { return data.AllocRecord(this, buffer, true); });
    }
    if (insertFirst && buffer->BlockNumber() != n) {
      ReleaseRecordBuffer(buffer);
      data.RaiseBuffersCorrupt();
    }
    n = buffer->BlockNumber();
    const size_t copied = std::min<size_t>(RecordLength_, buffer->Size());
    std::memcpy(buffer->Data(), WorkRecord_.data(), copied);
    if (copied < buffer->Size()) std::memset(buffer->Data() + copied, 0, buffer->Size() - copied);
    // A change-tracking record's link names the record it changes in the
    // master: a new record keeps the caller's number, 0 unless kept.
    if (!ChangeTracking) buffer->StoreLink(n);
    buffer->SetDirty(true);
    ReleaseRecordBuffer(buffer);
    // Written here with its hash: a read need not digest it again.
    if (!ChangeTracking && !Temporary) table.NoteRecordHashChecked(n);
    data.IncRecordCount();
    if (!way.InRun) AssignAutoIncValues(WorkRecord_, true);
    AssignRecordID(WorkRecord_, true);
    for (uint8_t slot = firstSlot; slot < slots; ++slot) {
      SlotLayouts_[slot].Tree->InsertKey(keys.Key(slot), n, placeOf(slot));
      undo.Note(slot, nullptr, keys.Key(slot), n);
    }
    table.NoteIndexChange();
    SetBufferRecordNumber(WorkRecord_, n);
    if (ITextIndexUpkeep* text = way.InRun ? nullptr : WriteTextUpkeep()) {
      text->AddRecord(*this, n, WorkRecord_);
      undo.NoteTextKeys(text->TakeChanges(*this));
    }
    if (way.Flush) FlushBuffers(false, false, blobsWritten, true, true);
  } catch (...) {
    UndoFailedWrite(*this, table, undo);
    NavStamp_ = {};
    throw;
  }
  done.Record = n;
  return done;
}

// ---- Modify -------------------------------------------------------------------------

void TDataCursor::ModifyRecord(std::span<uint8_t> record, bool releaseEditLock, bool skipKeyChecks,
                               bool reposition) {
  if (ReadOnly) Raise(TOLVAN_OSEACCES);
  if (IsRemote()) return RemoteWrite(REQUEST_MODIFYRECORD, record, releaseEditLock, reposition);
  CheckRecord(record);
  const int32_t n = static_cast<int32_t>(GetBufferRecordNumber(BeforeImage_));
  RunWrite(ekUpdate, record, n,
           [&] { ModifyPass(record, releaseEditLock, skipKeyChecks, reposition); });
}

void TDataCursor::ModifyPass(std::span<uint8_t> record, bool releaseEditLock, bool skipKeyChecks,
                             bool reposition) {
  TDataTable& table = *Table_;
  table.CheckNotRollbackOnly();
  const uint32_t n = GetBufferRecordNumber(BeforeImage_);
  if (n == 0) Raise(TOLVAN_NOCURRREC);
  RunTrigger(tkBeforeUpdate, static_cast<int32_t>(n), BeforeImage_, record);
  const bool pessimistic = GetSession().LockProtocol == lpPessimistic;
  {
    TWriteLocks locks{*this};
    if (table.IsInTransaction()) {
      RefreshIfChanged();
    } else {
      AcquireWriteLock();
      locks.WriteLock = !SkipsLocks();
    }
    // The record itself, wherever a refresh under the lock moved the cursor.
    PhysicalRecord_ = n;
    ReadRecordAt(n);
    if (!SkipsLocks() && (!pessimistic || !table.IsRecordLocked(n))) {
      // Optimistic, or an edit that never took its lock: lock for the write,
      // the record as the edit read it. Only here is the record compared
      // with the edit's image (the other ways look only for a deletion).
      if (GetBufferRecordHash(CurrentRecord_) != GetBufferRecordHash(BeforeImage_) ||
          GetBufferStatus(CurrentRecord_) == RECORD_DELETED ||
          BlobSlotsDiffer(*this, CurrentRecord_, BeforeImage_)) {
        Raise(TOLVAN_KEYORRECDELETED);
      }
      LockRecord(n);
      locks.Record = n;
    } else if (GetBufferStatus(CurrentRecord_) == RECORD_DELETED) {
      Raise(TOLVAN_KEYORRECDELETED);
    }
    const uint8_t activeSlot = IndexSlot_;

    std::memcpy(WorkRecord_.data(), record.data(), RecordLength_);
    SetBufferRecordNumber(WorkRecord_, n);
    SetBufferStatus(WorkRecord_, ChangeTracking ? RECORD_CHANGED : RECORD_ACTIVE);
    if (HasValidation_) ValidateRecord(WorkRecord_);
    if (!KeepRecordIDs) SetBufferRecordID(WorkRecord_, GetBufferRecordID(CurrentRecord_));
    if (!ChangeTracking) SetBufferRecordHash(WorkRecord_, ComputeRecordHash(WorkRecord_));
    TRecordKeys& oldKeys = DeleteKeys_;
    TRecordKeys& keys = NewKeys_;
    BuildRecordKeys(WorkRecord_, keys);
    const auto slots = static_cast<uint8_t>(keys.Count());
    // Mostly a change of values outside the keys: when every slot's key reads
    // the same bytes of both records, every old key is the new one and the
    // old keys are not built (nor compared); otherwise an old key that would
    // come out as the new one is copied, not built.
    bool allKept = true;
    for (uint8_t slot = 0; allKept && slot < slots; ++slot) {
      allKept = SlotLayouts_[slot].Tree->Layout().ReadsSameBytes(WorkRecord_.data(),
                                                                 CurrentRecord_.data());
    }
    if (!allKept) BuildRecordKeys(CurrentRecord_, oldKeys, &keys, WorkRecord_.data());
    const auto kept = [&](uint8_t slot) { return allKept || keys.Same(oldKeys, slot); };
    TIndexFile& index = *table.IndexFile();
    for (uint8_t slot = 0; !skipKeyChecks && slot < slots; ++slot) {
      if (!NeedsUniqueCheck(index, slot, kept(slot))) continue;
      TBTree& tree = *SlotLayouts_[slot].Tree;
      if (tree.KeyExists(keys.Key(slot))) tree.RaiseDuplicateKey();
    }

    const TNavStamp before = NavStampNow();
    TWriteUndo undo(*this, table, UndoImage_);
    bool keyChanged = false;
    bool blobsWritten = false;
    // Without a BLOB file and with no value open on the cursor there is no
    // value to save, post, drop or free: the BLOB steps below are skipped,
    // each of which would find nothing to do (posting would only empty the
    // list of values posted).
    const bool blobs = table.BlobFile() != nullptr || !OpenBlobs_.empty();
    try {
      undo.NoteRecord(n);
      std::vector<uint32_t> held;
      if (blobs) {
        undo.SaveBlobs(WorkRecord_);
        held = OpenBlobChains();
        blobsWritten = PostRecordBlobs(WorkRecord_);
      } else {
        PostedBlobs_.clear();
      }
      TRecord* buffer = nullptr;
      // Pinned as a read pins it (its own number stored), so that the image
      // is the block as the read of the record left it.
      Retry([&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, true, false, buffer); });
      undo.SaveRecordImage(*buffer);
      // A change-tracking record keeps the link it has: the master record
      // it changes, or 0 for a record new in this copy.
      const uint32_t link = ChangeTracking ? GetRecordLink(buffer->Data()) : n;
      std::memcpy(buffer->Data(), WorkRecord_.data(),
                  std::min<size_t>(RecordLength_, buffer->Size()));
      buffer->StoreLink(link);
      buffer->SetDirty(true);
      ReleaseRecordBuffer(buffer);
      AssignRecordID(WorkRecord_, true);
      RaiseAutoIncCounter(WorkRecord_);
      for (uint8_t slot = 0; !allKept && slot < slots; ++slot) {
        if (kept(slot)) continue;
        SlotLayouts_[slot].Tree->ReplaceKey(oldKeys.Key(slot), keys.Key(slot), n);
        undo.Note(slot, oldKeys.Key(slot), keys.Key(slot), n);
        keyChanged = true;
      }
      if (ITextIndexUpkeep* text = WriteTextUpkeep()) {
        if (text->UpdateRecord(*this, n, CurrentRecord_, WorkRecord_)) keyChanged = true;
        undo.NoteTextKeys(text->TakeChanges(*this));
      }
      // Stored values the record names no more (made NULL, or replaced by a
      // value of another chain) go onto the free list, as the tail of a
      // shortened value does. Only now: the full-text upkeep above read the
      // old words from them.
      if (blobs) {
        for (const TStoredBlobChain& chain :
             DroppedBlobChains(CurrentRecord_, WorkRecord_, held)) {
          undo.SaveDroppedChain(chain.First);
          if (FreeDroppedBlobChain(chain)) blobsWritten = true;
        }
      }
      if (keyChanged) table.NoteIndexChange();
      FlushBuffers(false, false, blobsWritten, keyChanged, true);
    } catch (...) {
      UndoFailedWrite(*this, table, undo);
      NavStamp_ = {};
      throw;
    }
    WriteDone_ = true;
    std::memcpy(CurrentRecord_.data(), WorkRecord_.data(), RecordLength_);
    if (blobs) FreeAllBlobs(false, true);
    if (pessimistic && releaseEditLock && locks.Record == 0 && !SkipsLocks()) locks.Record = n;
    const bool switched = IndexSlot_ != activeSlot;
    if (switched) SelectIndex(activeSlot);
    const bool activeKept = !switched && activeSlot < slots && kept(activeSlot);
    // Found again on its kept key, the record is where the navigator's list
    // has it: the list need not be made anew.
    RefreshAfterRecordChange(n, CurrentRecord_, activeKept && reposition);
    RefindAfterWrite(reposition, before, activeKept, 0, nullptr, WrittenActiveKey(keys));
  }
  RunTrigger(tkAfterUpdate, static_cast<int32_t>(n), BeforeImage_, CurrentRecord_);
  std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
}

// ---- Delete -------------------------------------------------------------------------

void TDataCursor::DeleteRecord(std::span<uint8_t> record, bool reposition) {
  if (ReadOnly) Raise(TOLVAN_OSEACCES);
  if (IsRemote()) return RemoteWrite(REQUEST_DELETERECORD, record, false, reposition);
  CheckRecord(record);
  const int32_t n = static_cast<int32_t>(PhysicalRecord_);
  RunWrite(ekDelete, record, n, [&] { DeletePass(record, reposition); });
}

void TDataCursor::DeletePass(std::span<uint8_t> record, bool reposition) {
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  table.CheckNotRollbackOnly();
  if (Bof_ && Eof_) Raise(TOLVAN_NOCURRREC);
  std::memcpy(BeforeImage_.data(), CurrentRecord_.data(), RecordLength_);
  const uint32_t n = PhysicalRecord_;
  if (n == 0) Raise(TOLVAN_NOCURRREC);
  RunTrigger(tkBeforeDelete, static_cast<int32_t>(n), BeforeImage_, CurrentRecord_);
  {
    TWriteLocks locks{*this};
    if (table.IsInTransaction()) {
      RefreshIfChanged();
    } else {
      AcquireWriteLock();
      locks.WriteLock = !SkipsLocks();
    }
    // The record itself, wherever a refresh under the lock moved the cursor.
    PhysicalRecord_ = n;
    ReadRecordAt(n);
    // A record already deleted is refused whatever the cursor's mode; the
    // change check needs other users, which an Exclusive cursor has none of.
    if (GetBufferStatus(CurrentRecord_) == RECORD_DELETED ||
        (!Exclusive && GetBufferRecordHash(CurrentRecord_) != GetBufferRecordHash(record))) {
      Raise(TOLVAN_KEYORRECDELETED);
    }
    LockRecord(n);
    locks.Record = SkipsLocks() ? 0 : n;
    const uint8_t activeSlot = IndexSlot_;
    TRecordKeys& keys = DeleteKeys_;
    BuildRecordKeys(CurrentRecord_, keys);

    const TNavStamp before = NavStampNow();
    TWriteUndo undo(*this, table, UndoImage_);
    bool blobsWritten = false;
    try {
      undo.SaveRecord(n);
      // The look-up that found the record may have traced its key's slots
      // in the active index: the tree takes them where they still hold.
      const TBTreeTrace* trace = Navigator_ ? &Navigator_->ExactTrace() : nullptr;
      for (size_t slot = 0; slot < keys.Count(); ++slot) {
        // Each tree was checked against its slot's descriptor as the keys
        // were built.
        SlotLayouts_[slot].Tree->DeleteKey(keys.Key(slot), trace);
        undo.Note(static_cast<uint8_t>(slot), keys.Key(slot), nullptr, n);
      }
      table.NoteIndexChange();
      data.DecRecordCount();
      if (ITextIndexUpkeep* text = WriteTextUpkeep()) {
        text->RemoveRecord(*this, n, CurrentRecord_);
        undo.NoteTextKeys(text->TakeChanges(*this));
      }
      // The record's values are emptied: their chains go onto the free list.
      if (GetBlobFieldCount() != 0) {
        std::memcpy(WorkRecord_.data(), CurrentRecord_.data(), RecordLength_);
        EmptyBlobFields(WorkRecord_);
        undo.SaveBlobs(WorkRecord_);
        blobsWritten = PostRecordBlobs(WorkRecord_);
      }
      TRecord* buffer = nullptr;
      Retry([&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer); });
      FreeRecord(*buffer);
      // The freed slot names no block of its freed values any more, but keeps
      // the stamps their blocks carry: a repair's undelete finds them by it.
      if (blobsWritten) {
        KeepFreedBlobStamps(data.Fields(), WorkRecord_, {buffer->Data(), buffer->Size()});
      }
      buffer->SetDirty(true);
      ReleaseRecordBuffer(buffer);
      FlushBuffers(false, false, blobsWritten, true, true);
    } catch (...) {
      UndoFailedWrite(*this, table, undo);
      NavStamp_ = {};
      // The emptied values opened for the delete.
      FreeAllBlobs(false, true);
      throw;
    }
    WriteDone_ = true;
    SetBufferStatus(CurrentRecord_, RECORD_DELETED);
    FreeAllBlobs(false, true);
    // A navigator made anew has its bounds from the tree as the delete left it.
    const bool switched = IndexSlot_ != activeSlot;
    if (switched) SelectIndex(activeSlot);
    RefreshAfterRecordDelete(n);
    RefindAfterWrite(reposition, before, false, switched ? 0 : -1);
  }
  std::fill(WorkRecord_.begin(), WorkRecord_.end(), 0);
  SetBufferRecordNumber(WorkRecord_, n);
  RunTrigger(tkAfterDelete, static_cast<int32_t>(n), BeforeImage_, WorkRecord_);
  std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
}

}  // namespace tolvan
