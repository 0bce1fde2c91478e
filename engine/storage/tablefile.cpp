// Table context and the header handling shared by the table files.
#include "engine/storage/tablefile.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

// ---- Table context ----------------------------------------------------------

void TTableFileContext::Raise(uint16_t code) const {
  TErrorContext context;
  context.Table = TableName;
  context.Database = DatabaseName;
  RaiseError(code, context);
}

// Works in place on the caller's buffer, so callers that need the plain bytes afterwards pass a
// copy, as WriteHeader does. Without a cipher context or an engine it raises, so plain bytes are
// not passed on as enciphered ones.
void TTableFileContext::Encrypt(uint8_t* data, size_t length) const {
  if (!Crypto || !Engine) Raise(TOLVAN_INVALIDPASSWORD);
  Engine->EncryptBuffer(*Crypto, data, length);
}

void TTableFileContext::Decrypt(uint8_t* data, size_t length) const {
  if (!Crypto || !Engine) Raise(TOLVAN_INVALIDPASSWORD);
  Engine->DecryptBuffer(*Crypto, data, length);
}

const TDigest& TTableFileContext::SignatureDigest() const {
  return Engine ? Engine->SignatureDigest() : TDataEngine::DefaultSignatureDigest();
}

// `digest` must point at 16 readable bytes. The second comparison keeps files stamped with the
// built-in signature usable under an engine configured with another one.
bool TTableFileContext::AcceptsSignature(const uint8_t* digest) const {
  return std::equal(digest, digest + 16, SignatureDigest().begin()) ||
         std::equal(digest, digest + 16, TDataEngine::DefaultSignatureDigest().begin());
}

const TEngineSettings& TTableFileContext::Settings() const {
  static const TEngineSettings defaults;
  return Engine ? Engine->Settings() : defaults;
}

const TEngineLimits& TTableFileContext::Limits() const {
  // Each new block asks: the two possible answers are worked out once.
  static const TEngineLimits small = ComputeEngineLimits(false);
  static const TEngineLimits large = ComputeEngineLimits(true);
  // The choice is made on each call, so a changed LargeFileSupport setting takes effect although
  // both results are cached.
  return Settings().LargeFileSupport ? large : small;
}

// ---- TTableFile -------------------------------------------------------------

TTableFile::TTableFile(TOpenFileRegistry& files, IBufferedFileOwner* owner,
                       TTableFileContext& table, size_t changedFlag, bool encipheredHeader)
    : TBufferedFile(files, owner),
      Table_(table),
      ChangedFlag_(changedFlag),
      EncipheredHeader_(encipheredHeader) {
  // The base gets the field's address, not its value. Header_ is a member array, so assigning a
  // whole image to it, as RestoreHeader does, leaves that address valid.
  SetNextBlockField(&Header_[HeaderNextBlock]);
}

std::string TTableFile::GetFileName() const {
  return Table_.TableName.empty() ? FileName() : Table_.TableName;
}

void TTableFile::IncBlockCount() {
  // The field holds the next new number, blocks + 1, so one more block makes it count + 2: with 5
  // blocks it goes from 6 to 7.
  PutLE32(&Header_[HeaderNextBlock], GetBlockCount() + 2);
  SetHeaderChanged();
}

void TTableFile::CheckCanGrow() {
  int64_t limit = Table_.Limits().MaxTableFileSize;
  // A block that ends exactly at the limit still fits; only passing it raises.
  if (GetExpectedFileSize() + GetBlockSize() > limit) Table_.Raise(TOLVAN_TABLEFULL);
}

void TTableFile::ReadHeader() {
  {
    TFileAccess access(*this);
    Seek(0, 0);
    ReadBuffer(Header_.data(), TableHeaderSize);
  }
  if (HeaderIsCiphered()) Table_.Decrypt(Header_.data(), TableHeaderSize);
  // WriteHeader stores its image before clearing the flag, so the byte on disk may be 1 although
  // nothing is pending here.
  Header_[ChangedFlag_] = 0;
}

bool TTableFile::WriteHeader(bool force) {
  if (!force && !IsHeaderChanged()) return false;
  PutLE32(&Header_[0], GetChangeCount() + 1);
  // Runs before the copy below, so what the hook puts into Header_ still reaches the disk.
  BeforeHeaderWrite();
  // The in-memory image stays plain.
  std::array<uint8_t, TableHeaderSize> image = Header_;
  if (HeaderIsCiphered()) Table_.Encrypt(image.data(), image.size());
  {
    TFileAccess access(*this);
    Seek(0, 0);
    WriteBuffer(image.data(), TableHeaderSize);
  }
  if (Owner()) Owner()->MarkFilesWritten();
  // Reached only after a successful write: if the write raises, a flag that was set stays set and
  // the next unforced call writes the header again.
  Header_[ChangedFlag_] = 0;
  return true;
}

void TTableFile::MarkHeaderDirty() {
  // Moves the counter in memory only. The later WriteHeader adds its own step: 7 becomes 8 here
  // and 9 on disk.
  PutLE32(&Header_[0], GetChangeCount() + 1);
  SetHeaderChanged();
  if (Owner()) Owner()->MarkFilesWritten();
}

