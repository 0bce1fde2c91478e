#include "engine/storage/bufferedfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/base/errorcodes.h"
#include "engine/base/lumenassert.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/writejournal.h"

namespace tolvan {

namespace {

// The memory one cached buffer costs beyond its data, counted when the
// engine's buffer memory is divided into buffers.
constexpr uint64_t kBufferOverhead = sizeof(TBuffer) + 3 * sizeof(void*);

// Images only where the buffers leave much of the memory unused: below
// that, a few chunks would be read whole for little gain.
constexpr uint64_t kLeastImageMemory = 256 << 10;
// The share of a cache's memory (one part in so many) its buffers take at
// most where blocks are small (TBufferedFile::BufferLimit).
constexpr uint64_t kBufferShare = 8;

// How many blocks ahead a run's entry asks for the buffer objects it will
// enter next.
constexpr uint32_t kEnterAhead = 8;

// Adds the image of `size` bytes at `target` to the `used` parts of a
// scattered read: the last part grows up (the next image in file order
// follows it in memory) or, `down`, down (the image lies just before it);
// otherwise the image starts a part.
void AddPart(iovec* parts, int& used, uint8_t* target, size_t size, bool down) {
  iovec* const last = used > 0 ? &parts[used - 1] : nullptr;
  if (last && !down && static_cast<uint8_t*>(last->iov_base) + last->iov_len == target) {
    last->iov_len += size;
  } else if (last && down && target + size == last->iov_base) {
    last->iov_base = target;
    last->iov_len += size;
  } else {
    parts[used++] = {target, size};
  }
}

// A place in the parts of a scattered read, moved through in file order:
// the bytes from the place on are copied in or out, or passed over.
class TPartsPlace {
 public:
  explicit TPartsPlace(const iovec* parts) : Part_(parts) {}
  // Copies `n` bytes from `from` into the parts (null: passes over them).
  void CopyIn(const uint8_t* from, size_t n) {
    Move(n, [&](uint8_t* at, size_t m) {
      if (from) std::memcpy(at, from, m);
      if (from) from += m;
    });
  }
  // Copies `n` bytes of the parts out to `to`.
  void CopyOut(uint8_t* to, size_t n) {
    Move(n, [&](uint8_t* at, size_t m) {
      std::memcpy(to, at, m);
      to += m;
    });
  }

 private:
  template <typename F>
  void Move(size_t n, F f) {
    while (n > 0) {
      const size_t m = std::min(n, Part_->iov_len - Offset_);
      f(static_cast<uint8_t*>(Part_->iov_base) + Offset_, m);
      n -= m;
      Offset_ += m;
      if (Offset_ == Part_->iov_len) {
        ++Part_;
        Offset_ = 0;
      }
    }
  }
  const iovec* Part_;
  size_t Offset_ = 0;
};

// The images of blocks `first` to `first` + `count` - 1 copied into the
// parts of a read of those blocks (in file order), as the read would put
// the disk's bytes there, when the images hold them all; otherwise false,
// having copied nothing. Parked blocks never lie in a run read.
bool CopyFromImages(const TBlockImages& images, uint32_t first, uint32_t count,
                    const iovec* parts) {
  if (images.ChunkCount() == 0) return false;
  const uint32_t perChunk = images.BlocksPerChunk();
  const size_t blockSize = images.ChunkBytes() / perChunk;
  const uint32_t end = first + count;
  // The last block of the run in the chunk of `b`. The blocks of one chunk
  // lie one after the other: held to the last of them, it holds them all.
  auto lastInChunk = [&](uint32_t b) {
    return std::min(end, images.FirstBlockOfChunk(b) + perChunk) - 1;
  };
  for (uint32_t b = first; b < end; b = lastInChunk(b) + 1) {
    if (!images.Find(b) || !images.Find(lastInChunk(b))) return false;
  }
  TPartsPlace place(parts);
  for (uint32_t b = first; b < end; b = lastInChunk(b) + 1) {
    place.CopyIn(images.Find(b), (lastInChunk(b) - b + 1) * blockSize);
  }
  return true;
}

// After blocks `first` to `first` + `read` - 1 were read from the disk into
// `parts` (in file order): each chunk of images not held that the read
// covers from its first block to its end, or to the file's last block
// `blockCount`, takes its blocks' disk images.
void KeepImages(TBlockImages& images, uint32_t first, uint32_t read, uint32_t blockCount,
                const iovec* parts) {
  const uint32_t perChunk = images.BlocksPerChunk();
  const size_t blockSize = images.ChunkBytes() / perChunk;
  const uint32_t last = first + read - 1;
  TPartsPlace place(parts);
  uint32_t at = first;  // the block the place stands at
  for (uint32_t start = images.FirstBlockOfChunk(first); start <= last; start += perChunk) {
    if (start < first) continue;
    const uint32_t blocks = std::min(perChunk, last - start + 1);
    if ((blocks < perChunk && last < blockCount) || images.Find(start)) continue;
    uint8_t* target = images.Prepare(start);
    if (!target) continue;
    place.CopyIn(nullptr, (start - at) * blockSize);
    place.CopyOut(target, blocks * blockSize);
    at = start + blocks;
    images.Commit(start, blocks);
  }
}

// The most bytes a flush packs for one write outside a commit's journal:
// the scratch image stays within the processor's second-level cache.
constexpr size_t kFlushPieceBytes = 256 << 10;

using TFlushItem = TBufferedFile::TFlushItem;

// A run of consecutive blocks a flush writes: its items From to To - 1.
struct TFlushRun {
  size_t From;
  size_t To;
};

// A commit's flush writes neighbouring runs with one write (of at most
// kFlushPieceBytes) when the blocks between them, at most this many bytes,
// are cached as the file holds them: one system call costs about as much
// as copying some 16 KB more, through the cache and then the kernel.
constexpr int64_t kGatherGapBytes = 4 << 10;

// What a flush works in, kept by the thread from flush to flush: the list
// of blocks it writes and the image it packs them into. Memory taken fresh
// for each flush costs a page fault per page it fills. A flush reached
// while another holds them (a kind's packing that flushes another file)
// takes memory of its own for the call.
class TFlushScratch {
 public:
  TFlushScratch() : Shared_(!Kept().InUse) {
    if (Shared_) Kept().InUse = true;
    Items().clear();
  }
  ~TFlushScratch() {
    if (Shared_) Kept().InUse = false;
  }
  TFlushScratch(const TFlushScratch&) = delete;
  TFlushScratch& operator=(const TFlushScratch&) = delete;
  std::vector<TFlushItem>& Items() { return Shared_ ? Kept().Items : Own_.Items; }
  // The runs of one gathered write.
  std::vector<TFlushRun>& Runs() { return Shared_ ? Kept().Runs : Own_.Runs; }
  // Room for `bytes`, contents undefined.
  uint8_t* Image(size_t bytes) {
    TRawBytes& image = Shared_ ? Kept().Image : Own_.Image;
    if (image.size() < bytes) image.resize(bytes);
    return image.data();
  }

