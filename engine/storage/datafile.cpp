// Data file of a table.
#include "engine/storage/datafile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/lockfile.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

namespace {

// The next record ID or BLOB stamp: 1 after 2147483647, and 1 after a damaged
// stored value beyond it, so that no ID is ever 0 or negative.
uint32_t Wrap(uint32_t n) { return n >= static_cast<uint32_t>(INT32_MAX) ? 1 : n + 1; }

}  // namespace

// ---- TRecord ----------------------------------------------------------------

TRecord::TRecord(TDataFile& owner) : TBuffer(owner), File_(owner) {}

// Takes the memory from the owning file's pool, which must therefore outlive its records. The slot
// goes back through one of the two deletes below.
void* TRecord::operator new(size_t size, TDataFile& owner) {
  return owner.ObjectPool().Take(size);
}

// The language calls this form when the constructor throws after the pool has handed out a slot;
// without it the slot would be lost to the pool.
void TRecord::operator delete(void* slot, TDataFile& owner) {
  owner.ObjectPool().Give(slot, sizeof(TRecord));
}

// A destroying delete gets the record while it is still alive. That is needed here: the pool is
// reached through File_, which may not be read once the destructor has run, so the reference is
// taken first and the slot given back last.
void TRecord::operator delete(TRecord* record, std::destroying_delete_t) {
  TBufferObjectPool& pool = record->File_.ObjectPool();
  record->~TRecord();
  pool.Give(record, sizeof(TRecord));
}

void TRecord::Clear(int32_t tag) {
  // With kFilledByTaker the bytes stay as the buffer last held them and just the two flags are
  // reset. Whoever asks for this must fill the whole record, or old data shows through.
  if (tag != kFilledByTaker) return TBuffer::Clear(tag);
  SetDirty(false);
  SetDiskImage(false);
}

// A record's on-disk image is its data unless the table is encrypted.
void TRecord::LoadFromDisk(uint8_t* image) {
  // Decrypts in the caller's image itself, so that buffer holds plain data afterwards.
  if (File_.IsEncrypted()) File_.Table().Decrypt(image, Size());
  std::memcpy(Data(), image, Size());
  SetDirty(false);
  SetDiskImage(!File_.IsEncrypted());
}

// For bytes already read straight into the record's own buffer; it saves the copy that
// LoadFromDisk makes and leaves the same flags.
void TRecord::LoadInPlace() {
  if (File_.IsEncrypted()) File_.Table().Decrypt(Data(), Size());
  SetDirty(false);
  SetDiskImage(!File_.IsEncrypted());
}

void TRecord::SaveToDisk(uint8_t* image) {
  std::memcpy(image, Data(), Size());
  // Encrypts the copy and not Data(), so the record in memory stays readable after it is saved.
  if (File_.IsEncrypted()) File_.Table().Encrypt(image, Size());
  SetDirty(false);
  SetDiskImage(!File_.IsEncrypted());
}

// A record length below the header size reaches here only from a damaged
// header that the table repair opened without the layout checks.
uint8_t* TRecord::Header() {
  if (Size() < RecordHeaderSize) File_.RaiseBuffersCorrupt();
  return Data();
}
const uint8_t* TRecord::Header() const {
  if (Size() < RecordHeaderSize) File_.RaiseBuffersCorrupt();
  return Data();
}

uint8_t TRecord::GetStatus() const { return GetRecordStatus(Header()); }
void TRecord::SetStatus(uint8_t status) {
  SetRecordStatus(Header(), status);
  SetDirty(true);
}
// The link means "next free record" just for a deleted record. A record in use carries its own
// block number there (see AllocRecord), so 0 is returned for it instead of a false link in the
// free chain.
uint32_t TRecord::GetFreeLink() const {
  return GetStatus() == RECORD_DELETED ? GetRecordLink(Header()) : 0;
}
void TRecord::SetFreeLink(uint32_t link) {
  SetRecordLink(Header(), link);
  SetDirty(true);
}
// Unlike SetFreeLink, this does not set the dirty flag.
void TRecord::StoreLink(uint32_t link) {
  // Noted in memory only: a link the file holds otherwise leaves the data
  // no longer the block's bytes on disk.
  if (GetRecordLink(Header()) == link) return;
  SetRecordLink(Header(), link);
  SetDiskImage(false);
}
uint32_t TRecord::GetRecordID() const { return tolvan::GetRecordID(Header()); }
void TRecord::SetRecordID(uint32_t id) {
  tolvan::SetRecordID(Header(), id);
  SetDirty(true);
}
TDigest TRecord::GetRecordHash() const { return tolvan::GetRecordHash(Header()); }
void TRecord::SetRecordHash(const TDigest& hash) {
  tolvan::SetRecordHash(Header(), hash);
  SetDirty(true);
}

