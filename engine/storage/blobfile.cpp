// BLOB file of a table.
#include "engine/storage/blobfile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

// ---- TBlock -----------------------------------------------------------------

TBlock::TBlock(TBlobFile& owner) : TBuffer(owner), File_(owner) {}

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

#define TBLOCK_SETTER(Name, Field, Type) \
  void TBlock::Name(Type v) {            \
    if (Field == v) return;              \
    Field = v;                           \
    SetDirty(true);                      \
  }
TBLOCK_SETTER(SetPriorBlock, Prior_, uint32_t)
TBLOCK_SETTER(SetNextBlock, Next_, uint32_t)
TBLOCK_SETTER(SetUsedBytes, Used_, uint16_t)
TBLOCK_SETTER(SetBlobStamp, Stamp_, uint32_t)
TBLOCK_SETTER(SetBlobSize, Total_, uint32_t)
#undef TBLOCK_SETTER

uint32_t TBlock::ReadData(uint32_t offset, uint32_t count, uint8_t* target) const {
  if (count > Size() || offset > Size() - count) File_.Table().Raise(TOLVAN_INVALIDBLOBLEN);
  uint32_t used = std::min<uint32_t>(Used_, Size());
  count = offset >= used ? 0 : std::min(count, used - offset);
  std::memcpy(target, Data() + offset, count);
  return count;
}

uint32_t TBlock::WriteData(uint32_t offset, uint32_t count, const uint8_t* source) {
  if (count > Size() || offset > Size() - count) File_.Table().Raise(TOLVAN_INVALIDBLOBLEN);
  Used_ = static_cast<uint16_t>(offset + count);
  std::memcpy(Data() + offset, source, count);
  SetDirty(true);
  return count;
}

// ---- TBlobFile --------------------------------------------------------------

TBlobFile::TBlobFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table,
                     uint32_t blockSize)
    : TBufferedFile(files, owner), Table_(table), BlockSize_(blockSize) {
  // The used-bytes field is 16 bits wide and the header takes 18 bytes.
  if (blockSize < 64 || blockSize > 65536) Table_.Raise(TOLVAN_HEADERCORRUPT);
}

std::string TBlobFile::GetFileName() const {
  return Table_.TableName.empty() ? FileName() : Table_.TableName;
}

void TBlobFile::Open() {
  TBufferedFile::Open();
  Header_.fill(0);
  ReadHeader();
  if (Header_[8] != TableFileVersion) {
    Table_.Raise(Header_[8] < 7 ? TOLVAN_OLDVERSION : TOLVAN_BADSIGNATURE);
  }
  if (!Table_.AcceptsSignature(Header_.data() + 9)) Table_.Raise(TOLVAN_BADSIGNATURE);
  ResetLimits();
}

void TBlobFile::ReadHeaderFromReply(TReplyReader& reply) {
  reply.ReadExact(Header_.data(), TableHeaderSize);
  Header_[33] = 0;
  if (Header_[8] != TableFileVersion) {
    Table_.Raise(Header_[8] < 7 ? TOLVAN_OLDVERSION : TOLVAN_BADSIGNATURE);
  }
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  Header_.fill(0);
  Header_[8] = TableFileVersion;
  const TDigest& digest = Table_.SignatureDigest();
  std::copy(digest.begin(), digest.end(), Header_.begin() + 9);
  PutLE32(&Header_[29], 1);
  SetChanged();
}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }
void TBlobFile::RaiseBuffersCorrupt() { Table_.Raise(TOLVAN_MEMOCORRUPT); }

void TBlobFile::CheckCanGrow() {
  if (!Table_.Engine) return;
  int64_t limit = Table_.Engine->Limits().MaxTableFileSize;
  if (limit > 0 && GetExpectedFileSize() + BlockSize_ > limit) Table_.Raise(TOLVAN_TABLEFULL);
}

void TBlobFile::IncBlockCount() {
  PutLE32(&Header_[29], GetBlockCount() + 2);
  SetChanged();
}

uint32_t TBlobFile::GetMaxBufferCount() const {
  if (!Table_.Engine) return BufferCountFor(32768, 8192, GetBufferSize());
  const auto& s = Table_.Engine->Settings();
  return BufferCountFor(static_cast<uint64_t>(std::max(s.MaxTableBlobBufferSize, 0)),
                        static_cast<uint32_t>(std::max(s.MaxTableBlobBufferCount, 1)),
                        GetBufferSize());
}

uint32_t TBlobFile::GetBlockCount() const {
  int32_t next = static_cast<int32_t>(GetLE32(&Header_[29]));
  return next > 1 ? static_cast<uint32_t>(next - 1) : 0;
}