 private:
  struct TMemory {
    std::vector<TFlushItem> Items;
    std::vector<TFlushRun> Runs;
    TRawBytes Image;
    bool InUse = false;
  };
  static TMemory& Kept() {
    thread_local TMemory kept;
    return kept;
  }
  bool Shared_;
  TMemory Own_;
};

}  // namespace

TBufferedFile::TBufferedFile(TOpenFileRegistry& files, IBufferedFileOwner* owner)
    : TEngineFile(files), Owner_(owner) {}

TBufferedFile::~TBufferedFile() { FreeAllBuffers(); }

void TBufferedFile::Open() {
  if (IsOpen()) return;
  TEngineFile::Open();
}

void TBufferedFile::Close() {
  FreeAllBuffers();
  Kept_ = TKeptImages();
  Images_.Release();
  Buffers_.Release();
  Pool_.Release();
  Objects_.Release();
  Arrays_.Release();
  ReadBuffer_ = {};
  Parts_ = {};
  Run_ = std::vector<TRunSlot>();
  TEngineFile::Close();
}

std::unique_ptr<TBuffer> TBufferedFile::NewBuffer() { return std::make_unique<TBuffer>(*this); }

uint32_t TBufferedFile::GetReadAheadCount(TDataCursor*, int) { return 1; }

void TBufferedFile::ResetLimits() {
  const uint32_t share = BufferLimit();
  const uint32_t whole = std::max<uint32_t>(1, GetMaxBufferCount());
  WholeLimit_ = whole > share ? whole : 0;
  Grown_ = false;
  SetLimit(share);
  ReadAheadLimit_ = std::max<uint32_t>(1, GetReadAheadLimit());
}

void TBufferedFile::SetLimit(uint32_t limit) {
  // New limits drop the images: parked blocks go back to buffers first.
  if (Images_.DirtyCount() > 0) UnparkAll();
  CacheLimit_ = limit;
  if (Spares_.size() > CacheLimit_) Spares_.resize(CacheLimit_);
  const uint64_t buffers = uint64_t{CacheLimit_} * (GetBufferSize() + kBufferOverhead);
  const uint64_t memory = GetCacheMemory();
  Images_.Configure(GetBlockSize(), memory >= buffers + kLeastImageMemory ? memory - buffers : 0);
}

void TBufferedFile::FitLimitToFile() {
  const bool fits = GetBlockCount() <= WholeLimit_;
  if (fits == Grown_) return;
  Grown_ = fits;
  if (fits) {
    // Every block of the file has room in a buffer: the buffers take the
    // whole memory, and the images, which would only copy what the buffers
    // hold, go.
    SetLimit(std::max(CacheLimit_, WholeLimit_));
    return;
  }
  // The file outgrew the memory: back to the buffers' share, the images
  // taking the rest. Only clean unpinned buffers leave (nothing is written
  // here); whatever else stays raises the limit as far as it needs.
  const uint32_t share = BufferLimit();
  for (TBuffer* b = Tail_; b && Buffers_.Size() > share;) {
    TBuffer* const prev = b->Prev_;
    if (!b->Dirty() && b->PinCount() == 0) RemoveBuffer(b);
    b = prev;
  }
  SetLimit(std::max<uint32_t>(share, static_cast<uint32_t>(Buffers_.Size())));
}

uint32_t TBufferedFile::BufferLimit() const {
  const uint32_t limit = std::max<uint32_t>(1, GetMaxBufferCount());
  // A buffer costs its block and its object, an image only its block; and a
  // block copied into a buffer keeps its image, so that the images alone
  // give the cache its reach. Where the object costs half a block or more,
  // every buffer beyond a working set takes the room of two or more images:
  // the buffers then take at most an eighth of the memory, the images the
  // rest, however high the count limit.
  const uint64_t memory = GetCacheMemory();
  const uint64_t share = memory / kBufferShare;
  if (GetBlockSize() > 2 * kBufferOverhead || memory - share < kLeastImageMemory) return limit;
  const uint64_t count = share / (GetBufferSize() + kBufferOverhead);
  return static_cast<uint32_t>(std::clamp<uint64_t>(count, 1, limit));
}

void TBufferedFile::WriteBuffer(const void* buffer, int32_t count) {
  WriteThroughImages(count, static_cast<const uint8_t*>(buffer),
                     [&] { TEngineFile::WriteBuffer(buffer, count); });
}

void TBufferedFile::WriteOwned(TRawBytes&& bytes) {
  const auto count = static_cast<int32_t>(bytes.size());
  // A commit's journal takes the bytes over without moving them: they stay
  // where they are while the journal lives.
  const uint8_t* data = bytes.data();
  WriteThroughImages(count, data, [&] { WriteFrom(data, count, &bytes); });
}

template <typename Write>
void TBufferedFile::WriteThroughImages(int32_t count, const uint8_t* data, Write write) {
  if (!Kept_.Empty()) DropKeptForWrite(Seek(1, 0) - GetDataOffset(), count);
  if (Images_.ChunkCount() == 0 || count == 0) {
    // A cut drops the images from its place on.
    DropImagesForWrite(count);
    write();
    return;
  }
  const int64_t start = Seek(1, 0) - GetDataOffset();
  try {
    write();
  } catch (...) {
    // What reached the disk is not known: the blocks parked in the chunks
    // the write touches go back to buffers, and the chunks go.
    const int64_t from = std::max<int64_t>(start, 0);
    if (start + count > from) {
      for (uint32_t block : Images_.DirtyBlocksIn(from, start + count - from)) Unpark(block);
    }
    DropImagesForWrite(start, count);
    throw;
  }
  Images_.Store(start, data, count);
}

void TBufferedFile::DropImagesForWrite(int32_t count) {
  if (Images_.ChunkCount() == 0) return;
  DropImagesForWrite(Seek(1, 0) - GetDataOffset(), count);
}

void TBufferedFile::DropImagesForWrite(int64_t start, int32_t count) {
  const int64_t end = start + count;
  if (count == 0) {
    Images_.Drop(std::max<int64_t>(start, 0), -1);
  } else if (end > 0) {
    Images_.Drop(std::max<int64_t>(start, 0), end - std::max<int64_t>(start, 0));
  }
}

void TBufferedFile::DropKeptForWrite(int64_t start, int32_t count) {
  const int64_t blockSize = GetBlockSize();
  const int64_t end = count == 0 ? INT64_MAX : start + count;
  if (end <= 0 || blockSize <= 0) return;
  const int64_t first = std::max<int64_t>(start, 0) / blockSize + 1;
  const int64_t last = count == 0 ? UINT32_MAX : (end - 1) / blockSize + 1;
  if (first > UINT32_MAX) return;
  Kept_.Drop(static_cast<uint32_t>(first),
             static_cast<uint32_t>(std::min<int64_t>(last, UINT32_MAX)));
}

void TBufferedFile::KeepDiskImage(const TBuffer& buffer) {
  const uint32_t block = buffer.BlockNumber();
  // A dirty block changed before: an image kept then is still the file's.
  if (&buffer.Owner() != this || !WriteGuard() || block == 0 || buffer.Dirty()) return;
  if (!buffer.HoldsDiskImage() || buffer.Size() != GetBlockSize()) {
    if (!Kept_.Empty()) Kept_.Drop(block, block);
    return;
  }
  // A block the block images hold clean is copied from there.
  if (Images_.ChunkCount() > 0 && Images_.HoldsDiskImage(block)) return;
  Kept_.Keep(block, buffer.Data(), buffer.Size());
}

void TBufferedFile::Unpark(uint32_t block) {
  const uint8_t* kept = Images_.Find(block);
  if (!kept || CachedBuffer(block)) RaiseBuffersCorrupt();
  const auto size = static_cast<size_t>(GetBlockSize());
  if (ReadBuffer_.size() < size) ReadBuffer_.resize(size);
  // The kind may decipher its image in place: it loads from a copy.
  std::memcpy(ReadBuffer_.data(), kept, size);
  std::unique_ptr<TBuffer> taken = NewBuffer();
  TBuffer* b = EnterLoaded(taken, 0, block, ReadBuffer_.data());
  b->SetDirty(true);
  Images_.TakeBack(block);
  CacheLimit_ = std::max(CacheLimit_, static_cast<uint32_t>(Buffers_.Size()));
}

std::unique_ptr<TBuffer> TBufferedFile::ParkDirtyBuffer() {
  // Not while a commit's journal records the writes: it knows the blocks
  // it saved by their buffers.
  if (!Images_.Enabled() || Journal()) return nullptr;
  TBuffer* b = DirtyTail_;
  while (b && b->PinCount() > 0) b = b->Prev_;
  if (!b) return nullptr;
  const uint32_t block = b->BlockNumber();
  uint8_t* image = Images_.Mutable(block);
  if (!image && BlockImage(block)) image = Images_.Mutable(block);
  if (!image) return nullptr;
  // Packed aside first: a kind that fails to pack leaves its buffer dirty
  // in the cache and the image as it was.
  const auto size = static_cast<size_t>(GetBlockSize());
  if (ReadBuffer_.size() < size) ReadBuffer_.resize(size);
  b->SaveToDisk(ReadBuffer_.data());
  std::memcpy(image, ReadBuffer_.data(), size);
  Images_.SetDirty(block, true);
  return RemoveBuffer(b);
}

bool TBufferedFile::WriteParkedChunks() {
  if (!Images_.Crowded() || Journal()) return false;
  std::vector<uint32_t> chunks =
      Images_.DirtyChunksAhead(std::max<uint32_t>(1, Images_.SlotCount() / 8));
  std::sort(chunks.begin(), chunks.end());
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t number : chunks) {
    for (const auto& run : Images_.DirtyRuns(number)) runs.push_back(run);
  }
  if (runs.empty()) return false;
  const int64_t blockSize = GetBlockSize();
  if (IWriteGuard* guard = WriteGuard()) {
    // As a flush: the old bytes of every run and the header saved at once.
    std::vector<std::pair<int64_t, int32_t>> ranges{
        {0, static_cast<int32_t>(
                std::min<int64_t>({GetHeaderWriteSize(), GetDataOffset(), int64_t{INT32_MAX}}))}};
    for (const auto& [first, count] : runs) {
      ranges.emplace_back(GetDataOffset() + int64_t{first - 1} * blockSize,
                          static_cast<int32_t>(int64_t{count} * blockSize));
    }
    guard->BeforeWrites(*this, ranges);
  }
  // Each run is written from its images, which lie in one piece within
  // their chunk; the write makes them clean.
  for (const auto& [first, count] : runs) {
    const uint8_t* image = Images_.Find(first);
    if (!image) RaiseBuffersCorrupt();
    TFileAccess access(*this);
    Seek(0, GetDataOffset() + int64_t{first - 1} * blockSize);
    WriteBuffer(image, static_cast<int32_t>(int64_t{count} * blockSize));
    if (Owner_) Owner_->MarkFilesWritten();
  }
  return true;
}

