// Block chains of BLOB values.
#include "engine/storage/blobchain.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

namespace {

// Releases a pinned block when the scope ends.
class TPinnedBlock {
 public:
  explicit TPinnedBlock(TBlobFile& file) : File_(file) {}
  ~TPinnedBlock() { Release(); }
  TPinnedBlock(const TPinnedBlock&) = delete;
  TPinnedBlock& operator=(const TPinnedBlock&) = delete;
  TBlock* Get() const { return Block_; }
  TBlock* operator->() const { return Block_; }
  void Reset(TBlock* block) {
    Release();
    Block_ = block;
  }
  TBlock* Take() {
    TBlock* b = Block_;
    Block_ = nullptr;
    return b;
  }
  void Release() {
    if (Block_) File_.ReleaseBuffer(Block_);
    Block_ = nullptr;
  }

 private:
  TBlobFile& File_;
  TBlock* Block_ = nullptr;
};

bool GetBlock(TBlobFile& file, TDataCursor* cursor, uint32_t n, TPinnedBlock& out) {
  if (n == 0 || !file.IsValidBlockPointer(n)) file.RaiseBuffersCorrupt();
  TBuffer* buffer = nullptr;
  if (!file.GetBuffer(cursor, 0, n, true, TBufferedFile::kForward, buffer)) return false;
  out.Reset(static_cast<TBlock*>(buffer));
  // A block pinned twice is one this walk already holds (the chain loops back
  // onto it) or one another operation holds: going on would corrupt it.
  if (buffer->PinCount() > 1) file.RaiseBuffersCorrupt();
  return true;
}

// The blocks the file can really serve: those on disk and at most every
// cached one besides (blocks appended in the cache may not have reached the
// disk yet).
uint64_t BlocksPresent(TBlobFile& file) {
  const int64_t data = file.GetFileSize() - file.GetDataOffset();
  const uint64_t onDisk = data > 0 ? static_cast<uint64_t>(data) / file.GetBlockSize() : 0;
  return onDisk + file.BufferCount();
}

}  // namespace

TChainRead ReadBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t firstBlock, uint32_t stamp,
                         std::vector<uint8_t>& data) {
  data.clear();
  if (firstBlock == 0) return TChainRead::Done;
  TPinnedBlock block(file);
  if (!GetBlock(file, cursor, firstBlock, block)) return TChainRead::Changed;
  if (block->GetBlobStamp() != stamp) return TChainRead::Changed;
  uint64_t size = block->GetBlobSize();
  uint32_t perBlock = file.GetBufferSize();
  // A size the file's blocks cannot hold is refused at once: as many blocks
  // as the header counts and as the file really has, since a damaged header
  // may claim billions.
  if (size > static_cast<uint64_t>(file.GetBlockCount()) * perBlock ||
      size > BlocksPresent(file) * perBlock) {
    file.RaiseBuffersCorrupt();
  }
  // Below that the size is still only a claim: the value grows as its
  // blocks come (doubling, never past the size), so a damaged first block
  // on a short chain costs the memory of that chain, not of its claim.
  uint64_t copied = 0;
  while (copied < size) {
    if (block->GetBlobStamp() != stamp) return TChainRead::Changed;
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(perBlock, size - copied));
    if (copied + want > data.capacity()) {
      data.reserve(
          std::min<uint64_t>(size, std::max<uint64_t>(copied + want, 2 * data.capacity())));
    }
    data.resize(copied + want);
    uint32_t got = block->ReadData(0, want, data.data() + copied);
    copied += got;
    data.resize(copied);
    if (got < want || copied >= size) break;
    uint32_t next = block->GetNextBlock();
    if (next == 0) break;
    if (!GetBlock(file, cursor, next, block)) return TChainRead::Changed;
  }
  if (copied < size) file.Table().Raise(TOLVAN_ENDOFBLOB);
  return TChainRead::Done;
}

