// The cached block of a buffered file (TBuffer) and what a buffered file needs
// of the table that owns it (IBufferedFileOwner).
#pragma once

#include <cstdint>

#include "engine/base/lumenassert.h"

namespace tolvan {

class TBufferedFile;
class TDataCursor;

// What the cache needs of the shared open table and its record operations.
// The table object implements it; a buffered file without an owner behaves
// as a table that is not exclusive, not in a transaction and never changed
// by others.
class IBufferedFileOwner {
 public:
  virtual ~IBufferedFileOwner() = default;
  // Whether the table is inside a transaction: dirty buffers then stay in
  // memory until the commit, and short reads past the end are allowed.
  virtual bool InTransaction() const = 0;
  // Whether the table's files are held exclusively by this process.
  virtual bool IsExclusive() const = 0;
  // Whether any of the table's files has been written since it was opened.
  virtual bool FilesWritten() const = 0;
  virtual void MarkFilesWritten() = 0;
  // Whether the session forces OS flushes after writes.
  virtual bool ForceFlush() const = 0;
  // Called before a block is read from disk: when the cursor's session does
  // not use strict change detection, take the table read lock on demand.
  // Answers false when that showed the files changed on disk (the table has
  // then dropped its buffers and re-read its headers): the caller must
  // start over.
  virtual bool AcquireReadLock(TDataCursor* cursor) = 0;
};

// One cached block: its data (the owner's buffer size), block number, dirty
// flag and pin count. Kinds (records, index pages, BLOB blocks) derive from
// it and override the virtual operations to decode or encode their on-disk
// image (block headers, encryption).
class TBuffer {
 public:
  explicit TBuffer(TBufferedFile& owner);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies dirty flag, block number and data (the smaller of both sizes).
  virtual void Assign(const TBuffer& other);
  // Copies data in (the buffer size) and marks the buffer dirty.
  virtual void SetData(const void* source);
  virtual void GetData(void* target) const;
  // Zeroes the data and marks it clean; `tag` means something only to
  // index pages.
  virtual void Clear(int32_t tag);
  // Takes the block from its on-disk image of block-size bytes, which the
  // kind may decipher in place; clean afterwards.
  virtual void LoadFromDisk(uint8_t* image);
  // Takes the block from its on-disk image, read whole straight into Data()
  // (only for kinds whose image is their data, see
  // TBufferedFile::ReadsIntoBuffers); the kind may decipher it in place;
  // clean afterwards.
  virtual void LoadInPlace();
  // Puts the block into its on-disk image of block-size bytes; clean
  // afterwards.
  virtual void SaveToDisk(uint8_t* image);
  virtual bool SameAs(const TBuffer& other) const;
  virtual bool SameAsData(const void* data) const;

  // Every Unpin (ReleaseBuffer) pairs with a Pin (GetBuffer, PinListed,
  // NewBlock) of the same holder.
  void Pin() {
    LUMEN_ASSERT(PinCount_ < UINT16_MAX);
    ++PinCount_;
  }
  void Unpin() {
    LUMEN_ASSERT(PinCount_ > 0);
    if (PinCount_ > 0) --PinCount_;
  }
  uint16_t PinCount() const { return PinCount_; }
  bool Dirty() const { return Dirty_; }
  // Whether the data are the block's bytes as the file holds them: set by a
  // kind whose on-disk image is its data when it loads or saves the block,
  // gone once the buffer turns dirty, is numbered anew or its data are set
  // otherwise.
  bool HoldsDiskImage() const { return DiskImage_ && !Dirty_; }
  // A buffer of the cache that turns dirty or clean moves between its
  // owner's clean and dirty chains.
  void SetDirty(bool dirty) {
    if (dirty != Dirty_) ChangeDirty(dirty);
  }
  uint32_t BlockNumber() const { return BlockNumber_; }
  void SetBlockNumber(uint32_t n) {
    BlockNumber_ = n;
    DiskImage_ = false;
  }
  uint8_t* Data() { return Data_; }
  const uint8_t* Data() const { return Data_; }
  uint32_t Size() const { return Size_; }
  TBufferedFile& Owner() const { return Owner_; }

 protected:
  void SetDiskImage(bool held) { DiskImage_ = held; }

 private:
  friend class TBufferedFile;
  friend class TBufferTable;

  void ChangeDirty(bool dirty);

  TBufferedFile& Owner_;
  bool Dirty_ = false;
  bool DiskImage_ = false;
  uint16_t PinCount_ = 0;
  // Whether Data_ came from the owner's data pool (else from the heap).
  bool Pooled_ = false;
  // Whether it is in one of the owner's chains, and which. Outside a flush
  // the clean chain holds only clean buffers and the dirty chain only
  // dirty ones; during a flush the buffers it writes stay in the dirty
  // chain, clean, until it settles them (TBufferedFile::SettleDirtyChain).
  bool Chained_ = false;
  bool InDirtyChain_ = false;
  // When it was last moved to the head of its chain: orders the clean and
  // the dirty chain against each other.
  uint64_t Stamp_ = 0;
  uint32_t BlockNumber_ = 0;
  uint32_t Size_ = 0;
  uint8_t* Data_ = nullptr;
  // The owner's most-recently-used chain of clean or of dirty buffers (not
  // owning).
  TBuffer* Next_ = nullptr;
  TBuffer* Prev_ = nullptr;
  // The group of the owner's buffer list that lists it (buffertable.h);
  // null while it is not listed.
  void* Group_ = nullptr;
};

}  // namespace tolvan