void TBufferedFile::UnparkAll() {
  for (uint32_t block : Images_.DirtyBlocks()) Unpark(block);
}

const uint8_t* TBufferedFile::BlockImage(uint32_t block) {
  if (!Images_.Enabled()) return nullptr;
  if (const uint8_t* image = Images_.Find(block)) return image;
  const uint32_t first = Images_.FirstBlockOfChunk(block);
  const int64_t blockSize = GetBlockSize();
  uint8_t* target = Images_.Prepare(block);
  // No room: every chunk holds parked blocks, or the chunk's own do.
  if (!target) return nullptr;
  const int32_t got = ReadBufferAt(GetDataOffset() + static_cast<int64_t>(first - 1) * blockSize,
                                   target, static_cast<int32_t>(Images_.ChunkBytes()), true);
  Images_.Commit(block, static_cast<uint32_t>(std::max<int64_t>(0, got / blockSize)));
  return Images_.Find(block);
}

void TBufferedFile::EmptyFile() {
  {
    TFileAccess access(*this);
    Seek(0, GetDataOffset());
    WriteBuffer(nullptr, 0);
  }
  if (Owner_ && Owner_->ForceFlush()) Flush();
  if (Owner_) Owner_->MarkFilesWritten();
}

bool TBufferedFile::CopyDiskBytes(int64_t offset, void* buffer, int32_t count) const {
  const int64_t start = offset - GetDataOffset();
  if ((Images_.ChunkCount() == 0 && Kept_.Empty()) || count <= 0 || start < 0) return false;
  const int64_t blockSize = GetBlockSize();
  const auto first = static_cast<uint32_t>(start / blockSize + 1);
  const auto last = static_cast<uint32_t>((start + count - 1) / blockSize + 1);
  // Each block from the block images, else from the kept ones.
  const auto imageOf = [&](uint32_t block) -> const uint8_t* {
    if (Images_.ChunkCount() > 0 && Images_.HoldsDiskImage(block)) return Images_.Find(block);
    return Kept_.Find(block);
  };
  for (uint32_t block = first; block <= last; ++block) {
    if (!imageOf(block)) return false;
  }
  auto* target = static_cast<uint8_t*>(buffer);
  for (uint32_t block = first; block <= last; ++block) {
    const int64_t base = int64_t{block - 1} * blockSize;
    const int64_t from = std::max(start, base);
    const int64_t to = std::min(start + count, base + blockSize);
    std::memcpy(target + (from - start), imageOf(block) + (from - base),
                static_cast<size_t>(to - from));
  }
  return true;
}

int64_t TBufferedFile::GetExpectedFileSize() const {
  return GetDataOffset() + static_cast<int64_t>(GetBlockCount()) * GetBlockSize();
}

uint32_t TBufferedFile::BufferCountFor(uint64_t memoryBytes, uint32_t countLimit,
                                       uint32_t bufferSize) {
  uint64_t count = memoryBytes / (bufferSize + kBufferOverhead);
  count = std::min<uint64_t>(count, countLimit);
  return static_cast<uint32_t>(std::max<uint64_t>(count, 1));
}

// ---- Chain and list ---------------------------------------------------------

TBuffer* TBufferedFile::CachedBuffer(uint32_t block) const { return Buffers_.Find(block); }

void TBufferedFile::PrefetchCached(std::span<const uint32_t> blocks) const {
  constexpr size_t kStretch = 32;
  std::array<TBuffer*, kStretch> buffers;
  for (size_t at = 0; at < blocks.size(); at += kStretch) {
    const size_t count = std::min(kStretch, blocks.size() - at);
    PrefetchCached(blocks.subspan(at, count), {buffers.data(), count});
  }
}

void TBufferedFile::PrefetchCached(std::span<const uint32_t> blocks,
                                   std::span<TBuffer*> found) const {
  for (size_t i = 0; i < blocks.size(); ++i) {
    found[i] = CachedBuffer(blocks[i]);
    if (found[i]) __builtin_prefetch(found[i]);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (found[i]) __builtin_prefetch(found[i]->Data());
  }
}

std::vector<uint32_t> TBufferedFile::ChainOrder() const {
  std::vector<uint32_t> order;
  const TBuffer* clean = Head_;
  const TBuffer* dirty = DirtyHead_;
  while (clean || dirty) {
    const TBuffer*& next = !dirty || (clean && clean->Stamp_ > dirty->Stamp_) ? clean : dirty;
    order.push_back(next->BlockNumber());
    next = next->Next_;
  }
  return order;
}

TBuffer* TBufferedFile::FindVictim(TBuffer* from) {
  for (TBuffer* b = from; b; b = b->Prev_) {
    if (!b->Dirty() && b->PinCount() == 0) return b;
  }
  return nullptr;
}

void TBufferedFile::MoveToDirtyHead(TBuffer* b) {
  LUMEN_ASSERT(b->Chained_ && b->InDirtyChain_);
  if (DirtyHead_ == b) return;
  // Not the head: it has a previous buffer.
  LUMEN_ASSERT(b->Prev_ != nullptr);
  b->Prev_->Next_ = b->Next_;
  if (b->Next_) {
    b->Next_->Prev_ = b->Prev_;
  } else {
    DirtyTail_ = b->Prev_;
  }
  b->Prev_ = nullptr;
  b->Next_ = DirtyHead_;
  DirtyHead_->Prev_ = b;
  DirtyHead_ = b;
}

void TBufferedFile::InsertByStamp(TBuffer*& head, TBuffer*& tail, TBuffer* b, TBuffer*& prev,
                                  TBuffer*& at) {
  while (at && at->Stamp_ > b->Stamp_) {
    prev = at;
    at = at->Next_;
  }
  b->Prev_ = prev;
  b->Next_ = at;
  if (prev) {
    prev->Next_ = b;
  } else {
    head = b;
  }
  if (at) {
    at->Prev_ = b;
  } else {
    tail = b;
  }
  b->Chained_ = true;
}

void TBufferedFile::InsertByStamp(TBuffer*& head, TBuffer*& tail, TBuffer* b) {
  TBuffer* prev = nullptr;
  TBuffer* at = head;
  InsertByStamp(head, tail, b, prev, at);
}

void TBufferedFile::MoveBetweenChains(TBuffer* b, bool dirty) {
  if (Flushing_ && b->InDirtyChain_) {
    b->Dirty_ = dirty;
    return;
  }
  Unlink(b);
  b->Dirty_ = dirty;
  b->InDirtyChain_ = dirty;
  if (dirty) {
    InsertByStamp(DirtyHead_, DirtyTail_, b);
  } else {
    InsertByStamp(Head_, Tail_, b);
  }
}

bool TBufferedFile::DirtyChainSettled() const {
  for (const TBuffer* b = DirtyHead_; b; b = b->Next_) {
    if (!b->Dirty_ || !b->InDirtyChain_ || !b->Chained_) return false;
  }
  return true;
}

void TBufferedFile::SettleDirtyChain() {
  // Usually the flush cleaned every buffer of the dirty chain, and each was
  // used after every clean buffer: the chain goes whole before the clean
  // chain's head, the place the merge below would give each of them.
  // One walk over the chain: each buffer found clean is marked out of it at
  // once, and a dirty one puts the marks back for the merge below.
  bool allClean = false;
  if (DirtyTail_ && (!Head_ || DirtyTail_->Stamp_ > Head_->Stamp_)) {
    TBuffer* dirty = DirtyHead_;
    for (; dirty && !dirty->Dirty_; dirty = dirty->Next_) dirty->InDirtyChain_ = false;
    allClean = !dirty;
    for (TBuffer* b = DirtyHead_; dirty && b != dirty; b = b->Next_) b->InDirtyChain_ = true;
  }
  if (allClean) {
    DirtyTail_->Next_ = Head_;
    if (Head_) {
      Head_->Prev_ = DirtyTail_;
    } else {
      Tail_ = DirtyTail_;
    }
    Head_ = DirtyHead_;
    DirtyHead_ = DirtyTail_ = nullptr;
    return;
  }
  // Otherwise the buffers cleaned, most recent first, merged into the clean
  // chain from its head: each lands where its stamp puts it.
  TBuffer* prev = nullptr;
  TBuffer* at = Head_;
  for (TBuffer* b = DirtyHead_; b;) {
    TBuffer* const next = b->Next_;
    if (!b->Dirty_) {
      Unlink(b);
      InsertByStamp(Head_, Tail_, b, prev, at);
      prev = b;
    }
    b = next;
  }
}

