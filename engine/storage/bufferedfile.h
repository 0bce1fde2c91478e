// A table file whose contents past a fixed data offset are equal blocks,
// numbered from 1, served through a cache of TBuffer objects (buffercache.h):
// most-recently-used chain, pinning, victim choice, read-ahead in both
// directions and writing of dirty blocks in runs of consecutive blocks.
//
// How a file kind (data, index, BLOB file) uses it:
//  - Derive from TBufferedFile and fill in the kind operations below
//    (block and buffer size, data offset, block count and change counter
//    from the kind's header, growth limits, NewBuffer for the kind's TBuffer
//    subclass).
//  - Header: the kind reads and writes its own header directly, under the
//    file's access lock so that the seek and the transfer are one step:
//        { TFileAccess access(*this); Seek(0, 0); ReadBuffer(header, 512); }
//    WriteHeader bumps the change counter, writes the same way and calls
//    owner MarkFilesWritten. After Open or CreateFile and the header read,
//    call ResetLimits.
//  - Blocks: GetBuffer(cursor, tag, n, readAhead, direction, buffer) answers
//    block n (1 <= n <= block count) pinned; false means the table's files
//    changed on disk and the caller must start its operation over. Change
//    the data through TBuffer (SetData, or Data() followed by SetDirty(true))
//    and ReleaseBuffer when done. A new block at the end comes only from
//    NewBlock, which raises the block count through IncBlockCount.
//  - Commit: FlushBuffers(false), then WriteHeader, then Flush when the
//    session forces OS flushes. Discard: FreeAllBuffers.
//  - Outside a transaction a cache whose buffers are all dirty parks the
//    least recently used changed block in its block image, where the
//    memory holds images (blockimages.h), rather than writing every changed
//    block at once; the next flush writes parked blocks with the buffers.
//    Once every image slot holds parked blocks, the parked blocks of an
//    eighth of the chunks are written to free their slots.
//  - Block n lies at GetDataOffset() + (n - 1) * GetBlockSize(); all header
//    numbers are little-endian.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/storage/blockimages.h"
#include "engine/storage/buffercache.h"
#include "engine/storage/bufferpool.h"
#include "engine/storage/buffertable.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/keptimages.h"

namespace tolvan {

// A run of blocks read straight from a buffered file into memory its reader
// owns (TBufferedFile::GetBufferOrWindow), rather than into buffers of the cache:
// a reader walking a file it alone writes takes each block from here without
// a buffer of its own.
class TReadWindow {
 public:
  // Lets go of the memory; the next use reads again.
  void Release() { *this = TReadWindow(); }

 private:
  friend class TBufferedFile;
  // The file read and its stamp then (TEngineFile::DiskStamp).
  const TBufferedFile* File_ = nullptr;
  uint64_t Stamp_ = 0;
  // Blocks First_ .. First_ + Count_ - 1, one after the other.
  uint32_t First_ = 0;
  uint32_t Count_ = 0;
  uint32_t BlockSize_ = 0;
  // Room for Room_ bytes, filled only as far as read.
  std::unique_ptr<uint8_t[]> Bytes_;
  size_t Room_ = 0;
  // The blocks where the file holds them in memory (TEngineFile::HeldView)
  // instead of a copy in Bytes_; null when they were read.
  const uint8_t* View_ = nullptr;
  const uint8_t* Blocks() const { return View_ ? View_ : Bytes_.get(); }
};

class TBufferedFile : public TEngineFile {
 public:
  // Read-ahead directions of GetBuffer.
  static constexpr int kNoDirection = 0;
  static constexpr int kForward = 1;
  static constexpr int kBackward = 2;

  // `owner` (the table) may be null: then the file behaves as a table that
  // is not exclusive, not in a transaction and never changed by others.
  TBufferedFile(TOpenFileRegistry& files, IBufferedFileOwner* owner);
  ~TBufferedFile() override;

  IBufferedFileOwner* Owner() const { return Owner_; }
  void SetOwner(IBufferedFileOwner* owner) { Owner_ = owner; }

  // Does nothing when already open.
  void Open() override;
  // Drops all buffers (dirty contents are lost) and closes.
  void Close() override;
  // Drops the block images the write touches, then writes.
  void WriteBuffer(const void* buffer, int32_t count) override;
  // WriteBuffer of bytes the caller gives up: a commit's journal keeps them
  // without a copy.
  void WriteOwned(TRawBytes&& bytes);

