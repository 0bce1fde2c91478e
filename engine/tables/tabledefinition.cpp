/*
 * Checks a table definition and completes it in place. ValidateTableDefinition drives the work:
 * limits of the whole table first, then the fields, then record limits that need the completed
 * fields, and last the indexes, whose key numbers are looked up among those fields. The first
 * breach raises an engine error naming database and table, so a refused definition can be left
 * partly completed. CalcIndexPageSize stands apart: it picks a page size from the widest key and
 * changes nothing.
 */
#include "engine/tables/tabledefinition.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafile.h"
#include "engine/storage/fieldvaluetext.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

namespace {

constexpr size_t kMaxPasswordLength = 128;

// Does not return, which the callers rely on: KeyFields, for one, uses the field pointer right
// after its null test.
[[noreturn]] void Raise(uint16_t code, const TDefinitionContext& where,
                        const std::string& field = {}, const std::string& index = {}) {
  TErrorContext context;
  context.Database = where.Database;
  context.Table = where.Table;
  context.Field = field;
  context.Index = index;
  RaiseError(code, std::move(context));
}

// Trimmed of blanks and cut to `limit` characters.
std::string TrimmedName(const std::string& name, size_t limit) {
  // Trimming comes before the cut, so leading blanks do not use up the limit.
  std::string trimmed(TrimBlanksView(name));
  if (trimmed.size() > limit) trimmed.resize(limit);
  return trimmed;
}

// The unsigned cast matters where char is signed: bytes 128 to 254 would be negative there and
// fail the range test. Digits, blanks and byte 255 are refused.
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

bool IsSizedType(uint8_t type) {
  return type == fldSTRING || type == fldBYTES || type == fldVARBYTES;
}

// The key fields of an index in order: a 0 ends the list, but a 0 before a
// further field number is refused like an unknown field. Each must be a
// field of the table (or RecordID / RecordHash).
std::vector<const TFieldDescriptor*> KeyFields(const TIndexDescriptor& index,
                                               const std::string& indexName,
                                               const std::vector<TFieldDescriptor>& fields,
                                               const TDefinitionContext& where) {
  // The numbers 2, 5, 0, 0 give two fields; 2, 0, 5 raises on the 5, because the list had already
  // ended. The result holds pointers, not copies, so the field list must not be resized while it
  // is in use.
  std::vector<const TFieldDescriptor*> keys;
  bool ended = false;
  for (uint16_t number : index.FieldNumbers) {
    if (number == 0) {
      ended = true;
      continue;
    }
    const TFieldDescriptor* field = FindKeyField(number, fields);
    if (ended || !field) Raise(TOLVAN_INVALIDIDXDESC, where, std::to_string(number), indexName);
    keys.push_back(field);
  }
  return keys;
}

// The bytes of the key fields; BLOB fields are refused.
uint32_t KeyFieldSum(const std::vector<const TFieldDescriptor*>& keys, const std::string& indexName,
                     const TDefinitionContext& where) {
  // An empty key list gives 0, which ValidateIndexDescriptors refuses as an invalid key.
  uint32_t sum = 0;
  for (const TFieldDescriptor* field : keys) {
    if (field->IsBlob()) Raise(TOLVAN_SEARCHCOLREQD, where, field->Name, indexName);
    sum += KeyFieldBytes(*field);
  }
  return sum;
}

}  // namespace

// 4096 stays and 4097 becomes 4104. Above 4294967288 the addition would wrap round to 0, so such
// values are held at 4294967288, the largest multiple of 8 that fits.
uint32_t RoundUpTo8(uint32_t value) {
  return value > UINT32_MAX - 7 ? UINT32_MAX & ~7u : (value + 7) & ~7u;
}