void TBufferedFile::InsertBuffer(std::unique_ptr<TBuffer> buffer) {
  // Insert leaves `buffer` alone when the block is listed already or the
  // list cannot grow (no memory); it must leave the chain before it is freed.
  bool listed = false;
  try {
    listed = Buffers_.Insert(buffer);
  } catch (...) {
    Unlink(buffer.get());
    throw;
  }
  if (!listed) {
    Unlink(buffer.get());
    RaiseBuffersCorrupt();
  }
}

std::unique_ptr<TBuffer> TBufferedFile::ObtainOtherBuffer() {
  if (CacheLimit_ == 0) ResetLimits();
  if (Buffers_.Size() < CacheLimit_) {
    if (Spares_.empty()) return NewBuffer();
    std::unique_ptr<TBuffer> spare = std::move(Spares_.back());
    Spares_.pop_back();
    if (spare->Size() == GetBufferSize()) return spare;
    Spares_.clear();
    return NewBuffer();
  }
  TBuffer* victim = FindVictim(Tail_);
  if (!victim && !InTransaction()) {
    // The least recently used changed block waits in its image, where the
    // memory holds one, rather than everything changed being written now.
    if (std::unique_ptr<TBuffer> parked = ParkDirtyBuffer()) return parked;
    if (WriteParkedChunks()) {
      if (std::unique_ptr<TBuffer> parked = ParkDirtyBuffer()) return parked;
    }
    FlushBuffers(true);
    victim = FindVictim(Tail_);
  }
  if (victim) return RemoveBuffer(victim);
  // Every buffer is dirty or pinned: grow rather than write a pinned one.
  CacheLimit_ += std::max<uint32_t>(1, GetCapacityGrowth());
  return NewBuffer();
}

// ---- Reading ----------------------------------------------------------------

bool TBufferedFile::GetBufferMissed(TDataCursor* cursor, int32_t tag, uint32_t block,
                                    bool readAhead, int direction, TBuffer*& buffer) {
  buffer = nullptr;
  // Block count + 1 is not read here: appending is NewBlock's alone, so that
  // a stray read past the end cannot grow the file.
  if (block == 0 || block > FastBlockCount()) RaiseBuffersCorrupt();
  if (CacheLimit_ == 0) ResetLimits();
  // A scan reaching the limit may let the buffers take the whole memory; a
  // cache that took it checks at every miss that the file still fits.
  if (WholeLimit_ != 0 && Buffers_.Size() >= CacheLimit_ &&
      (Grown_ || (readAhead && direction != kNoDirection))) {
    FitLimitToFile();
  }

  // Not cached: GetBuffer answered the hits.
  if (Owner_) {
    if (!Owner_->AcquireReadLock(cursor)) return false;
    // The header may have been re-read.
    if (block > FastBlockCount()) RaiseBuffersCorrupt();
  }
  TBuffer* found = nullptr;
  // A parked block is read alone from its image: no run holding it is read,
  // so the run's length is not asked for.
  const bool parked = Images_.DirtyCount() > 0 && Images_.IsDirty(block);
  if (readAhead && !parked && (direction == kForward || direction == kBackward)) {
    // A scan going on just past its last run is reading the file through:
    // its run may hold twice the blocks of the last, whatever its own count
    // says (FillWindow's reader likewise).
    const uint32_t through =
        ContinuesLastRun(block, direction == kBackward) ? ThroughRun(LastRun_.Count) : 0;
    const uint32_t wanted =
        std::min(std::max(GetReadAheadCount(cursor, direction), through), ReadAheadLimit_);
    // Every run stays inside the file: forward up to the last block,
    // backward down to block 1.
    const uint32_t available = direction == kForward ? FastBlockCount() - block + 1 : block;
    uint32_t run = std::min(wanted, available);
    // Parked blocks are ahead of the disk: a run that holds one is not read.
    if (run > 1 && Images_.DirtyCount() > 0 &&
        Images_.AnyDirtyIn(direction == kForward ? block : block - run + 1,
                           direction == kForward ? block + run - 1 : block)) {
      run = 1;
    }
    // A scan going on past its last run through a full cache reads only up
    // to the next block the cache holds: that block, and those after it,
    // are what a scan coming round again kept (TakeScanVictims).
    if (run > 1 && ContinuesLastRun(block, direction == kBackward) &&
        Buffers_.Size() >= CacheLimit_) {
      run = Buffers_.UnlistedRun(block, run, direction == kBackward);
    }
    if (run > 1) {
      found = ReadScanRun(block, run, direction == kBackward);
      if (!found) found = ReadRun(tag, block, run, direction);
    }
  }
  if (!found) found = ReadOne(tag, block);
  if (found->BlockNumber() != block) RaiseBuffersCorrupt();
  found->Pin();
  buffer = found;
  return true;
}

std::span<const uint8_t> TBufferedFile::FillWindow(TReadWindow& window, TDataCursor* cursor,
                                                   uint32_t block, int direction) {
  const uint32_t through = WindowGoesOn(window, block, direction);
  window.Count_ = 0;
  const int64_t blockSize = GetBlockSize();
  if (!Owner_ || !Owner_->IsExclusive() || !Exclusive || !ReadsIntoBuffers() ||
      !LoadsInPlaceAsRead() || blockSize <= 0 || GetBufferSize() != blockSize || block == 0 ||
      block > FastBlockCount() || Detached() || (direction != kForward && direction != kBackward)) {
    return {};
  }
  // The limits as a miss sets them (GetBufferMissed): a file that fits the
  // cache's memory may have its buffers take it whole. A cache with room
  // keeps the run in its buffers, where the next walk finds it: the window
  // only spares a full cache the victims of the run.
  if (CacheLimit_ == 0) ResetLimits();
  if (WholeLimit_ != 0 && Buffers_.Size() >= CacheLimit_) FitLimitToFile();
  if (Buffers_.Size() < CacheLimit_) return {};
  // The run a miss would read, within the file's ends; none that holds a
  // parked block (GetBufferMissed).
  const bool backward = direction == kBackward;
  const uint32_t wanted =
      std::min(std::max(GetReadAheadCount(cursor, direction), through), ReadAheadLimit_);
  const uint32_t available = backward ? block : FastBlockCount() - block + 1;
  const auto count =
      static_cast<uint32_t>(std::min<int64_t>({wanted, available, INT32_MAX / blockSize}));
  const uint32_t first = backward ? block - count + 1 : block;
  if (count < 2 || (Images_.DirtyCount() > 0 && Images_.AnyDirtyIn(first, first + count - 1))) {
    return {};
  }
  const auto bytes = static_cast<size_t>(count * blockSize);
  const int64_t offset = GetDataOffset() + static_cast<int64_t>(first - 1) * blockSize;
  // Blocks the file holds in memory (HoldTail) are taken where they lie: a
  // forward run as far as one stretch of them holds it, a backward one whole.
  size_t held = bytes;
  window.View_ = HeldBytes() > 0 ? HeldView(offset, held) : nullptr;
  const auto viewed = static_cast<uint32_t>(held / static_cast<size_t>(blockSize));
  if (window.View_ && (backward ? viewed < count : viewed == 0)) window.View_ = nullptr;
  if (window.View_) {
    if (TFileFaults::ShouldFail(TFileOp::Read)) RaiseFileError(TOLVAN_READERR);
    window.File_ = this;
    window.Stamp_ = DiskStamp();
    window.First_ = first;
    window.Count_ = viewed;
    window.BlockSize_ = static_cast<uint32_t>(blockSize);
    return {window.View_ + size_t{block - first} * window.BlockSize_, window.BlockSize_};
  }
  if (window.Room_ < bytes) {
    window.Bytes_.reset();
    window.Room_ = 0;
    window.Bytes_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    window.Room_ = bytes;
  }
  iovec part{window.Bytes_.get(), bytes};
  int32_t got = static_cast<int32_t>(bytes);
  if (!CopyFromImages(Images_, first, count, &part)) {
    got = ReadPartsAt(offset, &part, 1);
  }
  // Only whole blocks; the block asked for among them, or the cache reads
  // it again and answers as it would.
  const auto whole = static_cast<uint32_t>(std::max<int32_t>(got, 0) / blockSize);
  if (whole <= (backward ? count - 1 : 0)) return {};
  window.File_ = this;
  window.Stamp_ = DiskStamp();
  window.First_ = first;
  window.Count_ = whole;
  window.BlockSize_ = static_cast<uint32_t>(blockSize);
  return {window.Bytes_.get() + size_t{block - first} * window.BlockSize_, window.BlockSize_};
}

// Blocks appended in the cache may lie past the physical end of a file that
// only this process writes.
bool TBufferedFile::ReadShortAllowed() const {
  return Owner_ && (Owner_->IsExclusive() || Owner_->InTransaction()) && Owner_->FilesWritten();
}

