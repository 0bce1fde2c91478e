// Common ground of a table's three files (data, index and BLOB file): what
// they need of the table that owns them, and the handling of the 512-byte
// header whose start they share.
//
// Header start, the same in all three files (the rest is each kind's own,
// see datafile.h, indexfile.h and blobfile.h):
//
// | Offset | Width | Field                                                   |
// |--------|-------|---------------------------------------------------------|
// | 0      | u32   | change counter (+1 per header write / MarkHeaderDirty)  |
// | 4      | 4     | reserved, zero                                          |
// | 8      | u8    | file version: 6                                         |
// | 9      | 16    | MD5 digest of the engine signature text                 |
// | 25     | u32   | head of the free chain of records, pages or blocks      |
// | 29     | i32   | next new block number: blocks in the file + 1           |
//
// Each kind also keeps a header-changed flag byte at an offset of its own,
// written as it stands and cleared by every header read and write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/bufferedfile.h"
#include "engine/storage/cipher.h"
#include "engine/storage/digest.h"
#include "engine/storage/enginesettings.h"
#include "engine/storage/replyreader.h"

namespace tolvan {

class TDataEngine;

constexpr size_t TableHeaderSize = 512;
constexpr uint8_t TableFileVersion = 6;

// What the three files of a table need of the table that owns them. The table
// fills it once and the files keep a reference to it.
struct TTableFileContext {
  TDataEngine* Engine = nullptr;  // signature digests, cipher, limits, settings
  std::string TableName;          // error context
  std::string DatabaseName;
  // The table password's cipher context while the table is encrypted.
  TCryptoContext* Crypto = nullptr;
  // Finds the session password whose digest matches the stored one and answers
  // its cipher context; raises when none does.
  std::function<TCryptoContext*(const TDigest& passwordDigest)> ResolvePassword;
  // Local date-time now (days since 30/12/1899); injectable for tests. Empty:
  // the machine's clock (LocalNow).
  std::function<double()> Now;
  // Receives the lines of Verify/Repair.
  std::function<void(const std::string&)> Log;

  [[noreturn]] void Raise(uint16_t code) const;
  void Encrypt(uint8_t* data, size_t length) const;
  void Decrypt(uint8_t* data, size_t length) const;
  bool ForceFlush(IBufferedFileOwner* owner) const { return owner && owner->ForceFlush(); }
  // Whether a stored signature digest is the configured or the built-in one.
  bool AcceptsSignature(const uint8_t* digest) const;
  const TDigest& SignatureDigest() const;
  // The engine's settings; the defaults for a context without an engine.
  const TEngineSettings& Settings() const;
  // File size, record count and lock layout limits. The engine object only
  // fills its own copy when it is activated, and its settings cannot change
  // while it is active, so the limits are worked out from the settings: the
  // same numbers once active, and real limits (not zeros) before.
  const TEngineLimits& Limits() const;
};

class TTableFile : public TBufferedFile {
 public:
  // The table's display name.
  std::string GetFileName() const override;
  // Final and inline: a cursor compares the counts on every read.
  uint32_t GetChangeCount() const final { return HeaderU32(0); }
  uint32_t GetBlockCount() const final { return BlockCountAt(&Header_[HeaderNextBlock]); }
  void IncBlockCount() override;
  // Raises 9479 once the file would pass the engine's maximum file size.
  void CheckCanGrow() override;
  // Reads the header at 0 under the access lock (deciphered when the kind's
  // header is enciphered) and clears the changed flag.
  void ReadHeader() override;
  // When forced or changed: counter + 1, write (an enciphered copy when the
  // kind's header is enciphered), mark the table's files written, clear the
  // flag; answers whether it wrote.
  bool WriteHeader(bool force) override;
  // The ranges a commit's flush and WriteHeader(forceHeader) will write
  // (PendingFlushRanges), the header among them when forced or changed.
  std::vector<std::pair<int64_t, int32_t>> PendingCommitRanges(bool forceHeader) {
    return PendingFlushRanges(forceHeader || IsHeaderChanged());
  }
  int64_t GetHeaderWriteSize() const override { return TableHeaderSize; }
  void MarkHeaderDirty() override;
  // Re-reads the header; answers whether the change counter moved.
  bool HeaderChanged() override;

