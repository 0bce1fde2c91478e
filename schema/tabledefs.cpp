/*
 * Finds table and field definitions by name and serves the data and reference tables in their
 * creation order. The orders are kept as plain names and turned into pointers through the same
 * lookup that callers use, which searches four groups of definitions. This happens once, on the
 * first request for each list, and the result is kept for the rest of the program.
 */
#include "schema/tabledefs.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "engine/base/locales.h"
#include "schema/tablefields.h"

namespace lumen {
namespace {

// The size is part of the type: an extra name does not compile, while a missing one leaves an
// empty name that finds no definition and makes Resolve abort. Change the number together with the
// list.
constexpr std::array<std::string_view, 32> kDataTableOrder = {
    "adddedn", "advance", "branch",   "claim",   "clmtype",  "clmtype2", "coname",   "conames",
    "date4ot", "eaben",   "empdata",  "inctype", "leaveadv", "mnmodcod", "mnpsmain", "otcalc",
    "payin",   "payin2",  "pcb2",     "planner", "prefer",   "recur",    "recuremp", "repctrl",
    "repdata", "tamtran", "tfilelst", "todo",    "tp1",      "tp1d",     "tp3",      "uleave",
};

constexpr std::array<std::string_view, 18> kReferenceTableOrder = {
    "country",  "epfctrl",  "epfsch",   "epfsch19", "epfsch20", "epfsch21",
    "ifprefer", "iftblist", "mdaccess", "race",     "religion", "socsch",
    "socsch22", "socsch24", "statrule", "taxallow", "taxtbl",   "taxtbl2",
};

// Scans in order and ignores case, so the first match wins; the pointer leads into the group
// itself, not to a copy.
const TableDef* FindIn(std::span<const TableDef> group, std::string_view name) {
  for (const TableDef& def : group)
    if (tolvan::AnsiSameText(def.name, name)) return &def;
  return nullptr;
}

// The definitions of `order`, resolved once. Every name is defined: a
// missing one is a fault of this library, caught by its tests.
template <size_t N>
std::vector<const TableDef*> Resolve(const std::array<std::string_view, N>& order) {
  std::vector<const TableDef*> defs;
  for (std::string_view name : order) {
    const TableDef* def = FindTableDef(name);
    if (def == nullptr) std::abort();
    defs.push_back(def);
  }
  return defs;
}

}  // namespace

const FieldDef* TableDef::FindField(std::string_view fieldName) const {
  for (const FieldDef& field : fields)
    if (tolvan::AnsiSameText(field.name, fieldName)) return &field;
  return nullptr;
}

// The list is built on the first call, safely even when threads race for it, and the returned span
// stays valid because the vector is static.
std::span<const TableDef* const> DataTableDefs() {
  static const std::vector<const TableDef*> defs = Resolve(kDataTableOrder);
  return defs;
}

std::span<const TableDef* const> ReferenceTableDefs() {
  static const std::vector<const TableDef*> defs = Resolve(kReferenceTableOrder);
  return defs;
}

// Groups are searched in this order, so a name defined in two groups would yield the earlier one.
// Resolve depends on this function, so a table must be in one of the groups before its name goes
// into a creation order.
const TableDef* FindTableDef(std::string_view tableName) {
  for (std::span<const TableDef> group :
       {CompanyTableDefs(), EmployeeTableDefs(), PayrollTableDefs(), ReferenceGroupDefs()}) {
    if (const TableDef* def = FindIn(group, tableName)) return def;
  }
  return nullptr;
}

}  // namespace lumen
