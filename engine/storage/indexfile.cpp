// Index file of a table.
#include "engine/storage/indexfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

// ---- TPage ------------------------------------------------------------------

TPage::TPage(TIndexFile& owner)
    : TBuffer(owner), TPageContent(owner.GetBlockSize(), &owner.ArrayPool()), File_(owner) {
  Touch();
}

// Pages live in slots of the owner's object pool, so the index file must outlive every page made
// from it.
void* TPage::operator new(size_t size, TIndexFile& owner) { return owner.ObjectPool().Take(size); }

// The counterpart of the operator new above: the language calls it only when the TPage constructor
// throws, to give the slot back.
void TPage::operator delete(void* slot, TIndexFile& owner) {
  owner.ObjectPool().Give(slot, sizeof(TPage));
}

// A destroying delete runs before the destructor, which is why the pool can still be reached
// through File_. It has to be fetched first: after ~TPage the member may no longer be read.
void TPage::operator delete(TPage* page, std::destroying_delete_t) {
  TBufferObjectPool& pool = page->File_.ObjectPool();
  page->~TPage();
  pool.Give(page, sizeof(TPage));
}

void TPage::Touch() {
  // Each thread takes the versions it hands out from the shared counter a
  // block at a time: a page change then costs no locked instruction (which
  // waits for every store before it), and no version is given out twice.
  constexpr uint64_t Block = 1024;
  static std::atomic<uint64_t> versions{0};
  thread_local uint64_t next = 0, end = 0;
  // Both start at 0, so a thread's first call takes a block too.
  if (next == end) {
    // The added 1 keeps version 0 from being handed out. The first block is 1 to 1024, with end at
    // 1025, and the next thread gets 1025 to 2048. Versions are therefore unique but not ordered
    // in time across threads: they can be compared for equality, not for age.
    next = versions.fetch_add(Block, std::memory_order_relaxed) + 1;
    end = next + Block;
  }
  Version_ = next++;
  File_.NotePageChange();
}

// Copies the page content only when the other buffer is a page too. The page gets a version of its
// own and does not take over the other's, and it stays with its own file.
void TPage::Assign(const TBuffer& other) {
  Touch();
  TBuffer::Assign(other);
  if (auto* page = dynamic_cast<const TPage*>(&other)) {
    static_cast<TPageContent&>(*this) = static_cast<const TPageContent&>(*page);
  }
}

// Compares content only, so two pages with different versions can be the same. A buffer that is
// not a page never is.
bool TPage::SameAs(const TBuffer& other) const {
  auto* page = dynamic_cast<const TPage*>(&other);
  return page && static_cast<const TPageContent&>(*this) == static_cast<const TPageContent&>(*page);
}

// The buffer's byte area of a page is never read or written (the content
// is packed to and unpacked from the on-disk image), so it stays as the
// pool gave it, and clearing empties only the content.
void TPage::Clear(int32_t tag) {
  Touch();
  SetDirty(false);
  // The tag is the index slot whose parameters the emptied page takes on. A tag outside the slots,
  // such as -1, gives default parameters; the check also has to come before the cast to uint8_t,
  // which would turn 256 into slot 0.
  bool none = tag < 0 || tag >= static_cast<int32_t>(IndexSlotCount);
  TPageContent::Clear(none ? TPageParams{} : File_.PageParams(static_cast<uint8_t>(tag)));
}

void TPage::SetSlotKey(size_t n, const uint8_t* key) {
  TPageContent::SetSlotKey(n, key);
  Touch();
  SetDirty(true);
}

void TPage::InsertSlot(size_t& position, const uint8_t* key) {
  TPageContent::InsertSlot(position, key);
  Touch();
  SetDirty(true);
}

void TPage::DeleteSlot(size_t& n) {
  TPageContent::DeleteSlot(n);
  Touch();
  SetDirty(true);
}

void TPage::UpdateCompression(size_t n, bool inserted) {
  // Lead and trail counts decide the stored form even when the used bytes
  // come out the same.
  TPageContent::UpdateCompression(n, inserted);
  Touch();
  SetDirty(true);
}

// Unlike the slot changes above, this need not alter anything, so Mark is told whether the sum
// really differs from the one before.
void TPage::RecalcUsedBytes() {
  const uint32_t before = GetUsedBytes();
  TPageContent::RecalcUsedBytes();
  Mark(GetUsedBytes() != before);
}

