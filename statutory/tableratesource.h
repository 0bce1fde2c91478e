// The rate tables of the company database behind IRateSource: epfctrl by
// its epfpart index, the SOCSO schedules by their socsorate index, and the
// EPF schedule and PCB bands each by one statement that reads the whole row
// in the table's own database ("MyControl"), with the wage as a parameter.
#pragma once

#include <memory>

#include "statutory/ratesource.h"

namespace tolvan {
class TTOLVANQuery;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

class TTableRateSource : public IRateSource {
 public:
  TTableRateSource();
  ~TTableRateSource() override;

  std::optional<TEpfPartRow> FindEpfPart(const std::string& part) override;
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool schedule21, tolvan::Currency wage,
                                                      const std::string& part) override;
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule schedule, int32_t category) override;
  std::optional<TPcbBand> FindPcbBand(int32_t wholeWage, const std::string& column) override;

 private:
  // Opened on first use with its index and kept open.
  tolvan::TTOLVANTable& Table(std::unique_ptr<tolvan::TTOLVANTable>& slot, const char* name,
                              const char* database, const char* index);

  // The band statement of `table` ordered by `column`, prepared once and
  // kept; opened with the wage, its row is the band (none: at its end).
  tolvan::TTOLVANQuery& TopBand(std::unique_ptr<tolvan::TTOLVANQuery>& slot,
                                const std::string& table, const std::string& column,
                                tolvan::Currency wage);

  std::unique_ptr<tolvan::TTOLVANQuery> Epfsch19_;
  std::unique_ptr<tolvan::TTOLVANQuery> Epfsch21_;
  std::unique_ptr<tolvan::TTOLVANQuery> Pcbtbl_;
  std::unique_ptr<tolvan::TTOLVANTable> Epfctrl_;
  std::unique_ptr<tolvan::TTOLVANTable> Socsch_;
  std::unique_ptr<tolvan::TTOLVANTable> Socsch22_;
  std::unique_ptr<tolvan::TTOLVANTable> Socsch24_;
};

}  // namespace lumen
