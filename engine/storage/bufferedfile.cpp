#include "engine/storage/bufferedfile.h"

#include <algorithm>
#include <cstdint>

#include "engine/base/errorcodes.h"

namespace tolvan {

namespace {

// The memory one cached buffer costs beyond its data, counted when the
// engine's buffer memory is divided into buffers.
constexpr uint64_t kBufferOverhead = sizeof(TBuffer) + 3 * sizeof(void*);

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
  Buffers_.Release();
  ReadBuffer_ = {};
  TEngineFile::Close();
}

std::unique_ptr<TBuffer> TBufferedFile::NewBuffer() { return std::make_unique<TBuffer>(*this); }

uint32_t TBufferedFile::GetReadAheadCount(TDataCursor*, int) { return 1; }

void TBufferedFile::ResetLimits() {
  CacheLimit_ = std::max<uint32_t>(1, GetMaxBufferCount());
  ReadAheadLimit_ = std::max<uint32_t>(1, GetReadAheadLimit());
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

std::vector<uint32_t> TBufferedFile::ChainOrder() const {
  std::vector<uint32_t> order;
  for (TBuffer* b = Head_; b; b = b->Next_) order.push_back(b->BlockNumber());
  return order;
}

void TBufferedFile::LinkHead(TBuffer* b) {
  b->Prev_ = nullptr;
  b->Next_ = Head_;
  if (Head_) Head_->Prev_ = b;
  Head_ = b;
  if (!Tail_) Tail_ = b;
}

void TBufferedFile::Unlink(TBuffer* b) {
  if (b->Prev_)
    b->Prev_->Next_ = b->Next_;
  else
    Head_ = b->Next_;
  if (b->Next_)
    b->Next_->Prev_ = b->Prev_;
  else
    Tail_ = b->Prev_;
  b->Next_ = b->Prev_ = nullptr;
}

void TBufferedFile::MoveToHead(TBuffer* b) {
  if (Head_ == b) return;
  Unlink(b);
  LinkHead(b);
}

TBuffer* TBufferedFile::FindVictim() const {
  for (TBuffer* b = Tail_; b; b = b->Prev_) {
    if (!b->Dirty() && b->PinCount() == 0) return b;
  }
  return nullptr;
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

std::unique_ptr<TBuffer> TBufferedFile::RemoveBuffer(TBuffer* victim) {
  std::unique_ptr<TBuffer> taken = Buffers_.Remove(victim);
  if (!taken) RaiseBuffersCorrupt();
  Unlink(victim);
  return taken;
}

std::unique_ptr<TBuffer> TBufferedFile::TakeBuffer(int32_t tag, uint32_t block) {
  if (CacheLimit_ == 0) ResetLimits();
  std::unique_ptr<TBuffer> taken;
  if (Buffers_.Size() < CacheLimit_) {
    taken = NewBuffer();
  } else {
    TBuffer* victim = FindVictim();
    if (!victim && !InTransaction()) {
      FlushBuffers(true);
      victim = FindVictim();
    }
    if (victim) {
      taken = RemoveBuffer(victim);
    } else {
      // Every buffer is dirty or pinned: grow rather than write a pinned one.
      CacheLimit_ += std::max<uint32_t>(1, GetCapacityGrowth());
      taken = NewBuffer();
    }
  }
  taken->Clear(tag);
  taken->SetBlockNumber(block);
  LinkHead(taken.get());
  return taken;
}

// ---- Reading ----------------------------------------------------------------

bool TBufferedFile::GetBuffer(TDataCursor* cursor, int32_t tag, uint32_t block, bool readAhead,
                              int direction, TBuffer*& buffer) {
  buffer = nullptr;
  uint32_t count = GetBlockCount();
  // Block count + 1 is not read here: appending is NewBlock's alone, so that
  // a stray read past the end cannot grow the file.
  if (block == 0 || block > count) RaiseBuffersCorrupt();
  if (CacheLimit_ == 0) ResetLimits();

  // The head, then the buffer list: constant time either way. The list is
  // asked before the rest of the most recent buffers: walking the chain
  // would touch one buffer object after the other, each in memory of its
  // own, and a miss would walk it all in vain.
  TBuffer* found = Head_ && Head_->BlockNumber() == block ? Head_ : CachedBuffer(block);
  if (found) {
    MoveToHead(found);
  } else {
    if (Owner_ && !Owner_->AcquireReadLock(cursor)) return false;
    count = GetBlockCount();  // the header may have been re-read
    if (block > count) RaiseBuffersCorrupt();
    uint32_t run = 1;
    if (readAhead && (direction == kForward || direction == kBackward)) {
      uint32_t wanted = std::min(GetReadAheadCount(cursor, direction), ReadAheadLimit_);
      // Every run stays inside the file: forward up to the last block,
      // backward down to block 1.
      uint32_t available = direction == kForward ? count - block + 1 : block;
      run = std::max<uint32_t>(1, std::min(wanted, available));
    }
    found = ReadRun(tag, block, run, direction);
  }
  if (!found || found->BlockNumber() != block) RaiseBuffersCorrupt();
  found->Pin();
  buffer = found;
  return true;
}

bool TBufferedFile::InReadWindow(uint32_t block) const {
  if (WindowSize_ == 0) return false;
  int64_t offset = GetDataOffset() + static_cast<int64_t>(block - 1) * GetBlockSize();
  return offset >= WindowStart_ && offset < WindowStart_ + WindowSize_;
}

TBuffer* TBufferedFile::ReadRun(int32_t tag, uint32_t block, uint32_t count, int direction) {
  const int64_t blockSize = GetBlockSize();
  if (blockSize <= 0) RaiseBuffersCorrupt();
  count = static_cast<uint32_t>(std::min<int64_t>(count, INT32_MAX / blockSize));
  if (count == 0) RaiseFileError(TOLVAN_READERR);
  const bool backward = direction == kBackward;
  const uint32_t first = backward ? block - count + 1 : block;

  struct TWindowGuard {
    TBufferedFile& File;
    ~TWindowGuard() {
      File.WindowStart_ = 0;
      File.WindowSize_ = 0;
    }
  } guard{*this};
  WindowStart_ = GetDataOffset() + static_cast<int64_t>(first - 1) * blockSize;
  WindowSize_ = count * blockSize;
  ReadBuffer_.resize(static_cast<size_t>(WindowSize_));

  // Blocks appended in the cache may lie past the physical end of a file
  // that only this process writes.
  bool allowShort =
      Owner_ && (Owner_->IsExclusive() || Owner_->InTransaction()) && Owner_->FilesWritten();
  int32_t got =
      ReadBufferAt(WindowStart_, ReadBuffer_.data(), static_cast<int32_t>(WindowSize_), allowShort);
  const uint32_t blocks = static_cast<uint32_t>(got / blockSize);

  // The block asked for is handled last, so that it ends at the head of the
  // chain: forward runs from the last block down, backward runs upwards.
  TBuffer* result = nullptr;
  for (uint32_t i = 0; i < blocks; ++i) {
    uint32_t k = backward ? i : blocks - 1 - i;
    uint32_t n = first + k;
    uint8_t* image = ReadBuffer_.data() + static_cast<size_t>(k) * blockSize;
    TBuffer* b = CachedBuffer(n);
    // A block whose image fails to load (damaged on disk) leaves the cache:
    // kept, its half-loaded contents would reach the next reader as sound.
    auto load = [this, image](TBuffer* buffer) {
      try {
        buffer->LoadFromDisk(image);
      } catch (...) {
        RemoveBuffer(buffer);
        throw;
      }
    };
    if (b) {
      // A cached block that is pinned or dirty is newer than the disk.
      if (b->PinCount() == 0 && !b->Dirty()) load(b);
    } else {
      std::unique_ptr<TBuffer> taken = TakeBuffer(tag, n);
      b = taken.get();
      InsertBuffer(std::move(taken));
      load(b);
    }
    if (n == block) result = b;
  }
  return result;
}

TBuffer* TBufferedFile::NewBlock(int32_t tag) {
  CheckCanGrow();
  if (CacheLimit_ == 0) ResetLimits();
  uint32_t block = GetBlockCount() + 1;
  if (block == 0) RaiseBuffersCorrupt();
  TBuffer* b = CachedBuffer(block);
  if (b) {
    // A leftover of a block beyond the old end: take it over.
    if (b->PinCount() > 0) RaiseBuffersCorrupt();
    b->Clear(tag);
    MoveToHead(b);
  } else {
    std::unique_ptr<TBuffer> taken = TakeBuffer(tag, block);
    b = taken.get();
    InsertBuffer(std::move(taken));
  }
  b->Pin();
  IncBlockCount();
  return b;
}

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) {
  if (!buffer) return;
  buffer->Unpin();
  if (buffer->PinCount() > 0 || Detached_.empty()) return;
  auto at = std::find_if(Detached_.begin(), Detached_.end(),
                         [buffer](const auto& b) { return b.get() == buffer; });
  if (at != Detached_.end()) Detached_.erase(at);
}

// ---- Writing and eviction ---------------------------------------------------

bool TBufferedFile::FlushBuffers(bool makeRoom) {
  std::vector<TBuffer*> flush;
  Buffers_.ForEach([&](TBuffer& b) {
    if (!b.Dirty()) return;
    if (b.PinCount() > 0) {
      if (!makeRoom) RaiseBuffersCorrupt();
      return;
    }
    if (!InReadWindow(b.BlockNumber())) flush.push_back(&b);
  });
  if (flush.empty()) return false;
  // In ascending block order, to cut into runs of consecutive blocks.
  std::sort(flush.begin(), flush.end(),
            [](const TBuffer* a, const TBuffer* b) { return a->BlockNumber() < b->BlockNumber(); });

  const int64_t blockSize = GetBlockSize();
  const int64_t maxRun = std::max<int64_t>(1, INT32_MAX / blockSize);
  // The run images live only for this call: a commit may write thousands of
  // blocks, and that memory is not kept between flushes.
  std::vector<uint8_t> image;
  size_t start = 0;
  while (start < flush.size()) {
    size_t end = start + 1;
    while (end < flush.size() && flush[end]->BlockNumber() == flush[end - 1]->BlockNumber() + 1 &&
           static_cast<int64_t>(end - start) < maxRun) {
      ++end;
    }
    size_t length = end - start;
    image.assign(static_cast<size_t>(length * blockSize), 0);
    try {
      // SaveToDisk marks each buffer clean as it packs it: a failure packing
      // a later buffer, like a failed write, must leave the whole run dirty.
      for (size_t i = start; i < end; ++i) {
        flush[i]->SaveToDisk(image.data() + (i - start) * blockSize);
      }
      TFileAccess access(*this);
      Seek(0, GetDataOffset() + static_cast<int64_t>(flush[start]->BlockNumber() - 1) * blockSize);
      WriteBuffer(image.data(), static_cast<int32_t>(length * blockSize));
    } catch (...) {
      // The run did not reach the disk: keep its buffers dirty.
      for (size_t i = start; i < end; ++i) flush[i]->SetDirty(true);
      throw;
    }
    if (Owner_) Owner_->MarkFilesWritten();
    start = end;
  }
  return true;
}

void TBufferedFile::TrimBuffers() {
  const uint32_t limit = std::max<uint32_t>(1, GetMaxBufferCount());
  while (Buffers_.Size() > limit) {
    TBuffer* victim = FindVictim();
    if (!victim) {
      FlushBuffers(true);
      victim = FindVictim();
    }
    if (!victim) break;
    RemoveBuffer(victim);  // freed here
  }
  CacheLimit_ = std::max<uint32_t>(static_cast<uint32_t>(Buffers_.Size()), limit);
}

void TBufferedFile::FreeAllBuffers() {
  // A walk may hold a pinned buffer while the headers are refreshed under
  // it; freeing that buffer would leave the walk reading freed memory. Such
  // buffers leave the cache and are freed by their last ReleaseBuffer.
  std::vector<TBuffer*> pinned;
  Buffers_.ForEach([&pinned](TBuffer& buffer) {
    if (buffer.PinCount() > 0) pinned.push_back(&buffer);
  });
  for (TBuffer* buffer : pinned) {
    std::unique_ptr<TBuffer> owned = Buffers_.Remove(buffer);
    owned->Next_ = owned->Prev_ = nullptr;
    Detached_.push_back(std::move(owned));
  }
  Buffers_.Clear();
  Head_ = Tail_ = nullptr;
}

}  // namespace tolvan