  // ---- Kind operations ----------------------------------------------------
  virtual std::unique_ptr<TBuffer> NewBuffer();
  // Raises the kind's buffers-corrupt error (8962, 8963, 8965).
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  // Raises 9479 when a block cannot be appended within the engine's limits.
  virtual void CheckCanGrow() {}
  // Raises the block count by one in the header (marking it changed).
  virtual void IncBlockCount() = 0;
  virtual uint32_t GetMaxBufferCount() const = 0;
  // The bytes the engine's setting gives this file's cache. What the
  // buffers leave of it at their limit (BufferLimit) holds block images
  // (blockimages.h); 0: no images.
  virtual uint64_t GetCacheMemory() const { return 0; }
  virtual uint32_t GetReadAheadLimit() const { return 1; }
  virtual uint32_t GetBlockSize() const = 0;
  virtual uint32_t GetBufferSize() const = 0;
  // Whether a block's on-disk image is its buffer's data, block size equal to
  // buffer size, so that the buffer's Clear does not matter to a block read
  // whole. Runs of such a kind are read straight into the buffers (one
  // scattered read, no copy) and finished by TBuffer::LoadInPlace; other
  // kinds read a run into one image and load each buffer from it.
  virtual bool ReadsIntoBuffers() const { return false; }
  // Whether a clean buffer read in place is loaded as it came: true for a
  // kind whose LoadInPlace does nothing more than mark it clean (no
  // deciphering), so that a scan run leaves the call out.
  virtual bool LoadsInPlaceAsRead() const { return false; }
  virtual int64_t GetDataOffset() const = 0;
  // How many bytes from the start WriteHeader writes (at most the data
  // offset): what a flush saves in the write guard's journal beforehand.
  virtual int64_t GetHeaderWriteSize() const { return GetDataOffset(); }
  virtual uint32_t GetBlockCount() const = 0;
  // The block count of a kind that keeps, in its header, the next new block
  // number (signed little-endian) at `nextBlock`: a damaged number below 2
  // means an empty file.
  static uint32_t BlockCountAt(const uint8_t* nextBlock) {
    const auto next = static_cast<int32_t>(GetLE32(nextBlock));
    return next > 1 ? static_cast<uint32_t>(next - 1) : 0;
  }
  virtual uint32_t GetChangeCount() const = 0;
  // How many of the most recent buffers a lookup may look at before the
  // search. GetBuffer asks only the head and the buffer after it (where a
  // scan's next block lies after a read run): its lookup of the buffer list
  // takes constant time, cheaper than walking further down the chain.
  virtual uint32_t GetMRUScanDepth() const { return 4; }
  // Buffers added to the cache limit when no buffer can be reused.
  virtual uint32_t GetCapacityGrowth() const { return 4; }
  // Whether a scan that goes on past its last run through a full cache
  // takes the buffers of the blocks it passed last and reads only up to the
  // next block the cache holds (TakeScanVictims), rather than taking the
  // least recently used buffers: a kind whose files are scanned over and
  // over.
  virtual bool ScanEvictsPassedBlocks() const { return false; }
  // How many blocks a read may fetch at once for this cursor and direction;
  // GetBuffer bounds it by the read-ahead limit and the file's ends.
  virtual uint32_t GetReadAheadCount(TDataCursor* cursor, int direction);
  // Cache limit := GetMaxBufferCount; read-ahead limit := GetReadAheadLimit.
  virtual void ResetLimits();
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool force) = 0;
  virtual void MarkHeaderDirty() = 0;
  // Truncates the file at the data offset; the kind then resets its header.
  virtual void EmptyFile();
  // Re-reads the header; answers whether the change counter moved.
  virtual bool HeaderChanged() = 0;

