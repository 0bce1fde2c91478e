// The monthly tax deduction on values: the tax of the year by band, the tax
// category, and whole months worked by hand from the rules.
#include "statutory/mtd.h"

#include <gtest/gtest.h>

#include "core/moneymath.h"
#include "statutory/schedules/money_fixture.h"

namespace lumen {
namespace {

using tolvan::Currency;

// The band's m is derived as from - 1, so a band from 5001 taxes the part of P above 5000. The
// rate and both B amounts are texts parsed by C.
TTaxBand Band(int64_t from, int64_t to, const char* r, const char* b13, const char* b2) {
  return {from, to, Currency(from - 1), C(r), C(b13), C(b2)};
}

// The resident rate table as seeded.
std::vector<TTaxBand> ResidentBands() {
  // Each B from the third band on is the tax at the top of the band below: 15000 x 6% + 600 =
  // 1500. The two columns differ only up to 35,000, so P must stay in the first two bands for a
  // case to tell them apart.
  return {Band(5001, 20000, "1", "-400", "-800"),
          Band(20001, 35000, "3", "-250", "-650"),
          Band(35001, 50000, "6", "600", "600"),
          Band(50001, 70000, "11", "1500", "1500"),
          Band(70001, 100000, "19", "3700", "3700"),
          Band(100001, 400000, "25", "9400", "9400"),
          Band(400001, 600000, "26", "84400", "84400"),
          Band(600001, 2000000, "28", "136400", "136400"),
          Band(2000001, 99999999, "30", "528400", "528400")};
}

// Amounts are kept as texts and parsed in the test body. The name becomes the test's suffix, so it
// must be unique and hold only letters and digits.
struct TYearTaxCase {
  const char* name;
  const char* p;
  const char* category;
  const char* tax;
};

class YearTaxTest : public ::testing::TestWithParam<TYearTaxCase> {};

TEST_P(YearTaxTest, ComesFromTheBandOfP) {
  const TYearTaxCase& c = GetParam();
  EXPECT_EQ(YearTax(ResidentBands(), C(c.p), c.category), C(c.tax));
}

// At 5000.50 the exact tax is 0.50 x 1% - 400 = -399.995, which rounds half away from zero to
// -400.00. At 50000.60 it is 0.066 + 1500, rounded to 1500.07.
INSTANTIATE_TEST_SUITE_P(
    Cases, YearTaxTest,
    ::testing::Values(TYearTaxCase{"Up5000None", "5000", "1", "0"},
                      TYearTaxCase{"First5001", "5001", "1", "-399.99"},
                      TYearTaxCase{"Cat2At35000", "35000", "2", "-200"},
                      TYearTaxCase{"At35001", "35001", "2", "600.06"},
                      TYearTaxCase{"At60000Cat1", "60000", "1", "2600"},
                      TYearTaxCase{"At60000Cat2", "60000", "2", "2600"},
                      // Between one band's pto and the next pfrom: the upper band.
                      TYearTaxCase{"Between50000And50001", "50000.60", "1", "1500.07"},
                      TYearTaxCase{"Between5000And5001", "5000.50", "1", "-400.00"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TCategoryCase {
  const char* name;
  const char* status;
  bool spouseWorks;
  const char* category;
};

class TaxCategoryTest : public ::testing::TestWithParam<TCategoryCase> {};

TEST_P(TaxCategoryTest, OnlyMarriedWithoutWorkingSpouseIsTwo) {
  EXPECT_EQ(TaxCategory(GetParam().status, GetParam().spouseWorks), GetParam().category);
}

// The one-letter codes and the upper-case word show that the status is normalised before it is
// compared. The same married status gives 2 or 3 by the spouse flag alone.
INSTANTIATE_TEST_SUITE_P(Cases, TaxCategoryTest,
                         ::testing::Values(TCategoryCase{"Single", "Single", false, "1"},
                                           TCategoryCase{"SingleCode", "S", false, "1"},
                                           TCategoryCase{"Married", "MARRIED", false, "2"},
                                           TCategoryCase{"MarriedSpouseWorks", "Married", true,
                                                         "3"},
                                           TCategoryCase{"Divorcee", "Divorcee", false, "3"},
                                           TCategoryCase{"Widow", "Widow", false, "3"},
                                           TCategoryCase{"Widower", "R", false, "3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A single resident without EPF and without reliefs: P is the pay itself.
TMtdInputs Plain(int32_t month) {
  // With eepfyes left false the share function is not called, so it may stay empty. In month 12 no
  // months remain, so P holds just the year so far and this month's pay.
  TMtdInputs in;
  in.month = month;
  in.emstatus = "Single";
  in.bands = ResidentBands();
  return in;
}

// The employee's EPF share at 11 percent, rounded up to the ringgit.
int32_t Eleven(Currency wage, bool) { return CeilPercent(wage, Currency(int32_t{11})); }

// P is 45000.60 + 5000, above one band's pto but below the next pfrom. The upper band takes it
// because its lower bound is pfrom - 1, exclusive. The tax of 1500.066 is stored as 1500.07 and
// then raised to 1500.10.
TEST(MtdTest, DecemberBetweenTwoBandsIsTaxed) {
  TMtdInputs in = Plain(12);
  in.yearToDate.y = C("45000.60");
  in.normal = C("5000");
  const TMtdResult r = CalcMtd(in);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.p, C("50000.60"));
  EXPECT_EQ(r.m, C("50000"));
  EXPECT_EQ(r.r, C("11"));
  EXPECT_EQ(r.b, C("1500"));
  EXPECT_EQ(r.mtd, C("1500.07"));
  EXPECT_EQ(r.mtdnet, C("1500.10"));
}

// The normal income of exactly 5000 fits no band, so its tax is 0 and the 300 already paid makes
// the gross figure -300. The month's part is cut to 0, yet the 300 still counts in the normal
// year, leaving 2600 - 300 for the additional pay.
TEST(MtdTest, AdditionalPayWithNormalIncomeBelowTheFirstBandTakesOffTaxPaid) {
  TMtdInputs in = Plain(12);
  in.yearToDate.x = C("300");
  in.normal = C("5000");
  in.additional = C("55000");
  const TMtdResult r = CalcMtd(in);
  EXPECT_EQ(r.p, C("60000"));
  EXPECT_EQ(r.pnom, C("5000"));
  EXPECT_EQ(r.mnom, Currency());
  EXPECT_EQ(r.xnom, C("300"));
  EXPECT_EQ(r.mtdnomgross, C("-300"));
  EXPECT_EQ(r.mtdnommonth, Currency());
  EXPECT_EQ(r.mtdnomyear, C("300"));
  EXPECT_EQ(r.mtdnomaddyear, C("2600"));
  EXPECT_EQ(r.mtdgross, C("2600"));
  EXPECT_EQ(r.mtdaddmonthgross, C("2300"));
  EXPECT_EQ(r.mtd, C("2300"));
  EXPECT_EQ(r.mtdnet, C("2300"));
}

// 15000 x 3% - 650 is -200. The signed figure stays in mtd, while mtdnet keeps its initial 0
// because the amount is below 10.
TEST(MtdTest, NegativeTaxOfTheYearDeductsNothing) {
  TMtdInputs in = Plain(12);
  in.emstatus = "Married";
  in.normal = C("35000");
  const TMtdResult r = CalcMtd(in);
  EXPECT_EQ(r.empcat, "2");
  EXPECT_EQ(r.mtd, C("-200"));
  EXPECT_EQ(r.mtdnet, Currency());
}

TEST(MtdTest, BelowTenIsNotDeductedAndZakatComesOff) {
  TMtdInputs in = Plain(12);
  in.normal = C("36000");  // tax of the year 660.00
  in.yearToDate.x = C("650.01");
  EXPECT_EQ(CalcMtd(in).mtd, C("9.99"));
  EXPECT_EQ(CalcMtd(in).mtdnet, Currency());
  in.yearToDate.x = C("650");
  // The threshold of 10 is tested before zakat comes off. So 10 less 15 is cut to 0, while 10 less
  // 5.01 is still deducted although 4.99 is below 10.
  in.zakat = C("15");
  EXPECT_EQ(CalcMtd(in).mtd, C("10"));
  EXPECT_EQ(CalcMtd(in).mtdnet, Currency());
  in.zakat = C("5.01");
  EXPECT_EQ(CalcMtd(in).mtdnet, C("5.00"));  // 4.99 up to the 5 sen
}

// The rule applies to the figure stored: 9.996 is stored as 10.00 and is
// deducted; 9.994 is stored as 9.99 and is not.
TEST(MtdTest, BelowTenGoesByTheRoundedFigure) {
  TMtdInputs in = Plain(12);
  in.yearToDate.y = C("35000.10");  // tax of the year 600.006
  in.yearToDate.x = C("590.01");
  EXPECT_EQ(CalcMtd(in).mtd, C("10"));
  EXPECT_EQ(CalcMtd(in).mtdnet, C("10"));
  in.yearToDate.y = C("35000.06");  // 600.0036
  EXPECT_EQ(CalcMtd(in).mtd, C("9.99"));
  EXPECT_EQ(CalcMtd(in).mtdnet, Currency());
}

// Income of 2022 is assessed at the rates of 2022 (8% from 35,001, 13% from
// 50,001, ...); later years take the stored table.
TEST(MtdTest, TheYearOfAssessmentChoosesTheResidentRates) {
  // Needs a named table that outlives the calls: from 2023 on the function returns a reference to
  // this very vector.
  const std::vector<TTaxBand> stored = ResidentBands();
  const std::vector<TTaxBand>& ya2022 = ResidentBandsOfYear(2022, stored);
  EXPECT_EQ(YearTax(ya2022, C("50000"), "1"), C("1800"));
  EXPECT_EQ(YearTax(ya2022, C("60000"), "1"), C("3100"));
  EXPECT_EQ(YearTax(ya2022, C("300000"), "2"), C("58950"));
  EXPECT_EQ(YearTax(ya2022, C("30000"), "2"), C("-350"));
  for (const int32_t year : {2023, 2024, 2026})
    EXPECT_EQ(YearTax(ResidentBandsOfYear(year, stored), C("60000"), "1"), C("2600")) << year;
}

TEST(MtdTest, NonResidentPaysTheFlatPercentage) {
  TMtdInputs in = Plain(9);
  in.nonResident = true;
  in.nonResidentPercent = C("30");
  // In field order y, k, z, x. These and the reliefs are filled so that the zeros expected below
  // show the non-resident branch clearing them; only epflimit keeps its value.
  in.yearToDate = {C("9000"), C("990"), C("10"), C("2700")};
  in.normal = C("800");
  in.additional = C("300");
  in.lp = C("60");
  in.lp1 = C("40");
  in.reliefs = {C("4000"), C("9000"), C("4000"), C("2000")};
  TMtdResult r = CalcMtd(in);
  // (800 + 300 - 60 - 40) x 30% = 300.
  EXPECT_EQ(r.mtd, C("300"));
  EXPECT_EQ(r.mtdnet, C("300"));
  EXPECT_EQ(r.nonresidtaxprct, C("30"));
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.y, Currency());
  EXPECT_EQ(r.x, Currency());
  EXPECT_EQ(r.d, Currency());
  EXPECT_EQ(r.y1, C("800"));
  EXPECT_EQ(r.epflimit, C("4000"));
  // Claims above the pay: no negative deduction.
  in.lp = C("2000");
  r = CalcMtd(in);
  // (1100 - 2040) x 30% = -282: mtd keeps the sign and only mtdnet is cut to 0.
  EXPECT_EQ(r.mtd, C("-282"));
  EXPECT_EQ(r.mtdnet, Currency());
}

TEST(MtdTest, EpfReliefIsCappedOverTheYear) {
  TMtdInputs in = Plain(9);
  in.reliefs = {C("4000"), C("9000"), C("4000"), C("2000")};
  // The 4400 of EPF is above the limit of 4000, so k is cut to 4000 and nothing is left for this
  // month or the three to come.
  in.yearToDate = {C("40000"), C("4400"), C("0"), C("880")};
  in.normal = C("5000");
  in.eepfyes = true;
  in.wageCutoff = C("5000");
  in.epfShare = Eleven;
  in.zakat = C("15.33");
  const TMtdResult r = CalcMtd(in);
  EXPECT_EQ(r.k, C("4000"));
  EXPECT_EQ(r.k1, Currency());
  EXPECT_EQ(r.k2, Currency());
  EXPECT_EQ(r.n, 3);
  EXPECT_EQ(r.y2, C("5000"));
  EXPECT_EQ(r.s, Currency());
  EXPECT_EQ(r.p, C("47000"));
  // P is 36000 + 5000 + 3 x 5000 - 9000 = 47000 and its tax 1320. Less the 880 paid, 440 is spread
  // over four months.
  EXPECT_EQ(r.mtd, C("110"));
  EXPECT_EQ(r.mtdnet, C("94.70"));  // 94.67 up to the 5 sen
}

TEST(MtdTest, AdditionalPayIsTaxedOnTopOfTheNormalMonth) {
  TMtdInputs in = Plain(9);
  in.reliefs = {C("4000"), C("9000"), C("4000"), C("2000")};
  in.yearToDate = {C("40000"), C("3000"), C("0"), C("700")};
  in.normal = C("5000");
  in.additional = C("2000");
  in.eepfyes = true;
  in.wageCutoff = C("5000");
  in.epfShare = Eleven;
  const TMtdResult r = CalcMtd(in);
  EXPECT_EQ(r.k1, C("550"));
  EXPECT_EQ(r.kt, C("220"));
  // After 3000 + 550 + 220 the limit leaves 230, and a third of it is cut to 76.66. Without the
  // additional pay's 220 it leaves 450, hence 150 in k2nom.
  EXPECT_EQ(r.k2, C("76.66"));
  EXPECT_EQ(r.k2nom, C("150"));
  EXPECT_EQ(r.p, C("49000.02"));
  EXPECT_EQ(r.pnom, C("47000"));
  EXPECT_EQ(r.mtdnomaddyear, C("1440.00"));
  EXPECT_EQ(r.mtdgross, C("1440.00"));
  // The normal year's tax of 1320 less 700 paid, over four months, is 155. Four such months plus
  // the 700 give 1320 again, so the additional pay bears the remaining 120 of 1440 at once.
  EXPECT_EQ(r.mtdnomgross, C("155"));
  EXPECT_EQ(r.mtdnommonth, C("155"));
  EXPECT_EQ(r.mtdnomnet, C("155"));
  EXPECT_EQ(r.mtdnomyear, C("1320"));
  EXPECT_EQ(r.mtdaddmonthgross, C("120.00"));
  EXPECT_EQ(r.mtdaddmonth, C("120.00"));
  EXPECT_EQ(r.mtd, C("275.00"));
  EXPECT_EQ(r.mtdnet, C("275.00"));
}

TEST(MtdTest, SpouseReliefOnlyForCategoryTwo) {
  TMtdInputs in = Plain(9);
  in.reliefs = {C("4000"), C("9000"), C("4000"), C("2000")};
  in.enumchild = 2;
  in.normal = C("6000");
  in.emstatus = "Married";
  TMtdResult r = CalcMtd(in);
  EXPECT_EQ(r.s, C("4000"));
  EXPECT_EQ(r.c, C("2"));
  // Four months of 6000 make 24000; the last 4000 taken off is two children at 2000 each. The
  // divorcee keeps that child relief and loses only the spouse's.
  EXPECT_EQ(r.p, C("24000") - C("9000") - C("4000") - C("4000"));
  in.emstatus = "Divorcee";
  r = CalcMtd(in);
  EXPECT_EQ(r.empcat, "3");
  EXPECT_EQ(r.s, Currency());
  EXPECT_EQ(r.p, C("24000") - C("9000") - C("4000"));
}

}  // namespace
}  // namespace lumen
