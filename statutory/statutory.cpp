#include "statutory/statutory.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/asciitext.h"
#include "core/moneymath.h"
#include "core/rangeerror.h"
#include "core/texthelpers.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/base/textutils.h"

namespace lumen {

namespace {

using tolvan::Currency;

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

std::string WithoutPercent(const std::string& text) { return tolvan::ReplaceAllP(text, "%", ""); }

// A rate or amount text of epfctrl as an exact value; what does not read
// as a number counts as 0.
Currency TextAmount(const std::string& text) { return Currency(StrToFloatSafe(text)); }

// The epfctrl row of a part, falling back to part "A", and the part letter
// whose schedule columns go with it.
struct ResolvedPart {
  TEpfPartRow row;
  std::string columnPart;
};

std::optional<ResolvedPart> FindEpfPartOrA(const std::string& part, IRateSource& rates) {
  if (std::optional<TEpfPartRow> row = rates.FindEpfPart(part)) return ResolvedPart{*row, part};
  if (std::optional<TEpfPartRow> row = rates.FindEpfPart("A")) return ResolvedPart{*row, "A"};
  return std::nullopt;
}

// The engine's record-not-found error for a rate table lacking the rows of
// `what`.
[[noreturn]] void RaiseRateRowMissing(const char* table, std::string what) {
  tolvan::TErrorContext context;
  context.Table = table;
  context.Message = std::move(what);
  tolvan::RaiseError(tolvan::TOLVAN_RECNOTFOUND, std::move(context));
}

// The resolved row, for the schedule, which cannot work without it.
const ResolvedPart& RequireEpfPart(const std::optional<ResolvedPart>& resolved,
                                   const std::string& part) {
  if (resolved) return *resolved;
  RaiseRateRowMissing("epfctrl", "EPF part " + part);
}

// The bands of a SOCSO category, where the source holds them, else copied
// into `copy`. A category the table holds no row of (the tables carry 1 and
// 2) is an error, not a silent month without SOCSO.
const std::vector<TSocsoBand>& RequireSocsoBands(TSocsoSchedule schedule, int32_t category,
                                                 IRateSource& rates,
                                                 std::vector<TSocsoBand>& copy) {
  const std::vector<TSocsoBand>* held = rates.HeldSocsoCategoryBands(schedule, category);
  if (held == nullptr) {
    copy = rates.SocsoCategoryBands(schedule, category);
    held = &copy;
  }
  const std::vector<TSocsoBand>& bands = *held;
  if (bands.empty()) {
    RaiseRateRowMissing(SocsoScheduleTable(schedule), "SOCSO category " + std::to_string(category));
  }
  return bands;
}

bool CrossesCutoff(Currency regular, Currency bonus, Currency cutoff) {
  return regular <= cutoff && regular + bonus > cutoff;
}

Currency Whole(int64_t n) { return Currency(n); }

// A fixed EPF rate of an employee is a percentage of the wage: above 100 it
// is a typing slip (110 for 11), refused rather than deducting more than the
// whole wage.
void RequirePercent(const char* what, int32_t rate) {
  if (rate > 100) {
    throw ERangeError(std::string(what) + " " + std::to_string(rate) +
                      " is outside the range 0 to 100 percent");
  }
}

// `rate` percent of `wage` rounded up to whole ringgit: an EPF share by a
// fixed rate. A wage not above zero (unpaid leave beyond the month's pay)
// lies below every schedule band and carries no share, nor does a rate not
// above zero: a contribution is never negative.
int32_t RateShare(Currency wage, int32_t rate) {
  if (wage <= Currency() || rate <= 0) return 0;
  return CeilPercent(wage, Currency(rate));
}

// Bands run in whole sen, each starting one sen above the last one's toamt.
// A prorated wage may carry a fraction of a sen (1000.005): it belongs to the
// band that holds its whole sen, so it is compared with toamt cut to the sen
// rather than falling between two bands.
Currency WholeSen(Currency wage) { return wage.TruncTo(2); }

// The first band of a category that holds the wage. The top band of each
// category is open-ended (its toamt 999,999.99 stands for "and above"), so
// a wage above every band is charged from the band that reaches highest
// rather than not at all; a wage below every band finds none.
const TSocsoBand* FindSocsoBand(const std::vector<TSocsoBand>& bands, Currency wage) {
  const Currency wholeSen = WholeSen(wage);
  const TSocsoBand* highest = nullptr;
  for (const TSocsoBand& band : bands) {
    if (band.fromamt <= wage && band.toamt >= wholeSen) return &band;
    if (highest == nullptr || band.toamt > highest->toamt) highest = &band;
  }
  return highest != nullptr && wage > highest->toamt ? highest : nullptr;
}

// The numbers of an epfctrl row, read from its texts.
struct TEpfTerms {
  Currency maxamt;  // whole ringgit
  Currency eeRateMax;
  Currency erRateMax;
  bool erPercent = false;  // errate4max is a percentage, else a fixed amount
  Currency bonusRate;
  Currency cutoff;
};

bool SameTexts(const TEpfPartRow& a, const TEpfPartRow& b) {
  return a.maxamt == b.maxamt && a.eerate4max == b.eerate4max && a.errate4max == b.errate4max &&
         a.errate4bonuswage == b.errate4bonuswage && a.wagecutoff == b.wagecutoff;
}

// The numbers of a part row. Every employee of a pay run asks for the same
// row or two, and reading the four texts as numbers costs more than all
// else in an employee's EPF: the numbers of the last row read are kept, for
// each thread, and reused while the row's texts stay the same.
const TEpfTerms& TermsOf(const TEpfPartRow& row) {
  thread_local std::optional<std::pair<TEpfPartRow, TEpfTerms>> last;
  if (last && SameTexts(last->first, row)) return last->second;
  TEpfTerms terms;
  terms.maxamt = Whole(row.maxamt.Trunc());
  terms.eeRateMax = TextAmount(WithoutPercent(row.eerate4max));
  terms.erRateMax = TextAmount(WithoutPercent(row.errate4max));
  terms.erPercent = row.errate4max.find('%') != std::string::npos;
  terms.bonusRate = TextAmount(WithoutPercent(row.errate4bonuswage));
  terms.cutoff = TextAmount(row.wagecutoff);
  last.emplace(row, terms);
  return last->second;
}

// CalcEpfBySchedule on a part row already looked up: a pay run needs the
// shares of up to three wages of one employee and reads epfctrl once.
TEpfShares EpfSharesBySchedule(const ResolvedPart& resolved, Currency wage, bool crossFlag,
                               bool schedule21, IRateSource& rates) {
  const TEpfTerms terms = TermsOf(resolved.row);
  TEpfShares shares;
  // A fraction of a sen above maxamt still lies in the last band's whole sen.
  if (WholeSen(wage) <= terms.maxamt) {
    const std::optional<TEpfScheduleBand> band =
        rates.FindEpfScheduleBand(schedule21, wage, resolved.columnPart);
    if (band && Whole(band->fromamt.Trunc()) <= wage &&
        Whole(band->toamt.Trunc()) >= WholeSen(wage)) {
      shares.ee = band->ee;
      const bool bonusRule = terms.cutoff > Currency() && terms.bonusRate > Currency() && crossFlag;
      shares.er = bonusRule ? CeilPercent(wage, terms.bonusRate) : band->er;
    }
  } else {
    const Currency eeAmount = MulDiv(wage, terms.eeRateMax, 100, 2, TRounding::HalfAwayFromZero);
    // Without "%" the employer's figure is a fixed monthly amount.
    const Currency erAmount =
        terms.erPercent ? MulDiv(wage, terms.erRateMax, 100, 2, TRounding::HalfAwayFromZero)
                        : terms.erRateMax;
    shares.ee = CeilToInt32(eeAmount);
    shares.er = CeilToInt32(erAmount);
  }
  return shares;
}

}  // namespace

TSocsoSchedule SocsoScheduleFor(const std::string& monthyear) {
  if (monthyear >= "202410") return TSocsoSchedule::Socsch24;
  if (monthyear >= "202209") return TSocsoSchedule::Socsch22;
  return TSocsoSchedule::Socsch;
}

bool UsesTablePcb(const std::string& monthyear) { return monthyear < "202209"; }

bool TestPcbMarkerExists(const std::string& folder) {
  std::vector<std::string> names;
  // Any letter case, regular files only.
  tolvan::ListFilesByMask(names, (folder.empty() ? "" : folder + "/") + "testpcb", true);
  return !names.empty();
}

std::string MaritalStatusText(const std::string& code) {
  if (code == "S") return "Single";
  if (code == "M") return "Married";
  if (code == "W") return "Widow";
  if (code == "R") return "Widower";
  if (code == "D") return "Divorcee";
  return code;
}

std::string PcbCategoryColumn(const std::string& maritalStatus, const std::string& sex,
                              bool spouseWorks, int32_t children) {
  const std::string status = AsciiLower(maritalStatus);
  const std::string n = children <= 0 ? "" : (children > 20 ? "20" : std::to_string(children));
  std::string column = "cat1";
  if (Contains(status, "single") || Contains(status, "bujang")) {
    column = "cat1";
  } else if (Contains(status, "married") || Contains(status, "kahwin")) {
    if (sex != "F") column = (spouseWorks ? "cat3k" : "cat2k") + n;
  } else if (Contains(status, "divorcee") || Contains(status, "widow") ||
             Contains(status, "janda") || Contains(status, "balu") || Contains(status, "duda")) {
    if (children > 0) column = "cat3k" + n;
  }
  return AsciiUpper(column);
}

Currency EpfWageCutoff(const TEpfPartRow& row) { return TermsOf(row).cutoff; }

TEpfShares CalcEpfBySchedule(const std::string& part, Currency wage, bool crossFlag,
                             bool schedule21, IRateSource& rates) {
  return EpfSharesBySchedule(RequireEpfPart(FindEpfPartOrA(part, rates), part), wage, crossFlag,
                             schedule21, rates);
}

Currency LookupPcbTable(const std::string& maritalStatus, bool spouseWorks, int32_t children,
                        Currency wage, const std::string& sex, bool nonResident,
                        const TPreferenceValues& prefer, IRateSource& rates) {
  // No tax on a wage not above zero, as no band of the table holds one.
  if (nonResident) {
    return wage > Currency() ? MulDiv(wage, prefer.conresidrate, 100, 0, TRounding::TowardZero)
                             : Currency();
  }

  int64_t whole = wage.Trunc();
  int64_t excess = 0;
  if (whole > prefer.comaxpcb) {
    excess = whole - prefer.comaxpcb;
    whole = prefer.comaxpcb;
  }
  Currency result;
  // Capped at comaxpcb, whole fits 32 bits unless it is hugely negative; such
  // a wage lies below every band anyway.
  if (whole >= INT32_MIN) {
    const std::string column = PcbCategoryColumn(maritalStatus, sex, spouseWorks, children);
    const std::optional<TPcbBand> band = rates.FindPcbBand(static_cast<int32_t>(whole), column);
    // Below the first band no tax is due. Past the end of the band below it
    // the wage lies where the table stops short of comaxpcb, or in a gap:
    // its tax is unknown, not 0.
    if (band && band->salto < whole) {
      RaiseRateRowMissing("pcbtbl", "PCB band of the wage " + std::to_string(whole));
    }
    if (band && band->salfrom <= whole) result = band->amount;
  }
  if (excess > 0) {
    result += MulDiv(Whole(excess), prefer.comaxpcbrate, 100, 0, TRounding::HalfAwayFromZero);
  }
  return result;
}

TStatutoryAmounts CalcStatutoryContributions(const TStatutoryInputs& inputs, IRateSource& rates) {
  const TPayRecordValues& payin = inputs.payin;
  const TEmployeeValues& employee = inputs.employee;
  const TPreferenceValues& prefer = inputs.prefer;
  const TWageBases& wages = inputs.wages;

  TStatutoryAmounts out;
  const int32_t maxEpfForTax = prefer.maxepf4pcb;
  const Currency regular = payin.basic + payin.comm + payin.allow - payin.unpaid;
  out.forEpf = wages.epf;
  out.forSocso = wages.socso;

  // EPF.
  const std::string& part = employee.epfpart;
  const int32_t eeRate = employee.eeepfrate;
  const int32_t erRate = employee.erepfrate;
  const bool byRates = eeRate > 0 || erRate > 0;
  // Without any epfctrl row there is no cut-off; only the schedule needs it.
  const std::optional<ResolvedPart> partRow = FindEpfPartOrA(part, rates);
  const Currency cutoff = partRow ? TermsOf(partRow->row).cutoff : Currency();
  const bool crossFlag = CrossesCutoff(regular, payin.bonus, cutoff);
  const auto bySchedule = [&](Currency wage) {
    return EpfSharesBySchedule(RequireEpfPart(partRow, part), wage, crossFlag, prefer.epfSchedule21,
                               rates);
  };
  if (employee.eepfyes) {
    if (byRates) {
      RequirePercent("The employee's EPF rate", eeRate);
      RequirePercent("The employer's EPF rate", erRate);
      out.eeEpf = RateShare(wages.epf, eeRate);
      out.erEpf = RateShare(wages.epf, erRate);
    } else {
      const TEpfShares shares = bySchedule(wages.epf);
      out.eeEpf = shares.ee;
      out.erEpf = shares.er;
    }
  }

  // SOCSO and EIS: the first band of the category that holds the wage, the
  // SOCSO wage for SOCSO and the EIS wage for EIS (the SOCSO wage is 0 for an
  // employee without SOCSO).
  const bool socsoOn = employee.esocsoyes;
  const bool eisOn = employee.eeisyes && prefer.compeis;
  if ((socsoOn || eisOn) && employee.esocsorate != 0) {
    std::vector<TSocsoBand> copy;
    const std::vector<TSocsoBand>& bands =
        RequireSocsoBands(SocsoScheduleFor(payin.monthyear), employee.esocsorate, rates, copy);
    const TSocsoBand* socsoBand = socsoOn ? FindSocsoBand(bands, wages.socso) : nullptr;
    if (socsoBand != nullptr) {
      out.eeSocso = socsoBand->ee;
      out.erSocso = socsoBand->er;
    }
    const TSocsoBand* eisBand = eisOn ? FindSocsoBand(bands, wages.eis) : nullptr;
    if (eisBand != nullptr) {
      out.eeEis = eisBand->eisee;
      out.erEis = eisBand->eiser;
    }
  }

  // Table PCB, on this call's own SOCSO.
  if (employee.epcbyes && UsesTablePcb(payin.monthyear) && !inputs.testPcbMarker) {
    int32_t regularEpf = 0;
    int32_t bonusEpf = 0;
    if (employee.eepfyes || out.erEpf > 0) {
      if (byRates) {
        regularEpf = RateShare(regular, eeRate);
        bonusEpf = RateShare(payin.bonus, eeRate);
      } else {
        regularEpf = bySchedule(regular).ee;
        bonusEpf = bySchedule(payin.bonus).ee;
      }
    }
    const int64_t totalEpf = int64_t{regularEpf} + bonusEpf;
    const int64_t bonusRelief =
        std::min<int64_t>(bonusEpf, std::max<int64_t>(0, int64_t{maxEpfForTax} - totalEpf));
    const Currency monthly = (wages.tax - payin.fooddeduct - out.eeSocso - payin.bonus -
                              Whole(std::min<int64_t>(maxEpfForTax, totalEpf)))
                                 .RoundTo(0);
    const std::string status = MaritalStatusText(employee.emstatus);
    out.pcb = LookupPcbTable(status, employee.ewifework, employee.enumchild, monthly, employee.esex,
                             employee.enonresid, prefer, rates);
    if (payin.bonus > Currency()) {
      // monthly + (bonus - relief) / 12, rounded to whole ringgit.
      const Currency withBonus = Div(monthly * int64_t{12} + payin.bonus - Whole(bonusRelief), 12,
                                     0, TRounding::HalfAwayFromZero);
      const Currency pcbWithBonus =
          LookupPcbTable(status, employee.ewifework, employee.enumchild, withBonus, employee.esex,
                         employee.enonresid, prefer, rates);
      out.pcb = out.pcb + (pcbWithBonus - out.pcb) * int64_t{12};
    }
  }

  // HRDF.
  // A wage not above zero owes no levy.
  if (prefer.hrdfyes && employee.hrdfyes && wages.hrdf > Currency()) {
    out.hrdf = MulDiv(wages.hrdf, prefer.hrdfprct, 100, 2, TRounding::HalfAwayFromZero);
  }
  return out;
}

}  // namespace lumen