bool WriteBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t& firstBlock, uint32_t stamp,
                    const std::vector<uint8_t>& data) {
  if (data.empty()) return FreeBlobChain(file, cursor, firstBlock, stamp);
  TPinnedBlock block(file);
  if (firstBlock) {
    if (!GetBlock(file, cursor, firstBlock, block)) return false;
  } else {
    TBlock* fresh = nullptr;
    if (!file.AllocBlock(cursor, fresh)) return false;
    block.Reset(fresh);
    firstBlock = fresh->BlockNumber();
  }
  block->SetBlobStamp(stamp);
  block->SetBlobSize(static_cast<uint32_t>(data.size()));
  uint32_t perBlock = file.GetBufferSize();
  size_t written = 0;
  for (;;) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(perBlock, data.size() - written));
    written += block->WriteData(0, count, data.data() + written);
    if (written >= data.size()) break;
    uint32_t next = block->GetNextBlock();
    TPinnedBlock following(file);
    if (next) {
      if (!GetBlock(file, cursor, next, following)) return false;
    } else {
      TBlock* fresh = nullptr;
      if (!file.AllocBlock(cursor, fresh)) return false;
      following.Reset(fresh);
      block->SetNextBlock(fresh->BlockNumber());
    }
    following->SetPriorBlock(block->BlockNumber());
    following->SetBlobStamp(stamp);
    following->SetBlobSize(0);
    block.Reset(following.Take());
  }
  uint32_t tail = block->GetNextBlock();
  if (tail) {
    // Checked before the chain is cut, so that a bad link leaves it whole.
    if (!file.IsValidBlockPointer(tail)) file.RaiseBuffersCorrupt();
    block->SetNextBlock(0);
    TPinnedBlock rest(file);
    if (!GetBlock(file, cursor, tail, rest)) return false;
    rest->SetBlobStamp(stamp);
    return FreeChainTail(file, cursor, rest.Take(), stamp);
  }
  return true;
}

bool FreeBlobChain(TBlobFile& file, TDataCursor* cursor, uint32_t& firstBlock, uint32_t stamp) {
  if (firstBlock == 0) return true;
  TPinnedBlock block(file);
  if (!GetBlock(file, cursor, firstBlock, block)) return false;
  block->SetBlobStamp(stamp);
  if (!FreeChainTail(file, cursor, block.Take(), stamp)) return false;
  firstBlock = 0;
  return true;
}

bool FreeChainTail(TBlobFile& file, TDataCursor* cursor, TBlock* first, uint32_t stamp) {
  TPinnedBlock block(file);
  block.Reset(first);
  // A chain can never hold more blocks than the file; this stops a looped chain.
  for (uint32_t steps = 0; steps <= file.GetBlockCount(); ++steps) {
    uint32_t next = block->GetNextBlock();
    if (next == 0) {
      file.FreeBlock(*block.Get());
      return true;
    }
    TPinnedBlock following(file);
    if (!GetBlock(file, cursor, next, following)) return false;
    following->SetBlobStamp(stamp);
    file.FreeBlock(*block.Get());
    block.Reset(following.Take());
  }
  file.RaiseBuffersCorrupt();
  return false;
}

std::vector<uint8_t> CompressBlobValue(const TTableFileContext& table, uint8_t level,
                                       std::vector<uint8_t> value) {
  if (level == 0 || value.empty()) return value;
  if (!table.Engine) table.Raise(TOLVAN_COMPRESS);
  try {
    return table.Engine->CompressBuffer(value.data(), value.size(), level);
  } catch (const ETOLVANEngineError&) {
    table.Raise(TOLVAN_COMPRESS);  // again, naming the table
  }
}

std::vector<uint8_t> DecompressBlobValue(const TTableFileContext& table, uint8_t level,
                                         std::vector<uint8_t> stored) {
  if (level == 0 || stored.empty()) return stored;
  if (!table.Engine) table.Raise(TOLVAN_UNCOMPRESS);
  try {
    // The stored form keeps no size of the value: the output grows as the
    // stream yields it, and a damaged stream may not inflate past the
    // largest value.
    return table.Engine->DecompressBuffer(stored.data(), stored.size(), MaxBlobValueSize);
  } catch (const ETOLVANEngineError&) {
    table.Raise(TOLVAN_UNCOMPRESS);
  }
}

}  // namespace tolvan