// ---- TDataFile --------------------------------------------------------------

TDataFile::TDataFile(TOpenFileRegistry& files, IBufferedFileOwner* owner, TTableFileContext& table)
    : TTableFile(files, owner, table, hChanged, false) {}

// The old header and fields are cleared before anything is read, so a failure part way leaves no
// layout from an earlier table. The rest depends on its order: the header tells the field count
// and whether the table is encrypted, and Table_.Crypto must be set before the descriptors are
// read, since they are encrypted as well.
void TDataFile::OpenFile(bool checkLayout) {
  TBufferedFile::Open();
  Header_.fill(0);
  Fields_.clear();
  NoteFieldKinds();
  ReadHeader();
  CheckHeaderImage(checkLayout, true);
  if (IsEncrypted()) {
    if (!Table_.ResolvePassword) Table_.Raise(TOLVAN_INVALIDPASSWORD);
    Table_.Crypto = Table_.ResolvePassword(GetPasswordDigest());
  }
  ReadFieldDescriptors();
  if (checkLayout) CheckLayout();
  ResetLimits();
}

void TDataFile::CheckHeaderImage(bool checkLayout, bool checkDigest) const {
  CheckVersion(checkDigest);
  // Checked even when checkLayout is false, because this count sets the size of the buffer that
  // ReadFieldDescriptors allocates.
  if (GetFieldCount() > MaxTableFields) Table_.Raise(TOLVAN_HEADERCORRUPT);
  if (!checkLayout) return;
  uint16_t length = GetRecordLength();
  uint32_t pageSize = GetIndexPageSize();
  // Read as signed, so a stored 65535 becomes -1 and is refused below. The BLOB block size matters
  // just when there are BLOB fields.
  int16_t blobFields = GetBlobFieldCount();
  uint32_t blockSize = GetBlobBlockSize();
  if (length < MinRecordLength || length > MaxRecordLength || !IsValidIndexPageSize(pageSize) ||
      blobFields < 0 || blobFields > static_cast<int16_t>(MaxBlobFields) ||
      (blobFields > 0 && !IsValidBlobBlockSize(blockSize))) {
    Table_.Raise(TOLVAN_HEADERCORRUPT);
  }
}

// Every field's slot must lie inside the record, so that no record access can
// reach past a record buffer.
void TDataFile::CheckLayout() const {
  // A field needs one byte more than its physical size: at offset 100 with size 4 the record must
  // be at least 105 bytes long. The stored physical size must also equal the one worked out from
  // type, subtype and size, so a descriptor can't claim a smaller slot than its type uses.
  uint32_t length = GetRecordLength();
  for (const auto& f : Fields_) {
    // A data file never marks a field computed (taking no room in the record).
    if (f.Computed || f.Offset < RecordHeaderSize || f.Offset + 1u + f.PhysicalSize > length ||
        f.PhysicalSize != CalcFieldPhysicalSize(f.FieldType, f.SubType, f.Size)) {
      Table_.Raise(TOLVAN_HEADERCORRUPT);
    }
  }
}

void TDataFile::Close() {
  Fields_.clear();
  NoteFieldKinds();
  TBufferedFile::Close();
}

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  NewHeader();
  Fields_.clear();
  NoteFieldKinds();
}

std::unique_ptr<TBuffer> TDataFile::NewBuffer() {
  // The first *this picks the pool for operator new, the second is the constructor's argument.
  return std::unique_ptr<TBuffer>(new (*this) TRecord(*this));
}

void TDataFile::RaiseBuffersCorrupt() { Table_.Raise(TOLVAN_FILECORRUPT); }

