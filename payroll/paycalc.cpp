/*
 * Works out one employee's pay for a month from values already read, and returns the money,
 * integer and text results without storing them. CalcPayRow goes from basic pay through overtime,
 * leave, wage bases, contributions and monthly tax to the totals. Later steps look up what earlier
 * ones wrote and fall back on the row as it stands, so the order of the steps matters. The figures
 * and notes that explain the pay are gathered in a TBreakdown on the way and copied to their
 * fields at the end. Contribution rates come through the IRateSource passed in.
 */
#include "payroll/paycalc.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/asciitext.h"
#include "core/moneymath.h"
#include "core/payrecord.h"
#include "core/payrecordrow.h"
#include "core/proration.h"

namespace lumen {

namespace {

using tolvan::Currency;

// A half sen goes away from zero on both sides: 2.345 becomes 2.35 and -2.345 becomes -2.35.
constexpr TRounding kHalf = TRounding::HalfAwayFromZero;

// "#,0.00".
std::string Amount(Currency value) { return value.ToFixed(2, '.', ','); }

// Rounded to the sen. Most amounts are whole sen already and stay as they
// are without the call.
Currency ToSen(Currency value) { return value.Raw() % 100 == 0 ? value : value.RoundTo(2); }

// Divides and rounds in one step: 3000.00 / 26 = 115.3846 gives 115.38. Later rates are built on
// such rounded results, so the notes show figures that can be checked by hand.
Currency R2Div(Currency a, int64_t divisor) { return Div(a, divisor, 2, kHalf); }
// The divisor of 1 leaves a plain product, rounded once to the sen.
Currency R2Mul(Currency a, Currency b) { return MulDiv(a, b, 1, 2, kHalf); }

// Both ends count. A date of 0, meaning none, lies before any payroll month and so is never in it.
bool InMonth(TDateTime date, const TProcessMonth& month) {
  return date >= month.monthStart && date <= month.monthEnd;
}

// Whole years from the birth date to today; -1 without a birth date.
int32_t AgeInYears(TDateTime birth, TDateTime today) {
  if (birth == 0) return -1;
  int32_t by = 0, bm = 0, bd = 0, ty = 0, tm = 0, td = 0;
  DecodeDate(birth, by, bm, bd);
  DecodeDate(today, ty, tm, td);
  // One year is taken off until the birthday is reached: born 15/06/1990, on 14/06/2022 gives 32 -
  // 1 = 31, and a day later 32.
  return ty - by - ((tm < bm || (tm == bm && td < bd)) ? 1 : 0);
}

// The 26 entries of the breakdown and the fields each is written to.
enum TSlot {
  // The values index both TBreakdown's arrays and kSlotFields, so a new slot goes before kSlots
  // and needs its entry at the same position in that table.
  kEpfWage,
  kSocsoWage,
  kEisWage,
  kPcbWage,
  kHrdfWage,
  kNormal,
  kAdditional,
  kExempt,
  kAge,
  kProrateBasic,
  kProrateAllow,
  kDailyRate,
  kHourlyRate,
  kPcbColumn,
  kOtNorm,
  kOtSat,
  kOtSun,
  kUnpaid,
  kLoan,
  kProrateDate,
  kBik,
  kVola,
  kOtDailyRate,
  kOtHourlyRate,
  kUpAllow,
  kUpBasic,
  kSlots
};

// The breakdown's slot of each wage base, in TWage order.
constexpr std::array<int, static_cast<size_t>(TWage::Count)> kWageSlots{
    kEpfWage, kSocsoWage, kEisWage, kPcbWage, kHrdfWage, kNormal, kAdditional, kExempt};

using M = TPayMoney;
using T = TPayText;

// Count: none written.
struct TSlotFields {
  TPayMoney amount;
  TPayText note;
};

// Entry i belongs to the TSlot of value i. Too few entries would still compile, the rest falling
// back to the enums' zero values, so the two lists must be changed together.
constexpr std::array<TSlotFields, kSlots> kSlotFields{{
    {M::xforepfamt, T::xforepf},
    {M::xforsocsoamt, T::xforsocso},
    {M::xforeisamt, T::xforeis},
    {M::xforpcbamt, T::xforpcb},
    {M::xforhrdfamt, T::xforhrdf},
    {M::xfornormincamt, T::xfornorminc},
    {M::xforaddincamt, T::xforaddinc},
    {M::xforexincamt, T::xforexinc},
    {M::Count, T::Count},  // age: integer xage
    {M::xproratebasicamt, T::xproratebasic},
    {M::xprorateallowamt, T::xprorateallow},
    {M::xdailyrateamt, T::xdailyrate},
    {M::xhourlyrateamt, T::xhourlyrate},
    {M::Count, T::xpcbcat},
    {M::xotratenormamt, T::xotratenorm},
    {M::xotratesatamt, T::xotratesat},
    {M::xotratesunamt, T::xotratesun},
    {M::Count, T::xunpaid},
    {M::Count, T::xloanrepay},
    {M::Count, T::xproratedate},
    {M::xbik, T::Count},
    {M::xvola, T::Count},
    {M::xdailyrateotamt, T::xdailyrateot},
    {M::xhourlyrateotamt, T::xhourlyrateot},
    {M::xupforallowamt, T::xupforallow},
    {M::xupforbasicamt, T::xupforbasic},
}};

// A slot that is not set keeps amount zero and an empty note, and both are written out at the end,
// replacing whatever the row showed from an earlier run.
struct TBreakdown {
  std::array<Currency, kSlots> amounts{};
  std::array<std::string, kSlots> notes{};

