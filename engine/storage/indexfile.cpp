// Index file of a table.
#include "engine/storage/indexfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

// ---- TPage ------------------------------------------------------------------

TPage::TPage(TIndexFile& owner)
    : TBuffer(owner), TPageContent(owner.GetBlockSize()), File_(owner) {}

void TPage::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (auto* page = dynamic_cast<const TPage*>(&other)) {
    static_cast<TPageContent&>(*this) = static_cast<const TPageContent&>(*page);
  }
}

bool TPage::SameAs(const TBuffer& other) const {
  auto* page = dynamic_cast<const TPage*>(&other);
  return page && static_cast<const TPageContent&>(*this) == static_cast<const TPageContent&>(*page);
}

void TPage::Clear(int32_t tag) {
  TBuffer::Clear(tag);
  bool none = tag < 0 || tag >= static_cast<int32_t>(IndexSlotCount);
  TPageContent::Clear(none ? TPageParams{} : File_.PageParams(static_cast<uint8_t>(tag)));
}

void TPage::LoadFromDisk(uint8_t* image) {
  if (File_.IsEncrypted()) File_.Table().Decrypt(image, File_.GetBlockSize());
  if (!Unpack(image)) File_.RaiseBuffersCorrupt();
  SetDirty(false);
}

void TPage::SaveToDisk(uint8_t* image) {
  if (!Pack(image)) File_.RaiseBuffersCorrupt();
  if (File_.IsEncrypted()) File_.Table().Encrypt(image, File_.GetBlockSize());
  SetDirty(false);
}

// ---- TIndexFile -------------------------------------------------------------

TIndexFile::TIndexFile(TOpenFileRegistry& files, IBufferedFileOwner* owner,
                       TTableFileContext& table, uint32_t pageSize)
    : TBufferedFile(files, owner), Table_(table), PageSize_(pageSize) {
  if (pageSize < 1024 || pageSize > 16384 || pageSize % 8 != 0) {
    Table_.Raise(TOLVAN_HEADERCORRUPT);
  }
}

std::string TIndexFile::GetFileName() const {
  return Table_.TableName.empty() ? FileName() : Table_.TableName;
}

void TIndexFile::Open() {
  TBufferedFile::Open();
  Header_.fill(0);
  Descriptors_.fill(TIndexDescriptor{});
  ReadHeader();
  CheckHeaderImage(true);
  ReadIndexDescriptors();
  ResetLimits();
}

void TIndexFile::Close() {
  Descriptors_.fill(TIndexDescriptor{});
  TBufferedFile::Close();
}

void TIndexFile::CreateFile() {
  TBufferedFile::CreateFile();
  Header_.fill(0);
  Descriptors_.fill(TIndexDescriptor{});
  Header_[8] = TableFileVersion;
  const TDigest& digest = Table_.SignatureDigest();
  std::copy(digest.begin(), digest.end(), Header_.begin() + 9);
  PutLE32(&Header_[29], 1);
  SetChanged();
}

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }
void TIndexFile::RaiseBuffersCorrupt() { Table_.Raise(TOLVAN_INDEXCORRUPT); }

void TIndexFile::CheckCanGrow() {
  if (!Table_.Engine) return;
  int64_t limit = Table_.Engine->Limits().MaxTableFileSize;
  if (limit > 0 && GetExpectedFileSize() + PageSize_ > limit) Table_.Raise(TOLVAN_TABLEFULL);
}

void TIndexFile::IncBlockCount() {
  PutLE32(&Header_[29], GetBlockCount() + 2);
  SetChanged();
}

uint32_t TIndexFile::GetMaxBufferCount() const {
  if (!Table_.Engine) return BufferCountFor(65536, 8192, GetBufferSize());
  const auto& s = Table_.Engine->Settings();
  return BufferCountFor(static_cast<uint64_t>(std::max(s.MaxTableIndexBufferSize, 0)),
                        static_cast<uint32_t>(std::max(s.MaxTableIndexBufferCount, 1)),
                        GetBufferSize());
}

uint32_t TIndexFile::GetBlockCount() const {
  uint32_t next = GetLE32(&Header_[29]);
  return next > 1 ? next - 1 : 0;
}

uint32_t TIndexFile::GetChangeCount() const { return GetLE32(&Header_[0]); }

void TIndexFile::ReadHeader() {
  {
    TFileAccess access(*this);
    Seek(0, 0);
    ReadBuffer(Header_.data(), TableHeaderSize);
  }
  if (IsEncrypted()) Table_.Decrypt(Header_.data(), TableHeaderSize);
  Header_[290] = 0;
}

bool TIndexFile::WriteHeader(bool force) {
  if (!force && !Header_[290]) return false;
  PutLE32(&Header_[0], GetChangeCount() + 1);
  std::array<uint8_t, TableHeaderSize> image = Header_;
  if (IsEncrypted()) Table_.Encrypt(image.data(), image.size());
  {
    TFileAccess access(*this);
    Seek(0, 0);
    WriteBuffer(image.data(), TableHeaderSize);
  }
  if (Owner()) Owner()->MarkFilesWritten();
  Header_[290] = 0;
  return true;
}

void TIndexFile::MarkHeaderDirty() {
  PutLE32(&Header_[0], GetChangeCount() + 1);
  SetChanged();
  if (Owner()) Owner()->MarkFilesWritten();
}

void TIndexFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  Header_[8] = TableFileVersion;
  PutLE32(&Header_[0], 0);
  PutLE32(&Header_[25], 0);
  PutLE32(&Header_[29], 1);
  std::fill(Header_.begin() + 34, Header_.begin() + 290, 0);
  SetChanged();
}