TBufferedFile::TRunGuard::~TRunGuard() {
  for (TRunSlot* slot = Run; slot != Run + Count; ++slot) {
    if (Pinned && slot->Cached) slot->Cached->Unpin();
    if (slot->Listed) {
      slot->Listed->SetBlockNumber(slot->Number);
      Buffers.Remove(slot->Listed);
    }
    *slot = TRunSlot();
  }
}

TBuffer* TBufferedFile::ReadRun(int32_t tag, uint32_t block, uint32_t count, int direction) {
  const int64_t blockSize = GetBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  count = static_cast<uint32_t>(std::min<int64_t>(count, INT32_MAX / blockSize));
  if (count == 0) RaiseFileError(TOLVAN_READERR);
  const bool backward = direction == kBackward;
  const bool inPlace = ReadsIntoBuffers() && GetBufferSize() == blockSize;
  auto blockAt = [&](uint32_t distance) { return backward ? block - distance : block + distance; };

  if (Run_.size() < count) Run_.resize(count);
  TRunGuard guard{Buffers_, Run_.data(), count};

  // The block asked for (a miss) gets a buffer as any block would, writing
  // or growing the cache if need be.
  Run_[0].Taken = ObtainBuffer();
  TBuffer* const result = Run_[0].Taken.get();
  if (inPlace) Run_[0].Target = result->Data();

  // The blocks of the run the cache holds keep their buffers, pinned while
  // the others take theirs so that none of them becomes a victim.
  guard.Pinned = true;
  bool anyCached = false;
  const uint32_t lowest = backward ? block - count + 1 : block;
  Buffers_.ForEachIn(lowest, lowest + count - 1, [&](TBuffer& b) {
    b.Pin();
    Run_[backward ? block - b.BlockNumber() : b.BlockNumber() - block].Cached = &b;
    anyCached = true;
  });
  // The parts of the scattered read: images that follow each other in
  // memory are one part. Parts_ is scratch of the largest run's size, kept
  // between runs. A part grows up (the next image in file order follows it)
  // or `down` (the image comes before it).
  if (Parts_.size() < count) Parts_.resize(count);
  iovec* const parts = Parts_.data();
  int used = 0;
  const auto size = static_cast<size_t>(blockSize);
  auto addPart = [&](uint8_t* target, bool down) { AddPart(parts, used, target, size, down); };
  // When every image goes straight into its buffer, the parts are built as
  // the buffers come, in the order of the slots: file order forward, the
  // reverse backward (turned round after).
  const bool direct = inPlace && !anyCached;
  if (direct) addPart(result->Data(), backward);

  // Read-ahead takes only a new buffer below the limit or a clean unpinned
  // victim: it neither writes nor grows the cache. The run ends at the first
  // block that finds none. Victims leave the chain here and the buffer list
  // below (counted meanwhile in `listed`).
  size_t taken = 1;
  size_t listed = 0;
  TBuffer* scan = Tail_;
  uint32_t length = 1;
  for (; length < count; ++length) {
    TRunSlot& slot = Run_[length];
    if (slot.Cached) continue;
    TBuffer* b = nullptr;
    if (Buffers_.Size() - listed + taken < CacheLimit_) {
      slot.Taken = NewBuffer();
      b = slot.Taken.get();
    } else {
      b = FindVictim(scan);
      if (!b) break;
      scan = b->Prev_;
      if (b == Tail_) {
        // The usual victim: the tail itself.
        Tail_ = scan;
        if (Tail_) {
          Tail_->Next_ = nullptr;
        } else {
          Head_ = nullptr;
        }
        b->Prev_ = nullptr;
        b->Chained_ = false;
      } else {
        Unlink(b);
      }
      slot.Listed = b;
      slot.Number = b->BlockNumber();
      ++listed;
    }
    if (direct) {
      addPart(b->Data(), backward);
    } else if (inPlace) {
      slot.Target = b->Data();
    }
    ++taken;
  }
  if (direct && backward) std::reverse(parts, parts + used);
  if (anyCached) {
    for (uint32_t d = 1; d < count; ++d) {
      if (Run_[d].Cached) Run_[d].Cached->Unpin();
    }
  }
  guard.Pinned = false;
  count = length;
  if (listed > 0) RelistVictims(block, count, backward);

  // Where each block's image goes, in file order: straight into its new
  // buffer, or into the run image (every block of a kind that loads from an
  // image, and the blocks the cache holds).
  const uint32_t first = backward ? block - count + 1 : block;
  if ((!inPlace || anyCached) && ReadBuffer_.size() < size_t{count} * blockSize) {
    ReadBuffer_.resize(size_t{count} * blockSize);
  }
  auto image = [&](uint32_t k) { return ReadBuffer_.data() + size_t{k} * blockSize; };
  if (!direct) {
    for (uint32_t k = 0; k < count; ++k) {
      const TRunSlot& slot = Run_[backward ? count - 1 - k : k];
      addPart(slot.Target ? slot.Target : image(k), false);
    }
  }
  const int32_t got =
      ReadPartsAt(GetDataOffset() + static_cast<int64_t>(first - 1) * blockSize, parts, used);

  // Read-ahead may pass the end of the file on disk (blocks appended in the
  // cache and not yet written): the blocks that did not come whole are left
  // out, and only the block asked for must have come.
  const auto whole = static_cast<uint32_t>(got / blockSize);
  if (whole <= (backward ? count - 1 : 0)) {
    if (ReadShortAllowed()) RaiseBuffersCorrupt();
    RaiseFileError(TOLVAN_READERR);
  }

  // From the far end of the run to the block asked for, so that it ends at
  // the head of the chain. A block whose image fails to load (damaged on
  // disk) stays out of the cache: kept, its half-loaded contents would reach
  // the next reader as sound.
  for (uint32_t d = count; d-- > 0;) {
    const uint32_t k = backward ? count - 1 - d : d;
    if (k >= whole) continue;
    TRunSlot& slot = Run_[d];
    slot.Target = nullptr;
    // The buffers were last touched before the read, which passed the whole
    // run through the processor's caches: ask for those entered next early.
    if (d >= kEnterAhead) {
      const TRunSlot& ahead = Run_[d - kEnterAhead];
      if (const TBuffer* next = ahead.Listed ? ahead.Listed : ahead.Taken.get()) {
        __builtin_prefetch(next, 1);
      }
    }
    if (TBuffer* b = slot.Cached) {
      // A cached block that is pinned or dirty is newer than the disk.
      if (b->PinCount() > 0 || b->Dirty()) continue;
      try {
        b->LoadFromDisk(image(k));
      } catch (...) {
        RemoveBuffer(b);
        throw;
      }
      continue;
    }
    if (TBuffer* b = slot.Listed) {
      // Listed under its new number already: numbered, loaded, then into
      // the chain.
      b->SetBlockNumber(slot.Number);
      if (inPlace) {
        b->LoadInPlace();
      } else {
        b->Clear(tag);
        b->LoadFromDisk(image(k));
      }
      slot.Listed = nullptr;
      LinkHead(b);
      continue;
    }
    if (!inPlace) {
      EnterLoaded(slot.Taken, tag, blockAt(d), image(k));
      continue;
    }
    TBuffer* b = slot.Taken.get();
    b->SetBlockNumber(blockAt(d));
    b->LoadInPlace();
    if (!Buffers_.Insert(slot.Taken)) RaiseBuffersCorrupt();
    LinkHead(b);
  }
  // Every slot is empty again when the whole run entered and none was cached.
  if (!anyCached && whole >= count) guard.Count = 0;
  NoteRun(block, std::min(count, whole), backward);
  return result;
}