uint32_t TBlobFile::GetChangeCount() const { return GetLE32(&Header_[0]); }

void TBlobFile::ReadHeader() {
  {
    TFileAccess access(*this);
    Seek(0, 0);
    ReadBuffer(Header_.data(), TableHeaderSize);
  }
  if (IsEncrypted()) Table_.Decrypt(Header_.data(), TableHeaderSize);
  Header_[33] = 0;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && !Header_[33]) return false;
  PutLE32(&Header_[0], GetChangeCount() + 1);
  std::array<uint8_t, TableHeaderSize> image = Header_;
  if (IsEncrypted()) Table_.Encrypt(image.data(), image.size());
  {
    TFileAccess access(*this);
    Seek(0, 0);
    WriteBuffer(image.data(), TableHeaderSize);
  }
  if (Owner()) Owner()->MarkFilesWritten();
  Header_[33] = 0;
  return true;
}

void TBlobFile::MarkHeaderDirty() {
  PutLE32(&Header_[0], GetChangeCount() + 1);
  SetChanged();
  if (Owner()) Owner()->MarkFilesWritten();
}

void TBlobFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  Header_[8] = TableFileVersion;
  PutLE32(&Header_[0], 0);
  PutLE32(&Header_[29], 1);
  PutLE32(&Header_[25], 0);
  SetChanged();
}

bool TBlobFile::HeaderChanged() {
  uint32_t before = GetChangeCount();
  ReadHeader();
  return GetChangeCount() != before;
}

uint32_t TBlobFile::GetFreeBlock() const {
  uint32_t head = GetLE32(&Header_[25]);
  return head ? head : GetBlockCount() + 1;
}

void TBlobFile::SetFreeBlock(uint32_t n) {
  if (GetLE32(&Header_[25]) == n) return;
  PutLE32(&Header_[25], n);
  SetChanged();
}

bool TBlobFile::IsValidBlockPointer(int64_t n) const {
  if (n == 0) return true;
  return n >= 1 && n <= static_cast<int64_t>(GetBlockCount());
}

bool TBlobFile::AllocBlock(TDataCursor* cursor, TBlock*& block) {
  block = nullptr;
  uint32_t n = GetFreeBlock();
  TBuffer* buffer = nullptr;
  if (n == GetBlockCount() + 1) {
    buffer = NewBlock(0);
  } else {
    if (!GetBuffer(cursor, 0, n, false, kNoDirection, buffer)) return false;
    uint32_t next = static_cast<TBlock*>(buffer)->GetNextBlock();
    if (!IsValidBlockPointer(next) || next == n) {
      ReleaseBuffer(buffer);
      RaiseBuffersCorrupt();
    }
    SetFreeBlock(next);
  }
  block = static_cast<TBlock*>(buffer);
  block->Clear(0);
  block->SetDirty(true);
  return true;
}

void TBlobFile::FreeBlock(TBlock& block) {
  block.SetNextBlock(GetLE32(&Header_[25]));
  SetFreeBlock(block.BlockNumber());
}

void TBlobFile::Verify() {
  if (!IsValidBlockPointer(GetLE32(&Header_[25]))) Table_.Raise(TOLVAN_HEADERCORRUPT);
}

bool TBlobFile::Repair(bool checkOnly) {
  bool clean = true;
  auto problem = [&](const std::string& line) {
    clean = false;
    if (Table_.Log) Table_.Log(checkOnly ? line : line + ", error fixed");
    return !checkOnly;
  };
  int64_t size = GetFileSize();
  int64_t blocks = size > 512 ? (size - 512) / BlockSize_ : 0;
  int64_t rest = size > 512 ? (size - 512) % BlockSize_ : 0;
  if (rest != 0 && problem("BLOB blocks not aligned on even block size boundaries")) {
    FreeAllBuffers();
    {
      TFileAccess access(*this);
      Seek(0, size - rest);
      WriteBuffer(nullptr, 0);
    }
    if (Table_.ForceFlush(Owner())) Flush();
  }
  if (GetLE32(&Header_[29]) != blocks + 1 && problem("Physical BLOB block count not correct")) {
    PutLE32(&Header_[29], static_cast<uint32_t>(blocks + 1));
  }
  if (!IsValidBlockPointer(GetLE32(&Header_[25])) &&
      problem("Invalid free BLOB block pointer in header")) {
    PutLE32(&Header_[25], 0);
  }
  if (!checkOnly) {
    Header_[8] = TableFileVersion;
    SetChanged();
  }
  return clean;
}

}  // namespace tolvan
