/*
 * Computes the monthly tax deduction for each wage band and family situation and turns the rows
 * into an SQL script. The rules feed the deduction formula, which the row generator calls for the
 * cells of a band; the script builder then prints the rows, and the file writer chains these steps
 * for the 2021 rules. Tax is computed in integers, so no floating-point error can shift a
 * rounding. Cells and column names are matched purely by index.
 */
#include "statutory/schedules/pcbschedule.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace lumen {

namespace {

// Each base is the tax already due at the band's lower end, so a changed rate or limit alters the
// bases after it: 150 + 15,000 x 3% = 600 at 35,000.
constexpr PcbTaxBand kBands2021[] = {
    {0, 0, 0},
    {5'000, 100, 0},
    {20'000, 300, 150},
    {35'000, 800, 600},
    {50'000, 1300, 1'800},
    {70'000, 2100, 4'400},
    {100'000, 2400, 10'700},
    {250'000, 2450, 46'700},
    {400'000, 2500, 83'450},
    {600'000, 2600, 133'450},
    {1'000'000, 2800, 237'450},
    {2'000'000, 3000, 517'450},
};

// Amounts in ten-thousandths of a ringgit: (P - lower) x basis points is
// exact in them.
constexpr int64_t kUnitsPerRinggit = 10'000;
// 5 sen of a monthly amount, in units of the annual amount.
constexpr int64_t kFiveSenOfYear = 12 * 500;
constexpr Sen kFloor = 1'000;  // 10.00

// The annual tax on chargeable income p, in units.
int64_t AnnualTax(const PcbScheduleRules& rules, int64_t p) {
  // The last band with lower below p wins, so the bands must be ascending. The strict comparison
  // keeps P 50,000 in the 8% band: 15,000 x 8% + 600 = 1,800. P 0 matches no band and gives 0.
  const PcbTaxBand* band = nullptr;
  for (const PcbTaxBand& candidate : rules.bands)
    if (candidate.lower < p) band = &candidate;
  if (band == nullptr) return 0;
  return (p - band->lower) * band->rateBasisPoints + band->base * kUnitsPerRinggit;
}

void AppendSen(std::string& out, Sen sen) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(sen / 100),
                static_cast<long long>(sen % 100));
  out += text;
}

}  // namespace

const PcbScheduleRules& PcbRules2021() {
  // The rules hold a span, not a copy, of the bands; both have static storage, so the returned
  // reference stays valid.
  static const PcbScheduleRules rules{.bands = kBands2021,
                                      .selfRelief = 9'000,
                                      .childRelief = 2'000,
                                      .spouseRelief = 4'000,
                                      .rebateLimit = 35'000,
                                      .rebate = 400,
                                      .rebateWithSpouse = 800,
                                      .bandWidth = 5,
                                      .lastSalto = 86'085};
  return rules;
}

// Uses the same index arithmetic as GeneratePcbSchedule: cat2k1 is at 3, cat3k1 at 23, cat3k20 at
// 42. Change both together, or amounts land under the wrong column.
std::array<std::string, kPcbCellCount> PcbCellColumns() {
  std::array<std::string, kPcbCellCount> names{"cat1", "cat2k", "cat3k"};
  for (int children = 1; children <= kPcbMaxChildren; ++children) {
    names[2 + children] = "cat2k" + std::to_string(children);
    names[2 + kPcbMaxChildren + children] = "cat3k" + std::to_string(children);
  }
  return names;
}

Sen PcbMonthlyDeduction(const PcbScheduleRules& rules, int64_t monthlyWage, bool spouseRelief,
                        int children) {
  int64_t p = 12 * monthlyWage - rules.selfRelief - rules.childRelief * children -
              (spouseRelief ? rules.spouseRelief : 0);
  p = std::max<int64_t>(p, 0);
  int64_t tax = AnnualTax(rules, p);
  // The limit makes a step: without spouse relief, a wage of 3,666 (P 34,992) gets the rebate and
  // deducts 16.65, while 3,667 (P 35,004) deducts 50.05.
  if (p <= rules.rebateLimit)
    tax -= (spouseRelief ? rules.rebateWithSpouse : rules.rebate) * kUnitsPerRinggit;
  tax = std::max<int64_t>(tax, 0);
  // tax / 12 to the nearest 5 sen, halves up.
  const Sen monthly = (tax + kFiveSenOfYear / 2) / kFiveSenOfYear * 5;
  // Compared after rounding, so 9.975 becomes 10.00 and is kept, while 9.95 becomes 0.
  return monthly < kFloor ? 0 : monthly;
}

std::vector<PcbScheduleRow> GeneratePcbSchedule(const PcbScheduleRules& rules) {
  std::vector<PcbScheduleRow> rows;
  const int32_t width = rules.bandWidth;
  // With a width of zero or less the loop below would not advance.
  if (width <= 0) return rows;
  for (int32_t salfrom = 1; salfrom + width - 1 <= rules.lastSalto; salfrom += width) {
    PcbScheduleRow row;
    row.salfrom = salfrom;
    row.salto = salfrom + width - 1;
    // The whole band is charged as its upper wage: 3,441 to 3,445 all use 3,445.
    row.cells[0] = PcbMonthlyDeduction(rules, row.salto, false, 0);
    row.cells[1] = PcbMonthlyDeduction(rules, row.salto, true, 0);
    row.cells[2] = row.cells[0];
    for (int children = 1; children <= kPcbMaxChildren; ++children) {
      row.cells[2 + children] = PcbMonthlyDeduction(rules, row.salto, true, children);
      row.cells[2 + kPcbMaxChildren + children] =
          PcbMonthlyDeduction(rules, row.salto, false, children);
    }
    // The schedule starts at the first band that deducts anything.
    if (rows.empty() && std::ranges::all_of(row.cells, [](Sen cell) { return cell == 0; }))
      continue;
    // Numbered by rows kept, so the skipped leading bands leave no gap.
    row.record = static_cast<int32_t>(rows.size()) + 1;
    rows.push_back(row);
  }
  return rows;
}

std::string PcbTableScript(std::span<const PcbScheduleRow> rows) {
  const auto columns = PcbCellColumns();
  std::string out = "CREATE TABLE pcbtbl (record AUTOINC, salfrom INTEGER, salto INTEGER";
  for (const std::string& column : columns) (out += ", ") += column + " DECIMAL(12,2)";
  out += " INDEX PAGE SIZE 4096 BLOB BLOCK SIZE 512 USER MAJOR VERSION 1 USER MINOR VERSION 0";
  // Equals the highest record as long as the rows are numbered from 1 without gaps.
  out += " LAST AUTOINC " + std::to_string(rows.size()) + ");\n";
  out += "CREATE INDEX salfrom ON pcbtbl (salfrom);\n";
  out += "CREATE INDEX record ON pcbtbl (record);\n";
  for (const PcbScheduleRow& row : rows) {
    out += "INSERT INTO pcbtbl VALUES (" + std::to_string(row.record) + ", " +
           std::to_string(row.salfrom) + ", " + std::to_string(row.salto);
    for (Sen cell : row.cells) {
      out += ", ";
      AppendSen(out, cell);
    }
    out += ");\n";
  }
  return out;
}

void WritePcbTableScript(const std::string& path) {
  const std::string text = PcbTableScript(GeneratePcbSchedule(PcbRules2021()));
  // Binary mode keeps the line ends as a bare LF on Windows too.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so the check below also catches a late write error, as well as a
  // failed open.
  file.close();
  if (!file) throw std::runtime_error("Unable to write the tax table script " + path);
}

}  // namespace lumen
