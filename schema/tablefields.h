// Short constructors of field and index definitions for the table lists of
// tabledefs_*.cpp, and the group lists those files define. Internal to the
// schema library.
#pragma once

#include <span>
#include <string_view>

#include "schema/tabledefs.h"

namespace lumen::fielddef {

using tolvan::TFieldType;

constexpr FieldDef AutoInc(std::string_view name) { return {name, tolvan::ftAutoInc, 0, {}}; }
constexpr FieldDef Int(std::string_view name, std::string_view def = {}) {
  return {name, tolvan::ftInteger, 0, def};
}
constexpr FieldDef Str(std::string_view name, int size, std::string_view def = {}) {
  return {name, tolvan::ftString, size, def};
}
constexpr FieldDef Bool(std::string_view name, std::string_view def = {}) {
  return {name, tolvan::ftBoolean, 0, def};
}
// A decimal with 2 decimals: money, days, hours and rates.
constexpr FieldDef Dec(std::string_view name, std::string_view def = {}) {
  return {name, tolvan::ftBCD, 2, def};
}
constexpr FieldDef Float(std::string_view name, std::string_view def = {}) {
  return {name, tolvan::ftFloat, 0, def};
}
constexpr FieldDef Date(std::string_view name) { return {name, tolvan::ftDate, 0, {}}; }
constexpr FieldDef Time(std::string_view name, std::string_view def = {}) {
  return {name, tolvan::ftTime, 0, def};
}
constexpr FieldDef DateTime(std::string_view name) { return {name, tolvan::ftDateTime, 0, {}}; }
constexpr FieldDef Memo(std::string_view name) { return {name, tolvan::ftMemo, 0, {}}; }

constexpr IndexDef Primary(std::string_view fields,
                           tolvan::TIndexCompression compression = tolvan::icNone) {
  return {{}, fields, true, compression};
}
// A secondary index named after its first field (or given its own fields).
constexpr IndexDef Index(std::string_view name, std::string_view fields = {},
                         tolvan::TIndexCompression compression = tolvan::icNone) {
  return {name, fields.empty() ? name : fields, false, compression};
}

}  // namespace lumen::fielddef

namespace lumen {

// The definitions of each group of tables, in no particular order.
std::span<const TableDef> CompanyTableDefs();    // company, users, reports, work
std::span<const TableDef> EmployeeTableDefs();   // employee, leave, claims, planner
std::span<const TableDef> PayrollTableDefs();    // pay records, overtime, tax forms
std::span<const TableDef> ReferenceGroupDefs();  // the reference tables and pcbtbl

}  // namespace lumen
