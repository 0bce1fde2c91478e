// BLOB file of a table.
#include "engine/storage/blobfile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

// ---- TBlock -----------------------------------------------------------------

TBlock::TBlock(TBlobFile& owner) : TBuffer(owner), File_(owner) {}

// The base copies what any buffer has; the chain links, stamp and sizes live in members outside
// the data area, so they are copied here, and only when the source is a TBlock too. File_ is a
// reference and keeps naming this block's own file.
void TBlock::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (auto* b = dynamic_cast<const TBlock*>(&other)) {
    Prior_ = b->Prior_;
    Next_ = b->Next_;
    Stamp_ = b->Stamp_;
    Total_ = b->Total_;
    Used_ = b->Used_;
  }
}

void TBlock::Clear(int32_t tag) {
  TBuffer::Clear(tag);
  Prior_ = Next_ = Stamp_ = Total_ = 0;
  Used_ = 0;
}

// Deciphering runs in place over the whole block and must come first, since the header fields are
// enciphered along with the data.
void TBlock::LoadFromDisk(uint8_t* image) {
  if (File_.IsEncrypted()) File_.Table().Decrypt(image, File_.GetBlockSize());
  Prior_ = GetLE32(image);
  Next_ = GetLE32(image + 4);
  Used_ = GetLE16(image + 8);
  Stamp_ = GetLE32(image + 10);
  Total_ = GetLE32(image + 14);
  std::memcpy(Data(), image + BlobBlockHeaderSize, Size());
  SetDirty(false);
}

// The plain image is built completely, then enciphered as one piece. Only the image is enciphered,
// so the cached block stays readable.
void TBlock::SaveToDisk(uint8_t* image) {
  PutLE32(image, Prior_);
  PutLE32(image + 4, Next_);
  PutLE16(image + 8, Used_);
  PutLE32(image + 10, Stamp_);
  PutLE32(image + 14, Total_);
  std::memcpy(image + BlobBlockHeaderSize, Data(), Size());
  if (File_.IsEncrypted()) File_.Table().Encrypt(image, File_.GetBlockSize());
  SetDirty(false);
}

namespace {
// Sets a block header field, marking the block dirty only on a change.
template <typename T>
void SetField(TBlock& block, T& field, T value) {
  // Stamping a block with the stamp it already carries therefore doesn't make it dirty.
  if (field == value) return;
  field = value;
  block.SetDirty(true);
}
}  // namespace

void TBlock::SetPriorBlock(uint32_t n) { SetField(*this, Prior_, n); }
void TBlock::SetNextBlock(uint32_t n) { SetField(*this, Next_, n); }
void TBlock::SetUsedBytes(uint16_t n) { SetField(*this, Used_, n); }
void TBlock::SetBlobStamp(uint32_t stamp) { SetField(*this, Stamp_, stamp); }
void TBlock::SetBlobSize(uint32_t size) { SetField(*this, Total_, size); }

uint32_t TBlock::ReadData(uint32_t offset, uint32_t count, uint8_t* target) const {
  // Testing count first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. With a Size of 494, offset 490 and count 10 raise, because 490 > 484.
  if (count > Size() || offset > Size() - count) File_.Table().Raise(TOLVAN_INVALIDBLOBLEN);
  // Used_ may come straight from disk, so it is capped at the data area before it bounds the copy.
  // With 100 bytes used, a read of 50 at offset 90 returns 10; ReadBlobChain takes such a short
  // count as the end of the data.
  uint32_t used = std::min<uint32_t>(Used_, Size());
  count = offset >= used ? 0 : std::min(count, used - offset);
  std::memcpy(target, Data() + offset, count);
  return count;
}

uint32_t TBlock::WriteData(uint32_t offset, uint32_t count, const uint8_t* source) {
  if (count > Size() || offset > Size() - count) File_.Table().Raise(TOLVAN_INVALIDBLOBLEN);
  // The used count becomes the end of this write, even when the block held more, so a reused block
  // shows no leftover bytes of a longer value. The cast fits: the largest data area is 65536 - 18
  // = 65518.
  Used_ = static_cast<uint16_t>(offset + count);
  std::memcpy(Data() + offset, source, count);
  SetDirty(true);
  return count;
}

// ---- TBlobFile --------------------------------------------------------------

