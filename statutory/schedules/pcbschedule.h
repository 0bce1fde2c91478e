// The schedule of monthly tax deductions (table pcbtbl): its rows computed
// from the annual tax bands and reliefs of a year of assessment, and the
// script "pcbtbl.sql" that creates and fills the table.
//
// Layout of the script (Windows-1252, plain ASCII in practice): one SQL
// statement per line, each line ended by ";" and LF; no comments, no blank
// lines, no statement spanning lines, so a failing statement is named by its
// line number.
//
//   line 1      CREATE TABLE pcbtbl (record AUTOINC, salfrom INTEGER,
//               salto INTEGER, cat1, cat2k, cat3k, cat2k1 .. cat2k20,
//               cat3k1 .. cat3k20 as DECIMAL(12,2), page and block sizes,
//               user version 1, LAST AUTOINC = the number of rows)
//   line 2      CREATE INDEX salfrom ON pcbtbl (salfrom)
//   line 3      CREATE INDEX record ON pcbtbl (record)
//   line 4 ...  INSERT INTO pcbtbl VALUES (record, salfrom, salto, cells...)
//               one row per wage band in salfrom order, record 1, 2, ...
//
// The primary index is the engine's record identity; `record` is given in
// every row and unique.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "statutory/schedules/sen.h"

namespace lumen {

// One band of the annual tax on chargeable income P: for
// lower < P <= the next band's lower, tax = (P - lower) x rate + base.
struct PcbTaxBand {
  int64_t lower = 0;            // whole ringgit
  int32_t rateBasisPoints = 0;  // hundredths of a percent: 24.5% is 2450
  int64_t base = 0;             // whole ringgit
};

// The constants of one year of assessment, all in whole ringgit.
struct PcbScheduleRules {
  std::span<const PcbTaxBand> bands;  // ascending by lower, the first at 0
  int64_t selfRelief = 0;             // for every employee
  int64_t childRelief = 0;            // per child
  int64_t spouseRelief = 0;           // cat2k columns: spouse not working
  int64_t rebateLimit = 0;            // the rebate applies when P <= this
  int64_t rebate = 0;                 // cat1 and cat3k columns
  int64_t rebateWithSpouse = 0;       // cat2k columns
  int32_t bandWidth = 5;              // ringgit per wage band
  int32_t lastSalto = 0;              // upper wage of the last band
};

// The constants of the years of assessment 2021 and 2022, the last months
// the table serves.
const PcbScheduleRules& PcbRules2021();

inline constexpr int kPcbMaxChildren = 20;
// cat1, cat2k, cat3k, then cat2k1 .. cat2k20, then cat3k1 .. cat3k20.
inline constexpr int kPcbCellCount = 3 + 2 * kPcbMaxChildren;

// The column names of the cells in cell order.
std::array<std::string, kPcbCellCount> PcbCellColumns();

struct PcbScheduleRow {
  int32_t record = 0;
  int32_t salfrom = 0;
  int32_t salto = 0;
  std::array<Sen, kPcbCellCount> cells{};
};

// The monthly deduction for a monthly wage: the annual tax on
// 12 x wage less the reliefs (at least 0), less the rebate, divided by 12,
// rounded to the nearest 5 sen with halves up, and 0 below 10.00.
Sen PcbMonthlyDeduction(const PcbScheduleRules& rules, int64_t monthlyWage, bool spouseRelief,
                        int children);

// The rows from the first band with a cell of at least 10.00 up to the band
// ending at lastSalto, numbered from 1.
std::vector<PcbScheduleRow> GeneratePcbSchedule(const PcbScheduleRules& rules);

// The text of "pcbtbl.sql" for the rows (layout above).
std::string PcbTableScript(std::span<const PcbScheduleRow> rows);

// Writes PcbTableScript of the shipped schedule to `path`; raises
// std::runtime_error naming the path when the file cannot be written whole.
void WritePcbTableScript(const std::string& path);

}  // namespace lumen
