// Field descriptor encoding.
#include "engine/storage/fielddesc.h"

#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

bool TFieldDescriptor::IsBlob() const { return FieldType == fldBLOB; }
bool TFieldDescriptor::IsString() const { return FieldType == fldSTRING; }
// The subtype counts only together with INTEGER, so the same subtype number on another type does
// not make the field auto-increment.
bool TFieldDescriptor::IsAutoInc() const {
  return FieldType == fldINTEGER && SubType == fldstAUTOINC;
}

// The caller supplies all 768 bytes. Clearing them first is what leaves the reserved tail from
// offset 481 as zeros, since no later line writes there.
void EncodeFieldDescriptor(const TFieldDescriptor& d, uint8_t* out) {
  std::memset(out, 0, FieldDescriptorSize);
  PutLE16(out + 0, d.FieldNo);
  PutShortString(out + 2, 61, d.Name);
  PutShortString(out + 63, 101, d.Description);
  out[164] = d.FieldType;
  out[165] = d.SubType;
  PutLE16(out + 166, d.Size);
  out[168] = d.Decimals;
  PutLE16(out + 169, d.PhysicalSize);
  out[171] = d.PhysicalDecimals;
  PutLE16(out + 172, d.Offset);
  out[174] = d.Required;
  out[175] = d.CharCase;
  PutShortString(out + 176, 101, d.MinValue);
  PutShortString(out + 277, 101, d.MaxValue);
  PutShortString(out + 378, 101, d.DefaultValue);
  out[479] = d.CompressionLevel;
  out[480] = d.Computed;
}

// Reads the same offsets as EncodeFieldDescriptor, so a change to one must be matched in the
// other. Types, sizes and flags are taken as stored, without a range check, and the reserved bytes
// are ignored.
TFieldDescriptor DecodeFieldDescriptor(const uint8_t* in) {
  TFieldDescriptor d;
  d.FieldNo = GetLE16(in + 0);
  d.Name = GetShortString(in + 2, 61);
  d.Description = GetShortString(in + 63, 101);
  d.FieldType = in[164];
  d.SubType = in[165];
  d.Size = GetLE16(in + 166);
  d.Decimals = in[168];
  d.PhysicalSize = GetLE16(in + 169);
  d.PhysicalDecimals = in[171];
  d.Offset = GetLE16(in + 172);
  d.Required = in[174];
  d.CharCase = in[175];
  d.MinValue = GetShortString(in + 176, 101);
  d.MaxValue = GetShortString(in + 277, 101);
  d.DefaultValue = GetShortString(in + 378, 101);
  d.CompressionLevel = in[479];
  d.Computed = in[480];
  return d;
}

// Type, subtype, declared size and decimals must be set before the call.
void CalcPhysicalSize(TFieldDescriptor& d) {
  uint32_t size = CalcFieldPhysicalSize(d.FieldType, d.SubType, d.Size);
  // Capped because the field holds 16 bits: a size of 65537 would otherwise wrap to 1.
  d.PhysicalSize = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  d.PhysicalDecimals = CalcFieldPhysicalDecimals(d.Decimals);
}

// Built once, on the first call, and shared from then on, so callers may keep the reference. The
// declared size stays 0, as for other INTEGER fields.
const TFieldDescriptor& RecordIDDescriptor() {
  static const TFieldDescriptor desc = [] {
    TFieldDescriptor d;
    d.FieldNo = RECORDID_FIELDNO;
    d.Name = std::string(RECORDID_NAME);
    d.FieldType = fldINTEGER;
    d.PhysicalSize = RECORDID_SIZE;
    d.Offset = RECORDID_OFFSET;
    return d;
  }();
  return desc;
}

const TFieldDescriptor& RecordHashDescriptor() {
  static const TFieldDescriptor desc = [] {
    TFieldDescriptor d;
    d.FieldNo = RECORDHASH_FIELDNO;
    d.Name = std::string(RECORDHASH_NAME);
    d.FieldType = fldBYTES;
    d.SubType = fldstRECORDHASH;
    // BYTES carries a declared size, so it is set along with the physical size, which is assigned
    // here without CalcPhysicalSize.
    d.Size = RECORDHASH_SIZE;
    d.PhysicalSize = RECORDHASH_SIZE;
    d.Offset = RECORDHASH_OFFSET;
    return d;
  }();
  return desc;
}

}  // namespace tolvan
