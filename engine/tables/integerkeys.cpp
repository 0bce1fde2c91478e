/*
 * Works out once, from an index's descriptor and the table's fields, where each key field lies in
 * the record and in the key, so that Build and Rank can later copy bytes by position alone.
 */
#include "engine/tables/integerkeys.h"

#include <bit>

#include "engine/base/fieldtypes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

std::optional<TIntegerKeys> TIntegerKeys::For(const TIndexDescriptor& index,
                                               const std::vector<TFieldDescriptor>& fields,
                                               size_t recordLength) {
  // Values are copied as the little-endian numbers the record holds.
  if constexpr (std::endian::native != std::endian::little) return std::nullopt;
  if (index.FieldCount < 1 || index.FieldCount > kMaxFields || recordLength < RecordHeaderSize)
    return std::nullopt;
  TIntegerKeys keys;
  keys.Unique_ = index.Unique != 0;
  for (size_t i = 0; i < index.FieldCount; ++i) {
    const uint16_t number = index.FieldNumbers[i];
    const TFieldDescriptor* field = FindKeyField(number, fields);
    if (!field || field->FieldType != fldINTEGER || field->Computed) return std::nullopt;
    TField& f = keys.Fields_[i];
    f.System = number == RECORDID_FIELDNO;
    f.At = f.System ? uint32_t{RECORDID_OFFSET} : field->Offset;
    f.Start = keys.FieldBytes_;
    if (!f.System && f.At < RecordHeaderSize) return std::nullopt;
    // Build checks no bounds, so the field must fit here: a column takes its NULL byte and 4 value
    // bytes, the RecordID 4.
    if (size_t{f.At} + (f.System ? 4u : 5u) > recordLength) return std::nullopt;
    // The RecordID takes 5 as well, since Build puts a NULL byte before it: a column and then the
    // RecordID start at 0 and 5.
    keys.FieldBytes_ += 5;
    if (index.DescendingFields[i] != 0) keys.Ascending_ = false;
  }
  keys.Count_ = index.FieldCount;
  return keys;
}

}  // namespace tolvan
