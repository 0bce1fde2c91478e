#include "engine/tables/resultappend.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafile.h"
#include "engine/storage/digest.h"
#include "engine/storage/digestlanes.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/btree.h"
#include "engine/tables/btreenav.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"

namespace tolvan {

namespace {

// The pages of one level being filled: the page taking slots and the one
// before it, whose next-page link waits for its successor. Both stay pinned
// until released; a failure releases them.
class TLevelPages {
 public:
  explicit TLevelPages(TIndexFile& file) : File_(file) {}
  ~TLevelPages() {
    if (Prior) File_.ReleaseBuffer(Prior);
    if (Current) {
      // A page left half-filled by a failure keeps the slots it took.
      MarkChanged(*Current);
      File_.ReleaseBuffer(Current);
    }
  }
  TLevelPages(const TLevelPages&) = delete;
  TLevelPages& operator=(const TLevelPages&) = delete;

  // A new page of `kind` becomes the current one, chained after the former.
  void Start(uint8_t slot, uint8_t kind, const TBTree& tree) {
    TPage* page = nullptr;
    if (!File_.AllocPage(nullptr, slot, page)) tree.RaiseCorrupt();
    page->SetPageKind(kind);
    if (Prior) File_.ReleaseBuffer(Prior);
    Prior = Current;
    Current = page;
    if (Prior) {
      Prior->SetNextPage(Current->BlockNumber());
      Current->SetPriorPage(Prior->BlockNumber());
    }
  }

  // Slots go in through the current page's contents alone (AppendSlot):
  // the page is marked changed and dirty once, when it is full, rather than
  // at every slot. It stays pinned while it fills, and nothing reads the
  // tree before its root is set.
  static void MarkChanged(TPage& page) {
    page.Touch();
    page.SetDirty(true);
  }
  bool AppendSlot(const uint8_t* key, uint32_t link, uint32_t count) {
    return static_cast<TPageContent&>(*Current).AppendSlot(key, link, count);
  }
  size_t AppendLeafSlots(const uint8_t* keys, const uint32_t* links, const uint32_t* order,
                         size_t count) {
    return static_cast<TPageContent&>(*Current).AppendLeafSlots(keys, links, order, count);
  }

  TPage* Prior = nullptr;
  TPage* Current = nullptr;

