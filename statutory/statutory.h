// The statutory calculators of one employee's pay month: EPF by rates or by
// schedule, SOCSO and EIS by band, the table-based monthly tax deduction
// (PCB) of months before September 2022, and HRDF. Inputs are plain values
// and a rate source; money is exact (Currency), EPF shares whole ringgit.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/currency.h"
#include "statutory/ratesource.h"

namespace lumen {

// The fields of the pay record (payin) the calculation reads.
struct TPayRecordValues {
  tolvan::Currency basic;
  tolvan::Currency allow;
  tolvan::Currency comm;
  tolvan::Currency bonus;
  tolvan::Currency unpaid;
  tolvan::Currency fooddeduct;
  std::string monthyear;  // "yyyymm"
};

// The fields of the employee (empdata) the calculation reads.
struct TEmployeeValues {
  std::string epfpart = "A";
  int32_t eeepfrate = 0;  // percent; both rates 0: the EPF schedule applies
  int32_t erepfrate = 0;
  bool eepfyes = false;
  bool esocsoyes = false;
  bool eeisyes = false;
  bool epcbyes = false;
  bool hrdfyes = false;
  int32_t esocsorate = 1;  // SOCSO category; 0 computes neither SOCSO nor EIS
  std::string esex;        // "M" or "F"
  std::string emstatus;    // code or word, see MaritalStatusText
  bool ewifework = false;
  bool enonresid = false;
  int32_t enumchild = 0;
};

// The preference values (prefer) the calculation reads.
struct TPreferenceValues {
  int32_t maxepf4pcb = 0;  // ringgit of EPF that the table tax deducts at most
  bool compeis = false;
  bool hrdfyes = false;
  tolvan::Currency hrdfprct;
  tolvan::Currency conresidrate;  // percent of the wage taxed for a non-resident
  int32_t comaxpcb = 0;           // highest wage the PCB table covers
  tolvan::Currency comaxpcbrate;  // percent charged on the wage above it
  bool epfSchedule21 = false;     // prefer.useepf20: epfsch21, else epfsch19
};

// The month's wage bases, each already 0 when the employee's flag is off.
struct TWageBases {
  tolvan::Currency epf;
  tolvan::Currency socso;
  tolvan::Currency eis;
  tolvan::Currency tax;
  tolvan::Currency hrdf;
};

struct TStatutoryInputs {
  TPayRecordValues payin;
  TEmployeeValues employee;
  TPreferenceValues prefer;
  TWageBases wages;
  // A marker file "testpcb" in the data folder switches the table tax off
  // (see TestPcbMarkerExists).
  bool testPcbMarker = false;
};

// Every amount a step does not compute is 0.
struct TStatutoryAmounts {
  int32_t eeEpf = 0;
  int32_t erEpf = 0;
  tolvan::Currency eeSocso;
  tolvan::Currency erSocso;
  tolvan::Currency eeEis;
  tolvan::Currency erEis;
  tolvan::Currency pcb;
  tolvan::Currency hrdf;
  tolvan::Currency forEpf;
  tolvan::Currency forSocso;
};

struct TEpfShares {
  int32_t ee = 0;
  int32_t er = 0;
};

// One employee's statutory amounts of the pay record's month. Every call
// starts from zero amounts. SOCSO and EIS come from socsch22 for months from
// "202209" on, else socsch, SOCSO by the band of the SOCSO wage and EIS by the
// band of the EIS wage; a wage above the open top band of its category is
// charged from that band. The table PCB deducts the SOCSO of this call. A
// wage base not above zero charges no EPF by fixed rates and no HRDF. Raises
// an engine error when SOCSO or EIS is due and the table holds no row of the
// employee's category (other than 0), and ERangeError when EPF is due by
// fixed rates and either rate is above 100 percent.
TStatutoryAmounts CalcStatutoryContributions(const TStatutoryInputs& inputs, IRateSource& rates);

// EPF shares of `wage` by the part's epfctrl row (part "A" when the part has
// none) and the EPF schedule: schedule columns up to maxamt (a wage whose
// whole sen is maxamt included), percentages of eerate4max/errate4max above
// it. crossFlag: the month's regular pay is not above the part's wagecutoff
// and exceeds it with the bonus; the employer then pays errate4bonuswage
// percent when that rule is on. A wage no band accepts gives 0 shares.
// Raises an engine error when epfctrl has neither the part nor "A".
TEpfShares CalcEpfBySchedule(const std::string& part, tolvan::Currency wage, bool crossFlag,
                             bool schedule21, IRateSource& rates);

// The wage cut-off of a part row (wagecutoff read as a number, 0 when it
// reads as none), as CalcEpfBySchedule takes it.
tolvan::Currency EpfWageCutoff(const TEpfPartRow& row);

// The table tax of a monthly wage: for a non-resident conresidrate percent
// cut to whole ringgit (0 for a wage not above zero); otherwise the pcbtbl
// amount of the whole wage (up to comaxpcb) in the employee's column, plus
// comaxpcbrate percent of the part above comaxpcb rounded to whole ringgit.
// A wage below the first band gives 0 (plus that excess part); one past the
// end of the band below it (the table stops short of comaxpcb, or has a gap)
// raises an engine error.
tolvan::Currency LookupPcbTable(const std::string& maritalStatus, bool spouseWorks,
                                int32_t children, tolvan::Currency wage, const std::string& sex,
                                bool nonResident, const TPreferenceValues& prefer,
                                IRateSource& rates);

// The pcbtbl column of an employee, in upper case: "CAT1" for single people,
// married women and the unmarried without children; "CAT3K" + n (spouse
// works) or "CAT2K" + n for married men; "CAT3K" + n for divorced and
// widowed people with children. n is empty for no children, at most 20.
std::string PcbCategoryColumn(const std::string& maritalStatus, const std::string& sex,
                              bool spouseWorks, int32_t children);

// "S" Single, "M" Married, "W" Widow, "R" Widower, "D" Divorcee; any other
// text unchanged.
std::string MaritalStatusText(const std::string& code);

// The SOCSO and EIS schedule of a payroll month ("yyyymm"): socsch24 from
// "202410", socsch22 from "202209", socsch before.
TSocsoSchedule SocsoScheduleFor(const std::string& monthyear);

// Table tax applies to months before "202209" only.
bool UsesTablePcb(const std::string& monthyear);

// Whether the folder holds a file named "testpcb" (in any letter case).
bool TestPcbMarkerExists(const std::string& folder);

}  // namespace lumen