bool TIndexFile::HeaderChanged() {
  uint32_t before = GetChangeCount();
  ReadHeader();
  return GetChangeCount() != before;
}

void TIndexFile::SetU32(size_t offset, uint32_t value) {
  if (GetLE32(&Header_[offset]) == value) return;
  PutLE32(&Header_[offset], value);
  SetChanged();
}

uint32_t TIndexFile::GetRootPage(uint8_t slot) const {
  return slot < IndexSlotCount ? GetLE32(&Header_[34 + 4 * slot]) : 0;
}
void TIndexFile::SetRootPage(uint8_t slot, uint32_t page) {
  if (slot < IndexSlotCount) SetU32(34 + 4 * slot, page);
}
uint32_t TIndexFile::GetDataRootPage(uint8_t slot) const {
  return slot < IndexSlotCount ? GetLE32(&Header_[162 + 4 * slot]) : 0;
}
void TIndexFile::SetDataRootPage(uint8_t slot, uint32_t page) {
  if (slot < IndexSlotCount) SetU32(162 + 4 * slot, page);
}
uint32_t TIndexFile::GetFreePage() const {
  uint32_t head = GetLE32(&Header_[25]);
  return head ? head : GetBlockCount() + 1;
}
void TIndexFile::SetFreePage(uint32_t page) { SetU32(25, page); }

bool TIndexFile::IsValidPagePointer(int64_t page) const {
  return page == 0 || (page >= 1 && page <= static_cast<int64_t>(GetBlockCount()));
}

const TIndexDescriptor& TIndexFile::GetIndexDescriptor(uint8_t slot) const {
  return Descriptors_[std::min<size_t>(slot, IndexSlotCount - 1)];
}

TPageParams TIndexFile::PageParams(uint8_t slot) const {
  const TIndexDescriptor& d = GetIndexDescriptor(slot);
  return TPageParams{d.KeySize, d.Unique != 0, d.NoCounts != 0 || slot == TextIndexSlot,
                     d.Compression};
}

void TIndexFile::DeleteIndexDescriptor(uint8_t slot, bool remove) {
  uint8_t count = GetIndexCount();
  // Only a slot in use is removed: taking the count down for an empty slot
  // would drop the last real index.
  if (remove && slot >= 1 && slot <= count) {
    for (uint8_t s = slot; s < MaxSecondaryIndexes; ++s) {
      Descriptors_[s] = Descriptors_[s + 1];
      PutLE32(&Header_[34 + 4 * s], GetRootPage(s + 1));
      PutLE32(&Header_[162 + 4 * s], GetDataRootPage(s + 1));
    }
    Descriptors_[MaxSecondaryIndexes] = TIndexDescriptor{};
    PutLE32(&Header_[34 + 4 * MaxSecondaryIndexes], 0);
    PutLE32(&Header_[162 + 4 * MaxSecondaryIndexes], 0);
    Header_[33] = static_cast<uint8_t>(count - 1);
  } else if (slot == 0) {
    if (!IsDefaultPrimaryIndex()) Descriptors_[0] = DefaultPrimaryIndex();
    PutLE32(&Header_[34], 0);
  } else if (slot < IndexSlotCount) {
    PutLE32(&Header_[34 + 4 * slot], 0);
  }
  SetChanged();
  DescriptorsChanged_ = true;
}

void TIndexFile::MarkDescriptorsChanged() {
  SetChanged();
  DescriptorsChanged_ = true;
}

void TIndexFile::SetIndexCount(uint8_t count) {
  if (count > MaxSecondaryIndexes) Table_.Raise(TOLVAN_INDEXLIMIT);
  if (Header_[33] == count) return;
  Header_[33] = count;
  SetChanged();
}

bool TIndexFile::IsDefaultPrimaryIndex() const { return tolvan::IsDefaultPrimaryIndex(Descriptors_[0]); }

void TIndexFile::ReadIndexDescriptors() {
  std::vector<uint8_t> area(IndexSlotCount * IndexDescriptorSize);
  {
    TFileAccess access(*this);
    Seek(0, TableHeaderSize);
    ReadBuffer(area.data(), static_cast<int32_t>(area.size()));
  }
  if (IsEncrypted()) Table_.Decrypt(area.data(), area.size());
  Descriptors_.fill(TIndexDescriptor{});
  for (size_t s = 0; s < IndexSlotCount; ++s) {
    if (s <= GetIndexCount() || s == TextIndexSlot) {
      Descriptors_[s] = DecodeIndexDescriptor(area.data() + s * IndexDescriptorSize);
    }
  }
  DescriptorsChanged_ = false;
}

bool TIndexFile::WriteIndexDescriptors(bool force) {
  if (!force && !DescriptorsChanged_) return false;
  std::vector<uint8_t> area(IndexSlotCount * IndexDescriptorSize, 0);
  for (size_t s = 0; s < IndexSlotCount; ++s) {
    if (s <= GetIndexCount() || s == TextIndexSlot) {
      EncodeIndexDescriptor(Descriptors_[s], area.data() + s * IndexDescriptorSize);
    }
  }
  if (IsEncrypted()) Table_.Encrypt(area.data(), area.size());
  {
    TFileAccess access(*this);
    Seek(0, TableHeaderSize);
    WriteBuffer(area.data(), static_cast<int32_t>(area.size()));
  }
  if (Table_.ForceFlush(Owner())) Flush();
  DescriptorsChanged_ = false;
  return true;
}

}  // namespace tolvan
