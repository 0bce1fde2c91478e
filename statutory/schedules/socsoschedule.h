// Seed rows of the SOCSO and EIS schedules: `socsch` (payroll months up to
// August 2022), `socsch22` (September 2022 to September 2024) and `socsch24`
// (from October 2024, wage ceiling 6,000.00).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/currency.h"
#include "statutory/schedules/sen.h"

namespace lumen {

// Last auto-increment value each table is created with (`record` is a plain
// integer in `socsch`, so there it has no effect).
inline constexpr int32_t kSocschLastAutoInc = 90;
inline constexpr int32_t kSocsch22LastAutoInc = 236;
inline constexpr int32_t kSocsch24LastAutoInc = 130;

// Upper bound of the open top band of both tables: 999,999.99.
inline constexpr tolvan::Currency kSocsoTopBandTo = MoneyFromSen(99999999);

// One row: one wage band of one SOCSO category (1 or 2); money with 2
// decimals. Category 2 rows carry no employee SOCSO amount.
struct SocschRow {
  int32_t record = 0;
  tolvan::Currency fromamt;
  tolvan::Currency toamt;
  tolvan::Currency ee;
  tolvan::Currency er;
  int32_t socsorate = 0;
  tolvan::Currency eisee;
  tolvan::Currency eiser;

  bool operator==(const SocschRow&) const = default;
};
using Socsch22Row = SocschRow;
using Socsch24Row = SocschRow;

// The seed rows in insert order, `record` given explicitly in each.
std::vector<SocschRow> GenerateSocSch();
std::vector<Socsch22Row> GenerateSocSch22();
// 65 bands in each category: category 1 as records 1 to 65, then category 2
// as records 66 to 130, each in ascending bands.
std::vector<Socsch24Row> GenerateSocSch24();

}  // namespace lumen