void TDataFile::CheckCanGrow() {
  // Every appended record asks: the record count and the file size (the
  // table file's own check) are both held against one working-out of the
  // engine's limits.
  const TEngineLimits& limits = Table_.Limits();
  // Counts blocks, not live records: deleted records still take up room in the file and count
  // towards both limits.
  const uint32_t count = GetBlockCount();
  // The expected file size with one block more, worked out here rather than
  // through the virtual calls of GetExpectedFileSize.
  const int64_t blockSize = TDataFile::GetBlockSize();
  // Which limit comes first depends on the record length. With 4000000000 bytes and 200000000
  // records, records longer than 20 bytes meet the size limit first. The count is widened to 64
  // bits before the multiplication, since the product would overflow 32 bits.
  if (count >= static_cast<uint32_t>(limits.MaxRecordCount) ||
      TDataFile::GetDataOffset() + (int64_t{count} + 1) * blockSize > limits.MaxTableFileSize) {
    Table_.Raise(TOLVAN_TABLEFULL);
  }
}

// Gives the total number of blocks the file may hold under both limits; blocks already present are
// not subtracted. With 4000000000 bytes beyond the data offset and 100-byte records that is
// 40000000. Sizes that make no sense give 0, which also keeps a zero block size out of the
// division.
uint32_t TDataFile::GrowthRoom() const {
  const TEngineLimits& limits = Table_.Limits();
  const int64_t bytes = limits.MaxTableFileSize - TDataFile::GetDataOffset();
  const int64_t blockSize = TDataFile::GetBlockSize();
  if (bytes < 0 || blockSize <= 0 || limits.MaxRecordCount <= 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(bytes / blockSize, limits.MaxRecordCount));
}

uint32_t TDataFile::GetMaxBufferCount() const {
  // Negative settings are raised to 0 bytes and 1 buffer before the casts, which would otherwise
  // turn them into huge unsigned numbers.
  const auto& s = Table_.Settings();
  return BufferCountFor(static_cast<uint64_t>(std::max(s.MaxTableDataBufferSize, 0)),
                        static_cast<uint32_t>(std::max(s.MaxTableDataBufferCount, 1)),
                        GetBufferSize());
}

uint64_t TDataFile::GetCacheMemory() const {
  return static_cast<uint64_t>(std::max(Table_.Settings().MaxTableDataBufferSize, 0));
}

uint32_t TDataFile::GetReadAheadLimit() const {
  // Half the cache, in whole groups of the buffer list where there is room:
  // a scan's run then takes the buffers of the run before it a group at a
  // time (TBufferTable::MoveGroup) rather than one by one.
  constexpr uint32_t group = TBufferTable::kGroupSize;
  const uint32_t half = CacheLimit() / 2;
  // With a group of 16, a cache limit of 100 gives 50 and then 48, while a limit of 20 gives 10
  // and stays 10. The result is at least 1, which std::clamp in GetReadAheadCount needs, as its
  // upper bound may not lie below its lower one.
  return half >= group ? half - half % group : std::max<uint32_t>(1, half);
}

uint32_t TDataFile::GetReadAheadCount(TDataCursor*, int) {
  if (!ReadAheadSource_) return 1;
  return std::clamp<uint32_t>(ReadAheadSource_->GetReadAheadCount(), 1, GetReadAheadLimit());
}

// Stamps the update time into the header about to be written. The time is stored less DATE_DELTA,
// and GetLastUpdated adds it back, so both must use the same offset.
void TDataFile::BeforeHeaderWrite() {
  double now = Table_.Now ? Table_.Now() : LocalNow();
  PutLEDouble(&Header_[hUpdated], now - DATE_DELTA);
}

void TDataFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  ResetHeaderCounts();
  // With the last ID back at 0, NewRecordID starts again from 1.
  PutLE32(&Header_[hLastID], 0);
  PutLE32(&Header_[hLastAutoInc], 0);
  PutLE32(&Header_[hRecordCount], 0);
}