void ValidateTableDefinition(const TDataEngine& engine, TTableDefinition& definition,
                             const TDefinitionContext& context) {
  if (definition.Encrypted) {
    // The trimmed view serves the length test only; the password in the definition keeps its
    // blanks.
    const std::string_view password = TrimBlanksView(definition.Password);
    if (password.empty() || password.size() > kMaxPasswordLength) {
      Raise(TOLVAN_INVALIDPASSWORD, context);
    }
  }
  // Locale 0 is accepted without a lookup.
  if (definition.LocaleID != 0 && !engine.Locales().IsValidLocale(definition.LocaleID)) {
    Raise(TOLVAN_CANNOTLOADLDDRV, context);
  }
  if (definition.Fields.empty() || definition.Fields.size() > MaxTableFields) {
    Raise(TOLVAN_FLDLIMIT, context);
  }
  if (definition.IndexPageSize < MinIndexPageSize || definition.IndexPageSize > MaxIndexPageSize ||
      definition.IndexCount > MaxSecondaryIndexes) {
    Raise(TOLVAN_INDEXLIMIT, context);
  }
  if (!IsValidBlobBlockSize(definition.BlobBlockSize)) Raise(TOLVAN_BLOBLIMIT, context);
  ValidateFieldDescriptors(true, definition.Fields, false, context);
  // The data file numbers its fields by position and refuses any other
  // numbering when it is opened: a table written with numbers out of place
  // could never be opened again.
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    // Numbers 1, 3, 2 are distinct and so pass ValidateFieldDescriptors, but fail here at the
    // second field.
    if (definition.Fields[i].FieldNo != i + 1) {
      Raise(TOLVAN_INVALIDFLDTYPE, context, definition.Fields[i].Name);
    }
  }
  // The record and BLOB limits belong to the definition: checked only when
  // the data file is written, a failure would come after an overwritten
  // table was already emptied.
  const auto blobs = std::count_if(definition.Fields.begin(), definition.Fields.end(),
                                   [](const TFieldDescriptor& f) { return f.IsBlob(); });
  if (static_cast<size_t>(blobs) > MaxBlobFields) Raise(TOLVAN_BLOBLIMIT, context);
  if (CalcRecordLength(definition.Fields) > MaxRecordLength) Raise(TOLVAN_RECTOOBIG, context);
  ValidateIndexDescriptors(definition.IndexPageSize, definition.Indexes, definition.IndexCount,
                           definition.Fields, context);
}

void ValidateFieldDescriptors(bool assignOffsets, std::vector<TFieldDescriptor>& fields,
                              bool computedAllowed, const TDefinitionContext& context) {
  // Kept in 32 bits although a field's offset has 16, so that a long field list cannot wrap the
  // running sum.
  uint32_t offset = RecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    field.Name = TrimmedName(field.Name, MaxFieldNameLength);
    if (field.Name.empty() || SystemFieldNumber(field.Name) != 0 || !IsNameStart(field.Name[0])) {
      Raise(TOLVAN_INVALIDFIELDNAME, context, field.Name);
    }
    for (size_t j = 0; j < fields.size(); ++j) {
      if (j == i) continue;
      // Fields before i already hold their trimmed names, later ones do not yet, so these are
      // trimmed here for the comparison. Names that differ only in outer blanks or beyond the
      // length limit therefore count as equal.
      const std::string other =
          j < i ? fields[j].Name : TrimmedName(fields[j].Name, MaxFieldNameLength);
      if (AnsiSameText(other, field.Name)) Raise(TOLVAN_INVALIDFIELDNAME, context, field.Name);
      // The numbers of RecordID and RecordHash are exempt from the test for duplicates.
      if (field.FieldNo != RECORDID_FIELDNO && field.FieldNo != RECORDHASH_FIELDNO &&
          fields[j].FieldNo == field.FieldNo) {
        Raise(TOLVAN_INVALIDFLDTYPE, context, field.Name);
      }
    }
    if (field.FieldType == fldUNKNOWN) Raise(TOLVAN_INVALIDFLDTYPE, context, field.Name);
    if (IsSizedType(field.FieldType)) {
      const uint16_t limit = field.SubType == fldstWIDECHAR ? MAX_WIDECHAR_SIZE : MAX_STRING_SIZE;
      if (field.Size < 1 || field.Size > limit) Raise(TOLVAN_INVALIDFLDTYPE, context, field.Name);
    } else {
      // A size left over on a type that takes none is cleared rather than refused; decimals are
      // treated likewise below. Both happen before IsValidFieldSize, which thus sees the
      // normalised values.
      field.Size = 0;
    }
    if (field.FieldType != fldBCD) field.Decimals = 0;
    if (!IsValidFieldSize(field.FieldType, field.SubType, field.Size, field.Decimals)) {
      Raise(TOLVAN_INVALIDFLDTYPE, context, field.Name);
    }
    for (const std::string* text : {&field.DefaultValue, &field.MinValue, &field.MaxValue}) {
      if (!IsValidFieldValueText(*text, field.FieldType)) {
        Raise(TOLVAN_INVALIDVCHKSTRUCT, context, field.Name);
      }
    }
    // Level 0 is accepted on any field, levels 1 to 9 only on a BLOB.
    if (field.CompressionLevel != 0 && (!field.IsBlob() || field.CompressionLevel > 9)) {
      Raise(TOLVAN_INVALIDFLDTYPE, context, field.Name);
    }
    if (field.Computed && !computedAllowed) Raise(TOLVAN_INVALIDFLDTYPE, context, field.Name);
    CalcPhysicalSize(field);
    // Computed fields take no room in the record and keep the offset they came with. The others
    // follow each other with one byte added to each physical size: after a first field of 4 bytes
    // the second starts at RecordHeaderSize + 5. An offset beyond 16 bits is held at the maximum
    // instead of wrapping to a small one.
    if (!field.Computed && assignOffsets) {
      field.Offset = static_cast<uint16_t>(std::min<uint32_t>(offset, UINT16_MAX));
      offset += field.PhysicalSize + 1u;
    }
  }
}