 private:
  TIndexFile& File_;
};

// One slot of a level: the key, where it points and how many keys are under
// it (1 in a leaf).
struct TLevelEntry {
  const uint8_t* Key;
  uint32_t Link;
  uint32_t Count;
};

}  // namespace

TResultAppender::TResultAppender(TDataCursor& result, size_t maxGathered, size_t expectedRows)
    : Result_(result), MaxGathered_(maxGathered) {
  Gathering_ = Qualifies();
  if (!Gathering_) return;
  TIndexFile& index = *Result_.Table()->IndexFile();
  Slots_.resize(size_t{index.GetIndexCount()} + 1);
  const TDataFile& data = Result_.Table()->DataFile();
  Work_.resize(Result_.GetRecordBufferLength());
  for (uint8_t slot = 0; slot < Slots_.size(); ++slot) {
    TSlotKeys& keys = Slots_[slot];
    keys.Layout = Result_.TableKeyLayout(slot);
    keys.KeySize = keys.Layout->KeySize();
    keys.Integer = TIntegerKeys::For(index.GetIndexDescriptor(slot), data.Fields(), Work_.size());
    if (keys.Integer && keys.Integer->KeySize() != keys.KeySize) keys.Integer.reset();
    // Room only: the pages of what is not filled are never touched.
    const size_t rows =
        std::min(expectedRows, MaxGathered_ / (keys.KeySize + sizeof(uint32_t)) + 1);
    keys.Keys.reserve(rows * keys.KeySize);
    keys.Links.reserve(rows);
  }
  PlainDigest_ = std::none_of(data.Fields().begin(), data.Fields().end(),
                              [](const auto& field) { return field.IsBlob() && !field.Computed; });
  // A row is validated only where a field asks for it: found once here
  // instead of looked for in every row.
  Validated_ = std::any_of(data.Fields().begin(), data.Fields().end(), [](const auto& field) {
    return field.Required || !field.MinValue.empty() || !field.MaxValue.empty();
  });
  // Likewise the auto-increment counter follows a row only where a field
  // counts (the cursor's AssignAutoIncValues does nothing otherwise).
  AutoIncrement_ = std::any_of(data.Fields().begin(), data.Fields().end(), [](const auto& field) {
    return field.FieldType == fldINTEGER && field.SubType == fldstAUTOINC;
  });
  // A key holding the digest (DISTINCT's index) is built as the row is
  // written: its digest cannot wait. Otherwise the digests wait, and are
  // made from the written records, which hold every byte of the row.
  Deferred_ = PlainDigest_ && Work_.size() > RecordHeaderSize &&
              data.GetRecordLength() >= Work_.size();
  for (uint8_t slot = 0; slot < Slots_.size() && Deferred_; ++slot) {
    const TIndexDescriptor* desc = Result_.GetIndexDesc(slot);
    for (uint16_t i = 0; desc && i < desc->FieldCount; ++i)
      if (desc->FieldNumbers[i] == RECORDHASH_FIELDNO) Deferred_ = false;
  }
  if (Deferred_) Pending_.reserve(kDigestBatch);
  // A fresh file, no block of it parked or journalled, may take its
  // records in runs written straight to it (WriteRun). Buffers it holds lie
  // past its end (TBufferedFile::KeepLeftovers): the blocks up to the
  // cache's limit take them over, the rest go before the first run.
  RunsAllowed_ = Deferred_ && !data.IsEncrypted() && data.GetBlockCount() == 0 &&
                 data.ParkedBlockCount() == 0 && !data.Journal() && !data.WriteGuard();
  // Such a file is this cursor's alone and goes at its close: the records
  // written past the cache's buffers, up to kMaxHeld bytes, stay in memory
  // (TEngineFile::HoldTail), where the reads of the result find them,
  // rather than going to the disk and being read back from it.
  if (RunsAllowed_) Result_.Table()->DataFile().HoldTail(kMaxHeld);
}

TResultAppender::~TResultAppender() {
  // A generator that stops on an error leaves the rows written so far
  // readable, as row-by-row appends would.
  DigestPending();
  try {
    WriteRun();
  } catch (...) {
    return;
  }
  if (!Gathering_ || Broken_) return;
  try {
    Finish();
  } catch (...) {
  }
}

bool TResultAppender::Qualifies() const {
  const TDataCursor& c = Result_;
  TDataTable* table = c.Table();
  if (!table || c.IsRemote() || !c.Temporary || !c.Exclusive || !c.NoTriggers || c.ChangeTracking ||
      c.ReadOnly || c.GetBlobFieldCount() > 0 || c.GetFilterCount() > 0 || table->IsInTransaction())
    return false;
  // The text index keeps no words for a result: no field of it is indexed,
  // and the cursor's own upkeep would add nothing.
  const TIndexDescriptor* text = c.GetIndexDesc(TextIndexSlot);
  if (c.TextIndexUpkeep && c.TextIndexUpkeep != &FullTextUpkeep()) return false;
  if (text && text->FieldCount > 0 && text->FieldNumbers[0] != 0) return false;
  if (table->DataFile().GetRecordCount() != 0) return false;
  const TIndexFile& index = *table->IndexFile();
  for (uint8_t slot = 0; slot <= index.GetIndexCount(); ++slot)
    if (index.GetRootPage(slot) != 0) return false;
  return true;
}

void TResultAppender::Append(std::span<uint8_t> row, bool hashed) {
  if (!Gathering_) {
    Result_.AppendRecord(row, false, false, /*keepAutoInc=*/true, /*skipKeyChecks=*/true,
                         /*computeHash=*/!hashed);
    return;
  }
  try {
    WriteRecord(row, hashed);
  } catch (...) {
    // The rows written before this one are whole, as row-by-row appends
    // leave them.
    DigestPending();
    Broken_ = true;
    Gathering_ = false;
    try {
      WriteRun();
    } catch (...) {
    }
    throw;
  }
  if (GatheredBytes_ > MaxGathered_) Finish();
}

// The steps of the cursor's append for such a table, its keys gathered
// instead of inserted.
void TResultAppender::WriteRecord(std::span<uint8_t> row, bool hashed) {
  TDataCursor& c = Result_;
  TDataTable& table = *c.Table();
  TDataFile& data = table.DataFile();
  if (row.size() < Work_.size()) c.Raise(TOLVAN_INVALIDBLOBLEN);
  table.CheckNotRollbackOnly();
  // Once records go in runs, the record is put together in its slot of the
  // run rather than in Work_ and copied there. A row that fails leaves the
  // slot to the next one.
  uint8_t* const work = InRuns_ ? RunSlot() : Work_.data();
  const std::span<uint8_t> record(work, Work_.size());
  std::memcpy(work, row.data(), Work_.size());
  SetRecordLink(work, 0);
  if (Validated_) c.ValidateRecord(record);
  // The RecordID the cursor's append gives (AssignRecordID): the next one
  // unless the row keeps its own; the header's last one follows the row.
  if (!c.KeepRecordIDs) {
    const uint32_t next = data.GetLastRecordID() + 1;
    SetRecordID(work, next == 0 ? 1 : next);
  }
  // Without BLOB slots the digest is the body's own, as CalcRecordHash
  // makes it for such a record; where no key holds it, it is made with
  // those of the next few rows (DigestPending).
  const bool deferred = !hashed && Deferred_;
  if (!hashed && !deferred)
    SetRecordHash(work, PlainDigest_
                            ? MD5OfBuffer(work + RecordHeaderSize, Work_.size() - RecordHeaderSize)
                            : c.ComputeRecordHash(record));
  SetRecordStatus(work, RECORD_ACTIVE);
  // The records the cache's buffers hold go through them (a result that
  // small is never written: a temporary table's buffers are dropped at
  // close). Past them the cache would write records out to make room for
  // each new one: those buffers are written now, as the cache would write
  // them, and left clean for the reads to come; the rest are packed into
  // runs and written as they fill, the bytes such writes would put at the
  // same places.
  if (RunsAllowed_ && !InRuns_ && data.GetBlockCount() > 0 &&
      data.GetBlockCount() >= data.CacheLimit()) {
    DigestPending();
    data.FlushBuffers(true);
    // A leftover that cannot go would hold the stale bytes of a block the
    // runs write: the records go on through the cache.
    RunsAllowed_ = data.DropLeftovers();
    if (RunsAllowed_) {
      RunLength_ = data.GetRecordLength();
      RunRoom_ = std::max<size_t>(1, kRunBytes / RunLength_);
      InRuns_ = true;
    }
  }
  const uint32_t n = InRuns_ ? PlaceInRun(work, deferred) : WriteThroughCache(deferred);
  data.IncRecordCount();
  if (AutoIncrement_) c.AssignAutoIncValues(record, true);
  if (const uint32_t id = GetRecordID(work); id > data.GetLastRecordID()) data.SetLastRecordID(id);
  for (uint8_t slot = 0; slot < Slots_.size(); ++slot) {
    TSlotKeys& keys = Slots_[slot];
    // The room grows by doubling, not by a resize per row.
    const size_t at = keys.Links.size() * keys.KeySize;
    if (keys.Keys.size() < at + keys.KeySize) {
      size_t size = std::max(2 * keys.Keys.size(), at + keys.KeySize);
      // Doubling stops at the reserved room while the key fits it.
      if (at + keys.KeySize <= keys.Keys.capacity()) size = std::min(size, keys.Keys.capacity());
      keys.Keys.resize(size);
    }
    if (keys.Integer)
      keys.Integer->Build(work, keys.Keys.data() + at);
    else
      keys.Layout->BuildKey(work, Work_.size(), keys.Keys.data() + at);
    keys.Links.push_back(n);
    GatheredBytes_ += keys.KeySize + sizeof(uint32_t);
  }
  // The row's link is its record number, as SetBufferRecordNumber puts it
  // (the row holds a whole record, checked above).
  SetRecordLink(row.data(), n);
  if (Pending_.size() >= kDigestBatch) DigestPending();
}

uint32_t TResultAppender::WriteThroughCache(bool deferred) {
  TDataCursor& c = Result_;
  TDataFile& data = c.Table()->DataFile();
  TRecord* buffer = nullptr;
  if (data.GetFreeHead() == 0) {
    // The block AllocRecord appends, dirty at once (every byte of it is
    // written below). The growth check cannot refuse a block below the
    // room the limits leave, worked out every few records: it is asked
    // only from there on, so that it refuses the same row.
    if (CachedCount_++ % kDigestBatch == 0) GrowthRoom_ = data.GrowthRoom();
    buffer = static_cast<TRecord*>(
        data.NewDirtyBlock(TRecord::kFilledByTaker, data.GetBlockCount() >= GrowthRoom_));
  } else {
    // A result table is this cursor's alone: no other writer makes the
    // cache start over, so a few attempts are plenty. Every byte of the
    // slot is written below, so that it need not be zeroed first.
    for (int attempt = 0; !data.AllocRecord(&c, buffer, true); ++attempt)
      if (attempt >= 64) c.Raise(TOLVAN_INDEXCORRUPT);
  }
  const uint32_t n = buffer->BlockNumber();
  const size_t copied = std::min<size_t>(Work_.size(), buffer->Size());
  std::memcpy(buffer->Data(), Work_.data(), copied);
  // Mostly the record fills its block: no call to clear nothing.
  if (copied < buffer->Size()) std::memset(buffer->Data() + copied, 0, buffer->Size() - copied);
  // The link goes straight into the copied bytes (the slot holds a whole
  // header): the buffer is dirty, or turns dirty next, which drops any
  // mark that its data are the file's bytes, as StoreLink would.
  SetRecordLink(buffer->Data(), n);
  buffer->SetDirty(true);
  if (deferred) {
    Pending_.push_back(buffer);
  } else {
    c.ReleaseRecordBuffer(buffer);
  }
  return n;
}

// The block NewBlock would append, taken as it takes it (the growth check,
// then the block count raised), its slot filled in the run. The growth
// check cannot refuse a block below the room the limits leave (worked out
// once a run): it is asked only from there on, so that it refuses the same
// row.
uint32_t TResultAppender::PlaceInRun(const uint8_t* record, bool deferred) {
  TDataFile& data = Result_.Table()->DataFile();
  if (RunCount_ == 0) GrowthRoom_ = data.GrowthRoom();
  if (data.GetBlockCount() >= GrowthRoom_) data.CheckCanGrow();
  const uint32_t n = data.GetBlockCount() + 1;
  if (n == 0) data.RaiseBuffersCorrupt();
  if (RunCount_ == 0) RunFirst_ = n;
  uint8_t* slot = RunSlot();
  if (record != slot) std::memcpy(slot, record, Work_.size());
  // The slot's bytes past the row's are zero, as the record's in the file.
  if (RunLength_ > Work_.size()) std::memset(slot + Work_.size(), 0, RunLength_ - Work_.size());
  SetRecordLink(slot, n);
  data.IncBlockCount();
  if (deferred) RunDigests_.push_back(static_cast<uint32_t>(RunCount_));
  if (++RunCount_ == RunRoom_) WriteRun();
  return n;
}

// The slot of the run the next record takes, the run's room made first
// where a write took it over (its bytes are set as records fill it).
uint8_t* TResultAppender::RunSlot() {
  if (Run_.size() < RunRoom_ * RunLength_) Run_.resize(RunRoom_ * RunLength_);
  return Run_.data() + RunCount_ * RunLength_;
}

void TResultAppender::WriteRun() {
  if (RunCount_ == 0) return;
  TDataFile& data = Result_.Table()->DataFile();
  const size_t length = data.GetRecordLength();
  // A batch's records at a time, in room on the stack: the run's digests
  // take no memory of their own.
  std::array<uint8_t*, kDigestBatch> records;
  for (size_t from = 0; from < RunDigests_.size(); from += kDigestBatch) {
    const size_t n = std::min(kDigestBatch, RunDigests_.size() - from);
    for (size_t i = 0; i < n; ++i) records[i] = Run_.data() + RunDigests_[from + i] * length;
    DigestRecords(records.data(), n);
  }
  RunDigests_.clear();
  const size_t count = RunCount_;
  RunCount_ = 0;
  {
    TFileAccess access(data);
    data.Seek(0, data.GetDataOffset() + static_cast<int64_t>(RunFirst_ - 1) * length);
    Run_.resize(count * length);
    data.WriteOwned(std::move(Run_));
    Run_.clear();
  }
  if (IBufferedFileOwner* owner = data.Owner()) owner->MarkFilesWritten();
}

void TResultAppender::DigestRecords(uint8_t* const* records, size_t n) {
  const size_t body = Work_.size() - RecordHeaderSize;
  std::array<const uint8_t*, kDigestBatch> bodies{};
  std::array<TDigest, kDigestBatch> digests;
  for (size_t i = 0; i < n; ++i) bodies[i] = records[i] + RecordHeaderSize;
  MD5OfBuffers(bodies.data(), body, n, digests.data());
  for (size_t i = 0; i < n; ++i) SetRecordHash(records[i], digests[i]);
}

void TResultAppender::DigestPending() {
  if (Pending_.empty()) return;
  std::array<uint8_t*, kDigestBatch> records;
  for (size_t i = 0; i < Pending_.size(); ++i) records[i] = Pending_[i]->Data();
  DigestRecords(records.data(), Pending_.size());
  for (TRecord* record : Pending_) Result_.ReleaseRecordBuffer(record);
  Pending_.clear();
}

void TResultAppender::Finish() {
  DigestPending();
  WriteRun();
  if (!Gathering_) return;
  Gathering_ = false;
  TDataCursor& c = Result_;
  TDataTable& table = *c.Table();
  try {
    for (uint8_t slot = 0; slot < Slots_.size(); ++slot) BuildIndex(slot, Slots_[slot]);
  } catch (...) {
    Broken_ = true;
    throw;
  }
  Slots_.clear();
  table.NoteIndexChange();
  c.FlushBuffers(false, false, false, true, true);
  // As after an append that keeps the cursor's place.
  if (TBTreeNavigator* nav = c.Navigator()) {
    nav->UpdateRangeBounds();
    c.SyncFromNavigator();
  } else {
    c.ResyncPosition();
  }
}

// Sorts the keys of one index and writes them level by level: full leaves
// chained left to right, then branch levels over the first key, page and
// key count of each page below, up to a single root page.
void TResultAppender::BuildIndex(uint8_t slot, TSlotKeys& keys) {
  const size_t count = keys.Links.size();
  if (count == 0) return;
  TDataCursor& c = Result_;
  TIndexFile& file = *c.Table()->IndexFile();
  const TKeyLayout& layout = *keys.Layout;
  const TBTree tree(file, slot, layout, c.Table(), &c);
  const size_t ks = keys.KeySize;
  auto keyAt = [&](uint32_t i) { return keys.Keys.data() + size_t{i} * ks; };

  auto before = [&](uint32_t a, uint32_t b) {
    return layout.CompareKeys(keyAt(a), keyAt(b), ks) < 0;
  };
  // Rows mostly arrive in strict key order (RecordID, an index's order, a
  // sorted TOP list): then there is nothing to sort, and no two keys are
  // equal. Otherwise the sorted keys are checked: keys of one index always
  // differ, and an equal pair would break every search.
  bool ascending = true;
  for (uint32_t i = 1; i < count && ascending; ++i) ascending = before(i - 1, i);
  std::vector<uint32_t> order;
  if (!ascending) {
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), before);
  }
  for (uint32_t i = 1; i < count && !ascending; ++i)
    if (layout.CompareKeys(keyAt(order[i - 1]), keyAt(order[i]), ks) == 0)
      tree.RaiseDuplicateKey();
  // The leaves take the keys in their order, straight from where they were
  // gathered, as many at a time as a leaf holds; each level above takes the
  // first key, page and key count of each page of the level below.
  const auto fillLeaf = [&](TLevelPages& pages, size_t from) {
    if (ascending)
      return pages.AppendLeafSlots(keyAt(static_cast<uint32_t>(from)), keys.Links.data() + from,
                                   nullptr, count - from);
    return pages.AppendLeafSlots(keys.Keys.data(), keys.Links.data(), order.data() + from,
                                 count - from);
  };
  std::vector<TLevelEntry> level;

  // First keys of the pages of each level, kept for the level above.
  std::vector<std::vector<uint8_t>> firstKeys;
  bool leaves = true;
  for (;;) {
    std::vector<uint8_t> firsts;
    std::vector<TLevelEntry> upper;
    {
      TLevelPages pages(file);
      uint32_t pageCount = 0;
      auto close = [&] {
        TPage& page = *pages.Current;
        TLevelPages::MarkChanged(page);
        firsts.insert(firsts.end(), page.GetSlotKey(1), page.GetSlotKey(1) + ks);
        upper.push_back(TLevelEntry{nullptr, page.BlockNumber(), page.GetTotalCount()});
      };
      const size_t entries = leaves ? count : level.size();
      for (size_t i = 0; i < entries;) {
        size_t taken = 0;
        if (pages.Current && leaves) {
          taken = fillLeaf(pages, i);
        } else if (pages.Current) {
          taken = pages.AppendSlot(level[i].Key, level[i].Link, level[i].Count) ? 1 : 0;
        }
        if (taken > 0) {
          i += taken;
          continue;
        }
        // The page is full: the next one starts. A new page that takes
        // nothing never will.
        if (pages.Current && pages.Current->GetKeyCount() == 0) tree.RaiseCorrupt();
        if (pages.Current) close();
        pages.Start(slot, leaves ? PAGE_LEAF : PAGE_BRANCH, tree);
        ++pageCount;
      }
      close();
      if (pageCount == 1) {
        pages.Current->SetPageKind(leaves ? PAGE_ROOTLEAF : PAGE_ROOTBRANCH);
        file.SetRootPage(slot, pages.Current->BlockNumber());
        return;
      }
    }
    for (size_t i = 0; i < upper.size(); ++i) upper[i].Key = firsts.data() + i * ks;
    firstKeys.push_back(std::move(firsts));
    level = std::move(upper);
    leaves = false;
  }
}

}  // namespace tolvan