uint32_t TDataFile::GetNextFreeRecord() const { return FreeHeadOrNext(); }
void TDataFile::SetNextFreeRecord(uint32_t record) { SetFreeHead(record); }
uint32_t TDataFile::GetNextPhysicalRecord() const { return GetBlockCount() + 1; }
void TDataFile::IncRecordCount() {
  PutLE32(&Header_[hRecordCount], GetRecordCount() + 1);
  SetHeaderChanged();
}
void TDataFile::DecRecordCount() {
  uint32_t count = GetRecordCount();
  // Stays at 0 when a damaged header already says 0, where a plain subtraction would wrap to
  // 4294967295.
  PutLE32(&Header_[hRecordCount], count ? count - 1 : 0);
  SetHeaderChanged();
}
void TDataFile::SetRecordCount(uint32_t count) { SetHeaderU32(hRecordCount, count); }
uint32_t TDataFile::GetRecordCount() const { return GetLE32(&Header_[hRecordCount]); }
uint16_t TDataFile::GetRecordLength() const { return GetLE16(&Header_[hRecordLength]); }
uint16_t TDataFile::GetFieldCount() const { return GetLE16(&Header_[hFieldCount]); }
int16_t TDataFile::GetBlobFieldCount() const {
  return static_cast<int16_t>(GetLE16(&Header_[hBlobFields]));
}
uint32_t TDataFile::GetLastRecordID() const { return GetLE32(&Header_[hLastID]); }
void TDataFile::SetLastRecordID(uint32_t id) { SetHeaderU32(hLastID, id); }
// The header keeps the last ID given out, not the next one: with 41 stored, 42 is stored and
// returned. Marking the header changed is part of the job, since an ID whose header update is lost
// could be given out again.
uint32_t TDataFile::NewRecordID() {
  uint32_t id = Wrap(GetLastRecordID());
  PutLE32(&Header_[hLastID], id);
  SetHeaderChanged();
  return id;
}
uint32_t TDataFile::GetLastAutoInc() const { return GetLE32(&Header_[hLastAutoInc]); }
void TDataFile::SetLastAutoInc(uint32_t value) { SetHeaderU32(hLastAutoInc, value); }
uint32_t TDataFile::NewBlobStamp() {
  uint32_t stamp = Wrap(GetLE32(&Header_[hLastStamp]));
  PutLE32(&Header_[hLastStamp], stamp);
  SetHeaderChanged();
  return stamp;
}
uint32_t TDataFile::GetBlobBlockSize() const { return GetLE32(&Header_[hBlobBlockSize]); }
uint32_t TDataFile::GetIndexPageSize() const { return GetLE32(&Header_[hPageSize]); }
uint32_t TDataFile::GetLocaleID() const { return GetLE32(&Header_[hLocale]); }
uint16_t TDataFile::GetUserMajorVersion() const { return GetLE16(&Header_[hUserMajor]); }
uint16_t TDataFile::GetUserMinorVersion() const { return GetLE16(&Header_[hUserMinor]); }
std::string TDataFile::GetDescription() const {
  // The area size of 101 must match the one SetTableInfo passes when it writes the description.
  return GetShortString(&Header_[hDescription], 101);
}
double TDataFile::GetLastUpdated() const { return GetLEDouble(&Header_[hUpdated]) + DATE_DELTA; }
TDigest TDataFile::GetPasswordDigest() const {
  TDigest d;
  std::copy(Header_.begin() + hPassword, Header_.begin() + hPassword + 16, d.begin());
  return d;
}

void TDataFile::SetTableInfo(uint32_t localeId, uint16_t userMajor, uint16_t userMinor,
                             uint32_t lastAutoInc, uint32_t blobBlockSize, uint32_t indexPageSize,
                             const std::string& description, bool encrypted,
                             const TDigest& passwordDigest) {
  PutLE32(&Header_[hLocale], localeId);
  PutLE16(&Header_[hUserMajor], userMajor);
  PutLE16(&Header_[hUserMinor], userMinor);
  PutLE32(&Header_[hLastAutoInc], lastAutoInc);
  PutLE32(&Header_[hBlobBlockSize], blobBlockSize);
  PutLE32(&Header_[hPageSize], indexPageSize);
  PutShortString(&Header_[hDescription], 101, description);
  Header_[hEncrypted] = encrypted ? 1 : 0;
  std::copy(passwordDigest.begin(), passwordDigest.end(), Header_.begin() + hPassword);
  SetHeaderChanged();
}