void TPage::LoadFromDisk(uint8_t* image) {
  Touch();
  // The image is decrypted in place and must be plain before Unpack can read it. SaveToDisk goes
  // the opposite way, packing first and then encrypting.
  if (File_.IsEncrypted()) File_.Table().Decrypt(image, File_.GetBlockSize());
  if (!Unpack(image)) File_.RaiseBuffersCorrupt();
  SetDirty(false);
}

// No Touch here: writing the page leaves its content as it was, so its version stays valid. After
// the call `image` holds the encrypted bytes if the file is encrypted.
void TPage::SaveToDisk(uint8_t* image) {
  if (!Pack(image)) File_.RaiseBuffersCorrupt();
  if (File_.IsEncrypted()) File_.Table().Encrypt(image, File_.GetBlockSize());
  SetDirty(false);
}

// ---- TIndexFile -------------------------------------------------------------

TIndexFile::TIndexFile(TOpenFileRegistry& files, IBufferedFileOwner* owner,
                       TTableFileContext& table, uint32_t pageSize)
    : TTableFile(files, owner, table, hChanged, true), PageSize_(pageSize) {
  // The size is checked before the array pool is set to it.
  if (!IsValidIndexPageSize(pageSize)) Table_.Raise(TOLVAN_HEADERCORRUPT);
  ArrayPool().SetBlockSize(pageSize);
  NewDescriptorStamp();
}

void TIndexFile::Open() {
  TBufferedFile::Open();
  Header_.fill(0);
  Descriptors_.fill(TIndexDescriptor{});
  NewDescriptorStamp();
  // The header comes first because ReadIndexDescriptors takes the number of slots to decode from
  // it, and the header is checked before that number is used.
  ReadHeader();
  CheckHeaderImage(true);
  ReadIndexDescriptors();
  ResetLimits();
}

void TIndexFile::Close() {
  Descriptors_.fill(TIndexDescriptor{});
  NewDescriptorStamp();
  TBufferedFile::Close();
}

void TIndexFile::CreateFile() {
  TBufferedFile::CreateFile();
  NewHeader();
  Descriptors_.fill(TIndexDescriptor{});
  NewDescriptorStamp();
}

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() {
  // The (*this) after new selects the pool's operator new of TPage.
  return std::unique_ptr<TBuffer>(new (*this) TPage(*this));
}
void TIndexFile::RaiseBuffersCorrupt() { Table_.Raise(TOLVAN_INDEXCORRUPT); }

uint32_t TIndexFile::GetMaxBufferCount() const {
  const auto& s = Table_.Settings();
  // Negative settings are raised to 0 before the cast, since -1 would otherwise turn into a huge
  // unsigned size. The count is at least 1.
  return BufferCountFor(static_cast<uint64_t>(std::max(s.MaxTableIndexBufferSize, 0)),
                        static_cast<uint32_t>(std::max(s.MaxTableIndexBufferCount, 1)),
                        GetBufferSize());
}

void TIndexFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  Header_[HeaderVersion] = TableFileVersion;
  ResetHeaderCounts();
  // Clears the header from hRoots up to, but not including, hChanged. The descriptors in memory
  // are kept, so the emptied file still has its index definitions.
  std::fill(Header_.begin() + hRoots, Header_.begin() + hChanged, 0);
}

uint32_t TIndexFile::GetRootPage(uint8_t slot) const {
  return slot < IndexSlotCount ? HeaderU32(hRoots + 4 * slot) : 0;
}
void TIndexFile::SetRootPage(uint8_t slot, uint32_t page) {
  if (slot < IndexSlotCount) SetHeaderU32(hRoots + 4 * slot, page);
}
uint32_t TIndexFile::GetDataRootPage(uint8_t slot) const {
  return slot < IndexSlotCount ? HeaderU32(hDataRoots + 4 * slot) : 0;
}
void TIndexFile::SetDataRootPage(uint8_t slot, uint32_t page) {
  if (slot < IndexSlotCount) SetHeaderU32(hDataRoots + 4 * slot, page);
}
const TIndexDescriptor& TIndexFile::GetIndexDescriptor(uint8_t slot) const {
  // A slot out of range is answered with the last slot's descriptor, so the reference is valid for
  // any argument.
  return Descriptors_[std::min<size_t>(slot, IndexSlotCount - 1)];
}

TPageParams TIndexFile::PageParams(uint8_t slot) const {
  const TIndexDescriptor& d = GetIndexDescriptor(slot);
  // The text index slot is treated as having no counts even if its descriptor does not say so.
  return TPageParams{d.KeySize, d.Unique != 0, d.NoCounts != 0 || slot == TextIndexSlot,
                     d.Compression};
}

