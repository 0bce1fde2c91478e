// Open BLOB buffers of a cursor: opening a value into memory, reading,
// writing and truncating it there, stamping and writing modified values back
// as block chains when their record is posted, and freeing the buffers.
//
// While a value is open, its record slot holds a negative handle of the
// cursor's own handle table (see cursor.h) with the not-null byte 1 exactly
// when the value is not empty; such a slot is checked against the table
// before any use and is never written to disk.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

constexpr uint32_t kIndexBits = 7;  // MaxOpenBlobs == 128 entries
constexpr uint32_t kMaxGeneration = (uint32_t{1} << (31 - kIndexBits)) - 1;
// Freed buffers kept for later opens, and the most each may hold.
constexpr size_t kSpareBlobBuffers = 16;
constexpr size_t kSpareBlobBytes = 16 * 1024;
static_assert(MaxOpenBlobs == (size_t{1} << kIndexBits));

// Ends the read operation an open started, also when it fails.
class TReadScope {
 public:
  explicit TReadScope(TDataCursor& cursor) : Cursor_(cursor) { Cursor_.BeginRead(); }
  ~TReadScope() {
    try {
      Cursor_.ReleaseReadLock();
    } catch (const ETOLVANEngineError&) {
    }
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  TDataCursor& Cursor_;
};

}  // namespace

// ---- TBlobBuffer --------------------------------------------------------------

void TBlobBuffer::SetSize(int64_t size) {
  if (size == Size()) return;
  Modified = true;
  Data.resize(static_cast<size_t>(size), 0);
}

std::vector<uint8_t> TBlobBuffer::Compress(const TTableFileContext& table) const {
  return CompressBlobValue(table, Field.CompressionLevel, Data);
}

void TBlobBuffer::Decompress(const TTableFileContext& table) {
  Data = DecompressBlobValue(table, Field.CompressionLevel, std::move(Data));
}

// ---- Handles ------------------------------------------------------------------

int32_t TDataCursor::EncodeBlobHandle(const TBlobBuffer& buffer) const {
  const uint32_t generation = BlobHandles_[buffer.HandleIndex].Generation;
  return -static_cast<int32_t>((generation << kIndexBits) | buffer.HandleIndex);
}

bool TDataCursor::IsOpenBlobValue(int32_t value) const {
  if (value >= 0 || value == INT32_MIN) return false;
  const auto code = static_cast<uint32_t>(-value);
  const TBlobHandleSlot& slot = BlobHandles_[code & (MaxOpenBlobs - 1)];
  return slot.Buffer != nullptr && slot.Generation == (code >> kIndexBits);
}

TBlobBuffer& TDataCursor::ResolveBlobHandle(int32_t value) const {
  if (!IsOpenBlobValue(value)) Raise(TOLVAN_INVALIDBLOBHANDLE);
  return *BlobHandles_[static_cast<uint32_t>(-value) & (MaxOpenBlobs - 1)].Buffer;
}

void TDataCursor::FreeBlobBuffer(TBlobBuffer& buffer) {
  TBlobHandleSlot& slot = BlobHandles_[buffer.HandleIndex];
  slot.Buffer = nullptr;
  slot.Generation = slot.Generation >= kMaxGeneration ? 1 : slot.Generation + 1;
  // Searched from the end: the value freed is mostly one of the last opened.
  auto listed = std::find_if(OpenBlobs_.rbegin(), OpenBlobs_.rend(),
                             [&](const auto& b) { return b.get() == &buffer; });
  if (listed == OpenBlobs_.rend()) return;
  std::unique_ptr<TBlobBuffer> freed = std::move(*listed);
  OpenBlobs_.erase(std::next(listed).base());
  // Kept for a later open unless it holds much memory.
  if (SpareBlobs_.size() < kSpareBlobBuffers && freed->Data.capacity() <= kSpareBlobBytes &&
      freed->OldData.capacity() <= kSpareBlobBytes)
    SpareBlobs_.push_back(std::move(freed));
}