void ValidateIndexDescriptors(uint32_t indexPageSize,
                              std::array<TIndexDescriptor, IndexSlotCount>& indexes,
                              uint8_t indexCount, const std::vector<TFieldDescriptor>& fields,
                              const TDefinitionContext& context) {
  // The limit applies to the bytes of the key fields alone, before the 4 extra bytes of a
  // non-unique key.
  const uint32_t keyLimit = MaxKeyFieldBytesFor(indexPageSize);
  // Slot 0 is the primary index and is not included in indexCount: a count of 2 visits slots 0, 1
  // and 2. The second condition keeps the loop off the text index, which has its own rules below.
  for (uint8_t slot = 0; slot <= indexCount && slot < TextIndexSlot; ++slot) {
    TIndexDescriptor& index = indexes[slot];
    std::string shownName;
    if (slot > 0) {
      index.Name = TrimmedName(index.Name, MaxIndexNameLength);
      if (index.Name.empty() || !IsNameStart(index.Name[0])) {
        Raise(TOLVAN_INVALIDINDEXNAME, context, {}, index.Name);
      }
      // Starts at 1 because the primary index has no name of its own; only earlier slots are
      // compared, as their names are already trimmed.
      for (uint8_t other = 1; other < slot; ++other) {
        if (AnsiSameText(indexes[other].Name, index.Name)) {
          Raise(TOLVAN_INDEXEXISTS, context, {}, index.Name);
        }
      }
      shownName = index.Name;
    } else {
      index.Name.clear();
      index.Unique = 1;
      // A primary index without key fields is replaced as a whole by the default one, while a
      // secondary index without any fails the key size test below.
      if (std::all_of(index.FieldNumbers.begin(), index.FieldNumbers.end(),
                      [](uint16_t n) { return n == 0; })) {
        index = DefaultPrimaryIndex();
      }
      shownName = PrimaryIndexName;
    }
    const auto keys = KeyFields(index, shownName, fields, context);
    const uint32_t sum = KeyFieldSum(keys, shownName, context);
    if (sum < 1 || sum > keyLimit) Raise(TOLVAN_INVALIDKEY, context, {}, shownName);
    index.FieldCount = static_cast<uint8_t>(keys.size());
    // Fields of 12 bytes give a KeySize of 12 in a unique index and 16 in any other.
    index.KeySize = static_cast<uint16_t>(sum + (index.Unique ? 0 : 4));
  }
  // The text index is completed whatever indexCount says, and these settings replace the caller's.
  // Its field list may be empty, giving a FieldCount of 0.
  TIndexDescriptor& text = indexes[TextIndexSlot];
  text.Name = TextIndexName;
  text.KeySize = TextIndexKeySize;
  text.Compression = 3;
  text.NoCounts = 1;
  // KeyFieldSum is not used here, since it refuses every BLOB and a memo is allowed in this index.
  const auto keys = KeyFields(text, text.Name, fields, context);
  for (const TFieldDescriptor* field : keys) {
    const bool memo = field->FieldType == fldBLOB && field->SubType == fldstMEMO;
    if (field->FieldType != fldSTRING && !memo) {
      Raise(TOLVAN_SEARCHCOLREQD, context, field->Name, text.Name);
    }
  }
  text.FieldCount = static_cast<uint8_t>(keys.size());
}

uint32_t CalcIndexPageSize(const std::vector<TFieldDescriptor>& fields,
                           const std::array<TIndexDescriptor, IndexSlotCount>& indexes,
                           uint8_t indexCount, const TDefinitionContext& context) {
  uint32_t largest = 0;
  for (uint8_t slot = 0; slot <= indexCount && slot < TextIndexSlot; ++slot) {
    // Works on a copy, so the default primary index put in below does not reach the caller's
    // descriptors.
    TIndexDescriptor index = indexes[slot];
    std::string name = slot == 0 ? PrimaryIndexName : index.Name;
    if (slot == 0) {
      index.Unique = 1;
      if (std::all_of(index.FieldNumbers.begin(), index.FieldNumbers.end(),
                      [](uint16_t n) { return n == 0; })) {
        index = DefaultPrimaryIndex();
      }
    }
    uint32_t size = 0;
    for (const TFieldDescriptor* field : KeyFields(index, name, fields, context)) {
      size += KeyFieldBytes(*field);
    }
    // Here the 4 extra bytes do count towards the size: a non-unique key with 252 bytes of fields
    // comes to 256 and still gets 4096, one with 253 gets 8192.
    if (!index.Unique) size += 4;
    largest = std::max(largest, size);
  }
  // Keys over 512 bytes get 16384 however wide they are; refusing one that is too wide is left to
  // ValidateIndexDescriptors.
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

}  // namespace tolvan