namespace {
constexpr size_t hChanged = 33;
}

TBlobFile::TBlobFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table,
                     uint32_t blockSize)
    : TTableFile(files, owner, table, hChanged, true), BlockSize_(blockSize) {
  // GetBufferSize subtracts the 18 header bytes unsigned, so a smaller block size would wrap to a
  // huge data area.
  if (!IsValidBlobBlockSize(blockSize)) Table_.Raise(TOLVAN_HEADERCORRUPT);
}

void TBlobFile::Open() {
  TBufferedFile::Open();
  Header_.fill(0);
  ReadHeader();
  CheckVersion(true);
  ResetLimits();
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  NewHeader();
}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }
void TBlobFile::RaiseBuffersCorrupt() { Table_.Raise(TOLVAN_MEMOCORRUPT); }

uint32_t TBlobFile::GetMaxBufferCount() const {
  const auto& s = Table_.Settings();
  // Negative settings are raised to 0 before the cast, which would otherwise turn them into
  // enormous limits.
  return BufferCountFor(static_cast<uint64_t>(std::max(s.MaxTableBlobBufferSize, 0)),
                        static_cast<uint32_t>(std::max(s.MaxTableBlobBufferCount, 1)),
                        GetBufferSize());
}

void TBlobFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  Header_[HeaderVersion] = TableFileVersion;
  ResetHeaderCounts();
}

bool TBlobFile::AllocBlock(TDataCursor* cursor, TBlock*& block) {
  block = nullptr;
  TBuffer* buffer = nullptr;
  auto freeLink = [](TBuffer& b, uint32_t& link) {
    const auto& head = static_cast<TBlock&>(b);
    link = head.GetNextBlock();
    return head.GetBlobSize() == 0;
  };
  if (!TakeFreeBlock(cursor, 0, freeLink, buffer)) return false;
  block = static_cast<TBlock*>(buffer);
  // The old link led to the next free block. Left in place, WriteBlobChain would follow it and
  // write into blocks still on the free chain.
  block->Clear(0);
  block->SetDirty(true);
  return true;
}

// The block must take the old head as its link before it becomes the head: with head 7, freeing
// block 4 gives 4 -> 7 and head 4. This overwrites the chain link, so callers read the next block
// first, as FreeChainTail does.
void TBlobFile::FreeBlock(TBlock& block) {
  block.SetBlobSize(0);
  block.SetNextBlock(GetFreeHead());
  SetFreeBlock(block.BlockNumber());
}

void TBlobFile::Verify() {
  if (!IsValidBlockPointer(GetFreeHead())) Table_.Raise(TOLVAN_HEADERCORRUPT);
}

bool TBlobFile::Repair(bool checkOnly) {
  bool clean = true;
  // Answers whether to fix, so each condition below logs its problem in both modes but enters its
  // repair only when not just checking. The result stays false even for problems that were fixed.
  auto problem = [&](const std::string& line) {
    clean = false;
    if (Table_.Log) Table_.Log(checkOnly ? line : line + ", error fixed");
    return !checkOnly;
  };
  int64_t size = GetFileSize();
  int64_t data = size > GetDataOffset() ? size - GetDataOffset() : 0;
  // The division drops a partial last block, so the count also holds after the cut below. With
  // 512-byte blocks, 1300 data bytes give 2 blocks and a rest of 276, and the next block number
  // must be 3.
  int64_t blocks = data / BlockSize_;
  int64_t rest = data % BlockSize_;
  if (rest != 0 && problem("BLOB blocks not aligned on even block size boundaries")) {
    FreeAllBuffers();
    TruncateAt(size - rest);
  }
  if (HeaderU32(HeaderNextBlock) != blocks + 1 &&
      problem("Physical BLOB block count not correct")) {
    PutLE32(&Header_[HeaderNextBlock], static_cast<uint32_t>(blocks + 1));
  }
  if (!IsValidBlockPointer(GetFreeHead()) && problem("Invalid free BLOB block pointer in header")) {
    PutLE32(&Header_[HeaderFreeHead], 0);
  }
  if (!checkOnly) {
    Header_[HeaderVersion] = TableFileVersion;
    SetHeaderChanged();
  }
  return clean;
}

}  // namespace tolvan