void TIndexFile::DeleteIndexDescriptor(uint8_t slot, bool remove) {
  uint8_t count = GetIndexCount();
  // Only a slot in use is removed: taking the count down for an empty slot
  // would drop the last real index.
  if (remove && slot >= 1 && slot <= count) {
    // Descriptor, root and data root move down together, so each index keeps its own pages. With
    // three indexes, removing slot 2 moves slot 3 into slot 2 and the count becomes 2. Slot
    // numbers above the removed one change, so a caller must not go on using them.
    for (uint8_t s = slot; s < MaxSecondaryIndexes; ++s) {
      Descriptors_[s] = Descriptors_[s + 1];
      PutLE32(&Header_[hRoots + 4 * s], GetRootPage(s + 1));
      PutLE32(&Header_[hDataRoots + 4 * s], GetDataRootPage(s + 1));
    }
    // The last slot has no successor to copy from, so it is emptied by hand.
    Descriptors_[MaxSecondaryIndexes] = TIndexDescriptor{};
    PutLE32(&Header_[hRoots + 4 * MaxSecondaryIndexes], 0);
    PutLE32(&Header_[hDataRoots + 4 * MaxSecondaryIndexes], 0);
    Header_[hIndexCount] = static_cast<uint8_t>(count - 1);
  } else if (slot == 0) {
    // The primary index cannot be taken away: whatever `remove` says, slot 0 falls back to the
    // RecordID key with no root page.
    if (!IsDefaultPrimaryIndex()) Descriptors_[0] = DefaultPrimaryIndex();
    PutLE32(&Header_[hRoots], 0);
  } else if (slot < IndexSlotCount) {
    // Reached for a plain delete and also when `remove` names a slot beyond the count, such as the
    // text index slot. The descriptor and the count stay; only the root page is forgotten.
    PutLE32(&Header_[hRoots + 4 * slot], 0);
  }
  MarkDescriptorsChanged();
}

void TIndexFile::MarkDescriptorsChanged() {
  SetHeaderChanged();
  DescriptorsChanged_ = true;
  NewDescriptorStamp();
}

void TIndexFile::NewDescriptorStamp() {
  // One counter serves all index files of the process, so a stamp is never repeated, not even
  // between two files or after a file is reopened.
  static std::atomic<uint64_t> last{0};
  DescriptorStamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TIndexFile::SetIndexCount(uint8_t count) {
  if (count > MaxSecondaryIndexes) Table_.Raise(TOLVAN_INDEXLIMIT);
  // An unchanged count does not mark the header as changed.
  if (Header_[hIndexCount] == count) return;
  Header_[hIndexCount] = count;
  SetHeaderChanged();
}

bool TIndexFile::IsDefaultPrimaryIndex() const {
  return tolvan::IsDefaultPrimaryIndex(Descriptors_[0]);
}

void TIndexFile::ReadIndexDescriptors() {
  std::vector<uint8_t> area(IndexSlotCount * IndexDescriptorSize);
  ReadDescriptorArea(area, IsEncrypted());
  Descriptors_.fill(TIndexDescriptor{});
  for (size_t s = 0; s < IndexSlotCount; ++s) {
    // Slot 0 is the primary index, so the count itself is included: with a count of 2, slots 0, 1,
    // 2 and the text index slot are decoded. The others stay empty whatever their bytes in the
    // file hold.
    if (s <= GetIndexCount() || s == TextIndexSlot) {
      Descriptors_[s] = DecodeIndexDescriptor(area.data() + s * IndexDescriptorSize);
    }
  }
  DescriptorsChanged_ = false;
  NewDescriptorStamp();
}

// Answers whether anything was written. Without `force`, descriptors unchanged since the last read
// or write cost no output.
bool TIndexFile::WriteIndexDescriptors(bool force) {
  if (!force && !DescriptorsChanged_) return false;
  // Slots beyond the secondary count are written as zeros.
  std::vector<uint8_t> area(IndexSlotCount * IndexDescriptorSize, 0);
  for (size_t s = 0; s < IndexSlotCount; ++s) {
    if (s <= GetIndexCount() || s == TextIndexSlot) {
      EncodeIndexDescriptor(Descriptors_[s], area.data() + s * IndexDescriptorSize);
    }
  }
  WriteDescriptorArea(std::move(area), IsEncrypted());
  // Cleared only after the write, so if that throws, the descriptors still count as changed and
  // the next call writes them again.
  DescriptorsChanged_ = false;
  return true;
}

}  // namespace tolvan