std::unique_ptr<TBlobBuffer> TDataCursor::NewBlobBuffer() {
  if (SpareBlobs_.empty()) return std::make_unique<TBlobBuffer>(*this);
  std::unique_ptr<TBlobBuffer> buffer = std::move(SpareBlobs_.back());
  SpareBlobs_.pop_back();
  TBlobBuffer& b = *buffer;
  b.Modified = false;
  b.Stamp = 0;
  b.FirstBlock = 0;
  b.RecordNumber = 0;
  b.Data.clear();
  b.OldData.clear();
  b.Mode = 0;
  b.OpenCount = 0;
  b.Release = false;
  b.ServerHandle = 0;
  b.HandleIndex = 0;
  return buffer;
}

// ---- Slots ----------------------------------------------------------------------

const TFieldDescriptor& TDataCursor::BlobFieldDesc(int32_t field, bool byTable) const {
  const TFieldDescriptor* desc = byTable ? GetTableFieldDesc(field) : &GetFieldDesc(field);
  if (!desc || desc->FieldType != fldBLOB) Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
  return *desc;
}

int32_t TDataCursor::BlobSlotValue(const TFieldDescriptor& desc,
                                   std::span<const uint8_t> record) const {
  CheckRecord(record);
  return static_cast<int32_t>(GetLE32(FieldValue(desc, record.data(), record.size())));
}

void TDataCursor::PutBlobSlot(const TFieldDescriptor& desc, std::span<uint8_t> record,
                              int32_t value, bool notNull) const {
  CheckRecord(record);
  auto* bytes = const_cast<uint8_t*>(FieldValue(desc, record.data(), record.size()));
  PutLE32(bytes, static_cast<uint32_t>(value));
  bytes[-1] = notNull ? 1 : 0;
}

TBlobBuffer& TDataCursor::ResolveSlot(int32_t field, std::span<uint8_t> record, bool byTable) {
  return ResolveBlobHandle(BlobSlotValue(BlobFieldDesc(field, byTable), record));
}

// The post puts every open value's blocks into its slot, so a slot merely
// overwritten while it names an open value would get the value (and its
// pending write) back. The open value takes the put value instead: NULL (or
// a first block of 0) empties it, so the post stores NULL and frees the
// stored chain; another open value's handle or a stored chain's first block
// gives it a copy of that value, so no two records share blocks. The value
// stays open for whoever holds it (a BLOB stream), so that a write after the
// put wins in turn. The engine's internal opens are never put into a record:
// their slot is simply overwritten, as is a slot put back to its own handle.
bool TDataCursor::PutInOpenBlobSlot(const TFieldDescriptor& desc, std::span<uint8_t> record,
                                    int32_t value) {
  const int32_t open = BlobSlotValue(desc, record);
  if (value == open || !IsOpenBlobValue(open)) return false;
  TBlobBuffer& buffer = ResolveBlobHandle(open);
  if (buffer.Mode == BlobInternal) return false;
  std::vector<uint8_t> data;
  if (value < 0) {
    data = ResolveBlobHandle(value).Data;
  } else if (value > 0) {
    data = ReadStoredBlobValue(desc, static_cast<uint32_t>(value));
  }
  buffer.Modified = true;
  buffer.Data = std::move(data);
  PutBlobSlot(desc, record, open, buffer.Size() != 0);
  return true;
}

// The value of the chain that starts at `first`, read with the stamp its
// first block carries (a slot put through the record brings no stamp).
std::vector<uint8_t> TDataCursor::ReadStoredBlobValue(const TFieldDescriptor& desc,
                                                      uint32_t first) {
  if (!Table_->BlobFile() || first > GetBlobBlockCount()) Raise(TOLVAN_MEMOCORRUPT);
  TReadScope read(*this);
  TBlobBuffer chain(*this);
  chain.Field = desc;
  chain.FirstBlock = first;
  bool changed = true;
  // A chain rewritten between the two reads is read once more.
  for (int attempt = 0; changed && attempt < 2; ++attempt) {
    Retry([&] {
      TBlock* block = nullptr;
      if (!GetBlobBlock(first, false, block)) return false;
      chain.Stamp = block->GetBlobStamp();
      ReleaseBlobBlock(block);
      return true;
    });
    ReadBlobChain(chain, changed);
  }
  if (changed) Raise(TOLVAN_MEMOCORRUPT);
  return std::move(chain.Data);
}

