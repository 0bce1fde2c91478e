/*
 * Answers rate lookups from maps that fill on first use and live as long as the object. A rate
 * changed in the tables later is not seen for a key already asked, so a new run needs a new
 * object. An answer of "nothing found" is kept like any other, which spares asking the tables
 * again.
 */
#include "payroll/runrates.h"

#include <algorithm>
#include <iterator>

#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/fieldvalues.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::Currency;

std::optional<TEpfPartRow> TRunRates::FindEpfPart(const std::string& part) {
  const auto found = Parts_.find(part);
  if (found != Parts_.end()) return found->second;
  return Parts_.emplace(part, Tables_.FindEpfPart(part)).first->second;
}

std::optional<TEpfScheduleBand> TRunRates::FindEpfScheduleBand(bool schedule21, Currency wage,
                                                               const std::string& part) {
  // The part belongs to the key because the loaded bands carry that part's two columns only.
  const auto key = std::make_pair(schedule21, part);
  auto schedule = Schedules_.find(key);
  if (schedule == Schedules_.end())
    schedule = Schedules_.emplace(key, LoadSchedule(schedule21, part)).first;
  // A part without columns of its own: the table lookup reports it.
  if (!schedule->second) return Tables_.FindEpfScheduleBand(schedule21, wage, part);
  const std::vector<TEpfScheduleBand>& bands = *schedule->second;
  // Finds the first band that starts above the wage and steps back one. With bands from 10, 20 and
  // 30, a wage of 25 stops at 30 and answers the band from 20; a wage of exactly 20 does the same.
  // A wage of 5 stops at the first band, which has none before it. Past the last start the last
  // band answers, whatever its toamt.
  const auto above =
      std::upper_bound(bands.begin(), bands.end(), wage,
                       [](Currency w, const TEpfScheduleBand& band) { return w < band.fromamt; });
  if (above == bands.begin()) return std::nullopt;
  return *std::prev(above);
}

// Gives the caller a copy of its own; the pointer is never null, so it can be dereferenced
// directly.
std::vector<TSocsoBand> TRunRates::SocsoCategoryBands(TSocsoSchedule schedule, int32_t category) {
  return *HeldSocsoCategoryBands(schedule, category);
}

const std::vector<TSocsoBand>* TRunRates::HeldSocsoCategoryBands(TSocsoSchedule schedule,
                                                                 int32_t category) {
  const auto key = std::make_pair(schedule, category);
  auto found = Socso_.find(key);
  if (found == Socso_.end())
    found = Socso_.emplace(key, Tables_.SocsoCategoryBands(schedule, category)).first;
  // A std::map does not move its entries when others are added, so the pointer stays good while
  // this object lives.
  return &found->second;
}

std::optional<TPcbBand> TRunRates::FindPcbBand(int32_t wholeWage, const std::string& column) {
  // The key is the exact whole wage, so employees share an answer only when both wage and column
  // are equal.
  const auto key = std::make_pair(wholeWage, column);
  const auto found = Pcb_.find(key);
  if (found != Pcb_.end()) return found->second;
  return Pcb_.emplace(key, Tables_.FindPcbBand(wholeWage, column)).first->second;
}

std::optional<std::vector<TEpfScheduleBand>> TRunRates::LoadSchedule(bool schedule21,
                                                                     const std::string& part) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyControl");
  query.SetSQLText(EpfScheduleSql(schedule21));
  query.Open();
  // Part "A" reads eepA and erpA. The two fields are looked up once and follow the query from row
  // to row, so they must not be used after it closes.
  const tolvan::TField* ee = query.FindField("eep" + part);
  const tolvan::TField* er = query.FindField("erp" + part);
  if (ee == nullptr || er == nullptr) return std::nullopt;
  std::vector<TEpfScheduleBand> bands;
  for (; !query.Eof(); query.Next()) {
    bands.push_back({IntegerOf(query, "record"), MoneyOf(query, "fromamt"), MoneyOf(query, "toamt"),
                     ee->IsNull() ? 0 : ee->AsInteger(), er->IsNull() ? 0 : er->AsInteger()});
  }
  query.Close();
  // The search by wage needs ascending fromamt. Bands with equal fromamt keep the query's order,
  // and the search then takes the last of them.
  std::stable_sort(
      bands.begin(), bands.end(),
      [](const TEpfScheduleBand& a, const TEpfScheduleBand& b) { return a.fromamt < b.fromamt; });
  return bands;
}

}  // namespace lumen