  // ---- Cache --------------------------------------------------------------
  // Answers true with block `block` pinned in `buffer`; false, with no
  // buffer, when the table's files changed on disk (start over). Raises the
  // buffers-corrupt error for block 0 or a block past the block count.
  bool GetBuffer(TDataCursor* cursor, int32_t tag, uint32_t block, bool readAhead, int direction,
                 TBuffer*& buffer) {
    TBuffer* const found = FindCached(block);
    if (!found || block > FastBlockCount()) {
      return GetBufferMissed(cursor, tag, block, readAhead, direction, buffer);
    }
    PinListed(found);
    buffer = found;
    return true;
  }
  // GetBuffer's hit for a buffer the caller knows to be listed under its
  // block, within the file: pinned as that hit pins it, without the look-up.
  void PinListed(TBuffer* buffer) {
    MoveToHead(buffer);
    buffer->Pin();
  }
  // GetBuffer with read-ahead for a reader walking the file in `direction`
  // (kForward or kBackward) with its own window: a block the cache holds,
  // or one a miss reads alone, in `buffer` as GetBuffer answers it; other
  // blocks in `bytes` (`buffer` null) from the window, as they are on disk.
  // A block the window does not hold brings in the run a miss would read
  // (GetReadAheadCount, the read-ahead limit, the file's end), in one read
  // into the window instead of buffers. The buffers of the cache and the
  // parked images may be newer than the disk, and win. Only for a file
  // held exclusively by its table, whose blocks are their bytes on disk
  // (ReadsIntoBuffers, LoadsInPlaceAsRead): every change of those goes
  // through this object and changes its DiskStamp, so that the window
  // holds the disk's bytes while the stamp stays. Such a table takes no
  // read locks. Whatever the window cannot answer as the cache would (a
  // lone block, a block past the end, a short or failed read, a file
  // detached) is GetBuffer's.
  bool GetBufferOrWindow(TReadWindow& window, TDataCursor* cursor, int32_t tag, uint32_t block,
                         int direction, TBuffer*& buffer, std::span<const uint8_t>& bytes) {
    bool pinned = true;
    if (!CopyBufferOrWindow(window, cursor, tag, block, direction, buffer, bytes, pinned)) {
      return false;
    }
    if (buffer && !pinned) buffer->Pin();
    return true;
  }
  // GetBufferOrWindow for a caller that copies the block's bytes at once and
  // takes no other buffer meanwhile: a block the cache holds comes in
  // `buffer` unpinned (`pinned` false), moved to the head of its chain as a
  // hit moves it; a buffer a miss read comes pinned (`pinned` true).
  bool CopyBufferOrWindow(TReadWindow& window, TDataCursor* cursor, int32_t tag, uint32_t block,
                          int direction, TBuffer*& buffer, std::span<const uint8_t>& bytes,
                          bool& pinned) {
    bytes = {};
    TBuffer* const found = FindCached(block);
    if (!found && !(Images_.DirtyCount() > 0 && Images_.IsDirty(block))) {
      const uint32_t offset = block - window.First_;
      if (window.File_ == this && window.Stamp_ == DiskStamp() && offset < window.Count_ &&
          !Detached()) {
        bytes = {window.Blocks() + size_t{offset} * window.BlockSize_, window.BlockSize_};
      } else {
        bytes = FillWindow(window, cursor, block, direction);
      }
      if (!bytes.empty()) {
        buffer = nullptr;
        return true;
      }
    }
    if (!found || block > FastBlockCount()) {
      pinned = true;
      return GetBufferMissed(cursor, tag, block, true, direction, buffer);
    }
    MoveToHead(found);
    pinned = false;
    buffer = found;
    return true;
  }
  // Appends a new block (block count + 1): zeroed, pinned, nothing read;
  // raises the block count. Raises 9479 through CheckCanGrow.
  TBuffer* NewBlock(int32_t tag);
  // NewBlock for a taker that fills the whole block at once: the buffer
  // comes dirty, at the head of the dirty chain, as NewBlock and then
  // SetDirty(true) leave it, through one move in the chains instead of two.
  // `checkGrowth` false: the caller found that the block stays within the
  // limits CheckCanGrow holds it to.
  TBuffer* NewDirtyBlock(int32_t tag, bool checkGrowth);
  void ReleaseBuffer(TBuffer* buffer) {
    if (!buffer) return;
    buffer->Unpin();
    if (buffer->PinCount() == 0 && !Detached_.empty()) FreeDetached(buffer);
  }
  // Writes the dirty unpinned buffers and the parked blocks in runs of
  // consecutive blocks; answers whether anything was written. Without `makeRoom` (a commit) a dirty
  // pinned buffer raises the buffers-corrupt error.
  bool FlushBuffers(bool makeRoom);
  // One block a flush writes: a dirty buffer, or a parked block (no buffer).
  struct TFlushItem {
    uint32_t Block;
    TBuffer* Buffer;
  };
  // The ranges a commit's FlushBuffers(false) would tell its write guard
  // (the header and every run of blocks); none when nothing is dirty,
  // unless `header` (the header alone then). Told ahead, they let one sync
  // of the journal cover several files.
  std::vector<std::pair<int64_t, int32_t>> PendingFlushRanges(bool header);
  // Frees every buffer; dirty contents are lost. A pinned buffer is only
  // taken out of the cache: its holder may still read it, and it is freed
  // at its last release. `keepSpares` (a file emptied to be filled again):
  // the unpinned buffers, up to the cache's limit, are kept aside and serve
  // the next blocks instead of new ones; any other call drops them.
  void FreeAllBuffers(bool keepSpares = false);
  // For a file just emptied (EmptyFile) that is filled again at once: the
  // unpinned buffers stay listed under their blocks, every one of them past
  // the end now, clean, at the tail of the chain, and NewBlock takes each
  // over as the file grows back to its block, rather than each leaving the
  // list here and a buffer coming back into it for every new block. They
  // serve nothing else: a block past the end is never read or written.
  // The pinned buffers leave the cache as FreeAllBuffers takes them out.
  void KeepLeftovers();
  // Drops the buffers listed past the end of the file (KeepLeftovers), so
  // that blocks appended other than through NewBlock find none. Answers
  // false, having dropped the others, when one of them is dirty or pinned.
  bool DropLeftovers();
  // Writes the parked blocks, and evicts until the cache is within
  // GetMaxBufferCount (as far as clean or flushable unpinned buffers allow).
  void TrimBuffers();
  int64_t GetExpectedFileSize() const;
  // The block images hold the disk's bytes of every block they hold clean
  // (a parked block's image is ahead of the disk), and so do the images kept
  // of blocks about to change (KeepDiskImage): a range of the block area
  // lying wholly in such images is copied from them.
  bool CopyDiskBytes(int64_t offset, void* buffer, int32_t count) const override;
  // Before `buffer`'s block changes: while its data are the file's bytes
  // (TBuffer::HoldsDiskImage) and no block image holds them, they are kept
  // for the rollback journal of the change (keptimages.h), which then need
  // not read them. A dirty block keeps the image taken before its first
  // change; a clean one whose data are not the file's drops any.
  void KeepDiskImage(const TBuffer& buffer);