  const std::array<uint8_t, TableHeaderSize>& GetHeader() const { return Header_; }
  // Cuts the file at `size` (repair: a partial block at its end; an undone
  // write: blocks past the restored end) and has the operating system flush
  // it when the session forces flushes.
  void TruncateAt(int64_t size);
  // Puts back a header image taken with GetHeader, changed flag included: an
  // operation that failed part-way leaves the header as it found it.
  void RestoreHeader(const std::array<uint8_t, TableHeaderSize>& image) { Header_ = image; }
  const TTableFileContext& Table() const { return Table_; }
  // 0, or a block of the file (1 .. block count).
  bool IsValidBlockNumber(int64_t n) const;
  // The head of the free chain as stored (0 = empty).
  uint32_t GetFreeHead() const;

 protected:
  // `changedFlag` is the offset of the kind's header-changed flag;
  // `encipheredHeader` whether the header is enciphered in an encrypted table.
  TTableFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table,
             size_t changedFlag, bool encipheredHeader);

  // The header of a new file: zeros, version 6, the configured signature's
  // digest, next block 1, changed.
  void NewHeader();
  // After the file is truncated at its data offset: counter 0, free head 0,
  // next block 1, changed; the rest stays.
  void ResetHeaderCounts();
  // 12035 for an older version than 6, 12036 for a newer one or, when asked,
  // for a digest that is neither the configured nor the built-in signature's.
  void CheckVersion(bool checkDigest) const;
  // Remote tables: the header image of an open reply (15002 when short).
  void HeaderFromReply(TReplyReader& reply);
  // The descriptor area that follows the header, read or written at offset
  // 512 as one buffer, enciphered as a whole when `ciphered`. The write has
  // the operating system flush the file when the session forces flushes.
  void ReadDescriptorArea(std::vector<uint8_t>& area, bool ciphered);
  void WriteDescriptorArea(std::vector<uint8_t> area, bool ciphered);
  // Called by WriteHeader after the counter moved, before the image is written.
  virtual void BeforeHeaderWrite() {}

  void SetHeaderChanged() { Header_[ChangedFlag_] = 1; }
  bool IsHeaderChanged() const { return Header_[ChangedFlag_] != 0; }
  uint32_t HeaderU32(size_t offset) const { return GetLE32(&Header_[offset]); }
  // Marks the header changed only when the value differs.
  void SetHeaderU32(size_t offset, uint32_t value);
  void SetFreeHead(uint32_t n) { SetHeaderU32(HeaderFreeHead, n); }
  // The free-chain head, else the next new block number.
  uint32_t FreeHeadOrNext() const;
  // Takes the head of the free chain, or appends a block when the chain is
  // empty, pinned. `freeLink` answers whether a block is on the free chain and
  // its link; a head outside the file, a block that is not free or a link out
  // of range raises the kind's buffers-corrupt error. False when the files
  // changed and the caller must start over.
  bool TakeFreeBlock(TDataCursor* cursor, int32_t tag,
                     const std::function<bool(TBuffer&, uint32_t&)>& freeLink, TBuffer*& buffer);

  static constexpr size_t HeaderVersion = 8;
  static constexpr size_t HeaderDigest = 9;
  static constexpr size_t HeaderFreeHead = 25;
  static constexpr size_t HeaderNextBlock = 29;

  TTableFileContext& Table_;
  std::array<uint8_t, TableHeaderSize> Header_{};

 private:
  bool HeaderIsCiphered() const { return EncipheredHeader_ && Table_.Crypto != nullptr; }

  size_t ChangedFlag_;
  bool EncipheredHeader_;
};

}  // namespace tolvan
