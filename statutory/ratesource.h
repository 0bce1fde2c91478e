// The rate tables as the statutory calculators read them: one abstract
// source with the four lookups they make. The data modules answer them from
// the company database; tests answer them from rows in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/currency.h"

namespace lumen {

// One row of epfctrl. The four rate fields are the stored texts; the
// calculator strips "%" and reads the numbers itself.
struct TEpfPartRow {
  std::string epfpart;
  tolvan::Currency maxamt;
  std::string eerate4max;
  std::string errate4max;
  std::string errate4bonuswage;
  std::string wagecutoff;
};

// One band of an EPF schedule with the two amounts of one EPF part.
struct TEpfScheduleBand {
  int32_t record = 0;
  tolvan::Currency fromamt;
  tolvan::Currency toamt;
  int32_t ee = 0;  // column "eep" + part
  int32_t er = 0;  // column "erp" + part
};

// The SOCSO and EIS schedules, each serving the payroll months from its
// start: socsch up to August 2022, socsch22 from September 2022 and socsch24
// (wage ceiling 6,000.00) from October 2024.
enum class TSocsoSchedule { Socsch, Socsch22, Socsch24 };

inline const char* SocsoScheduleTable(TSocsoSchedule schedule) {
  switch (schedule) {
    case TSocsoSchedule::Socsch: return "socsch";
    case TSocsoSchedule::Socsch22: return "socsch22";
    case TSocsoSchedule::Socsch24: return "socsch24";
  }
  return "socsch";
}

// One row of a SOCSO and EIS schedule.
struct TSocsoBand {
  tolvan::Currency fromamt;
  tolvan::Currency toamt;
  tolvan::Currency ee;
  tolvan::Currency er;
  tolvan::Currency eisee;
  tolvan::Currency eiser;
};

// One band of pcbtbl with the amount of one category column.
struct TPcbBand {
  int32_t record = 0;
  int32_t salfrom = 0;
  int32_t salto = 0;
  tolvan::Currency amount;
};

class IRateSource {
 public:
  virtual ~IRateSource() = default;

  // The epfctrl row whose epfpart equals `part` exactly: FindKey on the
  // table's epfpart index. None when there is no such row.
  virtual std::optional<TEpfPartRow> FindEpfPart(const std::string& part) = 0;

  // The band of "epfsch21" (schedule21) or "epfsch19" answered by
  //   select record, fromamt from epfsch<21|19> where fromamt<=<wage>
  //   order by fromamt desc top 1
  // on database "MyData", then that record read by the primary index, with
  // fromamt, toamt and the columns "eep" + part and "erp" + part (for part
  // "A" eepA and erpA; column names compare without regard to case). None
  // when the statement gives no row. A part whose columns the table lacks
  // raises an engine error (TOLVAN_INVALIDFIELDNAME).
  virtual std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool schedule21,
                                                              tolvan::Currency wage,
                                                              const std::string& part) = 0;

  // The rows of the schedule's table whose socsorate equals
  // `category`, in the order of the table's index socsorate: FindKey on
  // that index with the category, then Next while socsorate still equals it
  // and the end is not reached.
  virtual std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule schedule, int32_t category) = 0;

  // The same rows held by the source itself, read where they lie for as
  // long as the source lives: a source that keeps the bands of a run saves
  // each employee a copy of them. None from a source that holds none; its
  // SocsoCategoryBands is asked instead.
  virtual const std::vector<TSocsoBand>* HeldSocsoCategoryBands(TSocsoSchedule /*schedule*/,
                                                                int32_t /*category*/) {
    return nullptr;
  }

  // The pcbtbl band answered by
  //   select record, salfrom from pcbtbl where salfrom<=<wholeWage>
  //   order by salfrom desc top 1
  // on database "MyData", then that record read by the primary index, with
  // salfrom, salto and the value of the column named `column` (as
  // PcbCategoryColumn names it, "CAT1", "CAT3K20", ...). None when the
  // statement gives no row. An unknown column raises an engine error
  // (TOLVAN_INVALIDFIELDNAME).
  virtual std::optional<TPcbBand> FindPcbBand(int32_t wholeWage, const std::string& column) = 0;
};

}  // namespace lumen