// All the limits are checked before anything is changed, so a refused list leaves the old fields
// and header as they were. Afterwards the field list, the noted positions and the three header
// values agree.
void TDataFile::SetFieldDescriptors(const std::vector<TFieldDescriptor>& fields) {
  if (fields.size() > MaxTableFields) Table_.Raise(TOLVAN_FLDLIMIT);
  auto blobs = std::count_if(fields.begin(), fields.end(),
                             [](const TFieldDescriptor& f) { return f.IsBlob(); });
  if (static_cast<size_t>(blobs) > MaxBlobFields) Table_.Raise(TOLVAN_BLOBLIMIT);
  uint32_t length = CalcRecordLength(fields);
  // The header keeps the length in 16 bits; 65534 is the longest accepted here.
  if (length >= 65535) Table_.Raise(TOLVAN_RECTOOBIG);
  Fields_ = fields;
  NoteFieldKinds();
  PutLE16(&Header_[hFieldCount], static_cast<uint16_t>(Fields_.size()));
  PutLE16(&Header_[hBlobFields], static_cast<uint16_t>(blobs));
  PutLE16(&Header_[hRecordLength], static_cast<uint16_t>(length));
  SetHeaderChanged();
  // The header flag does not cover the descriptors: they have this flag of their own, which
  // WriteFieldDescriptors looks at.
  DescriptorsChanged_ = true;
}

void TDataFile::ReadFieldDescriptors() {
  size_t count = GetFieldCount();
  std::vector<uint8_t> area(count * FieldDescriptorSize);
  ReadDescriptorArea(area, IsEncrypted());
  Fields_.clear();
  // Run on the empty list as well, so that if decoding throws, no noted position points at a field
  // that is gone.
  NoteFieldKinds();
  for (size_t i = 0; i < count; ++i) {
    Fields_.push_back(DecodeFieldDescriptor(area.data() + i * FieldDescriptorSize));
  }
  NoteFieldKinds();
  DescriptorsChanged_ = false;
}

// Returns whether anything was written. The flag is cleared after the write, so a write that
// throws leaves it set and the next call tries again.
bool TDataFile::WriteFieldDescriptors() {
  if (!DescriptorsChanged_) return false;
  std::vector<uint8_t> area(Fields_.size() * FieldDescriptorSize);
  for (size_t i = 0; i < Fields_.size(); ++i) {
    EncodeFieldDescriptor(Fields_[i], area.data() + i * FieldDescriptorSize);
  }
  WriteDescriptorArea(std::move(area), IsEncrypted());
  DescriptorsChanged_ = false;
  return true;
}

// Positions count from 1, and the record ID and record hash have special positions outside the
// list. The pointer leads into Fields_ and is no longer valid once that list is replaced.
const TFieldDescriptor* TDataFile::GetFieldDescriptor(int32_t position) const {
  if (position == RECORDID_POSITION) return &RecordIDDescriptor();
  if (position == RECORDHASH_POSITION) return &RecordHashDescriptor();
  if (position < 1 || static_cast<size_t>(position) > Fields_.size()) return nullptr;
  return &Fields_[static_cast<size_t>(position) - 1];
}

// The field number is a stored attribute and need not equal the position, hence the search. The
// record ID answers to -1 as well as to its own number, and the record hash to -2.
const TFieldDescriptor* TDataFile::FindFieldByNumber(int32_t number) const {
  if (number == -1 || number == RECORDID_FIELDNO) return &RecordIDDescriptor();
  if (number == -2 || number == RECORDHASH_FIELDNO) return &RecordHashDescriptor();
  for (const auto& f : Fields_) {
    if (f.FieldNo == number) return &f;
  }
  return nullptr;
}

const TFieldDescriptor* TDataFile::FindFieldByName(const std::string& name) const {
  return GetFieldDescriptor(GetFieldIndex(name));
}

int32_t TDataFile::GetFieldIndex(const std::string& name) const {
  if (AnsiSameText(name, RECORDID_NAME)) return RECORDID_POSITION;
  if (AnsiSameText(name, RECORDHASH_NAME)) return RECORDHASH_POSITION;
  for (size_t i = 0; i < Fields_.size(); ++i) {
    if (AnsiSameText(Fields_[i].Name, name)) return static_cast<int32_t>(i + 1);
  }
  // 0 stands for "not found", as ordinary positions start at 1.
  return 0;
}

