// Data file of a table (.dat): the 512-byte header, the field descriptors and
// the fixed-length records served through the buffer cache as TRecord buffers;
// the free-record chain, verification and repair.
//
// Header (512 bytes at offset 0, never enciphered):
//
// | Offset | Width | Field                                                        |
// |--------|-------|--------------------------------------------------------------|
// | 0      | u32   | change counter (+1 per header write / MarkHeaderDirty)       |
// | 4      | 4     | reserved, zero                                               |
// | 8      | u8    | file version: 6                                              |
// | 9      | 16    | MD5 digest of the engine signature text                      |
// | 25     | u32   | head of the free-record chain (0 = empty)                    |
// | 29     | i32   | next physical record number (record slots + 1)               |
// | 33     | u32   | last record ID handed out                                    |
// | 37     | u32   | last auto-increment value                                    |
// | 41     | u32   | record count (active records)                                |
// | 45     | u16   | record length                                                |
// | 47     | u16   | number of fields, at most 1024                               |
// | 49     | i16   | number of BLOB fields, at most 128                           |
// | 51     | u32   | BLOB block size                                              |
// | 55     | u32   | last BLOB stamp handed out                                   |
// | 59     | u32   | index page size                                              |
// | 63     | f64   | last header write: local date-time minus 693594              |
// | 71     | 101   | table description: length byte + up to 100 characters        |
// | 172    | u8    | encrypted                                                    |
// | 173    | 16    | digest of the table password                                 |
// | 189    | u32   | locale ID (0 = none)                                         |
// | 193    | u16   | user major version                                           |
// | 195    | u16   | user minor version                                           |
// | 197    | u8    | header-changed flag of the writer, written as it stands      |
// | 198    | 314   | reserved, zero                                               |
//
// Then field count x 768-byte field descriptors (fielddesc.h; enciphered as one
// buffer when encrypted), then records (recordlayout.h; each enciphered on its
// own). Record N lies at 512 + 768 x field count + (N - 1) x record length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/fielddesc.h"
#include "engine/storage/tablefile.h"

namespace tolvan {

constexpr size_t MaxTableFields = 1024;
constexpr size_t MaxBlobFields = 128;

class TDataFile;

// What the cursor reading a data file tells it: how many records, from the
// one it asks for, it is about to visit in its direction. The cursor layer
// fills it and attaches it for its reads (TReadAheadScope).
class IReadAheadSource {
 public:
  virtual ~IReadAheadSource() = default;
  virtual uint32_t GetReadAheadCount() const = 0;
};

// One record of the data file. The header accessors raise 8962 when the
// record is too short to hold the 25-byte record header.
class TRecord : public TBuffer {
 public:
  // The tag of a record slot whose every byte its taker writes before
  // anything reads it (AllocRecord with `filled`): Clear leaves its bytes as
  // they are instead of zeroing them.
  static constexpr int32_t kFilledByTaker = 1;

  explicit TRecord(TDataFile& owner);
  // A record buffer's object comes from its file's object pool: a cache
  // growing by a buffer per appended record asks the heap once per chunk.
  static void* operator new(size_t size, TDataFile& owner);
  // For a constructor that throws.
  static void operator delete(void* slot, TDataFile& owner);
  static void operator delete(TRecord* record, std::destroying_delete_t);
  void Clear(int32_t tag) override;
  void LoadFromDisk(uint8_t* image) override;
  void LoadInPlace() override;
  void SaveToDisk(uint8_t* image) override;

  uint8_t GetStatus() const;
  void SetStatus(uint8_t status);
  uint32_t GetFreeLink() const;
  void SetFreeLink(uint32_t link);
  void StoreLink(uint32_t link);
  uint32_t GetRecordID() const;
  void SetRecordID(uint32_t id);
  TDigest GetRecordHash() const;
  void SetRecordHash(const TDigest& hash);

 private:
  uint8_t* Header();
  const uint8_t* Header() const;

  TDataFile& File_;
};

class TDataFile : public TTableFile {
 public:
  TDataFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table);

  // Opens and checks the header and descriptors. `checkLayout` false skips the
  // record-layout checks so that Repair can look at a damaged table.
  void Open() override { OpenFile(true); }
  void OpenFile(bool checkLayout);
  void Close() override;
  void CreateFile() override;

