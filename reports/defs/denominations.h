// The denominations list (Tag 800070): the month's net pay of the
// employees paid in cash, each broken into the notes and coins that pay it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/currency.h"
#include "reports/reportdefinition.h"

namespace lumen {

// The denominations in sen, largest first: RM100, 50, 20, 10, 5, 1 and the
// 50, 20, 10, 5 and 1 sen coins.
inline constexpr std::array<int64_t, 11> kDenominationSen = {10000, 5000, 2000, 1000, 500, 100,
                                                             50,    20,   10,   5,    1};

// How many of each denomination (in the order of kDenominationSen) pay
// `amount`, the largest first. The amount is taken to the exact sen (a
// fraction of a sen, which a stored net pay never has, rounds half away
// from zero); an amount of 0 or below needs no notes, so every count is 0.
std::array<int64_t, 11> Denominations(tolvan::Currency amount);

// The columns of the list's rows that receive the counts, in the same order.
inline constexpr std::array<const char*, 11> kDenominationColumns = {
    "c100", "c50", "c20", "c10", "c5", "c1", "c050", "c020", "c010", "c005", "c001"};

TReportDefinition DenominationsReport();

}  // namespace lumen
