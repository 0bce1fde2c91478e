// The rate tables of one processing run: the lookups that repeat from
// employee to employee (EPF parts, SOCSO categories, table tax bands) are
// answered from what the tables gave the first time, and the EPF schedule
// is read whole once: its band of a wage is the one with the largest fromamt
// not above it, the band the table source's statement finds (the test of
// this unit holds the two to the same answers over the seeded schedules).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "statutory/tableratesource.h"

namespace lumen {

class TRunRates : public IRateSource {
 public:
  std::optional<TEpfPartRow> FindEpfPart(const std::string& part) override;
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool schedule21, tolvan::Currency wage,
                                                      const std::string& part) override;
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule schedule, int32_t category) override;
  const std::vector<TSocsoBand>* HeldSocsoCategoryBands(TSocsoSchedule schedule,
                                                        int32_t category) override;
  std::optional<TPcbBand> FindPcbBand(int32_t wholeWage, const std::string& column) override;

 private:
  // The schedule's bands in fromamt order with the part's two columns; none
  // when the table has no such columns.
  static std::optional<std::vector<TEpfScheduleBand>> LoadSchedule(bool schedule21,
                                                                   const std::string& part);

  TTableRateSource Tables_;
  std::map<std::string, std::optional<TEpfPartRow>> Parts_;
  std::map<std::pair<bool, std::string>, std::optional<std::vector<TEpfScheduleBand>>> Schedules_;
  std::map<std::pair<TSocsoSchedule, int32_t>, std::vector<TSocsoBand>> Socso_;
  std::map<std::pair<int32_t, std::string>, std::optional<TPcbBand>> Pcb_;
};

}  // namespace lumen
