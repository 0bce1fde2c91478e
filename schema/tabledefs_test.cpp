/*
 * Checks the table definitions against facts written out a second time, so that a slip in a
 * definition shows up as a difference. One parameterized test looks up each table of a hand-kept
 * list and compares its field count and primary index style. A second test walks both definition
 * lists and applies the limits of the engine to names, defaults and index fields. The last one
 * covers lookup by name, the sizes of the lists and the one table that lookup finds although
 * neither list holds it.
 */
#include "schema/tabledefs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/base/currency.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Field counts and key styles as the table lists of the data model give
// them, transcribed apart from the definitions. Record-keyed: the primary
// index on `record`; identity-keyed: on RecordID with a "record" index;
// neither: on RecordID without an index on `record`.
enum class Key { Record, Identity, Neither };

// One expected table. A field added to or dropped from a definition must be matched by the count
// here, or the case of that table fails.
struct ShapeCase {
  const char* table;
  size_t fields;
  Key key;
};

// clang-format off
const ShapeCase kShapes[] = {
    {"adddedn", 6, Key::Identity},   {"advance", 5, Key::Record},     {"branch", 3, Key::Identity},
    {"claim", 12, Key::Identity},    {"clmtype", 5, Key::Identity},   {"clmtype2", 9, Key::Identity},
    {"coname", 3, Key::Identity},    {"conames", 4, Key::Identity},   {"date4ot", 3, Key::Record},
    {"eaben", 49, Key::Record},      {"empdata", 104, Key::Record},   {"inctype", 10, Key::Identity},
    {"leaveadv", 8, Key::Record},    {"mnmodcod", 4, Key::Record},    {"mnpsmain", 12, Key::Record},
    {"otcalc", 18, Key::Record},     {"payin", 150, Key::Record},     {"payin2", 5, Key::Identity},
    {"pcb2", 95, Key::Identity},     {"planner", 8, Key::Identity},   {"prefer", 114, Key::Record},
    {"recur", 6, Key::Identity},     {"recuremp", 7, Key::Identity},  {"repctrl", 41, Key::Identity},
    {"repdata", 5, Key::Record},     {"tamtran", 6, Key::Record},     {"tfilelst", 2, Key::Neither},
    {"todo", 4, Key::Identity},      {"tp1", 5, Key::Identity},       {"tp1d", 6, Key::Identity},
    {"tp3", 19, Key::Identity},      {"uleave", 5, Key::Record},
    {"country", 3, Key::Record},     {"epfctrl", 7, Key::Identity},   {"epfsch", 20, Key::Record},
    {"epfsch19", 20, Key::Record},   {"epfsch20", 18, Key::Record},   {"epfsch21", 20, Key::Record},
    {"ifprefer", 4, Key::Identity},  {"iftblist", 10, Key::Identity}, {"mdaccess", 8, Key::Identity},
    {"race", 3, Key::Identity},      {"religion", 3, Key::Identity},  {"socsch", 8, Key::Neither},
    {"socsch22", 8, Key::Neither},   {"socsch24", 8, Key::Neither},   {"statrule", 6, Key::Identity},  {"taxallow", 10, Key::Identity},
    {"taxtbl", 7, Key::Identity},    {"taxtbl2", 6, Key::Identity},   {"pcbtbl", 46, Key::Identity},
};
// clang-format on

class TableShape : public testing::TestWithParam<ShapeCase> {};

// Takes the definition through FindTableDef, so pcbtbl is covered too. The two ASSERT lines stop
// the case before a null definition or an empty index list is used. The primary index must come
// first in the list and have no name.
TEST_P(TableShape, HasItsFieldsAndKeyStyle) {
  const ShapeCase& c = GetParam();
  const TableDef* def = FindTableDef(c.table);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->fields.size(), c.fields);
  ASSERT_FALSE(def->indexes.empty());
  const IndexDef& primary = def->indexes[0];
  EXPECT_TRUE(primary.primary);
  EXPECT_TRUE(primary.name.empty());
  bool recordIndex = false;
  // The search starts behind the primary index, so a primary on `record` does not count as the
  // secondary one. Both name and field list must be exactly "record".
  for (const IndexDef& index : def->indexes.subspan(1))
    recordIndex = recordIndex || (index.name == "record" && index.fields == "record");
  switch (c.key) {
    case Key::Record:
      EXPECT_EQ(primary.fields, "record");
      EXPECT_FALSE(recordIndex);
      break;
    case Key::Identity:
      EXPECT_EQ(primary.fields, "RecordID");
      EXPECT_TRUE(recordIndex);
      break;
    case Key::Neither:
      EXPECT_EQ(primary.fields, "RecordID");
      EXPECT_FALSE(recordIndex);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Schema, TableShape, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.table);
                         });