bool TTableFile::HeaderChanged() {
  uint32_t before = GetChangeCount();
  // Replaces all of Header_, so header changes not yet written are lost. The test is for
  // inequality, not growth, so a counter that wraps to 0 still counts as moved.
  ReadHeader();
  return GetChangeCount() != before;
}

// The 64-bit parameter keeps a stored 0xFFFFFFFF a large positive number, which fails the range
// test, instead of turning it into -1.
bool TTableFile::IsValidBlockNumber(int64_t n) const {
  return n == 0 || (n >= 1 && n <= static_cast<int64_t>(GetBlockCount()));
}

void TTableFile::NewHeader() {
  Header_.fill(0);
  Header_[HeaderVersion] = TableFileVersion;
  const TDigest& digest = Table_.SignatureDigest();
  std::copy(digest.begin(), digest.end(), Header_.begin() + HeaderDigest);
  PutLE32(&Header_[HeaderNextBlock], 1);
  SetHeaderChanged();
}

void TTableFile::ResetHeaderCounts() {
  PutLE32(&Header_[0], 0);
  PutLE32(&Header_[HeaderFreeHead], 0);
  PutLE32(&Header_[HeaderNextBlock], 1);
  SetHeaderChanged();
}

void TTableFile::CheckVersion(bool checkDigest) const {
  uint8_t version = Header_[HeaderVersion];
  if (version != TableFileVersion) {
    Table_.Raise(version < TableFileVersion ? TOLVAN_OLDVERSION : TOLVAN_BADSIGNATURE);
  }
  if (checkDigest && !Table_.AcceptsSignature(Header_.data() + HeaderDigest)) {
    Table_.Raise(TOLVAN_BADSIGNATURE);
  }
}

void TTableFile::HeaderFromReply(TReplyReader& reply) {
  // Read into a local first: a short reply raises before Header_ is touched. A wrong version is
  // found only after the new image is in place.
  std::array<uint8_t, TableHeaderSize> header{};
  reply.ReadExact(header.data(), header.size());
  Header_ = header;
  Header_[ChangedFlag_] = 0;
  // The server speaks for its own engine signature, so the digest is not ours
  // to judge.
  CheckVersion(false);
}

void TTableFile::ReadDescriptorArea(std::vector<uint8_t>& area, bool ciphered) {
  // The caller sizes `area` beforehand; its size is the number of bytes read.
  if (area.empty()) return;
  {
    TFileAccess access(*this);
    Seek(0, TableHeaderSize);
    ReadBuffer(area.data(), static_cast<int32_t>(area.size()));
  }
  if (ciphered) Table_.Decrypt(area.data(), area.size());
}

// `area` is taken by value, so enciphering it leaves the caller's descriptors plain.
void TTableFile::WriteDescriptorArea(std::vector<uint8_t> area, bool ciphered) {
  if (!area.empty()) {
    if (ciphered) Table_.Encrypt(area.data(), area.size());
    TFileAccess access(*this);
    Seek(0, TableHeaderSize);
    WriteBuffer(area.data(), static_cast<int32_t>(area.size()));
  }
  if (Table_.ForceFlush(Owner())) Flush();
}

void TTableFile::TruncateAt(int64_t size) {
  {
    TFileAccess access(*this);
    Seek(0, size);
    // A write of zero bytes cuts the file at the current position. Header_ is not adjusted, so the
    // block count stays as it was until the caller changes it.
    WriteBuffer(nullptr, 0);
  }
  if (Table_.ForceFlush(Owner())) Flush();
}

void TTableFile::SetHeaderU32(size_t offset, uint32_t value) {
  if (HeaderU32(offset) == value) return;
  PutLE32(&Header_[offset], value);
  SetHeaderChanged();
}

uint32_t TTableFile::GetFreeHead() const { return HeaderU32(HeaderFreeHead); }

uint32_t TTableFile::FreeHeadOrNext() const {
  uint32_t head = GetFreeHead();
  // Nothing is taken or changed: with an empty chain and 5 blocks the answer is 6.
  return head ? head : GetBlockCount() + 1;
}

bool TTableFile::TakeFreeBlock(TDataCursor* cursor, int32_t tag,
                               const std::function<bool(TBuffer&, uint32_t&)>& freeLink,
                               TBuffer*& buffer) {
  buffer = nullptr;
  uint32_t head = GetFreeHead();
  if (head == 0) {
    buffer = NewBlock(tag);
    return true;
  }
  // Zero was handled above, so here the test means 1 to the block count.
  if (!IsValidBlockNumber(head)) RaiseBuffersCorrupt();
  if (!GetBuffer(cursor, tag, head, false, kNoDirection, buffer)) return false;
  // A head that is not free, or links outside the file or to itself, would let
  // a new record, page or block overwrite live data or loop the chain.
  uint32_t link = 0;
  if (!freeLink(*buffer, link) || !IsValidBlockNumber(link) || link == head) {
    // The block is pinned by GetBuffer, and the raise leaves the caller no pointer to release it
    // with.
    ReleaseBuffer(buffer);
    buffer = nullptr;
    RaiseBuffersCorrupt();
  }
  // If head 4 links to 9, 9 becomes the head. A link of 0 marks the last free block, so the next
  // call appends. Only the header in memory changes, and WriteHeader must still store it.
  SetFreeHead(link);
  return true;
}

}  // namespace tolvan
