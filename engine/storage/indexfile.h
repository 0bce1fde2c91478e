// Index file of a table (.idx): header, 32 index descriptor slots and index
// pages (TPage buffers over indexpage.h's contents) served through the cache.
//
// | Offset | Size       | Content                                             |
// |--------|------------|-----------------------------------------------------|
// | 0      | 512        | header (below)                                      |
// | 512    | 24576      | 32 descriptor slots of 768 bytes (indexdesc.h)      |
// | 25088  | page size  | page N at 25088 + (N - 1) x page size               |
//
// Header (512 bytes; header, descriptor area and pages are enciphered when the
// table is encrypted):
//
// | Offset | Width     | Field                                                |
// |--------|-----------|------------------------------------------------------|
// | 0      | u32       | change counter                                       |
// | 4      | 4         | reserved, zero                                       |
// | 8      | u8        | file version: 6                                      |
// | 9      | 16        | MD5 digest of the engine signature text              |
// | 25     | u32       | head of the free-page chain (0 = empty)              |
// | 29     | u32       | next new page number (pages + 1)                     |
// | 33     | u8        | number of secondary indexes (at most 30)             |
// | 34     | 32 x u32  | root page per slot                                   |
// | 162    | 32 x u32  | data root page per slot (raw chain of slot 31)       |
// | 290    | u8        | header-changed flag of the writer                    |
// | 291    | 221       | zero                                                 |
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/storage/indexdesc.h"
#include "engine/storage/indexpage.h"
#include "engine/storage/tablefile.h"

namespace tolvan {

constexpr int64_t IndexDataOffset = 25088;
constexpr size_t IndexSlotCount = 32;
constexpr uint8_t MaxSecondaryIndexes = 30;
// The index page sizes a table may have: multiples of 8 in this range.
constexpr uint32_t MinIndexPageSize = 1024;
constexpr uint32_t MaxIndexPageSize = 16384;
inline bool IsValidIndexPageSize(uint32_t size) {
  return size >= MinIndexPageSize && size <= MaxIndexPageSize && size % 8 == 0;
}

class TIndexFile;

// One cached index page. The tag given to Clear is the index slot whose
// descriptor sets the page's key layout (255 or 128: none). The setters below
// hide those of TPageContent and mark the page dirty when they change it, so
// that a change cannot stay in the cache unwritten. The raw area (RawData,
// SetFullSize) is the exception: its writers mark the page themselves.
class TPage : public TBuffer, public TPageContent {
 public:
  explicit TPage(TIndexFile& owner);
  // A page's object comes from its file's object pool, and its key slots
  // from the file's block array pool: the pages of a large cache, walked
  // at scattered places, then lie together in few chunks of memory.
  static void* operator new(size_t size, TIndexFile& owner);
  // For a constructor that throws.
  static void operator delete(void* slot, TIndexFile& owner);
  static void operator delete(TPage* page, std::destroying_delete_t);

  bool SetPageKind(uint8_t kind) { return Mark(TPageContent::SetPageKind(kind)); }
  bool SetKeyCount(uint16_t count) { return Mark(TPageContent::SetKeyCount(count)); }
  bool SetPriorPage(uint32_t page) { return Mark(TPageContent::SetPriorPage(page)); }
  bool SetNextPage(uint32_t page) { return Mark(TPageContent::SetNextPage(page)); }
  void SetSlotKey(size_t n, const uint8_t* key);
  bool SetSlotLink(size_t n, uint32_t link) { return Mark(TPageContent::SetSlotLink(n, link)); }
  bool SetSlotCount(size_t n, uint32_t count) { return Mark(TPageContent::SetSlotCount(n, count)); }
  bool IncSlotCount(size_t n) { return Mark(TPageContent::IncSlotCount(n)); }
  bool DecSlotCount(size_t n) { return Mark(TPageContent::DecSlotCount(n)); }
  void InsertSlot(size_t& position, const uint8_t* key);
  void DeleteSlot(size_t& n);
  bool AppendSlot(const uint8_t* key, uint32_t link, uint32_t count) {
    return Mark(TPageContent::AppendSlot(key, link, count));
  }
  void UpdateCompression(size_t n, bool inserted);
  void RecalcUsedBytes();
  // The page's contents live in TPageContent, so copies and comparisons take
  // those rather than the buffer's byte area.
  void Assign(const TBuffer& other) override;
  bool SameAs(const TBuffer& other) const override;
  void Clear(int32_t tag) override;
  void LoadFromDisk(uint8_t* image) override;
  void SaveToDisk(uint8_t* image) override;

  // Taken anew, unique over all pages, by every change of the contents
  // through this class (and by Touch): a copy taken at a version is still
  // the page's while the version stays.
  uint64_t Version() const { return Version_; }
  // For a change made through the TPageContent base.
  void Touch();

 private:
  bool Mark(bool changed) {
    if (changed) {
      Touch();
      SetDirty(true);
    }
    return changed;
  }

  TIndexFile& File_;
  uint64_t Version_ = 0;
};

class TIndexFile : public TTableFile {
 public:
  // `pageSize` is the table's index page size from the data header; another
  // than IsValidIndexPageSize allows raises 8961.
  TIndexFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table,
             uint32_t pageSize);

  void Open() override;
  void Close() override;
  void CreateFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  uint32_t GetMaxBufferCount() const override;
  uint32_t GetBlockSize() const override { return PageSize_; }
  uint32_t GetBufferSize() const override { return PageSize_ - IndexPageHeaderSize; }
  int64_t GetDataOffset() const override { return IndexDataOffset; }
  uint32_t GetMRUScanDepth() const override { return 2; }
  uint32_t GetCapacityGrowth() const override { return 4; }
  // Also clears all root and data-root pointers; descriptors stay.
  void EmptyFile() override;

