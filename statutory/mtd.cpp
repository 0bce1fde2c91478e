#include "statutory/mtd.h"

#include <algorithm>

#include "core/asciitext.h"
#include "core/moneymath.h"
#include "statutory/statutory.h"

namespace lumen {

namespace {

using tolvan::Currency;
using Int128 = __int128;

// The year's tax, (P - M) x R / 100 + B, is exact in units of 10^-10
// ringgit (two Currency values multiplied, over 100): amounts of the tax are
// held in those units until rounded once.
constexpr Int128 kUnitsPerRaw = 1000000;  // Currency holds 4 decimals
constexpr Int128 kUnitsPerSen = 100000000;

Int128 Exact(Currency value) { return static_cast<Int128>(value.Raw()) * kUnitsPerRaw; }

// exact / divisor to 2 decimals.
Currency ToSen(Int128 exact, int64_t divisor, TRounding rounding) {
  const Int128 d = static_cast<Int128>(divisor) * kUnitsPerSen;
  Int128 q = exact / d;
  const Int128 r = exact % d;
  if (r != 0) {
    if (rounding == TRounding::HalfAwayFromZero && (r < 0 ? -r : r) * 2 >= d)
      q += exact < 0 ? -1 : 1;
    if (rounding == TRounding::Up && r > 0) ++q;
  }
  const Int128 raw = q * 100;
  if (raw > INT64_MAX) RaiseValueRange(false, "Monthly tax deduction");
  if (raw < INT64_MIN) RaiseValueRange(true, "Monthly tax deduction");
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

Currency R2(Int128 exact, int64_t divisor = 1) {
  return ToSen(exact, divisor, TRounding::HalfAwayFromZero);
}

Currency Positive(Currency value) { return std::max(value, Currency()); }

// The year's tax of a band on P, in exact units.
Int128 BandTax(const TTaxBand& band, Currency p, const std::string& category) {
  const Currency b = category == "2" ? band.b2 : band.b13;
  // (P - M) x R x 0.01: raw x raw carries 8 decimals, the percentage 2 more.
  const Int128 rated = static_cast<Int128>((p - band.m).Raw()) * band.r.Raw();
  return rated + Exact(b);
}

Currency CappedShare(const TMtdInputs& in, Currency wage, Currency cap) {
  if (!in.eepfyes || wage <= Currency()) return Currency();
  return std::min(Currency(in.epfShare(wage, wage > in.wageCutoff)), cap);
}

// The smaller of the month's EPF and an even share of what the EPF limit
// leaves for each remaining month, cut to the sen.
Currency RemainingMonthEpf(Currency k1, Currency left, int32_t n) {
  if (n <= 0) return Currency();
  return std::min(k1, Div(left, n, 2, TRounding::TowardZero));
}

}  // namespace

std::string TaxCategory(const std::string& emstatus, bool ewifework) {
  const std::string status = AsciiLower(MaritalStatusText(emstatus));
  if (status == "single") return "1";
  return status == "married" && !ewifework ? "2" : "3";
}

const TTaxBand* FindTaxBand(const std::vector<TTaxBand>& bands, Currency p) {
  for (const TTaxBand& band : bands) {
    if (Currency(band.pfrom - 1) < p && p <= Currency(band.pto)) return &band;
  }
  return nullptr;
}

Currency YearTax(const std::vector<TTaxBand>& bands, Currency p, const std::string& category) {
  const TTaxBand* band = FindTaxBand(bands, p);
  return band == nullptr ? Currency() : R2(BandTax(*band, p, category));
}

const std::vector<TTaxBand>& ResidentBandsOfYear(int32_t year,
                                                 const std::vector<TTaxBand>& stored) {
  // The bands of 2022: M, R and B of the computerised method for that year
  // (B the tax up to M less the rebate of 400, or 800 for category 2, up
  // to 35,000).
  static const std::vector<TTaxBand> ya2022 = [] {
    const auto band = [](int64_t from, int64_t to, const char* r, int64_t b13, int64_t b2) {
      return TTaxBand{from,          to,          Currency(from - 1), Currency::Parse(r),
                      Currency(b13), Currency(b2)};
    };
    return std::vector<TTaxBand>{band(5001, 20000, "1", -400, -800),
                                 band(20001, 35000, "3", -250, -650),
                                 band(35001, 50000, "8", 600, 600),
                                 band(50001, 70000, "13", 1800, 1800),
                                 band(70001, 100000, "21", 4400, 4400),
                                 band(100001, 250000, "24", 10700, 10700),
                                 band(250001, 400000, "24.5", 46700, 46700),
                                 band(400001, 600000, "25", 83450, 83450),
                                 band(600001, 1000000, "26", 133450, 133450),
                                 band(1000001, 2000000, "28", 237450, 237450),
                                 band(2000001, 99999999, "30", 517450, 517450)};
  }();
  return year <= 2022 ? ya2022 : stored;
}

TMtdResult CalcMtd(const TMtdInputs& in) {
  TMtdResult out;
  // M1: settings.
  out.n = 12 - in.month;
  const int32_t n = out.n;
  out.empcat = TaxCategory(in.emstatus, in.ewifework);
  out.epflimit = in.reliefs.epfLimit;
  out.d = in.reliefs.individual;
  out.s = out.empcat == "2" ? in.reliefs.spouse : Currency();
  out.cunit = in.reliefs.child;
  out.c = Currency(in.enumchild);

  // M2: the year so far.
  out.y = in.yearToDate.y;
  out.k = std::min(in.yearToDate.k, out.epflimit);
  out.z = in.yearToDate.z;
  out.x = in.yearToDate.x;
  Currency relief = out.epflimit - out.k;

  // M3: this month.
  out.bik = in.bik;
  out.vola = in.vola;
  out.y1 = in.normal + in.bik + in.vola;
  Currency normalShare;
  if (in.eepfyes && in.normal > Currency())
    normalShare = Currency(in.epfShare(in.normal, out.y1 > in.wageCutoff));
  if (in.epfDeducted) normalShare = std::min(normalShare, Positive(*in.epfDeducted));
  out.k1 = std::min(normalShare, relief);
  relief -= out.k1;
  out.yt = in.additional;
  if (!in.epfDeducted) {
    out.kt = CappedShare(in, out.yt, relief);
  } else if (in.eepfyes && out.yt > Currency()) {
    out.kt = std::min(Positive(*in.epfDeducted - normalShare), relief);
  }

  // M4: each remaining month.
  out.y2 = n > 0 ? out.y1 : Currency();
  out.k2 = RemainingMonthEpf(out.k1, out.epflimit - (out.k + out.k1 + out.kt), n);
  out.k2nom = RemainingMonthEpf(out.k1, out.epflimit - (out.k + out.k1), n);

  // M5, M6: deductions and chargeable income.
  out.lp = in.lp;
  out.lp1 = in.lp1;
  const Currency reliefs = out.d + out.s + out.cunit * int64_t{in.enumchild} + (out.lp + out.lp1);
  const Currency sofar = (out.y - out.k) + (out.y1 - out.k1);
  out.p = Positive(sofar + (out.y2 - out.k2) * int64_t{n} + (out.yt - out.kt) - reliefs);
  out.pnom = out.yt > Currency() ? Positive(sofar + (out.y2 - out.k2nom) * int64_t{n} - reliefs)
                                 : Currency();

  if (in.nonResident) {
    // M7: a flat percentage of the month's pay, nothing of the year.
    out.y = out.k = out.k1 = out.y2 = out.k2 = out.kt = Currency();
    out.d = out.s = out.cunit = out.c = out.p = out.pnom = out.z = out.x = Currency();
    out.n = 0;
    out.mtd = MulDiv(out.y1 + out.yt - (out.lp + out.lp1), in.nonResidentPercent, 100, 2,
                     TRounding::HalfAwayFromZero);
    out.mtdnet = Positive(UpTo5Sen(out.mtd));
    out.nonresidtaxprct = in.nonResidentPercent;
    return out;
  }

  // M8: resident.
  const bool additional = out.yt > Currency();
  if (additional) {
    out.znom = out.z;
    out.xnom = out.x;
  }
  Int128 mtd = 0;  // exact units x (n + 1)
  if (const TTaxBand* band = FindTaxBand(in.bands, out.p)) {
    out.m = band->m;
    out.r = band->r;
    out.b = out.empcat == "2" ? band->b2 : band->b13;
    const Int128 yearTax = BandTax(*band, out.p, out.empcat);
    mtd = yearTax - Exact(out.z + out.x);
    out.mtd = R2(mtd, n + 1);
    out.mtdgross = out.mtd;
    if (additional) {
      out.mtdgross = R2(yearTax);
      out.mtdnomaddyear = Positive(out.mtdgross);
    } else if (out.mtd >= Currency(int32_t{10})) {
      // The figure stored decides: one shown as 10.00 is deducted.
      out.mtdnet = Positive(R2(mtd - Exact(in.zakat) * (n + 1), n + 1));
    }
  }
  if (additional) {
    // The normal month's tax without the additional pay, and what the
    // additional pay adds to the year's tax. Below the first band the normal
    // tax is 0 and the tax paid so far still comes off.
    Int128 nomTax = 0;
    if (const TTaxBand* band = FindTaxBand(in.bands, out.pnom)) {
      out.mnom = band->m;
      out.rnom = band->r;
      out.bnom = out.empcat == "2" ? band->b2 : band->b13;
      nomTax = BandTax(*band, out.pnom, out.empcat);
    }
    out.mtdnomgross = ToSen(nomTax - Exact(out.znom + out.xnom), n + 1, TRounding::TowardZero);
    out.mtdnommonth = out.mtdnomgross < Currency(int32_t{10}) ? Currency() : out.mtdnomgross;
    Currency net = out.mtdnommonth;
    if (in.zakat > Currency()) net -= in.zakat;
    out.mtdnomnet = Positive(net);
    out.mtdnomyear = out.mtdnomnet * int64_t{n + 1} + out.x;
    out.mtdaddmonthgross = out.mtdnomaddyear - (out.mtdnomyear + out.z);
    out.mtdaddmonth = Positive(out.mtdaddmonthgross);
    out.mtd = Positive(out.mtdnommonth + out.mtdaddmonth);
    out.mtdnet = out.mtd;
  }
  // M9.
  out.mtdnet = Positive(UpTo5Sen(out.mtdnet));
  return out;
}

}  // namespace lumen
