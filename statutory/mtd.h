// The monthly tax deduction (MTD) of one employee's pay month, on plain
// values: chargeable income of the year, its band in the rate table, the
// month's share of the year's tax and the parts for additional pay. Money is
// exact; the year's tax is carried undivided until it is rounded once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/currency.h"

namespace lumen {

// One band of taxtbl (or taxtbl2, whose m is 0 and whose b13/b2 are t1and3/t2).
struct TTaxBand {
  int64_t pfrom = 0;
  int64_t pto = 0;
  tolvan::Currency m;
  tolvan::Currency r;    // percent
  tolvan::Currency b13;  // categories 1 and 3
  tolvan::Currency b2;   // category 2
};

// The "COMPDEDN" reliefs of taxallow; a missing code is 0.
struct TTaxReliefs {
  tolvan::Currency epfLimit;
  tolvan::Currency individual;
  tolvan::Currency spouse;
  tolvan::Currency child;  // per child
};

// Remuneration, EPF, zakat and tax of the year before this month: previous
// employers (tp3) and the archived months of the year.
struct TYearToDate {
  tolvan::Currency y;
  tolvan::Currency k;
  tolvan::Currency z;
  tolvan::Currency x;
};

// The employee's EPF share of a wage by the EPF schedule; `aboveCutoff` is
// the schedule's cut-off flag.
using TEpfShareOf = std::function<int32_t(tolvan::Currency wage, bool aboveCutoff)>;

struct TMtdInputs {
  int32_t month = 1;  // 1..12
  TYearToDate yearToDate;
  tolvan::Currency lp;   // deduction claims of earlier months of the year
  tolvan::Currency lp1;  // of this month
  tolvan::Currency bik;
  tolvan::Currency vola;
  tolvan::Currency normal;      // normal remuneration of the month, unpaid leave off
  tolvan::Currency additional;  // additional remuneration of the month
  tolvan::Currency zakat;       // the row's zakat
  bool eepfyes = false;
  tolvan::Currency wageCutoff;  // of the employee's EPF part
  TEpfShareOf epfShare;         // needed with eepfyes
  // The employee EPF the month's row deducts. Given, the month's relief is
  // what was deducted: the share of the normal pay (by epfShare, at most
  // the amount deducted) and the rest for the additional pay. Not given,
  // both are shares of epfShare.
  std::optional<tolvan::Currency> epfDeducted;
  std::string emstatus;
  bool ewifework = false;
  int32_t enumchild = 0;
  bool nonResident = false;
  tolvan::Currency nonResidentPercent;
  std::vector<TTaxBand> bands;  // in pfrom order
  TTaxReliefs reliefs;
};

// The row's MTD fields; pcbdeduct takes mtdnet.
struct TMtdResult {
  tolvan::Currency y, k, y1, k1, y2, k2;
  int32_t n = 0;
  tolvan::Currency yt, kt, d, s, cunit, c, lp, lp1, p, pnom, m, r, b, z, x, epflimit;
  std::string empcat;
  tolvan::Currency mtd, mtdgross, mtdnet;
  tolvan::Currency mtdnommonth, mtdnomyear, mtdnomaddyear, mtdaddmonth, mtdaddmonthgross;
  tolvan::Currency mtdnomgross, mtdnomnet;
  tolvan::Currency mnom, rnom, bnom, znom, xnom, k2nom;
  tolvan::Currency nonresidtaxprct;
  tolvan::Currency bik, vola;
};

// The tax category (of the status word or its one-letter code): "1" for
// single people; "2" for married people whose
// spouse does not work (the one case with the spouse relief and b2); "3"
// for everyone else (divorcees and widow(er)s, working spouses).
std::string TaxCategory(const std::string& emstatus, bool ewifework);

// The band of P: pfrom - 1 < P <= pto, the first in pfrom order. None (a
// null pointer) below the first band or where no band fits.
const TTaxBand* FindTaxBand(const std::vector<TTaxBand>& bands, tolvan::Currency p);

// The tax of the year on chargeable income P in a category ("1", "2", "3"),
// (P - M) x R / 100 + B to the sen; 0 where no band fits.
tolvan::Currency YearTax(const std::vector<TTaxBand>& bands, tolvan::Currency p,
                         const std::string& category);

// The resident rate table of a year of assessment (a pay month's year):
// the rates of 2022 built in for 2022 and before, the stored table
// (`stored`, taxtbl) from 2023 on.
const std::vector<TTaxBand>& ResidentBandsOfYear(int32_t year, const std::vector<TTaxBand>& stored);

TMtdResult CalcMtd(const TMtdInputs& in);

}  // namespace lumen
