// Values of a dataset's fields with an empty (null) field read as 0, the
// empty date or false, as the payroll runs treat missing values.
#pragma once

#include <cstdint>

#include "core/datehelpers.h"
#include "engine/base/currency.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/field.h"

namespace lumen {

// A field of the value's own type reads NULL as 0, false or the empty date
// through its reader already: one read instead of asking IsNull first.
// Other fields may refuse the reader, so NULL is asked about first.
inline tolvan::Currency MoneyOf(const tolvan::TField& field) {
  if (field.DataType() == tolvan::ftBCD) return field.AsCurrency();
  return field.IsNull() ? tolvan::Currency() : field.AsCurrency();
}

inline int32_t IntegerOf(const tolvan::TField& field) {
  switch (field.DataType()) {
    case tolvan::ftSmallint:
    case tolvan::ftInteger:
    case tolvan::ftWord:
    case tolvan::ftAutoInc:
    case tolvan::ftLargeint: return field.AsInteger();
    default: return field.IsNull() ? 0 : field.AsInteger();
  }
}

inline TDateTime DateOf(const tolvan::TField& field) {
  switch (field.DataType()) {
    case tolvan::ftDate:
    case tolvan::ftTime:
    case tolvan::ftDateTime: return field.AsDateTime();
    default: return field.IsNull() ? 0 : field.AsDateTime();
  }
}

inline bool FlagOf(const tolvan::TField& field) {
  if (field.DataType() == tolvan::ftBoolean) return field.AsBoolean();
  return !field.IsNull() && field.AsBoolean();
}

inline tolvan::Currency MoneyOf(const tolvan::TDataSet& data, const char* name) {
  return MoneyOf(*data.FieldByName(name));
}

inline int32_t IntegerOf(const tolvan::TDataSet& data, const char* name) {
  return IntegerOf(*data.FieldByName(name));
}

inline TDateTime DateOf(const tolvan::TDataSet& data, const char* name) {
  return DateOf(*data.FieldByName(name));
}

inline bool FlagOf(const tolvan::TDataSet& data, const char* name) {
  return FlagOf(*data.FieldByName(name));
}

}  // namespace lumen
