// Seed rows of the EPF reference tables: the part settings `epfctrl` and the
// contribution schedules `epfsch`, `epfsch19`, `epfsch20` and `epfsch21`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/currency.h"

namespace lumen {

// Last auto-increment value each table is created with. The seed rows carry
// their own `record`, so these only decide the number of a row added later.
inline constexpr int32_t kEpfctrlLastAutoInc = 5;
inline constexpr int32_t kEpfschLastAutoInc = 402;
inline constexpr int32_t kEpfsch19LastAutoInc = 401;
inline constexpr int32_t kEpfsch20LastAutoInc = 401;
inline constexpr int32_t kEpfsch21LastAutoInc = 402;

// Number of wage bands of every EPF schedule; record n is band n.
inline constexpr int32_t kEpfBandCount = 401;

// The bonus rule's wage cut-off of every seeded EPF part, and the one that
// earlier versions seeded (which switched the rule off in practice).
inline constexpr const char* kSeededWageCutoff = "5000";
inline constexpr const char* kFormerSeededWageCutoff = "20000";

// One row of `epfctrl`: the settings of one EPF part. The four text fields
// hold numbers as typed ("11.00%", "5.00", "5000").
struct EpfctrlRow {
  int32_t record = 0;
  std::string epfpart;
  tolvan::Currency maxamt;
  std::string eerate4max;
  std::string errate4max;
  std::string wagecutoff;
  std::string errate4bonuswage;

  bool operator==(const EpfctrlRow&) const = default;
};

// One band of a 20-column EPF schedule (`epfsch`, `epfsch19`, `epfsch21`).
// `fromamt` and `toamt` are money with 2 decimals, every other amount whole
// ringgit.
struct EpfschRow {
  int32_t record = 0;
  tolvan::Currency fromamt;
  tolvan::Currency toamt;
  int32_t ee = 0;
  int32_t er = 0;
  int32_t ee7 = 0;
  int32_t ee9 = 0;
  int32_t ee11 = 0;
  int32_t er13 = 0;
  int32_t ee8 = 0;
  int32_t eepa = 0;
  int32_t erpa = 0;
  int32_t eepb = 0;
  int32_t erpb = 0;
  int32_t eepc = 0;
  int32_t erpc = 0;
  int32_t eepd = 0;
  int32_t erpd = 0;
  int32_t eepe = 0;
  int32_t erpe = 0;

  bool operator==(const EpfschRow&) const = default;
};
using Epfsch19Row = EpfschRow;
using Epfsch21Row = EpfschRow;

// One band of `epfsch20`, which has no `ee7` and no `ee11` column.
struct Epfsch20Row {
  int32_t record = 0;
  tolvan::Currency fromamt;
  tolvan::Currency toamt;
  int32_t ee = 0;
  int32_t er = 0;
  int32_t ee9 = 0;
  int32_t er13 = 0;
  int32_t ee8 = 0;
  int32_t eepa = 0;
  int32_t erpa = 0;
  int32_t eepb = 0;
  int32_t erpb = 0;
  int32_t eepc = 0;
  int32_t erpc = 0;
  int32_t eepd = 0;
  int32_t erpd = 0;
  int32_t eepe = 0;
  int32_t erpe = 0;

  bool operator==(const Epfsch20Row&) const = default;
};

// The seed rows in insert order, `record` given explicitly in each.
std::vector<EpfctrlRow> GenerateEpfctrl();
// Employee of parts A and B at 9%.
std::vector<EpfschRow> GenerateEpfSch();
// Employee of parts A and B at 11%.
std::vector<Epfsch19Row> GenerateEpfSch19();
// Employee of parts A and B at 7%.
std::vector<Epfsch20Row> GenerateEpfSch20();
// The same rows as `epfsch`.
std::vector<Epfsch21Row> GenerateEpfSch21();

}  // namespace lumen