  // Kind operations of the cache.
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  // Raises 9479 at the engine's maximum record count or file size.
  void CheckCanGrow() override;
  // The block count below which CheckCanGrow lets one block more be
  // appended, under the engine's limits as they stand (0 where a limit is
  // not a positive number, so that the check itself is asked).
  uint32_t GrowthRoom() const;
  uint32_t GetMaxBufferCount() const override;
  uint64_t GetCacheMemory() const override;
  uint32_t GetReadAheadLimit() const override;
  // The attached source's count within 1 .. the read-ahead limit; 1 when no
  // source is attached.
  uint32_t GetReadAheadCount(TDataCursor* cursor, int direction) override;
  IReadAheadSource* ReadAheadSource() const { return ReadAheadSource_; }
  void SetReadAheadSource(IReadAheadSource* source) { ReadAheadSource_ = source; }
  uint32_t GetBlockSize() const override { return GetRecordLength(); }
  uint32_t GetBufferSize() const override { return GetRecordLength(); }
  // A record's on-disk image is the record (deciphered in place).
  bool ReadsIntoBuffers() const override { return true; }
  // A record not enciphered is its image as read.
  bool LoadsInPlaceAsRead() const override { return !IsEncrypted(); }
  int64_t GetDataOffset() const override {
    return static_cast<int64_t>(TableHeaderSize + FieldDescriptorSize * GetFieldCount());
  }
  uint32_t GetMRUScanDepth() const override { return 4; }
  // Queries scan a table's records over and over.
  bool ScanEvictsPassedBlocks() const override { return true; }
  uint32_t GetCapacityGrowth() const override { return 64; }
  void EmptyFile() override;

  // Header accessors; setters mark the header changed only on a change.
  uint8_t GetVersion() const { return Header_[HeaderVersion]; }
  uint32_t GetNextFreeRecord() const;
  void SetNextFreeRecord(uint32_t record);
  uint32_t GetNextPhysicalRecord() const;
  void IncRecordCount();
  void DecRecordCount();
  void SetRecordCount(uint32_t count);
  uint32_t GetRecordCount() const;
  uint16_t GetRecordLength() const;
  uint16_t GetFieldCount() const;
  int16_t GetBlobFieldCount() const;
  uint32_t GetLastRecordID() const;
  void SetLastRecordID(uint32_t id);
  uint32_t NewRecordID();
  uint32_t GetLastAutoInc() const;
  void SetLastAutoInc(uint32_t value);
  uint32_t NewBlobStamp();
  uint32_t GetBlobBlockSize() const;
  uint32_t GetIndexPageSize() const;
  uint32_t GetLocaleID() const;
  uint16_t GetUserMajorVersion() const;
  uint16_t GetUserMinorVersion() const;
  std::string GetDescription() const;
  double GetLastUpdated() const;
  bool IsEncrypted() const { return Header_[hEncrypted] != 0; }
  TDigest GetPasswordDigest() const;

  void SetTableInfo(uint32_t localeId, uint16_t userMajor, uint16_t userMinor, uint32_t lastAutoInc,
                    uint32_t blobBlockSize, uint32_t indexPageSize, const std::string& description,
                    bool encrypted, const TDigest& passwordDigest);
  // Installs the descriptors (offsets as given) and computes the record length;
  // raises 9498 at the 129th BLOB field and 9477 for a record of 65535 bytes or more.
  void SetFieldDescriptors(const std::vector<TFieldDescriptor>& fields);
  void ReadFieldDescriptors();
  bool WriteFieldDescriptors();
  const std::vector<TFieldDescriptor>& Fields() const { return Fields_; }
  // Position 1..N, -1 RecordID, -2 RecordHash; null otherwise.
  const TFieldDescriptor* GetFieldDescriptor(int32_t position) const;
  const TFieldDescriptor* FindFieldByNumber(int32_t number) const;
  const TFieldDescriptor* FindFieldByName(const std::string& name) const;
  int32_t GetFieldIndex(const std::string& name) const;
  void UpdateFieldDescriptor(int32_t position, const TFieldDescriptor& desc);
  // The positions in Fields() (from 0, in field order) of the BLOB fields and
  // of the auto-increment fields, kept with the descriptors: a write visits
  // these instead of every descriptor of a wide table.
  const std::vector<uint16_t>& BlobFieldPositions() const { return BlobPositions_; }
  const std::vector<uint16_t>& AutoIncFieldPositions() const { return AutoIncPositions_; }

