/*
 * Maps numeric codes to fixed SQL words through switch statements. No state is kept, so the
 * functions can be called in any order. A code outside a switch gives an empty string instead of
 * an error, so a caller that builds SQL from the result has to test for empty.
 */
#include "engine/base/sqltexts.h"

#include "engine/base/fieldtypes.h"

namespace tolvan {

std::string OptimizationText(int code) {
  switch (code) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return {};
  }
}

std::string JoinTypeText(int code) {
  switch (code) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return {};
  }
}

std::string SetOperatorText(int code) {
  switch (code) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return {};
  }
}

std::string SQLTypeText(uint8_t fieldType, uint8_t subType, uint16_t size, uint16_t scale) {
  // The terminator is taken off: 21 gives "20". Without the test for 0 the subtraction would run
  // in int and print "-1".
  const std::string length = std::to_string(size > 0 ? size - 1 : 0);
  switch (fieldType) {
    case fldSTRING:
      if (subType == fldstCHAR) return "CHAR(" + length + ")";
      if (subType == fldstWIDECHAR) return "WIDECHAR(" + length + ")";
      if (subType == fldstGUID) return "GUID";
      // A string subtype that matches none of the tests above, 0 included, still gets a type name
      // here.
      return "VARCHAR(" + length + ")";
    case fldDATE: return "DATE";
    case fldBLOB:
      if (subType == fldstMEMO) return "MEMO";
      if (subType == fldstGRAPHIC) return "GRAPHIC";
      return "BLOB";
    case fldBOOLEAN: return "BOOLEAN";
    case fldSMALLINT: return "SMALLINT";
    case fldINTEGER: return subType == fldstAUTOINC ? "AUTOINC" : "INTEGER";
    case fldFLOAT: return subType == fldstMONEY ? "MONEY" : "FLOAT";
    case fldBCD: return "DECIMAL(0," + std::to_string(scale) + ")";
    // Byte fields print their size whole, with nothing taken off as for strings: 16 gives
    // "BYTES(16)".
    case fldBYTES: return "BYTES(" + std::to_string(size) + ")";
    case fldTIME: return "TIME";
    case fldTIMESTAMP: return "TIMESTAMP";
    case fldWORD: return "WORD";
    case fldVARBYTES: return "VARBYTES(" + std::to_string(size) + ")";
    case fldLARGEINT: return "LARGEINT";
    default: return {};
  }
}

}  // namespace tolvan
