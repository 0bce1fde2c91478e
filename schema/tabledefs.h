// The fixed definitions of every table of a company database: fields,
// indexes and creation parameters, with the two orders in which the data
// tables and the reference tables are created, and a lookup by table name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/datasets/dbtypes.h"
#include "engine/datasets/tolvanfielddefs.h"

namespace lumen {

// The one password of the encrypted tables (coname, conames, mnmodcod,
// mnpsmain, prefer, mdaccess).
inline constexpr std::string_view kTablePassword = "plumwinter7";

// Creation parameters every table shares.
inline constexpr uint16_t kTableUserMajorVersion = 1;
inline constexpr uint16_t kTableUserMinorVersion = 0;
inline constexpr int kTableIndexPageSize = 4096;
inline constexpr int kTableBlobBlockSize = 512;

// The locale of the tables whose texts compare as English (United Kingdom);
// the others have locale 0 and compare byte by byte.
inline constexpr int kLocaleEnglishUK = 2057;

// One field. Every field is not required and has no minimum, maximum,
// description, character-case conversion or compression. `size` is the
// length of a string and the number of decimals (2) of a decimal (ftBCD);
// 0 for the other types. An empty `defaultValue` means no default.
struct FieldDef {
  std::string_view name;
  tolvan::TFieldType type = tolvan::ftUnknown;
  int size = 0;
  std::string_view defaultValue;
};

// One index. The primary index has no name and the options primary and
// unique; a secondary index has no option (not unique, ascending,
// case-sensitive). `fields` are field names separated by ";"; "RecordID" is
// the engine's record identity.
struct IndexDef {
  std::string_view name;
  std::string_view fields;
  bool primary = false;
  tolvan::TIndexCompression compression = tolvan::icNone;
};

struct TableDef {
  std::string_view name;
  std::span<const FieldDef> fields;
  std::span<const IndexDef> indexes;  // the primary index first
  int locale = 0;                     // 0 or kLocaleEnglishUK
  bool encrypted = false;             // with kTablePassword
  std::string_view description;
  int32_t lastAutoInc = 0;  // the counter the table is created with

  // The field of that name (any case), or null.
  const FieldDef* FindField(std::string_view fieldName) const;
};

// The 32 data tables in the order CreateDataTables treats them.
std::span<const TableDef* const> DataTableDefs();
// The 18 reference tables in the order CreateReferenceTables treats them.
std::span<const TableDef* const> ReferenceTableDefs();

// The definition of a table by name (any case): the data and reference
// tables and `pcbtbl` (defined for the PCB table's build, created by no
// procedure here); null for any other name.
const TableDef* FindTableDef(std::string_view tableName);

}  // namespace lumen
