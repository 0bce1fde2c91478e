/*
 * Gives field types their names for messages and tells which of them are BLOB types.
 */
#include "engine/datasets/dbtypes.h"

#include <array>

namespace tolvan {

std::string_view FieldTypeName(TFieldType type) {
  // Indexed by the enumeration's value, so a type added or moved there needs the same change here.
  static constexpr std::array<std::string_view, kFieldTypeCount> kNames = {
      "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
      "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
      "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "dBaseOle",
      "TypedBinary", "Cursor",    "FixedChar", "WideString", "Largeint", "ADT",        "Array",
      "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
      "Guid",        "TimeStamp", "FMTBcd"};
  // A value cast from outside the enumeration, such as 38, reads "Unknown".
  return type < kNames.size() ? kNames[type] : "Unknown";
}

bool IsBlobType(TFieldType type) {
  // Relies on the enumeration's order; the two Ora types lie outside the range.
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}

}  // namespace tolvan
