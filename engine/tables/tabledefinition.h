// A table definition as a new table receives it, and the checks that run on
// it before anything is written: field descriptors, index descriptors, the
// value texts, record and BLOB limits, and the default index page size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexfile.h"

namespace tolvan {

class TDataEngine;

struct TTableDefinition {
  uint32_t LocaleID = 0;  // 0: the default locale
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  std::vector<TFieldDescriptor> Fields;
  // Slot 0 the primary index, 1..IndexCount the secondary ones, 31 the text
  // index.
  std::array<TIndexDescriptor, IndexSlotCount> Indexes{};
  uint8_t IndexCount = 0;
  int32_t LastAutoInc = 0;  // -1 is stored as 0
  uint32_t BlobBlockSize = 512;
  uint32_t IndexPageSize = 4096;
  std::string Description;
  std::string Password;
  bool Encrypted = false;
};

// The name errors give the primary index, which has none of its own.
constexpr const char* PrimaryIndexName = "Primary";

// Names for the errors of the checks.
struct TDefinitionContext {
  std::string Database;
  std::string Table;
};

// The whole definition, in order: password, locale, field count, index page
// size and index count, BLOB block size, the fields (offsets assigned,
// computed fields refused), record length and BLOB field count, the indexes.
// Names are trimmed and cut in place; the first fault raises.
void ValidateTableDefinition(const TDataEngine& engine, TTableDefinition& definition,
                             const TDefinitionContext& context);
// One field list; the running record offset starts after the record header.
void ValidateFieldDescriptors(bool assignOffsets, std::vector<TFieldDescriptor>& fields,
                              bool computedAllowed, const TDefinitionContext& context);
// The primary index, the secondary ones in slot order, then the text index;
// fills in key field counts and key sizes.
void ValidateIndexDescriptors(uint32_t indexPageSize,
                              std::array<TIndexDescriptor, IndexSlotCount>& indexes,
                              uint8_t indexCount, const std::vector<TFieldDescriptor>& fields,
                              const TDefinitionContext& context);
// 4096, 8192 or 16384 by the largest key of the indexes; a key field that is
// no field raises 10023.
uint32_t CalcIndexPageSize(const std::vector<TFieldDescriptor>& fields,
                           const std::array<TIndexDescriptor, IndexSlotCount>& indexes,
                           uint8_t indexCount, const TDefinitionContext& context);

// The auto-increment counter a table made from another one's records (copy,
// optimize, alter, upgrade) takes over: `counter`, unless it lies beyond the
// values the engine hands out (damage, which repair mends the same way);
// then `own`, the counter the copied values gave the new table (0 before
// any), so that the new table can take rows.
inline uint32_t CarriedAutoInc(uint32_t counter, uint32_t own) {
  return counter <= AutoIncLargest ? counter : own;
}

// Rounds up to a multiple of 8 without overflowing.
uint32_t RoundUpTo8(uint32_t value);

}  // namespace tolvan
