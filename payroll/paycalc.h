// One pay row of a processing run computed on plain values: basic pay and
// its proration, overtime, leave rates, advance and unpaid leave, the loan
// instalment, CP38, the wage bases of the income types, the statutory
// contributions, the monthly tax deduction, the totals and the breakdown of
// how each amount was reached. Money is exact; stored amounts are to the sen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/datehelpers.h"
#include "engine/base/currency.h"
#include "payroll/fieldslots.h"
#include "payroll/monthprocess.h"
#include "statutory/mtd.h"
#include "statutory/statutory.h"
#include "statutory/wagebases.h"

namespace lumen {

// The employee record's fields the row reads.
struct TPayEmployee {
  std::string ums = "MONTHLY";
  tolvan::Currency ebasic;
  tolvan::Currency ebasic4ot;  // basic for overtime, 0 when none
  tolvan::Currency eallow;
  tolvan::Currency rate;  // the rate of the pay method (GetEmployeeRate)
  TDateTime ejoin = 0;
  TDateTime eleft = 0;   // 0 when empty
  TDateTime ebdate = 0;  // 0 when empty
  bool fixedotrate = false;
  bool mancalc = false;
  int32_t eloanyearmonth = 0;
  tolvan::Currency eloanamt;
  tolvan::Currency eloanrepaid;
  tolvan::Currency eloanmonth;
  int32_t eloanmonths = 0;
  int32_t eloanrepaidcnt = 0;
  tolvan::Currency cp38;
  tolvan::Currency cp38lastamt;
  TDateTime cp38lastdate = 0;
  bool erep = false;
  bool eime = false;
  bool ecsuite = false;
  TEmployeeValues statutory;
};

// The preference fields the row reads.
struct TPayPrefer {
  bool uplvebymonth = false;
  tolvan::Currency nonresidtaxprct;
  tolvan::Currency otratenorm, otratesat, otratesun;              // per hour
  tolvan::Currency otrateprctnorm, otrateprctsat, otrateprctsun;  // multipliers
  bool foodb4salary = false;
  TPreferenceValues statutory;
};

// The rate tables and reliefs of the monthly tax deduction, read once per run.
struct TTaxTables {
  std::vector<TTaxBand> taxtbl;
  std::vector<TTaxBand> taxtbl2;
  TTaxReliefs reliefs;
};

// Money columns of a payin row by lower-case field name; a missing name is 0.
using TMoneyFields = std::map<std::string, tolvan::Currency, std::less<>>;
tolvan::Currency MoneyOf(const TMoneyFields& fields, std::string_view name);

struct TPayRowInputs {
  TProcessMonth month;
  TDateTime today = 0;
  TPayEmployee employee;
  TPayPrefer prefer;
  TMoneyFields row;  // the row before the run: qty, hours, bonus, zakat, ...
  tolvan::Currency advance;
  tolvan::Currency unpaidDays;
  std::vector<TIncomeLine> lines;
  const std::vector<TIncomeType>* incomeTypes = nullptr;  // in code order
  bool testPcbMarker = false;
  // The monthly tax deduction's inputs, read only when MtdDue.
  const TTaxTables* tax = nullptr;
  TYearToDate yearToDate;
  tolvan::Currency lp;
  tolvan::Currency lp1;
  tolvan::Currency bik;
  tolvan::Currency vola;
};

// The fields the run writes to the row, each list in name order: money to
// the sen, integers and texts. Each name is the payin column's.
// clang-format off
#define LUMEN_PAY_MONEY_FIELDS(X) \
  X(advance) X(allow) X(b) X(basic) X(bnom) X(c) X(cp38) X(cunit) X(d) X(eeeis) X(eesocso) \
  X(epflimit) X(ereis) X(ersocso) X(fooddeduct) X(forepf) X(forsocso) X(hrdf) X(k) X(k1) X(k2) \
  X(k2nom) X(kt) X(loanrepay) X(lp) X(lp1) X(m) X(mnom) X(mtd) X(mtdaddmonth) \
  X(mtdaddmonthgross) X(mtdgross) X(mtdnet) X(mtdnomaddyear) X(mtdnomgross) X(mtdnommonth) \
  X(mtdnomnet) X(mtdnomyear) X(nettpay) X(nonresidtaxprct) X(ot10tamt) X(ot15tamt) X(ot1damt) \
  X(ot20tamt) X(ot2damt) X(ot30tamt) X(ovtdeduct) X(p) X(pcbdeduct) X(pnom) X(r) X(rnom) X(s) \
  X(totalot) X(ttldeduct) X(ttlemployer) X(ttlincome) X(unitamt) X(unpaid) X(unpaidday) X(x) \
  X(xbik) X(xdailyrateamt) X(xdailyrateotamt) X(xforaddincamt) X(xforeisamt) X(xforepfamt) \
  X(xforexincamt) X(xforhrdfamt) X(xfornormincamt) X(xforpcbamt) X(xforsocsoamt) \
  X(xhourlyrateamt) X(xhourlyrateotamt) X(xnom) X(xotratenormamt) X(xotratesatamt) \
  X(xotratesunamt) X(xprorateallowamt) X(xproratebasicamt) X(xupforallowamt) X(xupforbasicamt) \
  X(xvola) X(y) X(y1) X(y2) X(yt) X(z) X(znom)
#define LUMEN_PAY_INTEGER_FIELDS(X) \
  X(eeepf) X(eeepfrate) X(erepf) X(erepfrate) X(n) X(xage)
#define LUMEN_PAY_TEXT_FIELDS(X) \
  X(empcat) X(xdailyrate) X(xdailyrateot) X(xforaddinc) X(xforeis) X(xforepf) X(xforexinc) \
  X(xforhrdf) X(xfornorminc) X(xforpcb) X(xforsocso) X(xhourlyrate) X(xhourlyrateot) \
  X(xloanrepay) X(xotratenorm) X(xotratesat) X(xotratesun) X(xpcbcat) X(xprorateallow) \
  X(xproratebasic) X(xproratedate) X(xunpaid) X(xupforallow) X(xupforbasic)
// clang-format on
#define LUMEN_FIELD_ENUMERATOR(name) name,
#define LUMEN_FIELD_NAME(name) #name,
enum class TPayMoney : uint8_t { LUMEN_PAY_MONEY_FIELDS(LUMEN_FIELD_ENUMERATOR) Count };
enum class TPayInteger : uint8_t { LUMEN_PAY_INTEGER_FIELDS(LUMEN_FIELD_ENUMERATOR) Count };
enum class TPayText : uint8_t { LUMEN_PAY_TEXT_FIELDS(LUMEN_FIELD_ENUMERATOR) Count };
constexpr std::array<std::string_view, SlotCount<TPayMoney>()> FieldNames(TPayMoney) {
  return {LUMEN_PAY_MONEY_FIELDS(LUMEN_FIELD_NAME)};
}
constexpr std::array<std::string_view, SlotCount<TPayInteger>()> FieldNames(TPayInteger) {
  return {LUMEN_PAY_INTEGER_FIELDS(LUMEN_FIELD_NAME)};
}
constexpr std::array<std::string_view, SlotCount<TPayText>()> FieldNames(TPayText) {
  return {LUMEN_PAY_TEXT_FIELDS(LUMEN_FIELD_NAME)};
}
#undef LUMEN_FIELD_ENUMERATOR
#undef LUMEN_FIELD_NAME
// Written and listed in name order, as maps of them were.
static_assert(std::ranges::is_sorted(FieldNames(TPayMoney{})));
static_assert(std::ranges::is_sorted(FieldNames(TPayInteger{})));
static_assert(std::ranges::is_sorted(FieldNames(TPayText{})));

// Every field the run writes to the row, by slot; by name like a map.
struct TPayRowResult {
  TFieldSlots<TPayMoney, tolvan::Currency> money;
  TFieldSlots<TPayInteger, int32_t> integers;
  TFieldSlots<TPayText, std::string> texts;
};

// Whether the row takes the monthly tax deduction: an employee with PCB in
// "202209" or later, or any row under the "testpcb" marker.
bool MtdDue(const std::string& monthyear, bool epcbyes, bool testPcbMarker);

// Computes the row. A row of an employee whose pay is entered by hand
// (mancalc) keeps its contributions, loan instalment, CP38, PCB and MTD:
// they are not among the fields written, and its totals take them from
// `row`. Raises the calculators' errors.
TPayRowResult CalcPayRow(const TPayRowInputs& in, IRateSource& rates);

}  // namespace lumen