TBuffer* TBufferedFile::ReadScanRun(uint32_t block, uint32_t count, bool backward) {
  const int64_t blockSize = GetBlockSize();
  if (blockSize <= 0 || !ReadsIntoBuffers() || GetBufferSize() != blockSize) return nullptr;
  count = static_cast<uint32_t>(std::min<int64_t>(count, INT32_MAX / blockSize));
  const uint32_t first = backward ? block - count + 1 : block;
  if (count < 2 || Buffers_.Size() < CacheLimit_ || Buffers_.Size() < count ||
      Buffers_.AnyIn(first, first + count - 1)) {
    return nullptr;
  }
  if (Run_.size() < count) Run_.resize(count);
  if (Parts_.size() < count) Parts_.resize(count);
  TRunSlot* const run = Run_.data();
  iovec* const parts = Parts_.data();
  // Block `block` + d (backward: - d) goes into the victim of distance d:
  // the buffers of the blocks the scan has just passed, else the least
  // recently used ones from the tail. They leave the chain in one piece
  // (each is linked anew when its block has loaded): the passed ones from
  // the head, the others from the tail.
  int used = 0;
  const bool passed =
      ContinuesLastRun(block, backward) && TakeScanVictims(block, count, backward, true, used);
  if (!passed && !TakeScanVictims(block, count, backward, false, used)) return nullptr;
  // From here a failure frees those not entered, as ReadRun's would.
  TRunGuard guard{Buffers_, run, count};
  RelistVictims(block, count, backward);

  int32_t got = 0;
  if (CopyFromImages(Images_, first, count, parts)) {
    got = static_cast<int32_t>(count * blockSize);
  } else {
    got = ReadPartsAt(GetDataOffset() + static_cast<int64_t>(first - 1) * blockSize, parts, used);
    // Where the images hold every block of the file, a file scanned over
    // and over is read from them after its first pass: once a scan comes
    // round again (a run between the file's ends while the buffers hold
    // both, which a scan reading the file once holds only at its last run)
    // the chunks its runs cover whole take their images from them, the two
    // at each run's ends that it may cover in part are read whole, and each
    // run of the pass finds the block before it in the images. A file
    // scanned once (a result read back) keeps its images for the blocks
    // read alone.
    const uint32_t total = FastBlockCount();
    const uint32_t end = first + count - 1;
    const bool cameRound = first > 1 && end < total && Buffers_.Find(1) && Buffers_.Find(total);
    const bool goesOn = Images_.Find(backward ? end + 1 : first - 1) != nullptr;
    if (got >= blockSize && (cameRound || goesOn) &&
        uint64_t{Images_.SlotCount()} * Images_.BlocksPerChunk() >= total) {
      const uint32_t read = std::min(count, static_cast<uint32_t>(got / blockSize));
      KeepImages(Images_, first, read, total, parts);
      BlockImage(first);
      BlockImage(first + read - 1);
    }
  }
  const uint32_t whole = std::min(count, static_cast<uint32_t>(got / blockSize));
  if (whole <= (backward ? count - 1 : 0)) {
    if (ReadShortAllowed()) RaiseBuffersCorrupt();
    RaiseFileError(TOLVAN_READERR);
  }
  // From the far end of the run to the block asked for, which ends at the
  // head of the chain; blocks that did not come whole (the far end of a
  // forward run, the near end of a backward one) stay out. A kind whose
  // images are its blocks as read needs no LoadInPlace: the victims are
  // clean.
  const bool asRead = LoadsInPlaceAsRead();
  const uint32_t low = backward ? count - whole : 0;
  for (uint32_t d = backward ? count : whole; d-- > low;) {
    TRunSlot& slot = run[d];
    TBuffer* b = slot.Listed;
    if (b) {
      // Listed under its new number already.
      b->SetBlockNumber(slot.Number);
      if (!asRead) b->LoadInPlace();
      slot.Listed = nullptr;
    } else {
      b = slot.Taken.get();
      b->SetBlockNumber(backward ? block - d : block + d);
      if (!asRead) b->LoadInPlace();
      if (!Buffers_.Insert(slot.Taken)) RaiseBuffersCorrupt();
    }
    LinkHead(b);
  }
  if (whole == count) guard.Count = 0;
  NoteRun(block, whole, backward);
  return Head_;
}

bool TBufferedFile::TakeScanVictims(uint32_t block, uint32_t count, bool backward, bool passed,
                                    int& used) {
  TRunSlot* const run = Run_.data();
  iovec* const parts = Parts_.data();
  const auto size = static_cast<size_t>(GetBlockSize());
  // The walk with its direction and sides fixed at compile time: one pass
  // of a few instructions per buffer.
  auto walk = [&](auto passedSide, auto backwardSide) {
    constexpr bool kPassed = decltype(passedSide)::value;
    constexpr bool kBackward = decltype(backwardSide)::value;
    // The slot of the `taken`-th victim: from the head the farthest comes
    // first. The parts of the scattered read are built in the order the
    // victims come, merged where the data areas follow each other in that
    // order: down in file order when the slots fall forward or rise
    // backward; turned round into file order after.
    auto slotOf = [&](uint32_t taken) -> TRunSlot& {
      return run[kPassed ? count - 1 - taken : taken];
    };
    constexpr bool kDown = kPassed != kBackward;
    int parted = 0;
    TBuffer* b = kPassed ? Head_ : Tail_;
    uint32_t taken = 0;
    for (; taken < count; ++taken) {
      if (!b || b->Dirty() || b->PinCount() > 0) break;
      const uint32_t number = b->BlockNumber();
      // A passed buffer is of a block behind the scan.
      if (kPassed && (kBackward ? number <= block : number >= block)) break;
      TRunSlot& slot = slotOf(taken);
      slot.Listed = b;
      slot.Number = number;
      b->Chained_ = false;
      AddPart(parts, parted, b->Data(), size, kDown);
      b = kPassed ? b->Next_ : b->Prev_;
    }
    if (taken < count) {
      for (uint32_t t = 0; t < taken; ++t) {
        slotOf(t).Listed->Chained_ = true;
        slotOf(t) = TRunSlot();
      }
      return false;
    }
    if (kDown) std::reverse(parts, parts + parted);
    used = parted;
    // `b` is the buffer after the last victim: the chain goes on from it.
    if (kPassed) {
      Head_ = b;
      if (b) {
        b->Prev_ = nullptr;
      } else {
        Tail_ = nullptr;
      }
      run[0].Listed->Next_ = nullptr;
    } else {
      Tail_ = b;
      if (b) {
        b->Next_ = nullptr;
      } else {
        Head_ = nullptr;
      }
      run[count - 1].Listed->Prev_ = nullptr;
    }
    return true;
  };
  using Yes = std::true_type;
  using No = std::false_type;
  if (passed) return backward ? walk(Yes(), Yes()) : walk(Yes(), No());
  return backward ? walk(No(), Yes()) : walk(No(), No());
}

void TBufferedFile::RelistVictims(uint32_t block, uint32_t length, bool backward) {
  constexpr uint32_t kGroup = TBufferTable::kGroupSize;
  // With the direction fixed at compile time.
  auto relist = [&](auto backwardSide) {
    constexpr bool kBackward = decltype(backwardSide)::value;
    auto blockAt = [&](uint32_t distance) {
      return kBackward ? block - distance : block + distance;
    };
    for (uint32_t d = 0; d < length;) {
      // The slots whose new blocks lie in one group: [d, end).
      const uint32_t target = blockAt(d) / kGroup;
      const uint32_t place = blockAt(d) % kGroup;
      const uint32_t end = std::min(length, d + (kBackward ? place + 1 : kGroup - place));
      // The victims listed there, each of one old group at the place its new
      // block takes (old and new block numbers then differ by one multiple of
      // the group size), move to the new group together, with one change of
      // the index when they are all their group holds and the new group holds
      // nothing. The others there (a cached block, the buffer the run took
      // first) are no victims listed.
      uint32_t i = d;
      while (i < end && !Run_[i].Listed) ++i;
      // Old block - new block, modulo 2^32, of the first victim.
      const uint32_t shift = i < end ? Run_[i].Number - blockAt(i) : 0;
      TBufferTable::TPlaces places = 0;
      for (; i < end && shift % kGroup == 0; ++i) {
        const TRunSlot& slot = Run_[i];
        if (!slot.Listed) continue;
        const uint32_t now = blockAt(i);
        if (slot.Number - now != shift) break;
        places |= TBufferTable::PlaceBit(now);
      }
      const uint32_t source = (target * kGroup + shift) / kGroup;
      if (i == end && places != 0 && Buffers_.MoveGroup(source, target, places)) {
        for (i = d; i < end; ++i) {
          if (Run_[i].Listed) Run_[i].Number = blockAt(i);
        }
        d = end;
        continue;
      }
      for (; d < end; ++d) {
        TRunSlot& slot = Run_[d];
        if (!slot.Listed) continue;
        slot.Taken = Buffers_.Remove(slot.Listed);
        if (!slot.Taken) RaiseBuffersCorrupt();
        slot.Listed = nullptr;
      }
    }
  };
  if (backward) {
    relist(std::true_type());
  } else {
    relist(std::false_type());
  }
}

