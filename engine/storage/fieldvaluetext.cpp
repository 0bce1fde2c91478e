// Value texts of field definitions.
#include "engine/storage/fieldvaluetext.h"

#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/valuechecks.h"

namespace tolvan {

bool IsValidFieldValueText(std::string_view text, uint8_t fieldType) {
  // Must come before the switch, whose BLOB case refuses whatever reaches it.
  if (text.empty()) return true;
  switch (fieldType) {
    case fldBLOB: return false;
    case fldDATE: return AnsiSameText(text, "CURRENT_DATE") || IsDateText(text);
    case fldTIME: return AnsiSameText(text, "CURRENT_TIME") || IsTimeText(text);
    // A date or a time alone is enough here, so 2024-02-29 passes without a time part.
    case fldTIMESTAMP:
      return AnsiSameText(text, "CURRENT_TIMESTAMP") || AnsiSameText(text, "CURRENT_DATE") ||
             AnsiSameText(text, "CURRENT_TIME") || IsDateText(text) || IsTimestampText(text) ||
             IsTimeText(text);
    case fldBOOLEAN: return AnsiSameText(text, "TRUE") || AnsiSameText(text, "FALSE");
    // Each integer type has its own range check: 32768 is refused for SMALLINT, though it fits an
    // INTEGER.
    case fldSMALLINT: return IsSmallIntText(text);
    case fldWORD: return IsWordText(text);
    case fldINTEGER: return IsIntegerText(text);
    case fldLARGEINT: return IsLargeIntText(text);
    case fldFLOAT: return IsFloatText(text);
    case fldBCD: return IsBcdText(text);
    // Strings, bytes and unknown type numbers end here, so an unrecognised type is not reported by
    // this check.
    default: return true;
  }
}

}  // namespace tolvan