  void Set(int slot, Currency amount, std::string note) {
    amounts[slot] = amount;
    notes[slot] = std::move(note);
  }
};

// Whether no name is both a money and an integer result.
constexpr bool NamedOnce() {
  for (const std::string_view money : FieldNames(TPayMoney{}))
    for (const std::string_view whole : FieldNames(TPayInteger{}))
      if (money == whole) return false;
  return true;
}
// TTotalSource tries the money result first, so a name shared by both kinds would hide the integer
// one. The build stops instead.
static_assert(NamedOnce());

// The row's column of a lower-case name as the run has it so far: written
// by the run, else as the row stands.
Currency LowerColumn(const TMoneyFields& row, const TPayRowResult& out, std::string_view name) {
  // Prorated pay is the case that needs this: once CalcPayRow has written allow, an income type
  // mapped to it must take the prorated amount and not the one still in the row.
  const std::optional<TPayMoney> field = FieldOfName<TPayMoney>(name);
  return field && out.money.Written(*field) ? out.money.Get(*field) : MoneyOf(row, name);
}

// The row's column an income type maps to, as the run has it so far. A
// name in lower case already (as income types map them) is looked up as
// it stands, without a lower-case copy.
Currency Column(const TMoneyFields& row, const TPayRowResult& out, const std::string& mapfield) {
  const bool lower =
      std::none_of(mapfield.begin(), mapfield.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  return lower ? LowerColumn(row, out, mapfield) : LowerColumn(row, out, AsciiLower(mapfield));
}

Currency LoanInstalment(const TPayEmployee& e, const TProcessMonth& month, std::string& note) {
  const Currency balance = e.eloanamt - e.eloanrepaid;
  // Nothing is due before the first repayment month, compared as a yyyymm number, or once the loan
  // is repaid. The note is left untouched then, so it stays empty.
  if (e.eloanyearmonth > std::stoi(month.monthyear) || balance <= Currency()) return Currency();
  const int32_t left = e.eloanmonths - e.eloanrepaidcnt;
  // With the agreed count of instalments used up nothing more is deducted, even if a balance is
  // left.
  if (left < 1) return Currency();
  // Of 12 months with 4 repaid, 8 are left, so this is 12 - 8 + 1 = 5 and the note reads
  // "Instalment: 5/12".
  note = "Instalment: " + std::to_string(e.eloanmonths - left + 1) + "/" +
         std::to_string(e.eloanmonths);
  // The last instalment takes the whole balance, which picks up what rounding left over; earlier
  // ones never exceed the balance.
  return left == 1 ? balance : std::min(e.eloanmonth, balance);
}

// The CP38 deduction: the last amount in the month of its last date,
// whatever day of the month that is, none after that month.
Currency Cp38Of(const TPayEmployee& e, const TProcessMonth& month) {
  if (e.cp38 <= Currency()) return e.cp38;
  // With a last date of 10/09/2022, August deducts cp38, September cp38lastamt and October
  // nothing. The month of the last date has to be tested first, since its end usually lies after
  // that date too.
  if (InMonth(e.cp38lastdate, month)) return e.cp38lastamt;
  // An unset last date of 0 is before every month end, so without one nothing is deducted.
  if (month.monthEnd > e.cp38lastdate) return Currency();
  return e.cp38;
}

// Must run after the contributions are written: mtdnet also goes to pcbdeduct and replaces the PCB
// put there before.
void WriteMtd(const TMtdResult& m, TPayRowResult& out) {
  auto& f = out.money;
  const std::pair<TPayMoney, Currency> fields[] = {{M::y, m.y},
                                                   {M::k, m.k},
                                                   {M::y1, m.y1},
                                                   {M::k1, m.k1},
                                                   {M::y2, m.y2},
                                                   {M::k2, m.k2},
                                                   {M::yt, m.yt},
                                                   {M::kt, m.kt},
                                                   {M::d, m.d},
                                                   {M::s, m.s},
                                                   {M::cunit, m.cunit},
                                                   {M::c, m.c},
                                                   {M::lp, m.lp},
                                                   {M::lp1, m.lp1},
                                                   {M::p, m.p},
                                                   {M::pnom, m.pnom},
                                                   {M::m, m.m},
                                                   {M::r, m.r},
                                                   {M::b, m.b},
                                                   {M::z, m.z},
                                                   {M::x, m.x},
                                                   {M::epflimit, m.epflimit},
                                                   {M::mtd, m.mtd},
                                                   {M::mtdgross, m.mtdgross},
                                                   {M::mtdnet, m.mtdnet},
                                                   {M::pcbdeduct, m.mtdnet},
                                                   {M::mtdnommonth, m.mtdnommonth},
                                                   {M::mtdnomyear, m.mtdnomyear},
                                                   {M::mtdnomaddyear, m.mtdnomaddyear},
                                                   {M::mtdaddmonth, m.mtdaddmonth},
                                                   {M::mtdaddmonthgross, m.mtdaddmonthgross},
                                                   {M::mtdnomgross, m.mtdnomgross},
                                                   {M::mtdnomnet, m.mtdnomnet},
                                                   {M::mnom, m.mnom},
                                                   {M::rnom, m.rnom},
                                                   {M::bnom, m.bnom},
                                                   {M::znom, m.znom},
                                                   {M::xnom, m.xnom},
                                                   {M::k2nom, m.k2nom},
                                                   {M::nonresidtaxprct, m.nonresidtaxprct}};
  for (const auto& [field, value] : fields) f[field] = ToSen(value);
  out.integers[TPayInteger::n] = m.n;
  out.texts[T::empcat] = m.empcat;
}

// `epfDeducted` is the employee EPF the row deducts.
TMtdResult MonthlyTax(const TPayRowInputs& in, const TBreakdown& slots, int32_t epfDeducted,
                      IRateSource& rates) {
  const TPayEmployee& e = in.employee;
  const TEmployeeValues& s = e.statutory;
  TMtdInputs m;
  m.month = MonthOfDate(in.month.monthStart);
  m.yearToDate = in.yearToDate;
  m.lp = in.lp;
  m.lp1 = in.lp1;
  m.bik = in.bik;
  m.vola = in.vola;
  // Normal and additional income are read from the breakdown, so its wage slots must be filled
  // before the tax is worked out.
  m.normal = slots.amounts[kNormal];
  m.additional = slots.amounts[kAdditional];
  m.zakat = MoneyOf(in.row, "zakat");
  m.eepfyes = s.eepfyes;
  // For an employee without EPF the cutoff, the share function and the deducted amount keep their
  // defaults.
  if (s.eepfyes) {
    std::optional<TEpfPartRow> part = rates.FindEpfPart(s.epfpart);
    // An unknown EPF part falls back to part A; if that is missing too, the cutoff is zero.
    if (!part) part = rates.FindEpfPart("A");
    m.wageCutoff = part ? EpfWageCutoff(*part) : Currency();
    const bool schedule21 = in.prefer.statutory.epfSchedule21;
    // The relief follows the EPF deducted: an employee on fixed rates
    // pays his rate, not the schedule's share.
    const bool byRates = s.eeepfrate > 0 || s.erepfrate > 0;
    // The function holds references to rates and to the employee's values. That holds only because
    // CalcMtd is called before this method returns, so the inputs must not be kept longer.
    m.epfShare = [&rates, &s, schedule21, byRates](Currency wage, bool aboveCutoff) {
      // An employer rate alone is enough to count as fixed rates. The employee's share is then 0
      // and not the schedule's, and aboveCutoff plays no part.
      if (byRates)
        return wage > Currency() && s.eeepfrate > 0 ? CeilPercent(wage, Currency(s.eeepfrate)) : 0;
      return CalcEpfBySchedule(s.epfpart, wage, aboveCutoff, schedule21, rates).ee;
    };
    m.epfDeducted = Currency(epfDeducted);
  }
  m.emstatus = MaritalStatusText(s.emstatus);
  m.ewifework = s.ewifework;
  m.enumchild = s.enumchild;
  m.nonResident = s.enonresid;
  m.nonResidentPercent = in.prefer.nonresidtaxprct;
  // Without tax tables the bands and reliefs stay at their defaults. Any one of the three employee
  // flags selects the second table.
  if (in.tax != nullptr) {
    m.bands = e.erep || e.eime || e.ecsuite ? in.tax->taxtbl2 : in.tax->taxtbl;
    m.reliefs = in.tax->reliefs;
  }
  return CalcMtd(m);
}

// Where a total's amount comes from: the run's money or integer result of
// its name when written, else the row as it stands. A name is a money
// result, an integer result or neither (see NamedOnce).
struct TTotalSource {
  std::string_view name;
  std::optional<TPayMoney> money;
  std::optional<TPayInteger> whole;

  Currency Amount(const TMoneyFields& row, const TPayRowResult& out) const {
    if (money) return out.money.Written(*money) ? out.money.Get(*money) : MoneyOf(row, name);
    // An integer result counts only when the run wrote it. For pay entered by hand eeepf is not
    // written, so a total naming it takes the row's own amount from the line below.
    if (whole && out.integers.Written(*whole)) return Currency(out.integers.Get(*whole));
    return MoneyOf(row, name);
  }
};

// The sources of PayinTotalNames, by position, found once.
const std::vector<TTotalSource>& TotalSources() {
  // Built on the first call and shared from then on. The order must stay that of PayinTotalNames,
  // because the totals ask for their amounts by position, and the names are views, so the texts
  // behind them must last as long as the list.
  static const std::vector<TTotalSource> sources = [] {
    std::vector<TTotalSource> found;
    for (const char* name : PayinTotalNames())
      found.push_back({name, FieldOfName<TPayMoney>(name), FieldOfName<TPayInteger>(name)});
    return found;
  }();
  return sources;
}

}  // namespace

// A column that is absent reads as zero and raises no error, so a misspelt name simply adds
// nothing.
Currency MoneyOf(const TMoneyFields& fields, std::string_view name) {
  const auto found = fields.find(name);
  return found == fields.end() ? Currency() : found->second;
}

bool MtdDue(const std::string& monthyear, bool epcbyes, bool testPcbMarker) {
  // Comparing as text is right because yyyymm has a fixed width: "202208" < "202209" < "202301".
  // The test marker overrides both the month and the employee's setting.
  return testPcbMarker || (epcbyes && monthyear >= "202209");
}

TPayRowResult CalcPayRow(const TPayRowInputs& in, IRateSource& rates) {
  const TPayEmployee& e = in.employee;
  const TEmployeeValues& se = e.statutory;
  const TPayPrefer& pref = in.prefer;
  const TProcessMonth& month = in.month;
  TPayRowResult out;
  auto& f = out.money;
  TBreakdown slots;

  // Age and PCB table column.
  out.integers[TPayInteger::xage] = AgeInYears(e.ebdate, in.today);
  slots.notes[kPcbColumn] =
      PcbCategoryColumn(MaritalStatusText(se.emstatus), se.esex, se.ewifework, se.enumchild);

  // Basic pay: unitamt is what one unit pays, basic qty units of it.
  const Currency qty = MoneyOf(in.row, "qty");
  // For monthly pay this stays the full basic, so someone who joins mid-month still has daily and
  // overtime rates from the whole salary.
  Currency base = e.ebasic;
  if (e.ums != "MONTHLY") {
    // Paid by unit: 10 units at 12.50 make a basic of 125.00, and that sum, not the unit rate,
    // becomes the base of the daily rate.
    f[M::unitamt] = e.rate;
    f[M::basic] = R2Mul(qty, e.rate);
    base = f[M::basic];
  } else {
    const TProration basic = ProrateAmount("basic", e.ebasic, e.ejoin, e.eleft, month.monthEnd);
    const TProration allow = ProrateAmount("allow", e.eallow, e.ejoin, e.eleft, month.monthEnd);
    f[M::unitamt] = basic.amount;
    f[M::basic] = R2Mul(qty, basic.amount);
    // Written only for monthly pay; otherwise the row's own allow is used wherever the allowance
    // is looked up.
    f[M::allow] = allow.amount;
    std::string& dates = slots.notes[kProrateDate];
    // Joining and leaving in the same month gives both dates in one note, parted by a comma.
    if (InMonth(e.ejoin, month)) dates = "Joined: " + ShortDateText(e.ejoin);
    if (e.eleft != 0 && InMonth(e.eleft, month))
      dates += (dates.empty() ? "" : ", ") + std::string("Left: ") + ShortDateText(e.eleft);
    // A filled date note is the sign of a part month. In a full month the two proration slots stay
    // zero and blank.
    if (!dates.empty()) {
      slots.Set(kProrateBasic, basic.amount, basic.explanation);
      slots.Set(kProrateAllow, allow.amount, allow.explanation);
    }
  }

  // Loan instalment.
  std::string loanNote;
  const Currency loan = LoanInstalment(e, month, loanNote);
  slots.notes[kLoan] = loanNote;

  // The daily rate of the basic and the texts of both, which several
  // notes name.
  const Currency daily = R2Div(base, 26);
  const std::string baseText = Amount(base);
  const std::string dailyText = Amount(daily);

  // Overtime: from the basic for overtime when there is one, else the
  // daily rate of the basic.
  const bool otBasic = e.ebasic4ot > Currency();
  // The overtime basic replaces only the overtime rates. The leave rates below stay on the
  // ordinary basic.
  const Currency otDaily = otBasic ? R2Div(e.ebasic4ot, 26) : daily;
  slots.Set(kOtDailyRate, otDaily,
            otBasic ? Amount(e.ebasic4ot) + " (Basic For OT) / 26" : baseText + " (Basic) / 26");
  // Per calendar day, 3000.00 in September is 100.00, against 115.38 by the divisor of 26. Only
  // unpaid leave by month uses it.
  const Currency monthDaily = R2Div(base, month.daysInMonth);
  struct TOvertime {
    const char* hours;
    TPayMoney amount;
    int slot;
    Currency fixedRate;
    Currency multiplier;
  };
  const TOvertime kinds[] = {
      {"ot10t", M::ot10tamt, kOtNorm, pref.otratenorm, pref.otrateprctnorm},
      {"ot15t", M::ot15tamt, kOtSat, pref.otratesat, pref.otrateprctsat},
      {"ot20t", M::ot20tamt, kOtSun, pref.otratesun, pref.otrateprctsun},
  };
  // From a daily rate of 115.38 this gives 14.4225, rounded to 14.42. Fixed overtime rates do not
  // use it, so it stays zero for them.
  const Currency otHourly = e.fixedotrate ? Currency() : R2Div(otDaily, 8);
  if (e.fixedotrate) {
    slots.notes[kOtHourlyRate] = "Not calculated. Fixed OT rates used.";
  } else {
    slots.Set(kOtHourlyRate, otHourly,
              (otBasic ? Amount(otDaily) : dailyText) + " (OT Daily Rate) / 8");
  }
  Currency totalot;
  for (const TOvertime& kind : kinds) {
    const Currency hours = MoneyOf(in.row, kind.hours);
    // The factors are multiplied before the single rounding: 10 hours x 1.5 x 14.42 = 216.30. The
    // multiplier is used as it stands, so one and a half times is 1.5 and not 150.
    const Currency amount = e.fixedotrate
                                ? R2Mul(hours, kind.fixedRate)
                                : MulMulDiv(hours, kind.multiplier, otHourly, 1, 2, kHalf);
    f[kind.amount] = amount;
    totalot += amount;
    // The amount above is written even for zero hours, to replace an old one; only the explanation
    // needs hours worked.
    if (hours > Currency()) {
      slots.Set(kind.slot, amount,
                e.fixedotrate
                    ? Amount(hours) + " x " + Amount(kind.fixedRate)
                    : Amount(hours) + " x " + Amount(kind.multiplier) + " x " + Amount(otHourly));
    }
  }
  // These kinds are not computed here, and writing zero keeps the row from holding on to older
  // amounts.
  f[M::ot30tamt] = f[M::ot1damt] = f[M::ot2damt] = Currency();
  f[M::totalot] = totalot;

  // Rates for leave.
  const Currency hourly = R2Div(daily, 8);
  slots.Set(kDailyRate, daily, baseText + " (Basic) / 26");
  slots.Set(kHourlyRate, hourly, dailyText + " (Normal Daily Rate) / 8");

  // Food and overtime booked as deductions too.
  f[M::fooddeduct] = pref.foodb4salary ? MoneyOf(in.row, "foodallow") : Currency();
  f[M::ovtdeduct] = pref.foodb4salary ? totalot : Currency();

  // Advance and unpaid leave.
  f[M::advance] = in.advance;
  const Currency days = in.unpaidDays;
  f[M::unpaidday] = days;
  Currency unpaid;
  if (days > Currency()) {
    const std::string dayWord = days == Currency(int32_t{1}) ? " day" : " days";
    // Two days on 3000.00 in September cost 2 x 100.00 = 200.00 by calendar days, or 2 x 115.38 =
    // 230.76 by the divisor of 26.
    if (pref.uplvebymonth) {
      unpaid = R2Mul(days, monthDaily);
      slots.notes[kUnpaid] = "(Basic / Days In Month) = " + baseText + " / " +
                             std::to_string(month.daysInMonth) + ") = " + Amount(monthDaily) +
                             " x " + Amount(days) + dayWord;
    } else {
      unpaid = R2Mul(daily, days);
      slots.notes[kUnpaid] =
          "(Basic / 26) = " + baseText + " / 26 = " + dailyText + " x " + Amount(days) + dayWord;
    }
  }
  f[M::unpaid] = unpaid;

  // The statutory part, unless the pay is entered by hand.
  if (!e.mancalc) {
    f[M::cp38] = Cp38Of(e, month);
    TIncomeWages wages;
    if (in.incomeTypes != nullptr) {
      // The lookup goes through the results so far, so basic, allowance, overtime and the other
      // pay fields must be written before this call.
      wages = SumIncomeWages(*in.incomeTypes, in.lines, [&](const std::string& mapfield) {
        return Column(in.row, out, mapfield);
      });
    }
    // Has to come before the copy into the slots, because the contributions and the tax both take
    // their wages from there.
    TakeOffUnpaid(se, unpaid, wages);
    // The notes are moved out, so wages must not be read for them after this loop.
    for (size_t wage = 0; wage < kWageSlots.size(); ++wage)
      slots.Set(kWageSlots[wage], wages.amounts[wage], std::move(wages.notes[wage]));

    TStatutoryInputs si;
    si.payin.basic = f[M::basic];
    si.payin.allow = Column(in.row, out, "allow");
    si.payin.comm = MoneyOf(in.row, "comm");
    si.payin.bonus = MoneyOf(in.row, "bonus");
    si.payin.unpaid = unpaid;
    si.payin.fooddeduct = f[M::fooddeduct];
    si.payin.monthyear = month.monthyear;
    si.employee = se;
    si.prefer = pref.statutory;
    // The order is fixed by the type: EPF, SOCSO, EIS, PCB, HRDF.
    si.wages = {slots.amounts[kEpfWage], slots.amounts[kSocsoWage], slots.amounts[kEisWage],
                slots.amounts[kPcbWage], slots.amounts[kHrdfWage]};
    si.testPcbMarker = in.testPcbMarker;
    const TStatutoryAmounts st = CalcStatutoryContributions(si, rates);
    out.integers[TPayInteger::eeepf] = st.eeEpf;
    out.integers[TPayInteger::erepf] = st.erEpf;
    out.integers[TPayInteger::eeepfrate] = se.eeepfrate;
    out.integers[TPayInteger::erepfrate] = se.erepfrate;
    f[M::eesocso] = st.eeSocso;
    f[M::ersocso] = st.erSocso;
    f[M::eeeis] = st.eeEis;
    f[M::ereis] = st.erEis;
    // The instalment is booked only here; with pay entered by hand the row's own loanrepay stays.
    f[M::loanrepay] = loan;
    // A first value, which WriteMtd replaces with the net monthly tax when that is due.
    f[M::pcbdeduct] = st.pcb;
    f[M::hrdf] = st.hrdf;
    f[M::forepf] = st.forEpf;
    f[M::forsocso] = st.forSocso;

    if (MtdDue(month.monthyear, se.epcbyes, in.testPcbMarker)) {
      // The tax gets the EPF just worked out, so the contributions must come first.
      const TMtdResult mtd = MonthlyTax(in, slots, st.eeEpf, rates);
      slots.amounts[kBik] = mtd.bik;
      slots.amounts[kVola] = mtd.vola;
      WriteMtd(mtd, out);
    }
  }

  // Totals: what the run wrote, else the row as it stands.
  const TPayinTotals totals =
      PayinTotalsAt([&](size_t i) { return TotalSources()[i].Amount(in.row, out); },
                    HrdfOnEmployerSide(month.monthyear), pref.foodb4salary);
  f[M::ttlincome] = totals.income;
  f[M::ttldeduct] = totals.deductions;
  f[M::ttlemployer] = totals.employer;
  // Not held at zero: deductions above the income give a negative nett pay.
  f[M::nettpay] = totals.income - totals.deductions;

  // The breakdown.
  for (int slot = 0; slot < kSlots; ++slot) {
    // Count marks a slot with no such field and is no valid index, so it has to be skipped.
    if (kSlotFields[slot].amount != M::Count)
      f[kSlotFields[slot].amount] = ToSen(slots.amounts[slot]);
    // The texts are moved out, which is why nothing reads the notes after this loop.
    if (kSlotFields[slot].note != T::Count)
      out.texts[kSlotFields[slot].note] = std::move(slots.notes[slot]);
  }
  for (size_t slot = 0; slot < SlotCount<TPayMoney>(); ++slot) {
    const auto field = static_cast<TPayMoney>(slot);
    // Amounts such as the advance and the CP38 deduction come straight from the inputs and may
    // hold parts of a sen. Fields the run did not write are passed over, so they stay unwritten.
    if (f.Written(field)) f.Get(field) = ToSen(f.Get(field));
  }
  return out;
}

}  // namespace lumen
