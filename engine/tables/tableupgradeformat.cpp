// Reading and checking the files of old tables (layouts in tableupgrade.h).
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/pathutils.h"
#include "engine/base/scrambler.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/tablemaintenance.h"
#include "engine/tables/tableupgrade.h"

namespace tolvan {

namespace {

// Old data header places.
constexpr size_t oBlobBlockSize = 4, oVersion = 8, oFreeHead = 9, oNextRecord = 13,
                 oLastRecordID = 17, oRecordLength = 21, oFieldCount = 23, oBlobFieldCount = 25,
                 oLastUpdate = 27, oDescription = 35, oDescriptionWidth = 51, oEncrypted = 86,
                 oPassword = 87, oPasswordWidth = 16, oLanguage = 103, oSort = 105,
                 oUserMajor = 107, oUserMinor = 109, oLastBlobStamp = 112;
// Version-6 data header places (engine/storage/datafile.h).
constexpr size_t hVersion = 8, hSignature = 9, hFreeHead = 25, hNextRecord = 29, hLastRecordID = 33,
                 hLastAutoInc = 37, hRecordLength = 45, hFieldCount = 47, hBlobFieldCount = 49,
                 hBlobBlockSize = 51, hLastBlobStamp = 55, hIndexPageSize = 59, hLastUpdate = 63,
                 hDescription = 71, hDescriptionWidth = 101, hEncrypted = 172, hLocale = 189,
                 hUserMajor = 193, hUserMinor = 195;
// Old index file places.
constexpr size_t iIndexCount = 13, iDescriptors = 14, iTextFieldCount = 3891, iTextFields = 3908,
                 iTextParamPage = 3950, iNoPrimary = 3978;
// Byte 7 of a parameter page holds the number of the next page, and items begin at byte 13, so
// 4096 - 13 = 4083 bytes of each page carry items.
constexpr size_t kOldIndexKeyFields = 16, kOldParamPageSize = 4096, kOldParamNext = 7,
                 kOldParamPageHeader = 13;
// The blocks of the blob file follow this header directly, so block n starts at 512 + (n - 1) *
// block size.
constexpr size_t kOldBlobHeaderSize = 512;
// Key field numbers that stand for no entry in the field list. ReadIndexes lets them through
// although they lie above the field count.
constexpr uint16_t kRecordIDNumber = 0xFFFF, kRecordHashNumber = 0xFFFE;

// ReadDefinition refuses a table with a type outside this list before it works out sizes, so a new
// type must be added here before a table using it can be read.
bool IsKnownFieldType(uint8_t type) {
  switch (type) {
    case fldSTRING:
    case fldDATE:
    case fldBLOB:
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldINTEGER:
    case fldFLOAT:
    case fldBCD:
    case fldBYTES:
    case fldTIME:
    case fldTIMESTAMP:
    case fldWORD:
    case fldVARBYTES:
    case fldLARGEINT: return true;
    default: return false;
  }
}

}  // namespace

// Reads each value at its fixed place, byte by byte in little-endian order, so the buffer needs no
// alignment. It doesn't check the buffer's length or judge the two text lengths. Callers must pass
// a full old header and compare the length bytes with the widths 51 and 16 themselves.
TOldDataHeader DecodeOldDataHeader(const uint8_t* bytes) {
  TOldDataHeader h;
  h.ChangeCounter = GetLE32(bytes);
  h.BlobBlockSize = GetLE32(bytes + oBlobBlockSize);
  h.Version = bytes[oVersion];
  h.FreeHead = GetLE32(bytes + oFreeHead);
  h.NextRecord = GetLE32(bytes + oNextRecord);
  h.LastRecordID = GetLE32(bytes + oLastRecordID);
  h.RecordLength = GetLE16(bytes + oRecordLength);
  h.FieldCount = GetLE16(bytes + oFieldCount);
  h.BlobFieldCount = GetLE16(bytes + oBlobFieldCount);
  h.LastUpdate = GetLEDouble(bytes + oLastUpdate);
  h.Encrypted = bytes[oEncrypted] != 0;
  // The characters of description and password are scrambled in an
  // encrypted table, their length bytes are not.
  uint8_t description[oDescriptionWidth], password[oPasswordWidth];
  // Unscrambling works in place, so it is done on copies and the caller's bytes stay as they were
  // read.
  std::memcpy(description, bytes + oDescription, sizeof description);
  std::memcpy(password, bytes + oPassword, sizeof password);
  if (h.Encrypted) {
    ScrambleBuffer({description + 1, sizeof description - 1}, kOldHeaderScrambleLow,
                   kOldHeaderScrambleHigh);
    ScrambleBuffer({password + 1, sizeof password - 1}, kOldHeaderScrambleLow,
                   kOldHeaderScrambleHigh);
  }
  h.Description = GetShortString(description, sizeof description);
  h.Password = GetShortString(password, sizeof password);
  // Language goes into the low 16 bits and sort order into the high 16: language 0x0409 with sort
  // 1 gives 0x00010409.
  h.LocaleID = GetLE16(bytes + oLanguage) | (static_cast<uint32_t>(GetLE16(bytes + oSort)) << 16);
  h.UserMajor = GetLE16(bytes + oUserMajor);
  h.UserMinor = GetLE16(bytes + oUserMinor);
  h.LastBlobStamp = GetLE32(bytes + oLastBlobStamp);
  return h;
}

// Builds the version-6 header from decoded values. The password is not written here; the other
// overload hands it out in TClosedHeaderInfo.
void MapOldDataHeader(const TOldDataHeader& old, const TDigest& signature,
                      std::array<uint8_t, TableHeaderSize>& header) {
  // Must come first: places that get no value below keep the zero from this fill.
  header.fill(0);
  uint8_t* h = header.data();
  PutLE32(h, old.ChangeCounter);
  h[hVersion] = CurrentTableVersion;
  std::memcpy(h + hSignature, signature.data(), signature.size());
  PutLE32(h + hFreeHead, old.FreeHead);
  PutLE32(h + hNextRecord, old.NextRecord);
  PutLE32(h + hLastRecordID, old.LastRecordID);
  // The decoded old header has no separate autoincrement counter, so counting goes on from the
  // last record ID. Only four bytes are written; bytes 41 to 44 stay zero from the fill.
  PutLE32(h + hLastAutoInc, old.LastRecordID);
  PutLE16(h + hRecordLength, old.RecordLength);
  PutLE16(h + hFieldCount, old.FieldCount);
  PutLE16(h + hBlobFieldCount, old.BlobFieldCount);
  PutLE32(h + hBlobBlockSize, old.BlobBlockSize);
  PutLE32(h + hLastBlobStamp, old.LastBlobStamp);
  PutLE32(h + hIndexPageSize, 4096);
  PutLEDouble(h + hLastUpdate, old.LastUpdate);
  // The new place is 101 bytes wide and an accepted old description has at most 50 characters, so
  // nothing is cut.
  PutShortString(h + hDescription, hDescriptionWidth, old.Description);
  h[hEncrypted] = old.Encrypted ? 1 : 0;
  PutLE32(h + hLocale, old.LocaleID);
  PutLE16(h + hUserMajor, old.UserMajor);
  PutLE16(h + hUserMinor, old.UserMinor);
}

// Takes the raw header bytes to the new header in one step and returns what the new header doesn't
// carry. The output array is written only after the length checks, so a refused header leaves it
// untouched.
TClosedHeaderInfo MapOldDataHeader(TDataDirectoryBase& database, const std::string& displayName,
                                   const uint8_t* oldHeader,
                                   std::array<uint8_t, TableHeaderSize>& header) {
  const TOldDataHeader old = DecodeOldDataHeader(oldHeader);
  // A short string needs its length byte too, so 51 bytes hold at most 50 characters and 16 bytes
  // at most 15. The length bytes are never scrambled, so the raw header can be tested even for an
  // encrypted table.
  if (oldHeader[oDescription] >= oDescriptionWidth || oldHeader[oPassword] >= oPasswordWidth) {
    TErrorContext context;
    context.Database = database.GetDisplayLocation();
    context.Table = displayName;
    RaiseError(TOLVAN_BADSIGNATURE, std::move(context));
  }
  MapOldDataHeader(old, database.Engine().SignatureDigest(), header);
  TClosedHeaderInfo info;
  info.Encrypted = old.Encrypted;
  info.OldVersion = true;
  info.OldPassword = old.Password;
  return info;
}

// ---- TOldTableReader ----------------------------------------------------------

TOldTableReader::TOldTableReader(TDataDirectoryBase& database, const std::string& table,
                                 const std::string& displayName)
    : Database_(database), Table_(ExtractBareFileName(table, "")), DisplayName_(displayName) {}

// Files are opened on demand, so a pointer may be null, or its file not open if Open raised. An
// engine error from Close is swallowed because an exception leaving a destructor would end the
// program.
TOldTableReader::~TOldTableReader() {
  for (auto* file : {&Data_, &Index_, &Blob_}) {
    if (*file && (*file)->IsOpen()) {
      try {
        (*file)->Close();
      } catch (const ETOLVANEngineError&) {
      }
    }
  }
}

// The shared exit for damaged files: failed layout checks in this class end here with the same
// error code. Callers go straight on to use the checked value, so they rely on this call not
// returning.
void TOldTableReader::Fail() const {
  TErrorContext context;
  context.Database = Database_.GetDisplayLocation();
  context.Table = DisplayName_;
  RaiseError(TOLVAN_BADSIGNATURE, std::move(context));
}

// Creates and opens the file at the first call and returns the same object afterwards. The modes
// are set before Open so that they apply to it; the old files are opened for reading only.
TEngineFile& TOldTableReader::OpenFile(std::unique_ptr<TEngineFile>& file,
                                       const std::string& extension) {
  if (!file) {
    file = std::make_unique<TEngineFile>(Database_.Engine().Files());
    file->SetFileName(Database_.Folder + Table_ + extension);
    file->InMemory = Database_.IsInMemory();
    file->ReadOnly = true;
    file->Open();
  }
  return *file;
}

// A short read counts as damage, so callers can use the whole buffer without looking at a count.
// The limit on count keeps the cast to int32_t from changing its value.
void TOldTableReader::ReadExact(TEngineFile& file, int64_t offset, uint8_t* target,
                                size_t count) const {
  if (offset < 0 || count > INT32_MAX) Fail();
  if (file.ReadBufferAt(offset, target, static_cast<int32_t>(count), true) !=
      static_cast<int32_t>(count)) {
    Fail();
  }
}

// Must be called before the other reading methods: it opens Data_, which ReadDefinition and
// ReadRecord use without a check, and fills Header_, on which all of them depend.
uint8_t TOldTableReader::ReadVersion() {
  TEngineFile& data = OpenFile(Data_, Database_.Settings().TableDataExtension);
  uint8_t bytes[OldHeaderSize] = {};
  const int32_t got = data.ReadBufferAt(0, bytes, sizeof bytes, true);
  // The version is at byte 8, so at least nine bytes are needed before it means anything.
  if (got <= static_cast<int32_t>(oVersion)) Fail();
  // A version above the old range is returned as it is, with Header_ left unfilled. The full old
  // header size is not demanded of such a file, since its layout is a different one.
  if (bytes[oVersion] > LastOldTableVersion) return bytes[oVersion];
  if (got < static_cast<int32_t>(OldHeaderSize)) Fail();
  if (bytes[oDescription] >= oDescriptionWidth || bytes[oPassword] >= oPasswordWidth) Fail();
  Header_ = DecodeOldDataHeader(bytes);
  return Header_.Version;
}

// Reads the field descriptors into Fields_ and sets RecordsStart_. Needs ReadVersion first, and
// must itself run before ReadIndexes, ReadRecord and MakeDefinition, which use its results. The
// log callback is told of each renamed field.
void TOldTableReader::ReadDefinition(const std::function<void(const std::string&)>& log) {
  TOldDataHeader& h = Header_;
  TEngineFile& data = *Data_;
  const size_t size = h.DescriptorSize();
  // The first nine bytes of a record come before any field, so a shorter record can't be valid.
  if (h.FieldCount == 0 || h.FieldCount > MaxTableFields || h.RecordLength < 9) Fail();
  // Only whole records count: a file cut short inside the descriptors or the
  // records, or a record count beyond the file, is damaged.
  RecordsStart_ = static_cast<int64_t>(OldHeaderSize + size * h.FieldCount);
  const int64_t fileSize = data.GetFileSize();
  // NextRecord is tested first so that RecordCount is not used with a zero. The product is formed
  // in 64 bits, so a large count can't wrap round and slip under the file size.
  if (h.NextRecord == 0 ||
      RecordsStart_ + static_cast<int64_t>(h.RecordCount()) * h.RecordLength > fileSize) {
    Fail();
  }
  std::vector<uint8_t> block(size * h.FieldCount);
  ReadExact(data, OldHeaderSize, block.data(), block.size());
  if (h.Encrypted) {
    // Up to version 3 only the block size modulo 65536 is scrambled. A block of 76800 bytes has
    // its first 11264 bytes scrambled and the rest plain; unscrambling it all would spoil the
    // rest.
    const size_t extent = h.Version <= 3 ? block.size() % 65536 : block.size();
    ScrambleBuffer({block.data(), extent}, kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
  }
  // Both layouts agree up to byte 87. After that the wide one has its own byte for the BCD scale,
  // which moves the offset from 88 to 90, the required flag from 90 to 92 and the value texts from
  // 92 to 94.
  const bool wide = size == 768;
  TLocaleFormatSettings formats;
  GetLocaleFormatSettings(h.LocaleID, formats);
  Fields_.clear();
  uint16_t blobFields = 0;
  for (uint16_t i = 0; i < h.FieldCount; ++i) {
    const uint8_t* d = block.data() + i * size;
    // Length bytes of the name (31 bytes wide, from 2) and the description (51 wide, from 33). A
    // greater length would run into the next place.
    for (size_t at : {size_t{2}, size_t{33}}) {
      if (d[at] > (at == 2 ? 30 : 50)) Fail();
    }
    const size_t textsAt = wide ? 94 : 92;
    for (size_t k = 0; k < 3; ++k) {
      if (d[textsAt + 51 * k] > 50) Fail();
    }
    TOldField field;
    TFieldDescriptor& desc = field.Desc;
    desc.FieldNo = GetLE16(d);
    // Numbers must run 1, 2, 3 and so on without gaps, so a field number from an index can be
    // checked against the size of Fields_ alone.
    if (desc.FieldNo != i + 1) Fail();
    desc.Name = GetShortString(d + 2, 31);
    desc.Description = GetShortString(d + 33, 51);
    desc.FieldType = d[84];
    desc.SubType = d[85];
    desc.Size = d[86];
    desc.Decimals = d[87];
    field.OldBcdScale = wide ? d[89] : d[87];
    field.OldOffset = GetLE16(d + (wide ? 90 : 88));
    desc.Required = d[wide ? 92 : 90];
    desc.CharCase = h.Version >= 4 ? d[93] : 0;
    desc.MinValue = GetShortString(d + textsAt, 51);
    desc.MaxValue = GetShortString(d + textsAt + 51, 51);
    desc.DefaultValue = GetShortString(d + textsAt + 102, 51);
    if (!IsKnownFieldType(desc.FieldType)) Fail();
    if (desc.FieldType == fldBCD && field.OldBcdScale > 32) Fail();
    if (desc.IsBlob()) {
      ++blobFields;
      // Blob subtypes other than memo and graphic are not carried over; such a field becomes a
      // blob of subtype 0.
      if (desc.SubType != fldstMEMO && desc.SubType != fldstGRAPHIC) desc.SubType = 0;
    }
    // Up to version 4 the limits and the default go through a conversion that depends on the field
    // type and the table's locale formats. Later texts are kept as read.
    if (h.Version <= 4) {
      for (std::string* text : {&desc.MinValue, &desc.MaxValue, &desc.DefaultValue}) {
        *text = ConvertOldValueText(*text, desc.FieldType, formats);
      }
    }
    // A field called RecordID becomes _RecordID. The result is cut to the name limit, because the
    // underscore makes a name of full length one character too long.
    if (AnsiSameText(desc.Name, "RecordID") || AnsiSameText(desc.Name, "RecordHash")) {
      const std::string renamed = ("_" + desc.Name).substr(0, MaxFieldNameLength);
      log("Field name '" + desc.Name + "'" + " is a reserved field name and has been changed to " +
          "'" + renamed + "'");
      desc.Name = renamed;
    }
    // Has to come before the widths below, since the general case uses PhysicalSize.
    CalcPhysicalSize(desc);
    // Bytes the field takes up in an old record, including one byte ahead of the value. BCD up to
    // version 4 takes 9, a blob takes 5 up to version 3 and 9 later, and other fields take 1 +
    // PhysicalSize.
    if (desc.FieldType == fldBCD && h.Version <= 4) {
      field.OldWidth = 1 + 8;
    } else if (desc.IsBlob()) {
      field.OldWidth = h.Version <= 3 ? 1 + 4 : 1 + 8;
    } else {
      field.OldWidth = static_cast<uint16_t>(1 + desc.PhysicalSize);
    }
    // The field must lie between the nine leading bytes and the end of the record: offset 9 with
    // width 5 needs a record length of at least 14.
    if (field.OldOffset < 9 || field.OldOffset + field.OldWidth > h.RecordLength) Fail();
    Fields_.push_back(std::move(field));
  }
  // HasBlobFile trusts the header's count, so it must agree with the descriptors.
  if (blobFields != h.BlobFieldCount) Fail();
  // A block no larger than its own header would have no room for data. Without blob fields the
  // size is not looked at and may be anything, even 0.
  if (blobFields > 0 && (h.BlobBlockSize <= BlobBlockHeaderSize || h.BlobBlockSize > 65536)) Fail();
}

// Builds the definition from Header_ and Fields_, without indexes; ReadIndexes adds those. The
// password is the caller's argument, used only for an encrypted table. Offsets are cleared because
// places in old records don't apply to the new layout; they stay available as OldOffset in
// Fields_.
TTableDefinition TOldTableReader::MakeDefinition(const std::string& password) const {
  TTableDefinition definition;
  definition.LocaleID = Header_.LocaleID;
  definition.UserMajorVersion = Header_.UserMajor;
  definition.UserMinorVersion = Header_.UserMinor;
  for (const TOldField& field : Fields_) {
    TFieldDescriptor desc = field.Desc;
    desc.Offset = 0;
    definition.Fields.push_back(desc);
  }
  definition.LastAutoInc = static_cast<int32_t>(CarriedAutoInc(Header_.LastRecordID, 0));
  // A table without blob fields may hold 0 here, which counts as 1, rounds up to 8 and is then
  // raised to the minimum. A size of 510 rounds up to 512 before the same comparison.
  definition.BlobBlockSize = std::max<uint32_t>(
      MinBlobBlockSize, RoundUpTo8(std::max<uint32_t>(Header_.BlobBlockSize, 1)));
  definition.Description = Header_.Description;
  definition.Encrypted = Header_.Encrypted;
  if (Header_.Encrypted) definition.Password = password;
  return definition;
}

// Fills the index slots of the definition: slot 0 is the primary index, 1 to count the secondary
// ones, and TextIndexSlot the text index. Needs ReadDefinition first, because key field numbers
// are checked against Fields_.
void TOldTableReader::ReadIndexes(TTableDefinition& definition) {
  TEngineFile& index = OpenFile(Index_, Database_.Settings().TableIndexExtension);
  const uint8_t version = Header_.Version;
  const size_t headSize = version <= 2 ? 2560 : 4096;
  const size_t size = version <= 2 ? 76 : 120;
  std::vector<uint8_t> head(headSize);
  ReadExact(index, 0, head.data(), head.size());
  if (Header_.Encrypted) {
    ScrambleBuffer(head, kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
  }
  const uint8_t count = head[iIndexCount];
  if (count > MaxSecondaryIndexes) Fail();
  const bool wide = size == 120;
  // The version test must come first: the head of versions up to 2 has 2560 bytes and doesn't
  // reach byte 3978.
  const bool noPrimary = version >= 3 && head[iNoPrimary] != 0;
  for (auto& slot : definition.Indexes) slot = TIndexDescriptor{};
  // Runs count + 1 times, as count leaves out the primary index. Descriptor 2 starts at 14 + 2 *
  // 76 = 166 in the narrow layout and at 14 + 2 * 120 = 254 in the wide one.
  for (uint8_t n = 0; n <= count; ++n) {
    const uint8_t* d = head.data() + iDescriptors + n * size;
    if (d[0] > 30) Fail();
    TIndexDescriptor desc;
    desc.Name = GetShortString(d, 31);
    // The key size grew from one byte to two, so the flags after it sit one byte later in the wide
    // layout.
    desc.KeySize = wide ? GetLE16(d + 31) : d[31];
    desc.Descending = d[wide ? 33 : 32] != 0;
    desc.CaseInsensitive = d[wide ? 34 : 33] != 0;
    desc.Unique = d[wide ? 35 : 34] != 0;
    desc.Compression = wide ? d[36] : 0;
    desc.FieldCount = d[wide ? 37 : 35];
    if (desc.FieldCount == 0 || desc.FieldCount > kOldIndexKeyFields) Fail();
    for (size_t k = 0; k < desc.FieldCount; ++k) {
      const uint16_t number = GetLE16(d + (wide ? 54 : 36) + 2 * k);
      if ((number == 0 || number > Fields_.size()) && number != kRecordIDNumber &&
          number != kRecordHashNumber) {
        Fail();
      }
      desc.FieldNumbers[k] = number;
      // The old descriptor has one direction for the whole index, so each key field gets the same
      // one.
      desc.DescendingFields[k] = desc.Descending;
    }
    definition.Indexes[n] = desc;
  }
  // Has to follow the loop, which has already put the stored descriptor into slot 0.
  if (noPrimary) definition.Indexes[0] = DefaultPrimaryIndex();
  definition.IndexCount = count;
  // Older versions leave this slot as cleared above. For version 5 the empty text index is the
  // base that gets its fields below.
  if (version >= 3) definition.Indexes[TextIndexSlot] = EmptyTextIndex();
  if (version == 5) {
    const uint8_t textFields = head[iTextFieldCount];
    if (textFields > kOldIndexKeyFields) Fail();
    TIndexDescriptor& text = definition.Indexes[TextIndexSlot];
    for (size_t k = 0; k < textFields; ++k) {
      const uint16_t number = GetLE16(head.data() + iTextFields + 2 * k);
      // Unlike an ordinary key, the text index may not name the record ID or record hash numbers.
      if (number == 0 || number > Fields_.size()) Fail();
      text.FieldNumbers[k] = number;
    }
    text.FieldCount = textFields;
    ReadTextIndexParams(head.data(), index);
  }
}

namespace {

// The item stream of the old parameter pages, read as the raw chain of a
// version-6 index file is: each length word and byte string lies whole on
// one page, else it starts at the first byte of the next page.
class TOldParamStream {
 public:
  // Keeps only a reference to the pages, so they must outlive the stream. start is the number of
  // header bytes to skip on each page.
  TOldParamStream(const std::vector<std::vector<uint8_t>>& pages, size_t start)
      : Pages_(pages), Start_(start) {}
  bool Read(uint8_t* target, size_t count) {
    const size_t usable = kOldParamPageSize - Start_;
    // An item larger than the usable part of a page could never lie whole on one, so it is refused
    // without moving on.
    if (count > usable) return false;
    // With 4083 usable bytes, a 4-byte length at offset 4081 would end at 4085, so it is read from
    // the start of the next page instead. Running past the last page gives false.
    if (Offset_ + count > usable) {
      ++Page_;
      Offset_ = 0;
    }
    if (Page_ >= Pages_.size()) return false;
    std::memcpy(target, Pages_[Page_].data() + Start_ + Offset_, count);
    Offset_ += count;
    return true;
  }
  bool ReadU32(uint32_t& value) {
    uint8_t bytes[4];
    if (!Read(bytes, sizeof bytes)) return false;
    value = GetLE32(bytes);
    return true;
  }
  // A set is stored with a length before it, which must match the size of TCharSet exactly; the
  // bytes are then taken as little-endian 32-bit words.
  bool ReadSet(TCharSet& set) {
    constexpr size_t kSetBytes = sizeof(TCharSet);
    uint32_t length = 0;
    uint8_t bytes[kSetBytes];
    if (!ReadU32(length) || length != kSetBytes || !Read(bytes, kSetBytes)) return false;
    for (size_t w = 0; w < set.size(); ++w) set[w] = GetLE32(bytes + 4 * w);
    return true;
  }

 private:
  static constexpr size_t kOldParamPageSize = 4096;
  const std::vector<std::vector<uint8_t>>& Pages_;
  size_t Start_;
  size_t Page_ = 0, Offset_ = 0;
};

}  // namespace

// Gathers the page chain first and then decodes the stop words and the two character sets from it,
// in that order. TextParams_ stays empty when the chain is empty.
void TOldTableReader::ReadTextIndexParams(const uint8_t* head, TEngineFile& index) {
  // Every page of the chain must lie in the file and be visited once.
  const int64_t fileSize = index.GetFileSize();
  std::unordered_set<uint32_t> seen;
  std::vector<std::vector<uint8_t>> pages;
  for (uint32_t at = GetLE32(head + iTextParamPage); at != 0;) {
    // A page number met twice means the chain loops; without this test the walk would not end.
    if (!seen.insert(at).second) Fail();
    // Links are page numbers, not byte offsets: page 2 starts at 8192. Zero ends the chain.
    const int64_t offset = static_cast<int64_t>(at) * kOldParamPageSize;
    if (offset + static_cast<int64_t>(kOldParamPageSize) > fileSize) Fail();
    std::vector<uint8_t>& page = pages.emplace_back(kOldParamPageSize);
    ReadExact(index, offset, page.data(), page.size());
    if (Header_.Encrypted) {
      ScrambleBuffer(page, kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
    }
    // The link is part of the scrambled page, so it can be read only after unscrambling.
    at = GetLE32(page.data() + kOldParamNext);
  }
  TextParams_.reset();
  if (pages.empty()) return;
  TOldParamStream stream(pages, kOldParamPageHeader);
  TTextIndexParams params;
  uint32_t count = 0;
  if (!stream.ReadU32(count)) Fail();
  // The count needs no limit of its own: each word takes at least its 4 length bytes, so a false
  // count runs out of pages and fails.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    // Checked before the string is made, so a damaged length can't ask for a huge allocation.
    if (!stream.ReadU32(length) || length > kOldParamPageSize) Fail();
    std::string word(length, '\0');
    if (!stream.Read(reinterpret_cast<uint8_t*>(word.data()), length)) Fail();
    params.StopWords.push_back(std::move(word));
  }
  if (!stream.ReadSet(params.SpaceChars) || !stream.ReadSet(params.IncludeChars)) Fail();
  // Set only after everything has been read, so a failure leaves no half-filled parameters.
  TextParams_ = std::move(params);
}

// Also opens the blob file when the table has blob fields, so trouble with opening it shows here
// and not at the first value.
bool TOldTableReader::HasBlobFile() {
  if (Header_.BlobFieldCount == 0) return false;
  OpenFile(Blob_, Database_.Settings().TableBlobExtension);
  return true;
}

// Record numbers start at 1: with a record length of 100, record 3 lies 200 bytes after
// RecordsStart_. Returns false for a deleted record, whose bytes are still filled in.
bool TOldTableReader::ReadRecord(uint32_t number, std::vector<uint8_t>& record) {
  if (number == 0 || number > Header_.RecordCount()) Fail();
  record.assign(Header_.RecordLength, 0);
  ReadExact(*Data_, RecordsStart_ + static_cast<int64_t>(number - 1) * Header_.RecordLength,
            record.data(), record.size());
  if (Header_.Encrypted) {
    ScrambleBuffer(record, kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
  }
  // The state is in the first byte, which is scrambled with the rest, so this test must follow the
  // unscrambling.
  return record[0] != RECORD_DELETED;
}

// Finds how many blocks the blob file holds. The work is done once; the flag is set last, so a
// header that failed is checked again at the next call.
void TOldTableReader::ReadBlobHeader() {
  if (BlobHeaderRead_) return;
  TEngineFile& blob = OpenFile(Blob_, Database_.Settings().TableBlobExtension);
  uint8_t header[kOldBlobHeaderSize];
  ReadExact(blob, 0, header, sizeof header);
  if (Header_.Encrypted) {
    ScrambleBuffer(header, kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
  }
  const uint32_t blockSize = Header_.BlobBlockSize;
  // Also keeps the division below from having a zero divisor.
  if (blockSize <= BlobBlockHeaderSize) Fail();
  // Place of the next new block, a byte offset up to version 4 and a block number later. With
  // blocks of 512, offset 2048 becomes (2048 - 512) / 512 + 1 = 4, so the file holds 3 blocks and
  // needs 512 + 3 * 512 = 2048 bytes.
  uint32_t next = GetLE32(header + 13);
  if (Header_.Version <= 4) {
    if (next < kOldBlobHeaderSize || (next - kOldBlobHeaderSize) % blockSize != 0) Fail();
    next = (next - kOldBlobHeaderSize) / blockSize + 1;
  }
  if (next == 0) Fail();
  BlobBlocks_ = next - 1;
  const int64_t needed =
      static_cast<int64_t>(kOldBlobHeaderSize) + static_cast<int64_t>(BlobBlocks_) * blockSize;
  if (needed > blob.GetFileSize()) Fail();
  BlobHeaderRead_ = true;
}

uint32_t TOldTableReader::BlobBlockCount() {
  ReadBlobHeader();
  return BlobBlocks_;
}

// Follows the chain of blocks from the reference and joins their data. A reference of 0 fails like
// any other bad link, so callers must sort out fields without a blob beforehand.
std::vector<uint8_t> TOldTableReader::ReadBlobValue(uint32_t reference) {
  ReadBlobHeader();
  const uint32_t blockSize = Header_.BlobBlockSize;
  // A link to block number 1..count; offsets of versions 0..4 must name the
  // start of a block.
  auto toBlock = [&](uint32_t link) -> uint32_t {
    if (Header_.Version <= 4) {
      // With blocks of 512, offset 1024 is block 2, while 1030 is refused because it lies inside a
      // block.
      if (link < kOldBlobHeaderSize || (link - kOldBlobHeaderSize) % blockSize != 0) Fail();
      link = (link - kOldBlobHeaderSize) / blockSize + 1;
    }
    if (link == 0 || link > BlobBlocks_) Fail();
    return link;
  };
  std::vector<uint8_t> value;
  std::vector<uint8_t> block(blockSize);
  uint32_t total = 0;
  uint32_t visited = 0;
  for (uint32_t at = toBlock(reference);;) {
    // A chain longer than the file has blocks loops.
    if (++visited > BlobBlocks_) Fail();
    ReadExact(*Blob_, kOldBlobHeaderSize + static_cast<int64_t>(at - 1) * blockSize, block.data(),
              block.size());
    if (Header_.Encrypted) {
      // Block header and data were scrambled as two separate runs, so they are unscrambled by two
      // calls as well.
      ScrambleBuffer({block.data(), BlobBlockHeaderSize}, kOldFieldsScrambleLow,
                     kOldFieldsScrambleHigh);
      ScrambleBuffer({block.data() + BlobBlockHeaderSize, blockSize - BlobBlockHeaderSize},
                     kOldFieldsScrambleLow, kOldFieldsScrambleHigh);
    }
    const uint16_t used = GetLE16(block.data() + 8);
    if (used > blockSize - BlobBlockHeaderSize) Fail();
    // The total length is taken from the first block only. It is held against what all blocks
    // together could carry before memory is reserved for it.
    if (visited == 1) {
      total = GetLE32(block.data() + 14);
      if (static_cast<uint64_t>(total) >
          static_cast<uint64_t>(BlobBlocks_) * (blockSize - BlobBlockHeaderSize)) {
        Fail();
      }
      value.reserve(total);
    }
    // Blocks may be partly filled, so only the used bytes are taken.
    value.insert(value.end(), block.begin() + BlobBlockHeaderSize,
                 block.begin() + BlobBlockHeaderSize + used);
    const uint32_t next = GetLE32(block.data() + 4);
    // Must come before toBlock, which treats 0 as a damaged link.
    if (next == 0) break;
    at = toBlock(next);
  }
  // The chain must give exactly the length promised by its first block; a lost or extra block
  // shows up here.
  if (value.size() != total) Fail();
  return value;
}

}  // namespace tolvan