  uint32_t GetRootPage(uint8_t slot) const;
  void SetRootPage(uint8_t slot, uint32_t page);
  uint32_t GetDataRootPage(uint8_t slot) const;
  void SetDataRootPage(uint8_t slot, uint32_t page);
  uint32_t GetFreePage() const { return FreeHeadOrNext(); }
  void SetFreePage(uint32_t page) { SetFreeHead(page); }
  uint8_t GetIndexCount() const { return Header_[hIndexCount]; }
  bool IsValidPagePointer(int64_t page) const { return IsValidBlockNumber(page); }

  // Sets the secondary index count (header byte 33); more than 30 raises 9487.
  void SetIndexCount(uint8_t count);
  // Whether slot 0 is the default primary index (its first key field is RecordID).
  bool IsDefaultPrimaryIndex() const;

  const TIndexDescriptor& GetIndexDescriptor(uint8_t slot) const;
  // Changes whenever a descriptor may have changed (read, defined, removed,
  // repaired); unique over all index files of the process, so that a holder
  // of something made from the descriptors can tell with one comparison
  // that they are the ones it was made from.
  uint64_t DescriptorStamp() const { return DescriptorStamp_; }
  TPageParams PageParams(uint8_t slot) const;
  // Whether a slot 0..N carries this name (without regard to case).
  bool IndexExists(const std::string& name) const;
  // Copies a whole definition into a slot (name cut to 60, marks cleared); the
  // slot's root becomes 0. Used when a table's files are created.
  void SetIndexDescriptor(uint8_t slot, const TIndexDescriptor& desc);
  // Copies only name, field numbers and descending flags; pages and options stay.
  void UpdateIndexDescriptor(uint8_t slot, const TIndexDescriptor& desc);
  // Installs a primary index over the table's `fields`. Raises 9993 when a
  // primary index other than the default one exists, 9487 for more than 128
  // key fields, 12292 for a BLOB key field, 10023 for a key field that is no
  // field of the table and 10026 when the key does not fit the key and page
  // limits. The key size stored is the one the key fields give.
  void SetPrimaryIndex(const TIndexDescriptor& desc, const std::vector<TFieldDescriptor>& fields);
  // Appends a secondary index and answers its slot. Raises 9487 (30 indexes or
  // more than 128 key fields), 10010 (no name), 10022 (bad first character),
  // 10027 (name taken), 12292, 10023 and 10026 as above.
  uint8_t AddSecondaryIndex(const TIndexDescriptor& desc,
                            const std::vector<TFieldDescriptor>& fields);
  // Removes a secondary slot (moving later slots and their pointers down) when
  // `remove`; otherwise resets slot 0 to the default primary index or empties
  // another slot's root.
  void DeleteIndexDescriptor(uint8_t slot, bool remove);
  void ReadIndexDescriptors();
  bool WriteIndexDescriptors(bool force);

  // Pages. AllocPage takes the free-chain head, else appends a page; the page
  // comes cleared with the slot parameters of `slot`, pinned and dirty. False
  // when the files changed and the caller must start over. A free-chain head
  // outside the file raises 8965.
  bool AllocPage(TDataCursor* cursor, uint8_t slot, TPage*& page);
  // Puts a pinned page at the head of the free chain (kind kept, no keys).
  void FreePage(TPage& page);

  // Checks the header and descriptors against the table's fields; raises 8965
  // at the first problem.
  void Verify(const std::vector<TFieldDescriptor>& fields);
  // Logs each problem through the context's Log and, unless checkOnly, mends
  // it; answers true when nothing was found.
  bool Repair(const std::vector<TFieldDescriptor>& fields, bool checkOnly);

  // Remote tables: the client side that fills header, slots 0..N and slot 31
  // from an open reply (8961 when the header is not sound, 15002 when the
  // reply is short).
  void ReadHeaderFromReply(TReplyReader& reply);

  // Enciphered exactly when the data file resolved the table password.
  bool IsEncrypted() const { return Table_.Crypto != nullptr; }

  // Counts the version changes of this file's pages (TPage::Touch).
  void NotePageChange() { ++PageChanges_; }
  // Stays the same exactly as long as no cached page of this file changed,
  // none left the cache and none was listed under another page number: a
  // page cached at one version, while the stamp stays, is cached still at
  // that version.
  uint64_t CacheStamp() const { return PageChanges_ + BufferDepartures(); }

 private:
  static constexpr size_t hIndexCount = 33, hRoots = 34, hDataRoots = 162, hChanged = 290;

  void MarkDescriptorsChanged();
  void NewDescriptorStamp();
  // Raises `code` naming the table, the index and (when given) a field.
  [[noreturn]] void RaiseFor(uint16_t code, const std::string& index,
                             const std::string& field = {}) const;
  // Key-field checks shared by SetPrimaryIndex and AddSecondaryIndex; answers
  // the key size the fields give (suffix included).
  uint16_t CheckKeyFields(const TIndexDescriptor& desc, const std::vector<TFieldDescriptor>& fields,
                          bool unique) const;
  // Version, signature digest (when asked) and secondary index count.
  void CheckHeaderImage(bool checkDigest) const;

  uint32_t PageSize_;
  uint64_t PageChanges_ = 0;
  std::array<TIndexDescriptor, IndexSlotCount> Descriptors_{};
  bool DescriptorsChanged_ = false;
  uint64_t DescriptorStamp_ = 0;
};

}  // namespace tolvan