  // Helper for GetMaxBufferCount: memoryBytes / (bufferSize + the memory of
  // one buffer object), at most countLimit, at least 1.
  static uint32_t BufferCountFor(uint64_t memoryBytes, uint32_t countLimit, uint32_t bufferSize);

  // Where the buffers of this file take their data from.
  TBufferDataPool& DataPool() { return Pool_; }
  // Where a kind that pools its buffer objects takes them from (records).
  TBufferObjectPool& ObjectPool() { return Objects_; }
  // Where a kind that keeps its buffers' contents in arrays of about a
  // block takes them from (index pages' key slots).
  TBlockArrayPool& ArrayPool() { return Arrays_; }

  // ---- Inspection ---------------------------------------------------------
  size_t BufferCount() const { return Buffers_.Size(); }
  // Grows whenever a buffer leaves the cache or is listed under another
  // block (TBufferTable::Departures).
  uint64_t BufferDepartures() const { return Buffers_.Departures(); }
  // Chunks of block images held.
  size_t ImageChunkCount() const { return Images_.ChunkCount(); }
  // Changed blocks parked in their images, not yet written.
  uint32_t ParkedBlockCount() const { return Images_.DirtyCount(); }
  // Pinned buffers taken out of the cache and not yet released.
  size_t DetachedBufferCount() const { return Detached_.size(); }
  uint32_t CacheLimit() const { return CacheLimit_; }
  uint32_t ReadAheadLimit() const { return ReadAheadLimit_; }
  // The cached buffer of a block, without touching the chain; null if none.
  TBuffer* CachedBuffer(uint32_t block) const;
  // Asks the processor for the cached buffers of `blocks`, then for their
  // data, where the cache holds them: nothing is read, pinned or moved in
  // the chains. Blocks looked up one by one as they are read wait in turn
  // for the buffer list's entry, the buffer and the bytes; looked up here
  // first, a stretch of them at a time, their waits overlap and the reads
  // that follow find the bytes at hand.
  void PrefetchCached(std::span<const uint32_t> blocks) const;
  // As PrefetchCached, keeping in found[i] (as many as `blocks`) the cached
  // buffer of blocks[i] or null: while BufferDepartures stays, each one is
  // still listed under its block, and PinListed pins it as GetBuffer's hit
  // would, without a second look-up.
  void PrefetchCached(std::span<const uint32_t> blocks, std::span<TBuffer*> found) const;
  // Block numbers from the most to the least recently used.
  std::vector<uint32_t> ChainOrder() const;

 protected:
  // A kind whose GetBlockCount is BlockCountAt(nextBlock) names the field,
  // which must live as long as the file: every cache hit reads the count
  // there rather than through the virtual call.
  void SetNextBlockField(const uint8_t* nextBlock) { NextBlockField_ = nextBlock; }

