/*
 * Maps a field's type and subtype codes to byte sizes and checks declared sizes against them. The
 * slot in a record and the buffer of an expression value are sized separately, because a BLOB
 * takes 8 bytes in the record but 513 as a value. CalcFieldPhysicalSize works with whatever size
 * it is given, so the limits hold only where IsValidFieldSize has been asked. The functions share
 * no state.
 */
#include "engine/base/fieldtypes.h"

#include "engine/base/locales.h"

namespace tolvan {

uint32_t CalcFieldPhysicalSize(uint8_t type, uint8_t subType, uint16_t declaredSize) {
  switch (type) {
    case fldSTRING:
      // The terminator adds one byte here, not two: WIDECHAR(10) takes 21 bytes. The unsigned
      // 32-bit arithmetic keeps 65535 characters from wrapping at 16 bits, giving 131071.
      if (subType == fldstWIDECHAR) return 2u * declaredSize + 1u;
      return declaredSize + 1u;  // zero terminator
    case fldDATE: return DATE_SIZE;
    case fldBLOB: return BLOB_SIZE;
    case fldBOOLEAN: return BOOLEAN_SIZE;
    case fldSMALLINT: return SMALLINT_SIZE;
    case fldINTEGER: return INTEGER_SIZE;
    case fldFLOAT: return FLOAT_SIZE;
    case fldBCD: return BCD_SIZE;
    case fldTIME: return TIME_SIZE;
    case fldTIMESTAMP: return TIMESTAMP_SIZE;
    case fldWORD: return WORD_SIZE;
    case fldLARGEINT: return LARGEINT_SIZE;
    case fldBYTES:
    case fldVARBYTES:
    default: return declaredSize;
  }
}

uint32_t GetMaxFieldSizeForType(uint8_t type, uint8_t subType) {
  switch (type) {
    case fldSTRING:
      if (subType == fldstWIDECHAR) return CalcFieldPhysicalSize(type, subType, MAX_WIDECHAR_SIZE);
      if (subType == fldstGUID) return GUID_STRING_SIZE + 1u;
      return MAX_STRING_SIZE + 1u;
    case fldBLOB:
    case fldBYTES:
    case fldVARBYTES: return MAX_STRING_SIZE + 1u;
    case fldDATE:
    case fldINTEGER:
    case fldTIME: return 4;
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldWORD: return 2;
    case fldFLOAT:
    case fldTIMESTAMP:
    case fldLARGEINT: return 8;
    case fldBCD: return BCD_SIZE;
    default: return 0;
  }
}

bool IsValidFieldSize(uint8_t type, uint8_t subType, uint16_t declaredSize, uint8_t decimals) {
  if (type == fldUNKNOWN) return false;
  // Tested before the switch, so that an unknown type code with decimals is refused too, although
  // its size would pass.
  if (decimals != 0 && (type != fldBCD || decimals > MAX_BCD_SCALE)) return false;
  switch (type) {
    case fldSTRING:
      if (subType == fldstGUID) return declaredSize == GUID_STRING_SIZE;
      if (subType == fldstWIDECHAR) return declaredSize >= 1 && declaredSize <= MAX_WIDECHAR_SIZE;
      return declaredSize >= 1 && declaredSize <= MAX_STRING_SIZE;
    case fldBYTES:
    case fldVARBYTES: return declaredSize >= 1 && declaredSize <= MAX_STRING_SIZE;
    case fldDATE:
    case fldBLOB:
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldINTEGER:
    case fldFLOAT:
    case fldBCD:
    case fldTIME:
    case fldTIMESTAMP:
    case fldWORD:
    // The type code alone fixes the size, so an INTEGER with a declared 4 is refused.
    case fldLARGEINT: return declaredSize == 0;
    default: return true;  // unknown codes carry their own size
  }
}

uint16_t SystemFieldNumber(std::string_view name) {
  if (AnsiSameText(name, RECORDID_NAME)) return RECORDID_FIELDNO;
  if (AnsiSameText(name, RECORDHASH_NAME)) return RECORDHASH_FIELDNO;
  return 0;
}

}  // namespace tolvan