bool TDataCursor::IsTextIndexField(const TFieldDescriptor& desc) const {
  const TIndexDescriptor* text = GetIndexDesc(TextIndexSlot);
  if (!text) return false;
  const size_t count = std::min<size_t>(text->FieldCount, MaxIndexKeyFields);
  return std::find(text->FieldNumbers.begin(), text->FieldNumbers.begin() + count, desc.FieldNo) !=
         text->FieldNumbers.begin() + count;
}

// ---- Open and free ------------------------------------------------------------------

int32_t TDataCursor::OpenBlob(int32_t field, std::span<uint8_t> record, bool byTable, uint8_t mode,
                              bool release, bool noRequest) {
  if (!Opened_) Raise(TOLVAN_INVALIDBLOBHANDLE);
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  const int32_t value = BlobSlotValue(desc, record);
  if (IsOpenBlobValue(value)) {
    TBlobBuffer& buffer = ResolveBlobHandle(value);
    if (mode == BlobReadWrite && buffer.Release && !release) {
      buffer.Release = false;
    } else {
      buffer.AddOpen();
    }
    // A read-write open makes the value writable, whatever its first open was.
    if (mode == BlobReadWrite) buffer.Mode = BlobReadWrite;
    return static_cast<int32_t>(buffer.Size());
  }
  if (value < 0) Raise(TOLVAN_INVALIDBLOBOFFSET);
  if (OpenBlobs_.size() >= MaxOpenBlobs) Raise(TOLVAN_OPENBLOBLIMIT);
  if (IsRemote() && !noRequest) return RemoteOpenBlob(field, record, byTable, mode, release);
  const auto free = std::find_if(BlobHandles_.begin(), BlobHandles_.end(),
                                 [](const TBlobHandleSlot& s) { return s.Buffer == nullptr; });
  if (free == BlobHandles_.end()) Raise(TOLVAN_OPENBLOBLIMIT);

  TReadScope read(*this);
  std::unique_ptr<TBlobBuffer> buffer = NewBlobBuffer();
  buffer->Field = desc;
  buffer->FirstBlock = static_cast<uint32_t>(value);
  buffer->RecordNumber = GetBufferRecordNumber(record);
  buffer->Mode = mode;
  buffer->Release = release;
  buffer->Stamp = GetLE32(FieldValue(desc, record.data(), record.size()) + 4);
  bool changed = false;
  ReadBlobChain(*buffer, changed);
  if (changed) {
    // Another user rewrote the value meanwhile: take the slot of the record
    // as it stands now, if it is still the same record.
    TRecord* current = nullptr;
    const uint32_t number = buffer->RecordNumber;
    if (number == 0 || number > Table_->GetPhysicalRecordCount()) Raise(TOLVAN_KEYORRECDELETED);
    Retry([&] {
      return GetRecordBuffer(number, TBufferedFile::kNoDirection, false, false, current);
    });
    const bool same = current->GetStatus() == RECORD_ACTIVE &&
                      current->GetRecordID() == GetBufferRecordID(record);
    std::vector<uint8_t> slot(9);
    try {
      // The not-null byte and the 8 value bytes, checked against the record.
      if (same) std::memcpy(slot.data(), FieldValue(desc, current->Data(), current->Size()) - 1, 9);
    } catch (...) {
      ReleaseRecordBuffer(current);
      throw;
    }
    ReleaseRecordBuffer(current);
    if (!same) Raise(TOLVAN_KEYORRECDELETED);
    std::memcpy(record.data() + desc.Offset, slot.data(), slot.size());
    buffer->FirstBlock = GetLE32(slot.data() + 1);
    buffer->Stamp = GetLE32(slot.data() + 5);
    ReadBlobChain(*buffer, changed);
    if (changed) Raise(TOLVAN_MEMOCORRUPT);
  }
  buffer->AddOpen();
  buffer->HandleIndex = static_cast<uint8_t>(free - BlobHandles_.begin());
  if (IsTextIndexField(desc)) buffer->KeepOldCopy();
  free->Buffer = buffer.get();
  const int32_t handle = EncodeBlobHandle(*buffer);
  const auto size = static_cast<int32_t>(buffer->Size());
  OpenBlobs_.push_back(std::move(buffer));
  PutBlobSlot(desc, record, handle, size != 0);
  return size;
}