// Keeps the places of BLOB and auto-increment fields, so that users of them need not search the
// list. These count from 0, unlike the positions of GetFieldDescriptor: the third field is 2 here
// and 3 there. It must run after each change to Fields_ or to a field's type or subtype.
void TDataFile::NoteFieldKinds() {
  BlobPositions_.clear();
  AutoIncPositions_.clear();
  for (size_t i = 0; i < Fields_.size(); ++i) {
    const TFieldDescriptor& f = Fields_[i];
    if (f.FieldType == fldBLOB) BlobPositions_.push_back(static_cast<uint16_t>(i));
    if (f.FieldType == fldINTEGER && f.SubType == fldstAUTOINC)
      AutoIncPositions_.push_back(static_cast<uint16_t>(i));
  }
}

// Changes the descriptive attributes but leaves type, size, offset and physical size alone, so
// existing records keep their layout. A new subtype must therefore give the same physical size, or
// CheckLayout will refuse the table when it is next opened. An unknown position is ignored, and
// texts that are too long are cut.
void TDataFile::UpdateFieldDescriptor(int32_t position, const TFieldDescriptor& d) {
  if (position < 1 || static_cast<size_t>(position) > Fields_.size()) return;
  TFieldDescriptor& f = Fields_[static_cast<size_t>(position) - 1];
  f.FieldNo = d.FieldNo;
  f.Name = d.Name.substr(0, MaxFieldNameLength);
  f.SubType = d.SubType;
  f.Description = d.Description.substr(0, MaxFieldTextLength);
  f.Required = d.Required;
  f.MinValue = d.MinValue.substr(0, MaxFieldTextLength);
  f.MaxValue = d.MaxValue.substr(0, MaxFieldTextLength);
  f.DefaultValue = d.DefaultValue.substr(0, MaxFieldTextLength);
  NoteFieldKinds();
  DescriptorsChanged_ = true;
}

bool TDataFile::AllocRecord(TDataCursor* cursor, TRecord*& record) {
  return AllocRecord(cursor, record, false);
}

// Returns false, with record null, when TakeFreeBlock can't deliver a block; a full table is
// raised as an error by CheckCanGrow instead. Pass filled as true just when the caller overwrites
// the whole record.
bool TDataFile::AllocRecord(TDataCursor* cursor, TRecord*& record, bool filled) {
  record = nullptr;
  TBuffer* buffer = nullptr;
  const int32_t tag = filled ? TRecord::kFilledByTaker : 0;
  if (GetFreeHead() == 0) {
    // No deleted record to take (every append to a table that never lost
    // one): a new block at the end, as TakeFreeBlock would append.
    buffer = NewBlock(tag);
  } else {
    // Tells the chain walk which record comes next and whether this one is really marked deleted,
    // so that a record in use can be told from a free one.
    auto freeLink = [](TBuffer& b, uint32_t& link) {
      auto& r = static_cast<TRecord&>(b);
      link = r.GetFreeLink();
      return r.GetStatus() == RECORD_DELETED;
    };
    if (!TakeFreeBlock(cursor, tag, freeLink, buffer)) return false;
  }
  record = static_cast<TRecord*>(buffer);
  // A record in use links to itself: block 7 carries link 7. A reused record would otherwise keep
  // the link to the next free one.
  record->StoreLink(record->BlockNumber());
  return true;
}

// Puts the record at the front of the free chain. With head 5, freeing record 9 gives 9 a link to
// 5 and makes 9 the head, so 9 is reused before 5. The old head must be read before it is
// replaced, or the rest of the chain is lost. Lowering the record count is a separate call,
// DecRecordCount.
void TDataFile::FreeRecord(TRecord& record) {
  uint32_t head = GetFreeHead();
  record.SetStatus(RECORD_DELETED);
  record.SetFreeLink(head);
  SetNextFreeRecord(record.BlockNumber());
}

// ---- Locks ------------------------------------------------------------------

TLockLayout TDataFile::LockLayout() const { return Table_.Limits().Locks; }

