#include "engine/base/fieldtypes.h"

namespace tolvan {

uint32_t CalcFieldPhysicalSize(uint8_t type, uint8_t subType, uint16_t declaredSize) {
  switch (type) {
    case fldSTRING:
      if (subType == fldstWIDECHAR) return 2u * declaredSize + 1u;
      return declaredSize + 1u;  // zero terminator
    case fldDATE:
      return DATE_SIZE;
    case fldBLOB:
      return BLOB_SIZE;
    case fldBOOLEAN:
      return BOOLEAN_SIZE;
    case fldSMALLINT:
      return SMALLINT_SIZE;
    case fldINTEGER:
      return INTEGER_SIZE;
    case fldFLOAT:
      return FLOAT_SIZE;
    case fldBCD:
      return BCD_SIZE;
    case fldTIME:
      return TIME_SIZE;
    case fldTIMESTAMP:
      return TIMESTAMP_SIZE;
    case fldWORD:
      return WORD_SIZE;
    case fldLARGEINT:
      return LARGEINT_SIZE;
    case fldBYTES:
    case fldVARBYTES:
    default:
      return declaredSize;
  }
}

uint32_t GetMaxFieldSizeForType(uint8_t type, uint8_t subType) {
  switch (type) {
    case fldSTRING:
      if (subType == fldstWIDECHAR) return MAX_WIDECHAR_SIZE;
      if (subType == fldstGUID) return GUID_STRING_SIZE + 1u;
      return MAX_STRING_SIZE + 1u;
    case fldBLOB:
    case fldBYTES:
    case fldVARBYTES:
      return MAX_STRING_SIZE + 1u;
    case fldDATE:
    case fldINTEGER:
    case fldTIME:
      return 4;
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldWORD:
      return 2;
    case fldFLOAT:
    case fldTIMESTAMP:
    case fldLARGEINT:
      return 8;
    case fldBCD:
      return BCD_SIZE;
    default:
      return 0;
  }
}

bool IsValidFieldSize(uint8_t type, uint8_t subType, uint16_t declaredSize, uint8_t decimals) {
  if (type == fldUNKNOWN) return false;
  if (decimals != 0 && (type != fldBCD || decimals > MAX_BCD_SCALE)) return false;
  switch (type) {
    case fldSTRING:
      if (subType == fldstGUID) return declaredSize == GUID_STRING_SIZE;
      if (subType == fldstWIDECHAR) return declaredSize >= 1 && declaredSize <= MAX_WIDECHAR_SIZE;
      return declaredSize >= 1 && declaredSize <= MAX_STRING_SIZE;
    case fldBYTES:
    case fldVARBYTES:
      return declaredSize >= 1 && declaredSize <= MAX_STRING_SIZE;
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
    case fldLARGEINT:
      return declaredSize == 0;
    default:
      return true;  // unknown codes carry their own size
  }
}

std::string_view FieldTypeName(uint8_t type, uint8_t subType) {
  switch (type) {
    case fldSTRING:
      switch (subType) {
        case fldstCHAR:
          return "CHAR";
        case fldstWIDECHAR:
          return "WIDECHAR";
        case fldstGUID:
          return "GUID";
        default:
          return "VARCHAR";
      }
    case fldDATE:
      return "DATE";
    case fldBLOB:
      switch (subType) {
        case fldstMEMO:
          return "MEMO";
        case fldstGRAPHIC:
          return "GRAPHIC";
        default:
          return "BLOB";
      }
    case fldBOOLEAN:
      return "BOOLEAN";
    case fldSMALLINT:
      return "SMALLINT";
    case fldINTEGER:
      return subType == fldstAUTOINC ? "AUTOINC" : "INTEGER";
    case fldFLOAT:
      return subType == fldstMONEY ? "MONEY" : "FLOAT";
    case fldBCD:
      return "DECIMAL";
    case fldBYTES:
      return "BYTES";
    case fldTIME:
      return "TIME";
    case fldTIMESTAMP:
      return "TIMESTAMP";
    case fldWORD:
      return "WORD";
    case fldVARBYTES:
      return "VARBYTES";
    case fldLARGEINT:
      return "LARGEINT";
    default:
      return {};
  }
}

namespace {

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

uint16_t SystemFieldNumber(std::string_view name) {
  if (SameTextAscii(name, RECORDID_NAME)) return RECORDID_FIELDNO;
  if (SameTextAscii(name, RECORDHASH_NAME)) return RECORDHASH_FIELDNO;
  return 0;
}

}  // namespace tolvan