void TDataCursor::ReadBlobChain(TBlobBuffer& buffer, bool& changed) {
  changed = false;
  buffer.Data.clear();
  if (buffer.FirstBlock == 0) return;
  TBlobFile* file = Table_->BlobFile();
  if (!file) Raise(TOLVAN_MEMOCORRUPT);
  if (tolvan::ReadBlobChain(*file, this, buffer.FirstBlock, buffer.Stamp, buffer.Data) ==
      TChainRead::Changed) {
    changed = true;
    buffer.Data.clear();
    return;
  }
  buffer.Modified = false;
  buffer.Decompress(file->Table());
}

void TDataCursor::FreeBlob(int32_t field, std::span<uint8_t> record, bool byTable) {
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  TBlobBuffer& buffer = ResolveBlobHandle(BlobSlotValue(desc, record));
  buffer.ReleaseOpen();
  if (buffer.OpenCount > 0) {
    PutBlobSlot(desc, record, EncodeBlobHandle(buffer), true);
    return;
  }
  if (IsRemote()) return RemoteFreeBlob(field, record, byTable, buffer);
  const uint32_t first = buffer.FirstBlock;
  FreeBlobBuffer(buffer);
  PutBlobSlot(desc, record, static_cast<int32_t>(first), first != 0);
}

// ---- Reading and writing the open value ---------------------------------------------

int32_t TDataCursor::GetBlob(int32_t field, std::span<uint8_t> record, bool byTable, int64_t offset,
                             int64_t count, uint8_t* target) {
  TBlobBuffer& buffer = ResolveSlot(field, record, byTable);
  if (offset < 0) Raise(TOLVAN_INVALIDBLOBOFFSET);
  if (count < 0 || count > MaxBlobValueSize) Raise(TOLVAN_INVALIDBLOBLEN);
  if (offset >= buffer.Size()) return 0;
  const int64_t n = std::min(count, buffer.Size() - offset);
  if (n > 0) {
    if (!target) Raise(TOLVAN_INVALIDBLOBLEN);
    std::memcpy(target, buffer.Data.data() + offset, static_cast<size_t>(n));
  }
  return static_cast<int32_t>(n);
}

void TDataCursor::PutBlob(int32_t field, std::span<uint8_t> record, bool byTable, int64_t offset,
                          int64_t count, const uint8_t* source) {
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  TBlobBuffer& buffer = ResolveBlobHandle(BlobSlotValue(desc, record));
  if (buffer.Mode != BlobReadWrite) return;
  // Checked in 64 bits before anything grows, so that no sum wraps and no
  // call allocates past the largest value.
  if (offset < 0) Raise(TOLVAN_INVALIDBLOBOFFSET);
  if (count < 0 || count > MaxBlobValueSize || offset > MaxBlobValueSize - count) {
    Raise(TOLVAN_INVALIDBLOBLEN);
  }
  if (count > 0 && !source) Raise(TOLVAN_INVALIDBLOBLEN);
  buffer.Modified = true;
  if (offset + count > buffer.Size()) buffer.SetSize(offset + count);
  if (count > 0) std::memcpy(buffer.Data.data() + offset, source, static_cast<size_t>(count));
  PutBlobSlot(desc, record, EncodeBlobHandle(buffer), buffer.Size() != 0);
}

void TDataCursor::TruncateBlob(int32_t field, std::span<uint8_t> record, bool byTable,
                               int64_t size) {
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  TBlobBuffer& buffer = ResolveBlobHandle(BlobSlotValue(desc, record));
  if (buffer.Mode != BlobReadWrite) return;
  if (size < 0 || size > MaxBlobValueSize) Raise(TOLVAN_INVALIDBLOBLEN);
  buffer.Modified = true;
  buffer.SetSize(size);
  PutBlobSlot(desc, record, EncodeBlobHandle(buffer), buffer.Size() != 0);
}

int32_t TDataCursor::GetBlobSize(int32_t field, std::span<uint8_t> record, bool byTable) {
  return static_cast<int32_t>(ResolveSlot(field, record, byTable).Size());
}