  // Free-record chain. AllocRecord answers the record slot an insert takes
  // (appending when the chain is empty), pinned; false when the files changed
  // and the caller must start over. A chain head that is not a deleted record
  // or links outside the file raises 8962. With `filled` the caller writes
  // all of the record's bytes at once: an appended slot is then not zeroed
  // first and holds whatever its buffer held before.
  bool AllocRecord(TDataCursor* cursor, TRecord*& record);
  bool AllocRecord(TDataCursor* cursor, TRecord*& record, bool filled);
  // Puts a pinned record on the chain (status deleted).
  void FreeRecord(TRecord& record);

  // Record, table and semaphore locks (byte positions in rangelocks.h): one
  // attempt each; they answer whether the lock was granted or released.
  bool LockRecord(uint32_t record);
  bool UnlockRecord(uint32_t record);
  // Records first..last locked in one call, each listed alone.
  bool LockRecords(uint32_t first, uint32_t last);
  // Records first..last, each held, released in one call.
  bool UnlockRecords(uint32_t first, uint32_t last);
  // Runs of records (first, last), ascending, each record held, released
  // in one call; answers how many, from the last one back (lockfile.h).
  size_t UnlockRecordRuns(std::span<const std::pair<uint32_t, uint32_t>> runs);
  bool LockAllRecords();
  // The table lock in place of the `ownHeld` record locks the caller holds
  // (TBaseFile::LockRegionOver); no wait.
  bool LockAllRecordsOver(size_t ownHeld);
  bool UnlockAllRecords();
  bool LockSemaphore(int32_t n);
  bool UnlockSemaphore(int32_t n);
  // The waiting mark of a record's holder (lockfile.h).
  bool MarkRecordHolderWaiting(uint32_t record, bool waiting);
  bool RecordHolderWaiting(uint32_t record);

  // Remote tables, which mirror header and descriptors sent by the server.
  // LoadFromReply takes the 512-byte header, from servers of version 41600 on
  // the table's description (a text, also held in the header), then one
  // 768-byte descriptor per field; `passwordDigest` is cleared, since the
  // server keeps the table password. The header and layout
  // are checked as at open (8961); a short reply raises 15002.
  void LoadFromReply(TReplyReader& reply, int32_t serverVersion, TDigest& passwordDigest);
  // Refreshes the next physical record (sent as the number of record slots),
  // the last auto-increment value, the last-update time and the record count.
  void LoadCountsFromReply(TReplyReader& reply);

  // Raises 15878 or 8961 at the first problem.
  void Verify();
  // Logs each problem through the context's Log and, unless checkOnly, mends
  // it; answers true when nothing was found.
  bool Repair(bool checkOnly);

 private:
  // Offsets in the header of what is the data file's own.
  static constexpr size_t hLastID = 33, hLastAutoInc = 37, hRecordCount = 41, hRecordLength = 45,
                          hFieldCount = 47, hBlobFields = 49, hBlobBlockSize = 51, hLastStamp = 55,
                          hPageSize = 59, hUpdated = 63, hDescription = 71, hEncrypted = 172,
                          hPassword = 173, hLocale = 189, hUserMajor = 193, hUserMinor = 195,
                          hChanged = 197;

  // Stamps the last-update time.
  void BeforeHeaderWrite() override;
  void CheckLayout() const;
  // Version, digest, field count and (with checkLayout) record length, index
  // page size and BLOB settings of the header image.
  void CheckHeaderImage(bool checkLayout, bool checkDigest) const;
  TLockLayout LockLayout() const;

  // Finds the BLOB and auto-increment positions again: called wherever
  // Fields_ changes.
  void NoteFieldKinds();

  std::vector<TFieldDescriptor> Fields_;
  std::vector<uint16_t> BlobPositions_, AutoIncPositions_;
  bool DescriptorsChanged_ = false;
  IReadAheadSource* ReadAheadSource_ = nullptr;  // not owned
};

// Attaches a read-ahead source to a data file for a scope and puts the one
// attached before back when it ends.
class TReadAheadScope {
 public:
  TReadAheadScope(TDataFile& file, IReadAheadSource* source)
      : File_(file), Previous_(file.ReadAheadSource()) {
    file.SetReadAheadSource(source);
  }
  ~TReadAheadScope() { File_.SetReadAheadSource(Previous_); }
  TReadAheadScope(const TReadAheadScope&) = delete;
  TReadAheadScope& operator=(const TReadAheadScope&) = delete;

 private:
  TDataFile& File_;
  IReadAheadSource* Previous_;
};

}  // namespace tolvan