 private:
  // What a flush writes, in ascending block order.
  void CollectFlush(bool makeRoom, std::vector<TFlushItem>& flush);
  // The end of the run of consecutive blocks of `flush` from `start` on.
  size_t FlushRunEnd(const std::vector<TFlushItem>& flush, size_t start) const;
  // The ranges a flush of `flush` tells its write guard.
  std::vector<std::pair<int64_t, int32_t>> FlushRanges(const std::vector<TFlushItem>& flush) const;
  uint32_t FastBlockCount() const {
    return NextBlockField_ ? BlockCountAt(NextBlockField_) : GetBlockCount();
  }
  // The cached buffer of `block`, or null: the head of the clean chain, the
  // buffer after it (where a scan's next block lies after a read run), then
  // the buffer list; all in constant time.
  TBuffer* FindCached(uint32_t block) const {
    if (Head_ && Head_->BlockNumber() == block) return Head_;
    if (Head_ && Head_->Next_ && Head_->Next_->BlockNumber() == block) return Head_->Next_;
    return Buffers_.Size() > 0 ? Buffers_.Find(block) : nullptr;
  }

  // Drops the block images a write of `count` bytes at the position (or at
  // `start` of the block area) touches (count 0: a cut there).
  void DropImagesForWrite(int32_t count);
  void DropImagesForWrite(int64_t start, int32_t count);
  // Drops the kept images of the blocks a write of `count` bytes at `start`
  // of the block area touches (count 0: a cut there).
  void DropKeptForWrite(int64_t start, int32_t count);
  // Makes a write of `count` bytes of `data` at the position: the block
  // images it touches take the bytes once it is made.
  template <typename Write>
  void WriteThroughImages(int32_t count, const uint8_t* data, Write write);
  // Parking (blockimages.h): the least recently used dirty unpinned buffer
  // put into its block image, which turns dirty, and taken out of the
  // cache; null, having changed nothing, when its image cannot be held.
  std::unique_ptr<TBuffer> ParkDirtyBuffer();
  // A parked block back into a dirty buffer of the cache (beyond its limit
  // if need be); its image turns clean.
  void Unpark(uint32_t block);
  void UnparkAll();
  // With every image slot holding parked blocks: writes the parked blocks
  // of the chunks the images would take next (an eighth of the slots), a
  // chunk's in one write where the blocks between hold the disk's bytes,
  // so that their slots are free for the next parks and reads rather than
  // every changed block being written. Answers whether it wrote.
  bool WriteParkedChunks();
  friend class TBuffer;