bool TDataFile::LockRecord(uint32_t record) {
  // The tolvan:: prefix is needed here and in the methods below: without it the name would find
  // the member itself and not the free function that does the locking.
  return tolvan::LockRecord(*this, LockLayout(), record);
}
bool TDataFile::UnlockRecord(uint32_t record) {
  return tolvan::UnlockRecord(*this, LockLayout(), record);
}
bool TDataFile::LockRecords(uint32_t first, uint32_t last) {
  return tolvan::LockRecords(*this, LockLayout(), first, last);
}
bool TDataFile::UnlockRecords(uint32_t first, uint32_t last) {
  return tolvan::UnlockRecords(*this, LockLayout(), first, last);
}
size_t TDataFile::UnlockRecordRuns(std::span<const std::pair<uint32_t, uint32_t>> runs) {
  return tolvan::UnlockRecordRuns(*this, LockLayout(), runs);
}
bool TDataFile::LockAllRecords() { return tolvan::LockAllRecords(*this, LockLayout()); }
bool TDataFile::LockAllRecordsOver(size_t ownHeld) {
  // LockLayout returns by value; binding the result to a const reference keeps it alive to the end
  // of the method.
  const TLockLayout& layout = LockLayout();
  return LockRegionOver(layout.TableLockStart, layout.TableLockLength, ownHeld);
}
bool TDataFile::UnlockAllRecords() { return tolvan::UnlockAllRecords(*this, LockLayout()); }
bool TDataFile::LockSemaphore(int32_t n) { return tolvan::LockSemaphore(*this, LockLayout(), n); }
bool TDataFile::UnlockSemaphore(int32_t n) {
  return tolvan::UnlockSemaphore(*this, LockLayout(), n);
}
bool TDataFile::MarkRecordHolderWaiting(uint32_t record, bool waiting) {
  return tolvan::MarkRecordHolderWaiting(*this, LockLayout(), record, waiting);
}
bool TDataFile::RecordHolderWaiting(uint32_t record) {
  return tolvan::RecordHolderWaiting(*this, LockLayout(), record);
}

// ---- Remote mirror ----------------------------------------------------------

void TDataFile::LoadFromReply(TReplyReader& reply, int32_t serverVersion, TDigest& passwordDigest) {
  // The reads must follow the order in which the server sends: header, then the description where
  // there is one, then the descriptors. The header comes first because its field count says how
  // many descriptors follow.
  HeaderFromReply(reply);
  Fields_.clear();
  NoteFieldKinds();
  // The layout is ours to judge, because records are read through it.
  CheckHeaderImage(true, false);
  // Servers from 41600 on send the table's description here (it is also in
  // the header image); the password stays with the server.
  passwordDigest.fill(0);
  // The text is dropped, but it has to be read, or the descriptors would start at the wrong byte.
  if (serverVersion >= 41600) reply.ReadShortText();
  std::vector<uint8_t> image(FieldDescriptorSize);
  for (size_t i = 0; i < GetFieldCount(); ++i) {
    reply.ReadExact(image.data(), image.size());
    Fields_.push_back(DecodeFieldDescriptor(image.data()));
  }
  NoteFieldKinds();
  // The fields came from the server just now, so there is nothing to write back.
  DescriptorsChanged_ = false;
  CheckLayout();
}

// Reads all four values before it touches the header, so a reply that breaks off with an exception
// leaves the old counts whole. The header is not marked as changed, since these values are the
// server's own.
void TDataFile::LoadCountsFromReply(TReplyReader& reply) {
  uint32_t slots = reply.ReadU32();
  uint32_t lastAutoInc = reply.ReadU32();
  double updated = reply.ReadDouble();
  uint32_t count = reply.ReadU32();
  // The header stores the number of the next block, one above the count: 10 slots are stored as
  // 11. The largest count accepted is 2147483646, which keeps the stored number within a signed
  // 32-bit value.
  if (slots >= static_cast<uint32_t>(INT32_MAX)) Table_.Raise(TOLVAN_HEADERCORRUPT);
  PutLE32(&Header_[HeaderNextBlock], slots + 1);
  PutLE32(&Header_[hLastAutoInc], lastAutoInc);
  PutLEDouble(&Header_[hUpdated], updated - DATE_DELTA);
  PutLE32(&Header_[hRecordCount], count);
}

}  // namespace tolvan
