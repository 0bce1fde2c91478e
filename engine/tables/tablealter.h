// Giving an existing table a new definition: how much has to be redone
// (the comparisons of field and index descriptors), the renumbering of a
// rebuilt table's fields, and the problems a record can meet on the way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/rawchain.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

// Problems of alter table, as the data-lost handler hears them.
constexpr uint8_t AlterProblemOther = 0;       // text empty
constexpr uint8_t AlterProblemKey = 1;         // 9729; text the index name
constexpr uint8_t AlterProblemConstraint = 2;  // 9730..9732; text the field name
constexpr uint8_t AlterProblemDropped = 3;     // text the old field's name
constexpr uint8_t AlterProblemConvert = 4;     // text the old field's name

// How much an alteration redoes.
enum class TAlterKind : uint8_t { DescriptorsOnly, Indexes, Full };

// True when the two descriptors store their values differently.
bool CompareFieldDescriptors(const TFieldDescriptor& oldField, const TFieldDescriptor& newField);

// True when the index must be rebuilt; a key field number missing from
// `newFields` (the system fields aside) answers it through `missing` (its
// number) and true.
bool CompareIndexDescriptors(const TIndexDescriptor& oldIndex, const TIndexDescriptor& newIndex,
                             const std::vector<TFieldDescriptor>& oldFields,
                             const std::vector<TFieldDescriptor>& newFields,
                             uint16_t* missing = nullptr);

// The index slots an alteration that keeps the records' storage rebuilds:
// a primary or secondary slot of the new definition whose descriptor differs
// (or that is new), and the text index when its descriptor, stop words
// (compared under `locale`) or either character set differ. A key field
// number missing from the new fields raises 9985 through `raise`.
std::array<bool, IndexSlotCount> IndexesToRebuild(
    const TTableDefinition& current, const TTableDefinition& definition,
    const TTextIndexParams& currentParams, const TTextIndexParams& newParams,
    const std::function<void(uint16_t missing)>& raise);

// Why the field `name` cannot be dropped while the index in `slot` (named
// `indexName`) keys on it, and how to drop it: "Column notes is part of the
// text index and cannot be dropped (redefine the TEXT INDEX without it)".
std::string DroppedKeyFieldText(const std::string& name, uint8_t slot,
                                const std::string& indexName);

// Field numbers become positions 1..n; index key field numbers follow the
// fields they named (system field numbers stay).
void RenumberFieldsByPosition(TTableDefinition& definition);

}  // namespace tolvan