  // The chains: clean buffers (Head_ .. Tail_, where victims come from) and
  // dirty ones (DirtyHead_ .. DirtyTail_, what a flush writes), each most
  // recent first. A buffer's stamp says when it last came to the head of
  // either, so that together they keep one order of use.
  void LinkHead(TBuffer* b) {
    LUMEN_ASSERT(!b->Chained_ && !b->Dirty_);
    b->Stamp_ = ++Clock_;
    b->Chained_ = true;
    b->InDirtyChain_ = false;
    b->Prev_ = nullptr;
    b->Next_ = Head_;
    if (Head_) Head_->Prev_ = b;
    Head_ = b;
    if (!Tail_) Tail_ = b;
  }
  // Puts an unchained buffer at the head of the dirty chain, dirty and most
  // recently used: where MoveBetweenChains puts a buffer that turns dirty
  // just after it came to the head.
  void LinkDirtyHead(TBuffer* b) {
    LUMEN_ASSERT(!b->Chained_);
    b->Stamp_ = ++Clock_;
    b->Dirty_ = true;
    b->DiskImage_ = false;
    b->Chained_ = true;
    b->InDirtyChain_ = true;
    b->Prev_ = nullptr;
    b->Next_ = DirtyHead_;
    if (DirtyHead_) {
      DirtyHead_->Prev_ = b;
    } else {
      DirtyTail_ = b;
    }
    DirtyHead_ = b;
  }
  void Unlink(TBuffer* b) {
    LUMEN_ASSERT(b->Chained_);
    TBuffer*& head = b->InDirtyChain_ ? DirtyHead_ : Head_;
    TBuffer*& tail = b->InDirtyChain_ ? DirtyTail_ : Tail_;
    if (b->Prev_)
      b->Prev_->Next_ = b->Next_;
    else
      head = b->Next_;
    if (b->Next_)
      b->Next_->Prev_ = b->Prev_;
    else
      tail = b->Prev_;
    b->Next_ = b->Prev_ = nullptr;
    b->Chained_ = false;
    b->InDirtyChain_ = false;
  }
  void MoveToHead(TBuffer* b) {
    LUMEN_ASSERT(b->Chained_);
    b->Stamp_ = ++Clock_;
    if (b->InDirtyChain_) {
      MoveToDirtyHead(b);
      return;
    }
    LUMEN_ASSERT(!b->Dirty_);
    if (Head_ == b) return;
    // Not the head: it has a previous buffer.
    TBuffer* const prev = b->Prev_;
    LUMEN_ASSERT(prev != nullptr);
    TBuffer* const next = b->Next_;
    prev->Next_ = next;
    if (next) {
      next->Prev_ = prev;
    } else {
      Tail_ = prev;
    }
    b->Prev_ = nullptr;
    b->Next_ = Head_;
    Head_->Prev_ = b;
    Head_ = b;
  }
  void MoveToDirtyHead(TBuffer* b);
  // Puts an unchained buffer into a chain at the place its stamp gives it,
  // looking from the head (a buffer that changes state was mostly used last).
  static void InsertByStamp(TBuffer*& head, TBuffer*& tail, TBuffer* b);
  // The same, searching on from `prev`/`at` (a merge of several buffers in
  // falling stamp order); leaves them at the search's end.
  static void InsertByStamp(TBuffer*& head, TBuffer*& tail, TBuffer* b, TBuffer*& prev,
                            TBuffer*& at);
  // A chained buffer turning dirty or clean changes chains; during a flush
  // the buffers written stay in the dirty chain until the flush settles it.
  void MoveBetweenChains(TBuffer* b, bool dirty);
  // Moves the buffers of the dirty chain that are clean now to their places
  // in the clean chain.
  void SettleDirtyChain();
  // Whether the dirty chain holds only dirty buffers, as outside a flush
  // (a pass over the chain: checked where a flush, which walked it already,
  // ends).
  bool DirtyChainSettled() const;
  // GetBuffer for a block that is not cached (or not in the file): checks
  // the block number, reads the block with its run.
  bool GetBufferMissed(TDataCursor* cursor, int32_t tag, uint32_t block, bool readAhead,
                       int direction, TBuffer*& buffer);
  // Takes a pinned buffer out of the list and the chains: it is freed at
  // its last release (FreeDetached).
  void Detach(TBuffer* buffer);
  // Frees a detached buffer at its last release.
  void FreeDetached(TBuffer* buffer);
  // The least recently used buffer of the clean chain from `from` towards
  // its head that is not pinned; null if none.
  static TBuffer* FindVictim(TBuffer* from);
  // Takes the victim out of the chain and the buffer list and hands it over.
  std::unique_ptr<TBuffer> RemoveBuffer(TBuffer* victim) {
    // A pinned buffer leaves the cache only by Detach: its holder still
    // reads it.
    LUMEN_ASSERT(victim->PinCount() == 0);
    std::unique_ptr<TBuffer> taken = Buffers_.Remove(victim);
    if (!taken) RaiseBuffersCorrupt();
    Unlink(victim);
    return taken;
  }
  // A buffer in neither the chain nor the list, contents left as they were:
  // a new one while the cache is below its limit, else a clean unpinned
  // victim, else (after writing the dirty unpinned buffers outside a
  // transaction) a new one beyond a raised limit. The usual case of a cache
  // at its limit, a clean unpinned tail, is taken here.
  std::unique_ptr<TBuffer> ObtainBuffer() {
    TBuffer* tail = Tail_;
    if (!tail || CacheLimit_ == 0 || Buffers_.Size() < CacheLimit_ || tail->Dirty() ||
        tail->PinCount() > 0) {
      return ObtainOtherBuffer();
    }
    LUMEN_ASSERT(tail->Chained_ && !tail->InDirtyChain_);
    std::unique_ptr<TBuffer> taken = Buffers_.Remove(tail);
    if (!taken) RaiseBuffersCorrupt();
    Tail_ = tail->Prev_;
    if (Tail_) {
      Tail_->Next_ = nullptr;
    } else {
      Head_ = nullptr;
    }
    tail->Prev_ = nullptr;
    tail->Chained_ = false;
    return taken;
  }
  std::unique_ptr<TBuffer> ObtainOtherBuffer();
  // NewBlock and NewDirtyBlock: the block past the end, taken clean at the
  // head of the clean chain or dirty at the head of the dirty chain.
  TBuffer* AppendBlock(int32_t tag, bool checkGrowth, bool dirty);
  void InsertBuffer(std::unique_ptr<TBuffer> buffer);
  // Reads `count` blocks from `block` on in `direction` (at least the block
  // asked for, which is not cached) and answers the buffer of `block`.
  TBuffer* ReadRun(int32_t tag, uint32_t block, uint32_t count, int direction);
  // The usual run of a scan, of a kind read in place into a cache at its
  // limit whose `count` least recently used buffers are clean and unpinned,
  // none of the run's blocks cached: those buffers, cut from the tail of the
  // chain in one piece, take the run's blocks and are read by one scattered
  // read. What it leaves is what ReadRun would leave. Answers null, having
  // changed nothing, for any other run.
  TBuffer* ReadScanRun(uint32_t block, uint32_t count, bool backward);
  // The same for the block alone: one plain read, no run bookkeeping. Every
  // random miss takes it: written out in GetBufferMissed, no call of its own.
  [[gnu::always_inline]] TBuffer* ReadOne(int32_t tag, uint32_t block);
  // Numbers a taken buffer, loads it (from `image`, else in place), lists it
  // and links it at the head of the chain. A load that fails leaves it with
  // the caller, out of the cache.
  TBuffer* EnterLoaded(std::unique_ptr<TBuffer>& taken, int32_t tag, uint32_t block,
                       uint8_t* image) {
    TBuffer* b = taken.get();
    b->SetBlockNumber(block);
    if (image) {
      b->Clear(tag);
      b->LoadFromDisk(image);
    } else {
      b->LoadInPlace();
    }
    if (!Buffers_.Insert(taken)) RaiseBuffersCorrupt();
    LinkHead(b);
    return b;
  }
  bool ReadShortAllowed() const;
  // The image of `block` from the block images, reading its chunk when it
  // is not held; null when the images are off or the block is not on disk.
  const uint8_t* BlockImage(uint32_t block);
  bool InTransaction() const { return Owner_ && Owner_->InTransaction(); }
  // The cache limit the settings give: GetMaxBufferCount, and for small
  // blocks at most the buffers an eighth of the cache memory holds (the
  // images hold the rest).
  uint32_t BufferLimit() const;
  // Sets the cache limit and gives the images what the buffers leave of
  // the cache memory (dropping the images held).
  void SetLimit(uint32_t limit);
  // For a cache of small blocks at its limit: when the buffers of every
  // block of the file fit the cache memory, the buffers take it whole
  // (WholeLimit_), so that a file scanned over and over stays in its
  // buffers (a run is read from the file, never from the images, which
  // serve single blocks); when the file outgrows it, the buffers go back
  // to their share.
  void FitLimitToFile();

