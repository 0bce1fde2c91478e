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

#include "engine/storage/bufferedfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexpage.h"

namespace tolvan {

constexpr int64_t IndexDataOffset = 25088;
constexpr size_t IndexSlotCount = 32;
constexpr uint8_t MaxSecondaryIndexes = 30;

class TIndexFile;

// One cached index page. The tag given to Clear is the index slot whose
// descriptor sets the page's key layout (255 or 128: none).
class TPage : public TBuffer, public TPageContent {
 public:
  explicit TPage(TIndexFile& owner);
  void Clear(int32_t tag) override;
  void LoadFromDisk(uint8_t* image) override;
  void SaveToDisk(uint8_t* image) override;

 private:
  TIndexFile& File_;
};

class TIndexFile : public TBufferedFile {
 public:
  TIndexFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table,
             uint32_t pageSize);

  std::string GetFileName() const override;
  void Open() override;
  void Close() override;
  void CreateFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckCanGrow() override;
  void IncBlockCount() override;
  uint32_t GetMaxBufferCount() const override;
  uint32_t GetBlockSize() const override { return PageSize_; }
  uint32_t GetBufferSize() const override { return PageSize_ - IndexPageHeaderSize; }
  int64_t GetDataOffset() const override { return IndexDataOffset; }
  uint32_t GetBlockCount() const override;
  uint32_t GetChangeCount() const override;
  uint32_t GetMRUScanDepth() const override { return 2; }
  uint32_t GetCapacityGrowth() const override { return 4; }
  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  void MarkHeaderDirty() override;
  void EmptyFile() override;
  bool HeaderChanged() override;

  uint32_t GetRootPage(uint8_t slot) const;
  void SetRootPage(uint8_t slot, uint32_t page);
  uint32_t GetDataRootPage(uint8_t slot) const;
  void SetDataRootPage(uint8_t slot, uint32_t page);
  uint32_t GetFreePage() const;
  void SetFreePage(uint32_t page);
  uint8_t GetIndexCount() const { return Header_[33]; }
  bool IsValidPagePointer(int64_t page) const;

  const TIndexDescriptor& GetIndexDescriptor(uint8_t slot) const;
  TPageParams PageParams(uint8_t slot) const;
  // Removes a secondary slot (moving later slots and their pointers down) when
  // `remove`; otherwise resets slot 0 to the default primary index or empties
  // another slot's root.
  void DeleteIndexDescriptor(uint8_t slot, bool remove);
  // Appends a secondary index definition (name and limits as the definer
  // checked them); answers its slot.
  uint8_t AddIndexDescriptor(const TIndexDescriptor& desc);
  void ReadIndexDescriptors();
  bool WriteIndexDescriptors(bool force);

  const TTableFileContext& Table() const { return Table_; }
  bool IsEncrypted() const { return Table_.Crypto != nullptr; }

 private:
  void SetChanged() { Header_[290] = 1; }
  void SetU32(size_t offset, uint32_t value);

  TTableFileContext& Table_;
  uint32_t PageSize_;
  std::array<uint8_t, TableHeaderSize> Header_{};
  std::array<TIndexDescriptor, IndexSlotCount> Descriptors_{};
  bool DescriptorsChanged_ = false;
};

}  // namespace tolvan