// ---- Posting ------------------------------------------------------------------------

void TDataCursor::EmptyBlobFields(std::span<uint8_t> record) {
  if (!Table_) return;
  const auto& fields = Table_->DataFile().Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].FieldType != fldBLOB) continue;
    const auto field = static_cast<int32_t>(i + 1);
    OpenBlob(field, record, true, BlobReadWrite, true);
    TruncateBlob(field, record, true, 0);
  }
}

// Only the values the record's own slots name are posted: a value open in
// the same cursor for another record keeps its change, its chain and its
// stamp for that record's post (posting it here would give this record its
// blocks).
bool TDataCursor::PostRecordBlobs(std::span<uint8_t> record) {
  PostedBlobs_.clear();
  if (OpenBlobs_.empty() || !Table_) return false;
  CheckRecord(record);
  auto& posted = PostingBlobs_;
  posted.clear();
  bool changed = false;
  uint32_t owner = 0;
  const TDataFile& data = Table_->DataFile();
  for (const uint16_t i : data.BlobFieldPositions()) {
    const TFieldDescriptor& desc = data.Fields()[i];
    const int32_t value = BlobSlotValue(desc, record);
    if (!IsOpenBlobValue(value)) continue;
    TBlobBuffer& buffer = ResolveBlobHandle(value);
    if (buffer.Mode == BlobInternal) continue;
    // The changed values of one record were all opened on that record.
    if (buffer.Modified) {
      if (changed && buffer.RecordNumber != owner) Raise(TOLVAN_MEMOCORRUPT);
      changed = true;
      owner = buffer.RecordNumber;
    }
    posted.emplace_back(&desc, &buffer);
    PostedBlobs_.push_back(value);
  }
  bool written = false;
  for (const auto& [desc, buffer] : posted) {
    if (!buffer->Modified) continue;
    buffer->Stamp = NextBlobStamp();
    WriteBlobChain(*buffer);
    auto* bytes = const_cast<uint8_t*>(FieldValue(*desc, record.data(), record.size()));
    PutLE32(bytes + 4, buffer->Stamp);
    written = true;
  }
  for (const auto& [desc, buffer] : posted) {
    PutBlobSlot(*desc, record, static_cast<int32_t>(buffer->FirstBlock), buffer->FirstBlock != 0);
  }
  return written;
}

void TDataCursor::WriteBlobChain(TBlobBuffer& buffer) {
  if (IsRemote()) GetSession().RaiseRemoteUnavailable();
  TBlobFile* file = Table_->BlobFile();
  if (!file) Raise(TOLVAN_MEMOCORRUPT);
  if (buffer.Size() <= 0) {
    Retry([&] { return FreeBlobChain(*file, this, buffer.FirstBlock, buffer.Stamp); });
  } else {
    const std::vector<uint8_t> stored = buffer.Compress(file->Table());
    Retry([&] {
      return tolvan::WriteBlobChain(*file, this, buffer.FirstBlock, buffer.Stamp, stored);
    });
  }
  buffer.Modified = false;
}

std::vector<uint32_t> TDataCursor::OpenBlobChains() const {
  std::vector<uint32_t> chains;
  for (const auto& buffer : OpenBlobs_) {
    if (buffer->Mode != BlobInternal && buffer->FirstBlock != 0) {
      chains.push_back(buffer->FirstBlock);
    }
  }
  return chains;
}

// A record's value is its chain only through its slot: a value set NULL
// (`SetFieldData` without a value), a slot rebuilt from scratch, or a new
// value put in place of one opened elsewhere leaves the stored chain behind
// with no open value to free it when the record is posted.
std::vector<TStoredBlobChain> TDataCursor::DroppedBlobChains(
    std::span<const uint8_t> stored, std::span<const uint8_t> written,
    const std::vector<uint32_t>& held) const {
  std::vector<TStoredBlobChain> dropped;
  if (!Table_ || !Table_->BlobFile()) return dropped;
  const uint32_t blocks = GetBlobBlockCount();
  const auto& fields = Table_->DataFile().Fields();
  const auto& blobs = Table_->DataFile().BlobFieldPositions();
  auto named = [&](uint32_t first) {
    return std::any_of(blobs.begin(), blobs.end(), [&](uint16_t i) {
      const uint8_t* slot = FieldValue(fields[i], written.data(), written.size());
      return slot[-1] != 0 && GetLE32(slot) == first;
    });
  };
  for (const uint16_t i : blobs) {
    const TFieldDescriptor& desc = fields[i];
    const uint8_t* slot = FieldValue(desc, stored.data(), stored.size());
    const uint32_t first = GetLE32(slot);
    // Only a slot as a sound stored record has it names a chain.
    if (slot[-1] == 0 || first == 0 || first > blocks) continue;
    if (std::find(held.begin(), held.end(), first) != held.end() || named(first)) continue;
    dropped.push_back({first, GetLE32(slot + 4)});
  }
  return dropped;
}