inline TBuffer* TBufferedFile::ReadOne(int32_t tag, uint32_t block) {
  const int64_t blockSize = GetBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  if (blockSize > INT32_MAX) RaiseFileError(TOLVAN_READERR);
  const bool inPlace = ReadsIntoBuffers() && GetBufferSize() == blockSize;
  if (!inPlace && ReadBuffer_.size() < static_cast<size_t>(blockSize)) {
    ReadBuffer_.resize(static_cast<size_t>(blockSize));
  }
  const int64_t offset = GetDataOffset() + static_cast<int64_t>(block - 1) * blockSize;
  std::unique_ptr<TBuffer> taken = ObtainBuffer();
  TBuffer* const b = taken.get();
  uint8_t* image = inPlace ? b->Data() : ReadBuffer_.data();
  if (const uint8_t* kept = BlockImage(block)) {
    std::memcpy(image, kept, static_cast<size_t>(blockSize));
    TBuffer* const entered = EnterLoaded(taken, tag, block, inPlace ? nullptr : image);
    // A parked block goes back to its buffer, dirty.
    if (Images_.IsDirty(block)) {
      Images_.TakeBack(block);
      entered->SetDirty(true);
    }
    return entered;
  }
  // What the entry and the next miss touch, asked for now so that it comes
  // into the processor's caches while the system call runs: the group the
  // block enters and the next victim; that victim's group once it is here.
  Buffers_.PrefetchGroupOf(block);
  if (Tail_) __builtin_prefetch(Tail_, 1);
  if (ReadBufferAt(offset, image, static_cast<int32_t>(blockSize), true) < blockSize) {
    if (ReadShortAllowed()) RaiseBuffersCorrupt();
    RaiseFileError(TOLVAN_READERR);
  }
  TBuffer* const entered = EnterLoaded(taken, tag, block, inPlace ? nullptr : image);
  if (Tail_) __builtin_prefetch(Tail_->Group_, 1);
  return entered;
}

// Written out in both callers, each with its own `dirty`: no call of its own.
[[gnu::always_inline]] inline TBuffer* TBufferedFile::AppendBlock(int32_t tag, bool checkGrowth,
                                                                  bool dirty) {
  if (checkGrowth) CheckCanGrow();
  if (CacheLimit_ == 0) ResetLimits();
  const uint32_t block = FastBlockCount() + 1;
  if (block == 0) RaiseBuffersCorrupt();
  TBuffer* b = CachedBuffer(block);
  if (b) {
    // A leftover of a block beyond the old end: take it over, at the head
    // of its chain.
    if (b->PinCount() > 0) RaiseBuffersCorrupt();
    b->Clear(tag);
    if (dirty) {
      Unlink(b);
      LinkDirtyHead(b);
    } else {
      MoveToHead(b);
    }
  } else {
    std::unique_ptr<TBuffer> taken = ObtainBuffer();
    taken->Clear(tag);
    taken->SetBlockNumber(block);
    b = taken.get();
    if (dirty) {
      LinkDirtyHead(b);
    } else {
      LinkHead(b);
    }
    InsertBuffer(std::move(taken));
  }
  b->Pin();
  IncBlockCount();
  return b;
}

TBuffer* TBufferedFile::NewBlock(int32_t tag) { return AppendBlock(tag, true, false); }

TBuffer* TBufferedFile::NewDirtyBlock(int32_t tag, bool checkGrowth) {
  return AppendBlock(tag, checkGrowth, true);
}

void TBufferedFile::FreeDetached(TBuffer* buffer) {
  auto at = std::find_if(Detached_.begin(), Detached_.end(),
                         [buffer](const auto& b) { return b.get() == buffer; });
  if (at != Detached_.end()) Detached_.erase(at);
}

// ---- Writing and eviction ---------------------------------------------------

// What a flush writes, in ascending block order: the dirty buffers, and the
// parked blocks (no buffer).
void TBufferedFile::CollectFlush(bool makeRoom, std::vector<TFlushItem>& flush) {
  // A commit's journal knows the blocks it saved by their buffers: parked
  // blocks go back to buffers first.
  if (Images_.DirtyCount() > 0 && Journal()) UnparkAll();
  // From the least recently changed on: blocks appended one after another
  // come in ascending order, which needs no sort.
  for (TBuffer* b = DirtyTail_; b; b = b->Prev_) {
    if (b->PinCount() > 0) {
      if (!makeRoom) RaiseBuffersCorrupt();
      continue;
    }
    flush.push_back({b->BlockNumber(), b});
  }
  if (Images_.DirtyCount() > 0) {
    for (uint32_t block : Images_.DirtyBlocks()) flush.push_back({block, nullptr});
  }
  auto byBlock = [](const TFlushItem& a, const TFlushItem& b) { return a.Block < b.Block; };
  if (!std::is_sorted(flush.begin(), flush.end(), byBlock)) {
    std::sort(flush.begin(), flush.end(), byBlock);
  }
}

size_t TBufferedFile::FlushRunEnd(const std::vector<TFlushItem>& flush, size_t start) const {
  const int64_t maxRun = std::max<int64_t>(1, INT32_MAX / GetBlockSize());
  size_t end = start + 1;
  while (end < flush.size() && flush[end].Block == flush[end - 1].Block + 1 &&
         static_cast<int64_t>(end - start) < maxRun) {
    ++end;
  }
  return end;
}

std::vector<std::pair<int64_t, int32_t>> TBufferedFile::FlushRanges(
    const std::vector<TFlushItem>& flush) const {
  // The header (written after the blocks) and every run.
  const int64_t blockSize = GetBlockSize();
  std::vector<std::pair<int64_t, int32_t>> ranges{
      {0, static_cast<int32_t>(
              std::min<int64_t>({GetHeaderWriteSize(), GetDataOffset(), int64_t{INT32_MAX}}))}};
  for (size_t start = 0, end = 0; start < flush.size(); start = end) {
    end = FlushRunEnd(flush, start);
    ranges.emplace_back(GetDataOffset() + static_cast<int64_t>(flush[start].Block - 1) * blockSize,
                        static_cast<int32_t>(static_cast<int64_t>(end - start) * blockSize));
  }
  return ranges;
}

std::vector<std::pair<int64_t, int32_t>> TBufferedFile::PendingFlushRanges(bool header) {
  TFlushScratch scratch;
  std::vector<TFlushItem>& flush = scratch.Items();
  CollectFlush(false, flush);
  if (flush.empty() && !header) return {};
  return FlushRanges(flush);
}

