// BLOB file of a table (.blb): a 512-byte header and equal blocks holding the
// block chains of BLOB, MEMO and GRAPHIC values, with a free-block chain.
//
// Header (512 bytes; enciphered as a whole when the table is encrypted):
//
// | Offset | Width | Field                                                   |
// |--------|-------|---------------------------------------------------------|
// | 0      | u32   | change counter                                          |
// | 4      | 4     | reserved, zero                                          |
// | 8      | u8    | file version: 6                                         |
// | 9      | 16    | MD5 digest of the engine signature text                 |
// | 25     | u32   | head of the free-block chain (0 = empty)                |
// | 29     | i32   | next new block number (blocks + 1)                      |
// | 33     | u8    | header-changed flag of the writer, written as it stands |
// | 34     | 478   | reserved, zero                                          |
//
// Block N at 512 + (N - 1) x block size (64..65536; enciphered as a whole, a
// tail shorter than 8 bytes staying plain):
//
// | Offset | Width | Field                                                   |
// |--------|-------|---------------------------------------------------------|
// | 0      | u32   | previous block of the chain (0 in the first)            |
// | 4      | u32   | next block of the chain / next free block (0 = end)     |
// | 8      | u16   | data bytes used in this block                           |
// | 10     | u32   | stamp of the value that owns (or last owned) the block  |
// | 14     | u32   | total size of the stored value (first block only; 0 in  |
// |        |       | the others and in free blocks)                          |
// | 18     | ...   | data (block size - 18 bytes)                            |
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/storage/tablefile.h"

namespace tolvan {

constexpr uint32_t BlobBlockHeaderSize = 18;
// The block sizes a table may have. The largest still leaves a data area
// whose used-bytes count fits the 16-bit field.
constexpr uint32_t MinBlobBlockSize = 64;
constexpr uint32_t MaxBlobBlockSize = 65536;
inline bool IsValidBlobBlockSize(uint32_t size) {
  return size >= MinBlobBlockSize && size <= MaxBlobBlockSize;
}

class TBlobFile;

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& owner);
  void Assign(const TBuffer& other) override;
  void Clear(int32_t tag) override;
  void LoadFromDisk(uint8_t* image) override;
  void SaveToDisk(uint8_t* image) override;

  uint32_t GetPriorBlock() const { return Prior_; }
  void SetPriorBlock(uint32_t n);
  uint32_t GetNextBlock() const { return Next_; }
  void SetNextBlock(uint32_t n);
  uint16_t GetUsedBytes() const { return Used_; }
  void SetUsedBytes(uint16_t n);
  uint32_t GetBlobStamp() const { return Stamp_; }
  void SetBlobStamp(uint32_t stamp);
  uint32_t GetBlobSize() const { return Total_; }
  void SetBlobSize(uint32_t size);

  // Copy out of / into the data area; offset + count must lie in the block
  // (10029 otherwise). A read is cut to the used bytes.
  uint32_t ReadData(uint32_t offset, uint32_t count, uint8_t* target) const;
  uint32_t WriteData(uint32_t offset, uint32_t count, const uint8_t* source);

 private:
  TBlobFile& File_;
  uint32_t Prior_ = 0, Next_ = 0, Stamp_ = 0, Total_ = 0;
  uint16_t Used_ = 0;
};

class TBlobFile : public TTableFile {
 public:
  // `blockSize` is the table's BLOB block size from the data header; another
  // than IsValidBlobBlockSize allows raises 8961.
  TBlobFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table,
            uint32_t blockSize);

  void Open() override;
  void CreateFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  uint32_t GetMaxBufferCount() const override;
  uint32_t GetBlockSize() const override { return BlockSize_; }
  uint32_t GetBufferSize() const override { return BlockSize_ - BlobBlockHeaderSize; }
  int64_t GetDataOffset() const override { return TableHeaderSize; }
  uint32_t GetMRUScanDepth() const override { return 4; }
  uint32_t GetCapacityGrowth() const override { return 32; }
  void EmptyFile() override;

  uint32_t GetFreeBlock() const { return FreeHeadOrNext(); }
  void SetFreeBlock(uint32_t n) { SetFreeHead(n); }
  bool IsValidBlockPointer(int64_t n) const { return IsValidBlockNumber(n); }
  // Remote tables: fills the header image from an open reply (12035/12036 for
  // a wrong version, 15002 when the reply is short).
  void ReadHeaderFromReply(TReplyReader& reply) { HeaderFromReply(reply); }

  // Takes a block for a chain (the free-chain head, else a new one), cleared
  // and pinned; false when the files changed and the caller must start over.
  // A head block that carries a value's total size is the first block of a
  // live value (a damaged header), never handed out: 8963.
  bool AllocBlock(TDataCursor* cursor, TBlock*& block);
  // Puts a pinned block at the head of the free chain. Its total size becomes
  // 0, so that a free block never looks like the first block of a value.
  void FreeBlock(TBlock& block);

  // Raises 8961 when the free-chain head is not a block of the file.
  void Verify();
  bool Repair(bool checkOnly);

  // The BLOB file has no flag of its own: it is enciphered exactly when the
  // data file resolved the table password.
  bool IsEncrypted() const { return Table_.Crypto != nullptr; }

 private:
  uint32_t BlockSize_;
};

}  // namespace tolvan
