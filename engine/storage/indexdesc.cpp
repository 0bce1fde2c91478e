// Index descriptor encoding.
#include "engine/storage/indexdesc.h"

#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexkey.h"

namespace tolvan {

// `out` must have room for all 768 bytes. The memset is what zeroes the unused ranges 63 to 125
// and 518 to 767, which no later line writes.
void EncodeIndexDescriptor(const TIndexDescriptor& d, uint8_t* out) {
  std::memset(out, 0, IndexDescriptorSize);
  PutShortString(out, 61, d.Name);
  PutLE16(out + 61, d.KeySize);
  out[126] = d.Descending;
  out[127] = d.CaseInsensitive;
  out[128] = d.Unique;
  out[129] = d.Compression;
  out[130] = d.FieldCount;
  // All 128 entries are written whatever FieldCount says, so a decoded descriptor compares equal
  // to the one encoded. The last entry, i = 127, puts its flag at 258 and its number at 513 and
  // 514, right before NoCounts at 515.
  for (size_t i = 0; i < MaxIndexKeyFields; ++i) {
    out[131 + i] = d.DescendingFields[i];
    PutLE16(out + 259 + 2 * i, d.FieldNumbers[i]);
  }
  out[515] = d.NoCounts;
  out[516] = d.ChangedMark;
  out[517] = d.RemoveMark;
}

TIndexDescriptor DecodeIndexDescriptor(const uint8_t* in) {
  TIndexDescriptor d;
  d.Name = GetShortString(in, 61);
  d.KeySize = GetLE16(in + 61);
  d.Descending = in[126];
  d.CaseInsensitive = in[127];
  d.Unique = in[128];
  d.Compression = in[129];
  d.FieldCount = in[130];
  for (size_t i = 0; i < MaxIndexKeyFields; ++i) {
    d.DescendingFields[i] = in[131 + i];
    d.FieldNumbers[i] = GetLE16(in + 259 + 2 * i);
  }
  d.NoCounts = in[515];
  d.ChangedMark = in[516];
  d.RemoveMark = in[517];
  return d;
}

TIndexDescriptor DefaultPrimaryIndex() {
  TIndexDescriptor d;
  d.KeySize = 5;
  d.Unique = 1;
  d.FieldCount = 1;
  d.FieldNumbers[0] = RECORDID_FIELDNO;
  return d;
}

TIndexDescriptor EmptyTextIndex() {
  TIndexDescriptor d;
  d.Name = TextIndexName;
  d.KeySize = TextIndexKeySize;
  d.Compression = 3;
  d.NoCounts = 1;
  return d;
}

// Looks at the first key field only; name, key size and the other fields do not matter.
bool IsDefaultPrimaryIndex(const TIndexDescriptor& d) {
  return d.FieldNumbers[0] == RECORDID_FIELDNO;
}

const TFieldDescriptor* FindKeyField(uint16_t number, const std::vector<TFieldDescriptor>& fields) {
  if (number == RECORDID_FIELDNO) return &RecordIDDescriptor();
  if (number == RECORDHASH_FIELDNO) return &RecordHashDescriptor();
  // Zero is what unused entries of FieldNumbers hold, so it must never match a table field.
  if (number == 0) return nullptr;
  for (const auto& f : fields) {
    if (f.FieldNo == number) return &f;
  }
  return nullptr;
}

uint32_t KeyFieldBytes(const TFieldDescriptor& field) {
  // Works on a copy, because CalcPhysicalSize changes the descriptor it is given and the caller's
  // must stay as it is.
  TFieldDescriptor sized = field;
  CalcPhysicalSize(sized);
  return GetFieldKeySize(sized) + 1u;
}

}  // namespace tolvan
