// Values of a dataset's fields with an empty (null) field read as 0, the
// empty date or false, as the payroll runs treat missing values.
#pragma once

#include <cstdint>

#include "core/datehelpers.h"
#include "engine/base/currency.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/field.h"

namespace lumen {

inline tolvan::Currency MoneyOf(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? tolvan::Currency() : field->AsCurrency();
}

inline int32_t IntegerOf(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? 0 : field->AsInteger();
}

inline TDateTime DateOf(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? 0 : field->AsDateTime();
}

inline bool FlagOf(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return !field->IsNull() && field->AsBoolean();
}

}  // namespace lumen