bool TBufferedFile::FlushBuffers(bool makeRoom) {
  TFlushScratch scratch;
  std::vector<TFlushItem>& flush = scratch.Items();
  CollectFlush(makeRoom, flush);
  if (flush.empty()) return false;
  // The buffers written go back to the clean chain together once the flush
  // ends, however it ends.
  struct TSettle {
    TBufferedFile& File;
    explicit TSettle(TBufferedFile& file) : File(file) { File.Flushing_ = true; }
    ~TSettle() {
      File.Flushing_ = false;
      File.SettleDirtyChain();
      LUMEN_ASSERT(File.DirtyChainSettled());
    }
  } settle(*this);

  const int64_t blockSize = GetBlockSize();
  auto runEnd = [&](size_t start) { return FlushRunEnd(flush, start); };
  if (IWriteGuard* guard = WriteGuard()) {
    // The on-disk journal saves what every run and the header (written
    // after the blocks) replace before the first of them is written: one
    // sync for the whole flush when it is durable.
    guard->BeforeWrites(*this, FlushRanges(flush));
    // The journal holds the old bytes now: the images kept for it serve no
    // more, and the writes below need not drop them one by one.
    Kept_.Clear();
  }
  // A commit's journal keeps each run's image as it is written (no copy):
  // each run then packs into an image of its own. Otherwise a run is packed
  // and written in pieces of whole blocks through the thread's scratch
  // image (TFlushScratch), the same bytes at the same places: a commit may
  // write thousands of blocks, and memory taken fresh for each flush costs
  // a page fault per page it fills. Every buffer packs its whole block, so
  // the image is not cleared first.
  const bool journalled = Journal() != nullptr;
  const size_t piece = std::max<size_t>(1, kFlushPieceBytes / static_cast<size_t>(blockSize));
  // A commit's runs on a disk file, with neither block images nor kept
  // images to keep in step with the writes, are gathered where they can be.
  const bool gather = journalled && !InMemory && Images_.ChunkCount() == 0 && Kept_.Empty();
  // The run of items [first, end) and the runs after it, each as long as
  // the blocks between it and the last are cached as the file holds them
  // (HeldAsOnDisk), written by one write of the image of the whole stretch:
  // the blocks between are written over with their own bytes, so the file
  // ends as the runs' own writes leave it, and a crash or a failure
  // mid-write leaves them as they were. Each run is told to the guard and
  // recorded by the journal as its own write would be (neither knows of
  // the blocks between: writing them over needs no taking back). Answers
  // false, having done nothing, when no run joins the first. A failure
  // leaves every run of the write dirty.
  auto writeGathered = [&](size_t first, size_t end) {
    std::vector<TFlushRun>& runs = scratch.Runs();
    runs.assign(1, {first, end});
    // The image of the blocks from `base` on, made once a run joins: the
    // blocks between runs are copied in as they are found held, the runs
    // packed once they are known.
    const uint32_t base = flush[first].Block;
    const auto size = static_cast<size_t>(blockSize);
    auto reach = [&](size_t to) {
      return static_cast<int64_t>(flush[to - 1].Block - base + 1) * blockSize;
    };
    uint8_t* image = nullptr;
    auto imageOf = [&](uint32_t block) { return image + size_t{block - base} * size; };
    // A block between is taken when its buffer's data are the file's bytes
    // (TBuffer::HoldsDiskImage), unpinned and of the block's size: written
    // over with them, it stays as it is.
    auto copyHeld = [&](TBuffer& b) {
      if (b.PinCount() > 0 || !b.HoldsDiskImage() || b.Size() != size) return false;
      std::memcpy(imageOf(b.BlockNumber()), b.Data(), size);
      return true;
    };
    while (runs.back().To < flush.size()) {
      const size_t next = runs.back().To;
      const uint32_t gapFirst = flush[next - 1].Block + 1;
      const uint32_t gapLast = flush[next].Block - 1;
      const size_t to = runEnd(next);
      if (static_cast<int64_t>(gapLast + 1 - gapFirst) * blockSize > kGatherGapBytes ||
          reach(to) > static_cast<int64_t>(kFlushPieceBytes)) {
        break;
      }
      image = scratch.Image(static_cast<size_t>(reach(to)));
      if (!Buffers_.EveryIn(gapFirst, gapLast, copyHeld)) break;
      runs.push_back({next, to});
    }
    if (runs.size() < 2) return false;
    const auto bytes = static_cast<size_t>(reach(runs.back().To));
    auto offsetOf = [&](uint32_t block) {
      return GetDataOffset() + static_cast<int64_t>(block - 1) * blockSize;
    };
    try {
      TFileAccess access(*this);
      for (const TFlushRun& run : runs) {
        for (size_t i = run.From; i < run.To; ++i) {
          if (!flush[i].Buffer) RaiseBuffersCorrupt();
          flush[i].Buffer->SaveToDisk(imageOf(flush[i].Block));
        }
        const uint32_t block = flush[run.From].Block;
        TellWrite(offsetOf(block), imageOf(block),
                  static_cast<int32_t>(static_cast<int64_t>(run.To - run.From) * blockSize),
                  nullptr);
      }
      Seek(0, offsetOf(base));
      WriteUntold(image, static_cast<int32_t>(bytes));
    } catch (...) {
      for (size_t i = first; i < runs.back().To; ++i) {
        if (flush[i].Buffer) flush[i].Buffer->SetDirty(true);
      }
      throw;
    }
    for (size_t i = first; i < runs.back().To; ++i) Journal()->NoteSaved(*flush[i].Buffer);
    if (Owner_) Owner_->MarkFilesWritten();
    return true;
  };
  size_t start = 0;
  while (start < flush.size()) {
    const size_t end = runEnd(start);
    if (gather && writeGathered(start, end)) {
      start = scratch.Runs().back().To;
      continue;
    }
    try {
      for (size_t from = start; from < end;) {
        const size_t to = journalled ? end : std::min(end, from + piece);
        const auto bytes = static_cast<size_t>(static_cast<int64_t>(to - from) * blockSize);
        TRawBytes owned;
        uint8_t* image = nullptr;
        if (TWriteJournal* journal = Journal()) {
          owned = journal->Image(bytes);
          image = owned.data();
        } else {
          image = scratch.Image(bytes);
        }
        // SaveToDisk marks each buffer clean as it packs it: a failure
        // packing a later buffer, like a failed write, must leave the whole
        // run dirty. A parked block's image is already its on-disk form; the
        // write makes it clean.
        for (size_t i = from; i < to; ++i) {
          uint8_t* at = image + (i - from) * blockSize;
          if (flush[i].Buffer) {
            flush[i].Buffer->SaveToDisk(at);
          } else {
            const uint8_t* parked = Images_.Find(flush[i].Block);
            if (!parked) RaiseBuffersCorrupt();
            std::memcpy(at, parked, static_cast<size_t>(blockSize));
          }
        }
        TFileAccess access(*this);
        Seek(0, GetDataOffset() + static_cast<int64_t>(flush[from].Block - 1) * blockSize);
        if (journalled) {
          WriteOwned(std::move(owned));
        } else {
          WriteBuffer(image, static_cast<int32_t>(bytes));
        }
        from = to;
      }
    } catch (...) {
      // The run did not reach the disk: keep its buffers dirty (its parked
      // blocks are dirty still, or back in buffers after a failed write).
      for (size_t i = start; i < end; ++i) {
        if (flush[i].Buffer) flush[i].Buffer->SetDirty(true);
      }
      throw;
    }
    if (TWriteJournal* journal = Journal()) {
      for (size_t i = start; i < end; ++i) {
        if (flush[i].Buffer) journal->NoteSaved(*flush[i].Buffer);
      }
    }
    if (Owner_) Owner_->MarkFilesWritten();
    start = end;
  }
  return true;
}

void TBufferedFile::TrimBuffers() {
  const uint32_t limit = Grown_ ? WholeLimit_ : BufferLimit();
  // Parked blocks are written too: new limits drop the images holding them.
  if (Images_.DirtyCount() > 0) FlushBuffers(true);
  while (Buffers_.Size() > limit) {
    TBuffer* victim = FindVictim(Tail_);
    if (!victim) {
      FlushBuffers(true);
      victim = FindVictim(Tail_);
    }
    if (!victim) break;
    RemoveBuffer(victim);  // freed here
  }
  CacheLimit_ = std::max<uint32_t>(static_cast<uint32_t>(Buffers_.Size()), limit);
}

void TBufferedFile::FreeAllBuffers(bool keepSpares) {
  Spares_.clear();
  // A walk may hold a pinned buffer while the headers are refreshed under
  // it; freeing that buffer would leave the walk reading freed memory. Such
  // buffers leave the cache and are freed by their last ReleaseBuffer.
  std::vector<TBuffer*> pinned;
  std::vector<TBuffer*> spares;
  const size_t keep = keepSpares ? CacheLimit_ : 0;
  Buffers_.ForEach([&](TBuffer& buffer) {
    if (buffer.PinCount() > 0)
      pinned.push_back(&buffer);
    else if (spares.size() < keep)
      spares.push_back(&buffer);
  });
  for (TBuffer* buffer : pinned) Detach(buffer);
  // A spare's bytes are left as they are: whoever takes a buffer clears or
  // loads it, as with a victim.
  Spares_.reserve(spares.size());
  for (TBuffer* buffer : spares) {
    std::unique_ptr<TBuffer> owned = Buffers_.Remove(buffer);
    owned->Next_ = owned->Prev_ = nullptr;
    owned->Chained_ = owned->InDirtyChain_ = false;
    owned->Dirty_ = false;
    Spares_.push_back(std::move(owned));
  }
  Buffers_.Clear();
  LastRun_ = {};
  Head_ = Tail_ = DirtyHead_ = DirtyTail_ = nullptr;
  Images_.Clear();
  Kept_.Clear();
}

void TBufferedFile::Detach(TBuffer* buffer) {
  std::unique_ptr<TBuffer> owned = Buffers_.Remove(buffer);
  owned->Next_ = owned->Prev_ = nullptr;
  owned->Chained_ = owned->InDirtyChain_ = false;
  owned->DiskImage_ = false;
  Detached_.push_back(std::move(owned));
}

void TBufferedFile::KeepLeftovers() {
  Spares_.clear();
  const size_t listed = Buffers_.Size();
  // The dirty chain joins the clean one behind its tail. Every buffer turns
  // clean with the stamp 0, the least recent use: the chain stays in order
  // of use, and a block taken over goes to its head like any new block.
  if (DirtyHead_) {
    DirtyHead_->Prev_ = Tail_;
    if (Tail_) {
      Tail_->Next_ = DirtyHead_;
    } else {
      Head_ = DirtyHead_;
    }
    Tail_ = DirtyTail_;
    DirtyHead_ = DirtyTail_ = nullptr;
  }
  size_t chained = 0;
  for (TBuffer* b = Head_; b;) {
    TBuffer* const next = b->Next_;
    ++chained;
    b->InDirtyChain_ = false;
    b->DiskImage_ = false;
    if (b->PinCount() > 0) {
      Unlink(b);
      Detach(b);
    } else {
      b->Dirty_ = false;
      b->Stamp_ = 0;
    }
    b = next;
  }
  LastRun_ = {};
  Images_.Clear();
  Kept_.Clear();
  // Between operations every listed buffer is in a chain; one that is not
  // would be lost to them: then every buffer goes as FreeAllBuffers takes
  // them.
  if (chained != listed) FreeAllBuffers(true);
}

bool TBufferedFile::DropLeftovers() {
  const uint32_t end = FastBlockCount();
  std::vector<TBuffer*> past;
  Buffers_.ForEach([&](TBuffer& b) {
    if (b.BlockNumber() > end) past.push_back(&b);
  });
  bool all = true;
  for (TBuffer* b : past) {
    if (b->Dirty() || b->PinCount() > 0) {
      all = false;
      continue;
    }
    RemoveBuffer(b);
  }
  return all;
}

}  // namespace tolvan