bool TDataCursor::FreeDroppedBlobChain(const TStoredBlobChain& chain) {
  TBlobFile* file = Table_->BlobFile();
  if (!file) return false;
  bool owned = false;
  Retry([&] {
    TBlock* block = nullptr;
    if (!GetBlobBlock(chain.First, false, block)) return false;
    owned = block->GetBlobStamp() == chain.Stamp && block->GetBlobSize() != 0;
    ReleaseBlobBlock(block);
    return true;
  });
  if (!owned) return false;
  const uint32_t stamp = NextBlobStamp();
  uint32_t first = chain.First;
  Retry([&] { return FreeBlobChain(*file, this, first, stamp); });
  return true;
}

void TDataCursor::FreeAllBlobs(bool all, bool localOnly) {
  if (IsRemote() && !localOnly) RemoteFreeAllBlobs(all);
  for (size_t i = OpenBlobs_.size(); i-- > 0;) {
    if (all || OpenBlobs_[i]->Release) FreeBlobBuffer(*OpenBlobs_[i]);
  }
}

void TDataCursor::FreeRecordBlobs(std::span<uint8_t> record) {
  for (size_t i = 0; i < Fields_.size(); ++i) {
    const TFieldDescriptor& desc = Fields_[i].Desc;
    if (desc.FieldType != fldBLOB) continue;
    const int32_t value = BlobSlotValue(desc, record);
    if (!IsOpenBlobValue(value)) continue;
    const TBlobBuffer& buffer = ResolveBlobHandle(value);
    if (!buffer.Modified || buffer.Release) FreeBlob(static_cast<int32_t>(i + 1), record, false);
  }
}

void TDataCursor::OpenAllBlobs(std::span<uint8_t> record) {
  for (size_t i = 0; i < Fields_.size(); ++i) {
    if (Fields_[i].Desc.FieldType == fldBLOB) {
      OpenBlob(static_cast<int32_t>(i + 1), record, false, BlobInternal);
    }
  }
}

void TDataCursor::CloseRecordBlobs(std::span<uint8_t> record) {
  for (const TCursorField& field : Fields_) {
    const TFieldDescriptor& desc = field.Desc;
    if (desc.FieldType != fldBLOB) continue;
    const int32_t value = BlobSlotValue(desc, record);
    if (!IsOpenBlobValue(value)) continue;
    TBlobBuffer& buffer = ResolveBlobHandle(value);
    buffer.ReleaseOpen();
    if (buffer.OpenCount > 0) continue;
    const uint32_t first = buffer.FirstBlock;
    FreeBlobBuffer(buffer);
    PutBlobSlot(desc, record, static_cast<int32_t>(first), first != 0);
  }
}

void KeepFreedBlobStamps(const std::vector<TFieldDescriptor>& fields,
                         std::span<const uint8_t> emptied, std::span<uint8_t> freed) {
  for (const TFieldDescriptor& desc : fields) {
    if (desc.FieldType != fldBLOB) continue;
    const uint8_t* from = FieldValue(desc, emptied.data(), emptied.size());
    auto* to = const_cast<uint8_t*>(FieldValue(desc, freed.data(), freed.size()));
    if (to[-1] != 0 && GetLE32(to) != 0) {
      std::memcpy(to - 1, from - 1, 9);
    } else {
      std::memset(to - 1, 0, 9);  // no value, nothing to find again
    }
  }
}

}  // namespace tolvan