// What the engine would refuse or silently change: names too long or
// repeated, a default that its field cannot hold (a text longer than the
// string, a number or flag that does not read), an index on a field the
// table lacks, too many indexes.
TEST(TableDefs, EveryDefinitionIsOneTheEngineStoresAsWritten) {
  std::set<std::string_view> tables;
  for (std::span<const TableDef* const> list : {DataTableDefs(), ReferenceTableDefs()}) {
    for (const TableDef* def : list) {
      SCOPED_TRACE(std::string(def->name));
      // The set spans both lists, so a name found in the data list and again in the reference list
      // fails here.
      EXPECT_TRUE(tables.insert(def->name).second);
      EXPECT_LE(def->description.size(), tolvan::MaxDefinitionValueLength);
      std::set<std::string> names;
      for (const FieldDef& field : def->fields) {
        SCOPED_TRACE(std::string(field.name));
        EXPECT_TRUE(names.insert(std::string(field.name)).second);
        EXPECT_LE(field.name.size(), tolvan::MaxDefinitionNameLength);
        const std::string_view value = field.defaultValue;
        // An empty text means no default. Skipping it before the switch keeps fields of other
        // types, such as dates and memos, from reaching the failing default branch.
        if (value.empty()) continue;
        switch (field.type) {
          case tolvan::ftString: EXPECT_LE(value.size(), static_cast<size_t>(field.size)); break;
          case tolvan::ftBoolean: EXPECT_TRUE(value == "True" || value == "False"); break;
          case tolvan::ftBCD:
          case tolvan::ftFloat:
          case tolvan::ftInteger: {
            // Currency reads whole and decimal numbers alike, so "1.50" parses for all three
            // types. The search for a point then refuses it on an integer field.
            Currency parsed;
            EXPECT_TRUE(Currency::TryParse(value, parsed));
            if (field.type == tolvan::ftInteger) {
              EXPECT_EQ(value.find('.'), std::string::npos);
            }
            break;
          }
          case tolvan::ftTime: EXPECT_EQ(value.size(), 5u); break;
          default: ADD_FAILURE() << "a default on a field of this type";
        }
      }
      EXPECT_LE(def->indexes.size(), 31u);
      for (const IndexDef& index : def->indexes) {
        std::string_view rest = index.fields;
        // Takes one name off the front per pass. With "a;b" the first pass finds the semicolon at
        // 1, checks "a" and leaves "b"; the second finds none, checks "b" and leaves an empty
        // rest, which ends the loop.
        while (!rest.empty()) {
          const size_t end = rest.find(';');
          const std::string_view name = rest.substr(0, end);
          EXPECT_TRUE(name == "RecordID" || def->FindField(name) != nullptr) << name;
          rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
      }
    }
  }
  // 32 data tables and 18 reference tables, with pcbtbl in neither.
  EXPECT_EQ(tables.size(), 50u);
}

TEST(TableDefs, LookupByNameIgnoresCaseAndKnowsThePcbTableOutsideBothLists) {
  ASSERT_NE(FindTableDef("PayIn"), nullptr);
  EXPECT_EQ(FindTableDef("PayIn")->name, "payin");
  EXPECT_EQ(FindTableDef("nosuch"), nullptr);
  const TableDef* pcbtbl = FindTableDef("pcbtbl");
  ASSERT_NE(pcbtbl, nullptr);
  // Compares addresses, not names: the definition that lookup returns must not be an entry of
  // either list.
  for (std::span<const TableDef* const> list : {DataTableDefs(), ReferenceTableDefs()})
    for (const TableDef* def : list) EXPECT_NE(def, pcbtbl);
  EXPECT_EQ(DataTableDefs().size(), 32u);
  EXPECT_EQ(ReferenceTableDefs().size(), 18u);
  EXPECT_EQ(DataTableDefs().front()->name, "adddedn");
  // Positions 0 and 9 pin the order of the lists, so a table inserted ahead of "race" fails here
  // even if the sizes are corrected.
  EXPECT_EQ(ReferenceTableDefs()[9]->name, "race");
}

}  // namespace
}  // namespace lumen