  IBufferedFileOwner* Owner_;
  // The kind's next-block field (SetNextBlockField), or null.
  const uint8_t* NextBlockField_ = nullptr;
  // Declared before every holder of buffers: it outlives them all.
  TBufferDataPool Pool_;
  TBufferObjectPool Objects_;
  TBlockArrayPool Arrays_;
  TBlockImages Images_;
  TKeptImages Kept_;
  // The buffer list, by block number. A hash table rather than an ordered
  // one: every hit looks a block up, and every block read into a full cache
  // removes a victim and lists the new block, all in constant time.
  TBufferTable Buffers_;
  // Pinned buffers that FreeAllBuffers took out of the cache; each is freed
  // by its last ReleaseBuffer.
  std::vector<std::unique_ptr<TBuffer>> Detached_;
  // Buffers of an emptied file, out of every chain and list, clean and
  // unpinned: ObtainOtherBuffer hands them out before making new ones.
  std::vector<std::unique_ptr<TBuffer>> Spares_;
  TBuffer* Head_ = nullptr;  // most recently used clean buffer
  TBuffer* Tail_ = nullptr;
  TBuffer* DirtyHead_ = nullptr;  // most recently used dirty buffer
  TBuffer* DirtyTail_ = nullptr;
  uint64_t Clock_ = 0;
  // Set while FlushBuffers writes: buffers it cleans stay in the dirty chain.
  bool Flushing_ = false;
  uint32_t CacheLimit_ = 0;
  // The buffers the whole cache memory holds (GetMaxBufferCount) where it
  // is more than BufferLimit, else 0; Grown_: the limit is that.
  uint32_t WholeLimit_ = 0;
  bool Grown_ = false;
  uint32_t ReadAheadLimit_ = 1;
  // One block of the run being read, by distance from the block asked for:
  // the cached buffer (pinned while the run takes buffers), or the buffer
  // taken for it, which enters the cache only once its block has loaded,
  // with the place of its image noted while the buffer is at hand. A victim
  // taken for the run is out of the chain at once but stays in the buffer
  // list (Listed) until the run moves it: whole groups of victims are
  // listed there under their new numbers in place, the others leave it for
  // Taken. Number is the block a Listed victim is listed under: its own at
  // first, its new block once its group moved (the buffer itself takes that
  // number as its block loads, so that the run touches it once on each side
  // of the read). Whatever is still Listed when the run ends did not load
  // and leaves the list.
  struct TRunSlot {
    TBuffer* Cached = nullptr;
    std::unique_ptr<TBuffer> Taken;
    TBuffer* Listed = nullptr;
    uint8_t* Target = nullptr;
    uint32_t Number = 0;
  };
  // However a run ends, it lets go of its pins, frees the buffers taken for
  // blocks that did not load (none of those is in the chain; those still in
  // the buffer list leave it, under the number it lists them by) and leaves
  // its slots empty for the next run.
  // The slots stay allocated: a scan reads run after run without allocating
  // or clearing them anew.
  struct TRunGuard {
    TBufferTable& Buffers;
    TRunSlot* Run;
    uint32_t Count;
    bool Pinned = false;
    ~TRunGuard();
  };
  // The last run read (from the block asked for, `Count` blocks in its
  // direction), a hint for the next: a scan that goes on past it has no use
  // for those blocks soon, while the least recently used ones may be what
  // it reads next (a scan that comes round again over a file larger than
  // the cache). Checked against the cache before any use.
  struct TLastRun {
    uint32_t Block = 0;
    uint32_t Count = 0;
    bool Backward = false;
  };
  void NoteRun(uint32_t block, uint32_t count, bool backward) {
    LastRun_ = {block, count, backward};
  }
  // The window's part of GetBufferOrWindow for a block the window does not
  // hold: empty where the window cannot answer.
  std::span<const uint8_t> FillWindow(TReadWindow& window, TDataCursor* cursor, uint32_t block,
                                      int direction);
  // A reader that asks for the block just past its window, in the walk's
  // direction, is reading the file through: its next window may hold twice
  // the blocks of the last (up to the read-ahead limit), whatever its own
  // count says, so that a walk whose count ends at each index leaf reads
  // the file in a few large reads rather than one per leaf. 0 otherwise.
  uint32_t WindowGoesOn(const TReadWindow& window, uint32_t block, int direction) const {
    if (window.File_ != this || window.Count_ == 0) return 0;
    const bool next = direction == kBackward
                          ? uint64_t{block} + 1 == window.First_
                          : uint64_t{block} == uint64_t{window.First_} + window.Count_;
    return next ? ThroughRun(window.Count_) : 0;
  }
  // The blocks a read that goes on past one of `last` blocks may take
  // (FillWindow, GetBufferMissed): twice those, at most the read-ahead limit.
  uint32_t ThroughRun(uint32_t last) const {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * last, ReadAheadLimit_));
  }

  // Whether a run from `block` goes on just past the last run, in its
  // direction, of a kind whose scans evict the blocks they passed.
  bool ContinuesLastRun(uint32_t block, bool backward) const {
    return LastRun_.Count > 0 && LastRun_.Backward == backward && ScanEvictsPassedBlocks() &&
           block == (backward ? LastRun_.Block - LastRun_.Count : LastRun_.Block + LastRun_.Count);
  }
  // The victims of a scan run of `count` blocks from `block`, in Run_'s
  // Listed and Number, taken out of the chain, with the parts of the
  // scattered read into their data built in Parts_ (`used` of them), all in
  // one pass over the buffers. `passed` (a run that goes on just past the
  // last run in its direction): the buffers of the `count` blocks the scan
  // passed last, the most recently used, the farthest of them taking the
  // run's first block so that buffers read together stay in file order; a
  // scan that comes round again over a file larger than the cache then
  // finds the rest of its blocks as it left them. Otherwise the `count`
  // least recently used, from the tail. Answers false, having changed
  // nothing, unless they are all clean and unpinned (and, passed, each of a
  // block behind the scan).
  bool TakeScanVictims(uint32_t block, uint32_t count, bool backward, bool passed, int& used);
  TLastRun LastRun_;
  // Takes the victims of the run out of the buffer list (the first `length`
  // slots), moving a group of victims whole where the new blocks take the
  // same places of one group (noting their new numbers in Number).
  void RelistVictims(uint32_t block, uint32_t length, bool backward);
  std::vector<TRunSlot> Run_;
  std::vector<iovec> Parts_;
  // The run image of kinds not read into their buffers, and the place for
  // cached blocks' images within a run.
  std::vector<uint8_t> ReadBuffer_;
};

}  // namespace tolvan
