/*
 * Translates a platform field type into the engine's type and subtype codes with a single switch
 * that keeps no state and raises no error. The subtype tells apart platform types that share an
 * engine type, such as ftInteger and ftAutoInc. A type without a case comes back as 0/0, so the
 * caller has to test for Type 0.
 */
#include "engine/datasets/fieldtypemap.h"

#include "engine/base/fieldtypes.h"

namespace tolvan {

TEngineFieldType EngineFieldType(TFieldType type) {
  switch (type) {
    case ftString: return {fldSTRING, fldstNONE};
    case ftFixedChar: return {fldSTRING, fldstCHAR};
    case ftWideString: return {fldSTRING, fldstWIDECHAR};
    case ftGuid: return {fldSTRING, fldstGUID};
    case ftDate: return {fldDATE, fldstNONE};
    // These six kinds share one pair of codes, so the platform type cannot be recovered from the
    // result.
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob: return {fldBLOB, fldstNONE};
    case ftMemo:
    case ftFmtMemo: return {fldBLOB, fldstMEMO};
    case ftGraphic: return {fldBLOB, fldstGRAPHIC};
    case ftBoolean: return {fldBOOLEAN, fldstNONE};
    case ftSmallint: return {fldSMALLINT, fldstNONE};
    case ftInteger: return {fldINTEGER, fldstNONE};
    case ftAutoInc: return {fldINTEGER, fldstAUTOINC};
    case ftFloat: return {fldFLOAT, fldstNONE};
    case ftCurrency: return {fldFLOAT, fldstMONEY};
    case ftBCD: return {fldBCD, fldstNONE};
    case ftBytes: return {fldBYTES, fldstNONE};
    case ftTime: return {fldTIME, fldstNONE};
    case ftDateTime: return {fldTIMESTAMP, fldstNONE};
    case ftWord: return {fldWORD, fldstNONE};
    case ftVarBytes: return {fldVARBYTES, fldstNONE};
    case ftCursor: return {17, fldstNONE};
    case ftLargeint: return {fldLARGEINT, fldstNONE};
    case ftADT: return {20, fldstNONE};
    case ftArray: return {21, fldstNONE};
    case ftReference: return {22, fldstNONE};
    case ftDataSet: return {23, fldstNONE};
    // The empty braces take the member defaults of the struct, which are 0 for both codes.
    default: return {};
  }
}

}  // namespace tolvan
