// Index definitions of an index file (primary, secondary, update, names), page
// allocation and the remote mirror of the header.
#include "engine/base/charset.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/storage/indexfile.h"

namespace tolvan {

namespace {

// The descriptor stored for a new index: the caller's options and key
// fields, the checked key size, no name and no marks.
TIndexDescriptor NewIndexDescriptor(const TIndexDescriptor& desc, uint16_t keySize, bool unique) {
  // Name, ChangedMark and RemoveMark are not assigned below, so they keep the values a default
  // descriptor starts with.
  TIndexDescriptor d;
  d.KeySize = keySize;
  d.Descending = desc.Descending;
  d.CaseInsensitive = desc.CaseInsensitive;
  d.Unique = unique ? 1 : 0;
  d.Compression = desc.Compression;
  d.NoCounts = desc.NoCounts;
  d.FieldCount = desc.FieldCount;
  d.FieldNumbers = desc.FieldNumbers;
  d.DescendingFields = desc.DescendingFields;
  return d;
}

}  // namespace

// Table and database names come from the table's context, so a caller passes just the index name
// and, for a field error, the field's name or number.
void TIndexFile::RaiseFor(uint16_t code, const std::string& index, const std::string& field) const {
  TErrorContext context;
  context.Table = Table_.TableName;
  context.Database = Table_.DatabaseName;
  context.Index = index;
  context.Field = field;
  RaiseError(code, context);
}

bool TIndexFile::IndexExists(const std::string& name) const {
  // Slot 0 is searched too. The second bound keeps the loop inside the array whatever count byte
  // the header holds.
  for (uint8_t s = 0; s <= GetIndexCount() && s < IndexSlotCount; ++s) {
    if (AnsiSameText(Descriptors_[s].Name, name)) return true;
  }
  return false;
}

// Stores the definition as given, with no check of its fields or key size; SetPrimaryIndex and
// AddSecondaryIndex are the checked ways in. The data root of the slot is left as it was.
void TIndexFile::SetIndexDescriptor(uint8_t slot, const TIndexDescriptor& desc) {
  if (slot >= IndexSlotCount) Table_.Raise(TOLVAN_INDEXLIMIT);
  TIndexDescriptor& d = Descriptors_[slot];
  d = desc;
  d.Name = desc.Name.substr(0, MaxIndexNameLength);
  d.ChangedMark = 0;
  d.RemoveMark = 0;
  // Pages of a former index in this slot were laid out for its key, so their root must not survive
  // the new definition.
  SetRootPage(slot, 0);
  MarkDescriptorsChanged();
}

// KeySize and FieldCount are not copied either, so the new field numbers must give a key of the
// same size and number of fields.
void TIndexFile::UpdateIndexDescriptor(uint8_t slot, const TIndexDescriptor& desc) {
  if (slot >= IndexSlotCount) Table_.Raise(TOLVAN_INDEXLIMIT);
  TIndexDescriptor& d = Descriptors_[slot];
  d.Name = desc.Name.substr(0, MaxIndexNameLength);
  d.FieldNumbers = desc.FieldNumbers;
  d.DescendingFields = desc.DescendingFields;
  MarkDescriptorsChanged();
}

// Every key field must be a field of the table (or a system field) that is not
// a BLOB, and the key must fit the key buffers and three keys a page: an index
// stored otherwise could not be keyed or split later.
uint16_t TIndexFile::CheckKeyFields(const TIndexDescriptor& desc,
                                    const std::vector<TFieldDescriptor>& fields,
                                    bool unique) const {
  uint32_t bytes = 0;
  for (size_t i = 0; i < desc.FieldCount; ++i) {
    uint16_t number = desc.FieldNumbers[i];
    const TFieldDescriptor* f = FindKeyField(number, fields);
    // An unknown field has no name to report, so its number goes into the error as text.
    if (!f) RaiseFor(TOLVAN_INVALIDIDXDESC, desc.Name, std::to_string(number));
    if (f->IsBlob() || f->Computed) RaiseFor(TOLVAN_SEARCHCOLREQD, desc.Name, f->Name);
    // Summed in 32 bits and narrowed only after the limit check below, so a long key is refused
    // rather than wrapped to a small size.
    bytes += KeyFieldBytes(*f);
  }
  // Zero bytes is the case of a definition without key fields, for which the loop never runs.
  if (bytes == 0 || bytes > MaxKeyFieldBytesFor(PageSize_)) {
    RaiseFor(TOLVAN_INVALIDKEY, desc.Name);
  }
  // Keys of a non-unique index end in a 4-byte record ID: a CHAR(10) field gives 12 bytes, stored
  // as 16, or as 12 when unique. The limit above applies to the 12.
  return static_cast<uint16_t>(bytes + (unique ? 0 : 4));
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& desc,
                                 const std::vector<TFieldDescriptor>& fields) {
  const TIndexDescriptor& current = Descriptors_[0];
  // A key size of 0 means no primary index yet, and RecordID as first field means the default one;
  // both may be replaced.
  if (current.KeySize != 0 && current.FieldNumbers[0] != RECORDID_FIELDNO) {
    Table_.Raise(TOLVAN_PRIMARYKEYREDEFINE);
  }
  if (desc.FieldCount > MaxIndexKeyFields) Table_.Raise(TOLVAN_INDEXLIMIT);
  if (desc.Compression > 3) RaiseFor(TOLVAN_INVALIDKEY, desc.Name);
  // The key check runs before the assignment, so a refused definition leaves slot 0 as it was. The
  // index is stored as unique whatever desc.Unique says.
  Descriptors_[0] = NewIndexDescriptor(desc, CheckKeyFields(desc, fields, true), true);
  SetRootPage(0, 0);
  SetDataRootPage(0, 0);
  MarkDescriptorsChanged();
}

uint8_t TIndexFile::AddSecondaryIndex(const TIndexDescriptor& desc,
                                      const std::vector<TFieldDescriptor>& fields) {
  uint8_t count = GetIndexCount();
  // With fewer than 30 indexes the new slot is at most 30, which keeps slot 31 free for the text
  // index.
  if (count >= MaxSecondaryIndexes || desc.FieldCount > MaxIndexKeyFields) {
    Table_.Raise(TOLVAN_INDEXLIMIT);
  }
  // The checks use the name without outer blanks, so " byname " collides with "ByName", but the
  // name stored below is the caller's, cut to length.
  std::string name(TrimCharView(desc.Name, ' '));
  if (name.empty()) Table_.Raise(TOLVAN_INDEXNAMEREQUIRED);
  if (!IsIdentStartChar(name[0])) RaiseFor(TOLVAN_INVALIDINDEXNAME, desc.Name);
  // Starts at 1 because SetPrimaryIndex stores slot 0 without a name.
  for (uint8_t s = 1; s <= count; ++s) {
    if (AnsiSameText(TrimCharView(Descriptors_[s].Name, ' '), name)) {
      RaiseFor(TOLVAN_INDEXEXISTS, desc.Name);
    }
  }
  if (desc.Compression > 3) RaiseFor(TOLVAN_INVALIDKEY, desc.Name);
  bool unique = desc.Unique != 0;
  uint8_t slot = static_cast<uint8_t>(count + 1);
  TIndexDescriptor d = NewIndexDescriptor(desc, CheckKeyFields(desc, fields, unique), unique);
  d.Name = desc.Name.substr(0, MaxIndexNameLength);
  Descriptors_[slot] = d;
  // Secondary indexes fill slots 1 to count without gaps, so the new slot number is also the new
  // count.
  Header_[hIndexCount] = slot;
  SetRootPage(slot, 0);
  SetDataRootPage(slot, 0);
  MarkDescriptorsChanged();
  return slot;
}

bool TIndexFile::AllocPage(TDataCursor* cursor, uint8_t slot, TPage*& page) {
  page = nullptr;
  TBuffer* buffer = nullptr;
  // A free page keeps the number of the following free page in its next-page field; TakeFreeBlock
  // learns it through this function.
  auto freeLink = [](TBuffer& b, uint32_t& link) {
    link = static_cast<TPage&>(b).GetNextPage();
    return true;
  };
  if (!TakeFreeBlock(cursor, slot, freeLink, buffer)) return false;
  page = static_cast<TPage*>(buffer);
  // A page from the free chain still has its old kind and chain link; clearing drops them and sets
  // the key layout of `slot`.
  page->Clear(slot);
  page->SetDirty(true);
  return true;
}

void TIndexFile::FreePage(TPage& page) {
  page.SetKeyCount(0);
  page.RecalcUsedBytes();
  // The page must take the old head before it becomes the head itself, or the rest of the chain
  // would be lost. Freeing page 1 and then page 3 gives the chain 3, 1. The pin stays with the
  // caller.
  page.SetNextPage(GetFreeHead());
  page.SetDirty(true);
  SetFreePage(page.BlockNumber());
}

void TIndexFile::CheckHeaderImage(bool checkDigest) const {
  CheckVersion(checkDigest);
  // The count bounds loops over the 32 slots, such as the one in ReadHeaderFromReply, so a larger
  // one is refused before it is used.
  if (GetIndexCount() > MaxSecondaryIndexes) Table_.Raise(TOLVAN_HEADERCORRUPT);
}

void TIndexFile::ReadHeaderFromReply(TReplyReader& reply) {
  HeaderFromReply(reply);
  // The count bounds the slots read.
  CheckHeaderImage(false);
  // Slots between the count and 31 are not in the reply; without this they would keep descriptors
  // of an earlier reply.
  Descriptors_.fill(TIndexDescriptor{});
  uint8_t image[IndexDescriptorSize];
  for (uint8_t s = 0; s <= GetIndexCount(); ++s) {
    reply.ReadExact(image, IndexDescriptorSize);
    Descriptors_[s] = DecodeIndexDescriptor(image);
  }
  // The text index slot follows the secondary ones directly: with a count of 1 the reply holds
  // slots 0, 1 and 31.
  reply.ReadExact(image, IndexDescriptorSize);
  Descriptors_[TextIndexSlot] = DecodeIndexDescriptor(image);
  // The descriptors now match what the server sent, so there is no local change to write.
  DescriptorsChanged_ = false;
  NewDescriptorStamp();
}

}  // namespace tolvan
