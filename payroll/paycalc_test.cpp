// One pay row on values, every money field worked by hand from the rules:
// a monthly employee with overtime, unpaid leave, advance, bonus, loan and
// the monthly tax deduction; a daily employee whose pay is entered by hand;
// proration; other-income lines; CP38 and loans at their edges.
#include "payroll/paycalc.h"

#include <gtest/gtest.h>

#include "core/moneymath.h"
#include "engine/base/testsupport.h"
#include "statutory/schedules/money_fixture.h"

namespace lumen {
namespace {

using tolvan::Currency;
using tolvan::EncodedDate;

// Rate tables in memory: part A, an EPF schedule of 11 and 13 percent of
// the wage itself, one SOCSO band per category.
class TFlatRates : public IRateSource {
 public:
  // Part "A" is the one part known here; another part gives no row, so a case that strayed to one
  // would find no rates.
  std::optional<TEpfPartRow> FindEpfPart(const std::string& part) override {
    if (part != "A") return std::nullopt;
    return TEpfPartRow{"A", C("20000"), "11%", "12%", "0%", "5000"};
  }
  // The band starts and ends at the wage asked for, so each wage finds a band of its own. The
  // shares are percentages of that exact wage: 5,500.00 gives the employee 605, and 6,500.00 gives
  // 715.
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool, Currency wage,
                                                      const std::string&) override {
    return TEpfScheduleBand{1, wage, wage, CeilPercent(wage, Currency(int32_t{11})),
                            CeilPercent(wage, Currency(int32_t{13}))};
  }
  // The schedule asked for is ignored, and one wide band covers the wages used here. The amounts
  // are told apart by category: category 1 returns 19.75 for the employee and 69.05 for the
  // employer, while category 2 has no employee share of SOCSO. Other categories have no bands.
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule, int32_t category) override {
    if (category == 1)
      return {{C("0.01"), C("999999.99"), C("19.75"), C("69.05"), C("7.90"), C("7.90")}};
    if (category == 2)
      return {{C("0.01"), C("999999.99"), C("0"), C("49.40"), C("7.90"), C("7.90")}};
    return {};
  }
  // A flat 50 whatever the wage or category, so a pcbdeduct of 50 shows that the table tax was
  // used and not the monthly tax deduction.
  std::optional<TPcbBand> FindPcbBand(int32_t, const std::string&) override {
    return TPcbBand{1, 0, 99999999, C("50")};
  }
};

// The four flags say which wage bases take the type: EPF, SOCSO, PCB and HRDF, in that order. The
// expected formulas of the tests follow from them.
TIncomeType Type(int32_t record, const char* code, const char* type, bool epf, bool socso, bool pcb,
                 bool hrdf, const char* mapfield) {
  return {record, code, type, epf, socso, pcb, hrdf, mapfield};
}

// The built-in income types in code order.
const std::vector<TIncomeType>& BuiltInTypes() {
  // The list must stay in code order, because the breakdown texts name the columns in this order.
  // TRAVEL shares the otincome column with *OTINC; its record number 20 is what an income line
  // refers to. The vector is static because the inputs keep a pointer to it.
  static const std::vector<TIncomeType> types{
      Type(7, "*ALLOW", "Normal", true, true, true, true, "allow"),
      Type(1, "*BASIC", "Normal", true, true, true, true, "basic"),
      Type(4, "*BONUS", "Additional", true, false, true, false, "bonus"),
      Type(5, "*COMM", "Additional", true, true, true, false, "comm"),
      Type(3, "*FOODALL", "Additional", false, false, true, false, "foodallow"),
      Type(2, "*OT", "Additional", false, true, true, false, "totalot"),
      Type(6, "*OTINC", "Additional", false, true, true, false, "otincome"),
      Type(20, "TRAVEL", "Exempt", false, false, true, false, "otincome")};
  return types;
}

// The year's chargeable income picks the band: 59,708.62 lies in 50001 to 70000, which gives M
// 50000, R 11 and B 1500. Of the reliefs, 9000 comes back as d and 2000 as cunit. Static for the
// same reason as the income types: the inputs hold its address.
const TTaxTables& Tax() {
  static const TTaxTables tax{{{5001, 20000, C("5000"), C("1"), C("-400"), C("-800")},
                               {20001, 35000, C("20000"), C("3"), C("-250"), C("-650")},
                               {35001, 50000, C("35000"), C("6"), C("600"), C("600")},
                               {50001, 70000, C("50000"), C("11"), C("1500"), C("1500")}},
                              {{1, 35000, C("0"), C("15"), C("400"), C("800")},
                               {35001, 99999999, C("0"), C("15"), C("0"), C("0")}},
                              {C("4000"), C("9000"), C("4000"), C("2000")}};
  return tax;
}

// Holds one complete set of inputs that gives a non-zero figure in most parts of the row. A test
// changes the few inputs it is about, calls Run and reads the result, so a change to these
// defaults shifts the expected amounts of several tests at once.
class PayCalcTest : public ::testing::Test {
 protected:
  // A monthly single employee with every scheme, in September 2022.
  PayCalcTest() {
    // September 2022 is the first month in which the monthly tax deduction applies by date, and it
    // has 30 days, which the proration and the calendar-day leave rate divide by.
    in.month = ProcessMonthOf("202209");
    in.today = EncodedDate(2022, 9, 30);
    TPayEmployee& e = in.employee;
    e.ebasic = C("3000");
    e.eallow = C("200");
    e.ejoin = EncodedDate(2020, 1, 1);
    e.ebdate = EncodedDate(1990, 10, 1);
    // Nine of twelve instalments of 100 are repaid, so 300 is still owed and this run takes the
    // tenth.
    e.eloanyearmonth = 202201;
    e.eloanamt = C("1200");
    e.eloanrepaid = C("900");
    e.eloanmonth = C("100");
    e.eloanmonths = 12;
    e.eloanrepaidcnt = 9;
    TEmployeeValues& s = e.statutory;
    s.eepfyes = s.esocsoyes = s.eeisyes = s.epcbyes = s.hrdfyes = true;
    // Rates other than 0 are applied to the wage as fixed percentages; 0 would send the
    // calculation to the EPF schedule, as EpfReliefTest does.
    s.eeepfrate = 11;
    s.erepfrate = 13;
    s.emstatus = "Single";
    s.esex = "M";
    // The three multipliers differ, so an overtime column that took the wrong one would show in
    // its amount: ot10t goes with 1.5 and ot15t with 2.
    in.prefer.otrateprctnorm = C("1.5");
    in.prefer.otrateprctsat = C("2");
    in.prefer.otrateprctsun = C("3");
    in.prefer.statutory.compeis = true;
    in.prefer.statutory.hrdfyes = true;
    in.prefer.statutory.hrdfprct = C("1");
    // One month's quantity, ten and four hours of overtime, and a bonus. Columns left out, such as
    // comm and foodallow, count as 0.
    in.row = {{"qty", C("1")}, {"ot10t", C("10")}, {"ot15t", C("4")}, {"bonus", C("500")}};
    in.advance = C("100");
    in.unpaidDays = C("2");
    in.incomeTypes = &BuiltInTypes();
    in.tax = &Tax();
    // The 6,600 of EPF already paid is above the 4,000 limit, so K is held at 4,000 and nothing is
    // left for K1, K2 and Kt this month. The 1,500 is the tax already deducted, X.
    in.yearToDate = {C("60000"), C("6600"), C("0"), C("1500")};
  }
  // Reads an amount by its column name. A field the run did not write fails the test instead of
  // passing as 0, which matters because a row entered by hand leaves some fields out on purpose.
  Currency Money(const char* name) const {
    const auto it = out.money.find(name);
    EXPECT_NE(it, out.money.end()) << name << " not written";
    return it == out.money.end() ? Currency() : it->second;
  }
  // Replaces the whole result, so a test can change an input and run again without seeing fields
  // of the run before.
  void Run() { out = CalcPayRow(in, rates); }

  TPayRowInputs in;
  TPayRowResult out;
  TFlatRates rates;
};

// Works the whole row through once. The other tests check only what their own change to the inputs
// moves.
TEST_F(PayCalcTest, MonthlyEmployeeWithEverything) {
  Run();
  // The tax figures chain together. P is 56,000 + 2,969.24 x 4 + 831.66 - 9,000 = 59,708.62, and
  // Pnom is the same without the 831.66. On Pnom the year's tax is 2,476.46; less the 1,500 paid
  // and spread over 4 months it gives 244.11, cut to the sen. The year's tax with the additional
  // income, 2,567.95, less 2,476.44 leaves 91.51. The sum 335.62 goes up to 335.65, the next five
  // sen.
  const std::pair<const char*, const char*> expected[] = {
      {"unitamt", "3000"},
      {"basic", "3000"},
      {"allow", "200"},
      {"ot10tamt", "216.30"},  // 10 x 1.5 x 14.42
      {"ot15tamt", "115.36"},  // 4 x 2 x 14.42
      {"ot20tamt", "0"},
      {"ot30tamt", "0"},
      {"ot1damt", "0"},
      {"ot2damt", "0"},
      {"totalot", "331.66"},
      {"fooddeduct", "0"},
      {"ovtdeduct", "0"},
      {"advance", "100"},
      {"unpaidday", "2"},
      {"unpaid", "230.76"},  // 115.38 x 2
      {"cp38", "0"},
      {"eesocso", "19.75"},
      {"ersocso", "69.05"},
      {"eeeis", "7.90"},
      {"ereis", "7.90"},
      {"loanrepay", "100"},
      {"hrdf", "29.69"},
      {"forepf", "3469.24"},
      {"forsocso", "3300.90"},
      // The monthly tax deduction.
      {"y", "60000"},
      {"k", "4000"},
      {"y1", "2969.24"},
      {"k1", "0"},
      {"y2", "2969.24"},
      {"k2", "0"},
      {"yt", "831.66"},
      {"kt", "0"},
      {"d", "9000"},
      {"s", "0"},
      {"cunit", "2000"},
      {"c", "0"},
      {"lp", "0"},
      {"lp1", "0"},
      {"p", "59708.62"},
      {"pnom", "58876.96"},
      {"m", "50000"},
      {"r", "11"},
      {"b", "1500"},
      {"z", "0"},
      {"x", "1500"},
      {"epflimit", "4000"},
      {"mtdnomaddyear", "2567.95"},
      {"mtdgross", "2567.95"},
      {"mnom", "50000"},
      {"rnom", "11"},
      {"bnom", "1500"},
      {"znom", "0"},
      {"xnom", "1500"},
      {"mtdnomgross", "244.11"},
      {"mtdnommonth", "244.11"},
      {"mtdnomnet", "244.11"},
      {"mtdnomyear", "2476.44"},
      {"mtdaddmonthgross", "91.51"},
      {"mtdaddmonth", "91.51"},
      {"mtd", "335.62"},
      {"mtdnet", "335.65"},
      {"pcbdeduct", "335.65"},
      {"k2nom", "0"},
      {"nonresidtaxprct", "0"},
      // Totals: HRDF with the employer from 202105 on.
      {"ttlincome", "4031.66"},
      {"ttldeduct", "1176.06"},
      {"ttlemployer", "558.64"},
      {"nettpay", "2855.60"},
      // Breakdown.
      {"xforepfamt", "3469.24"},
      {"xforsocsoamt", "3300.90"},
      {"xforeisamt", "3300.90"},
      {"xforpcbamt", "3800.90"},
      {"xforhrdfamt", "2969.24"},
      {"xfornormincamt", "2969.24"},
      {"xforaddincamt", "831.66"},
      {"xforexincamt", "0"},
      {"xproratebasicamt", "0"},
      {"xprorateallowamt", "0"},
      {"xdailyrateamt", "115.38"},
      {"xhourlyrateamt", "14.42"},
      {"xotratenormamt", "216.30"},
      {"xotratesatamt", "115.36"},
      {"xotratesunamt", "0"},
      {"xbik", "0"},
      {"xvola", "0"},
      {"xdailyrateotamt", "115.38"},
      {"xhourlyrateotamt", "14.42"},
      {"xupforallowamt", "0"},
      {"xupforbasicamt", "0"}};
  // The field name goes into the failure message, since one loop checks every amount.
  for (const auto& [name, value] : expected) EXPECT_EQ(Money(name), C(value)) << name;
  EXPECT_EQ(out.integers.at("eeepf"), 382);  // 11% of 3,469.24 up
  // 13% of 3,469.24 is 451.0012, and the part of a ringgit counts as a whole one.
  EXPECT_EQ(out.integers.at("erepf"), 452);
  EXPECT_EQ(out.integers.at("eeepfrate"), 11);
  // The months of the year left after September.
  EXPECT_EQ(out.integers.at("n"), 3);
  // Born on 1 October 1990, the employee is still 31 in this run and turns 32 the day after it.
  EXPECT_EQ(out.integers.at("xage"), 31);
  // A formula names every column whose income type is flagged for the base, even at an amount of
  // 0, with unpaid leave taken off last. TRAVEL does not appear because the row has no income
  // lines.
  const std::pair<const char*, const char*> notes[] = {
      {"xforepf", "allow+basic+bonus+comm-unpaid"},
      {"xforsocso", "allow+basic+comm+totalot+otincome-unpaid"},
      {"xforpcb", "allow+basic+bonus+comm+foodallow+totalot+otincome-unpaid"},
      {"xforhrdf", "allow+basic-unpaid"},
      {"xfornorminc", "allow+basic-unpaid"},
      {"xforaddinc", "bonus+comm+foodallow+totalot+otincome"},
      {"xforexinc", ""},
      {"xpcbcat", "CAT1"},
      {"xdailyrate", "3,000.00 (Basic) / 26"},
      {"xhourlyrate", "115.38 (Normal Daily Rate) / 8"},
      {"xdailyrateot", "3,000.00 (Basic) / 26"},
      {"xhourlyrateot", "115.38 (OT Daily Rate) / 8"},
      {"xotratenorm", "10.00 x 1.50 x 14.42"},
      {"xotratesat", "4.00 x 2.00 x 14.42"},
      {"xotratesun", ""},
      {"xunpaid", "(Basic / 26) = 3,000.00 / 26 = 115.38 x 2.00 days"},
      {"xloanrepay", "Instalment: 10/12"},
      {"xproratedate", ""},
      {"empcat", "1"}};
  for (const auto& [name, text] : notes) EXPECT_EQ(out.texts.at(name), text) << name;
}

// With uplvebymonth a day of leave costs the basic divided by the days of the month and not by 26.
// A single day also checks the singular "day" in the text.
TEST_F(PayCalcTest, UnpaidLeaveByCalendarDayOfOneDay) {
  in.prefer.uplvebymonth = true;
  in.unpaidDays = C("1");
  Run();
  EXPECT_EQ(Money("unpaid"), C("100"));  // 3,000.00 / 30
  EXPECT_EQ(out.texts.at("xunpaid"),
            "(Basic / Days In Month) = 3,000.00 / 30) = 100.00 x 1.00 day");
}

// Both the joining and the leaving day count as worked: the 16th to the 25th is 10 days. The
// allowance is prorated alike, 200 x 10/30 = 66.67.
TEST_F(PayCalcTest, JoinedAndLeftInTheMonthIsProrated) {
  in.employee.ejoin = EncodedDate(2022, 9, 16);
  in.employee.eleft = EncodedDate(2022, 9, 25);
  in.unpaidDays = Currency();
  Run();
  EXPECT_EQ(Money("unitamt"), C("1000"));  // 10/30 of 3,000.00
  EXPECT_EQ(Money("basic"), C("1000"));
  EXPECT_EQ(Money("allow"), C("66.67"));
  EXPECT_EQ(Money("xproratebasicamt"), C("1000"));
  EXPECT_EQ(Money("xprorateallowamt"), C("66.67"));
  EXPECT_EQ(out.texts.at("xproratedate"), "Joined: 16/09/2022, Left: 25/09/2022");
  EXPECT_EQ(out.texts.at("xproratebasic"),
            "Prorated: Days Worked/Days In Month x Basic = 10/30 x 3,000.00");
  // Overtime and leave rates stay on the whole month's basic.
  EXPECT_EQ(Money("xdailyrateamt"), C("115.38"));
}

TEST_F(PayCalcTest, OtherIncomeLinesReplaceTheOtherIncomeType) {
  in.row["otincome"] = C("150");
  in.lines = {{20, C("150")}};
  Run();
  EXPECT_EQ(out.texts.at("xforpcb"), "allow+basic+bonus+comm+foodallow+totalot+TRAVEL-unpaid");
  EXPECT_EQ(out.texts.at("xforsocso"), "allow+basic+comm+totalot-unpaid");
  EXPECT_EQ(out.texts.at("xforexinc"), "TRAVEL");
  EXPECT_EQ(Money("xforexincamt"), C("150"));
  EXPECT_EQ(Money("xforpcbamt"), C("3950.90"));
  EXPECT_EQ(Money("ttlincome"), C("4181.66"));
  // Without lines the program's type counts the column once.
  in.lines.clear();
  // The PCB base is the same, but the 150 now counts as additional income under *OTINC, so the
  // exempt amount is 0.
  Run();
  EXPECT_EQ(Money("xforpcbamt"), C("3950.90"));
  EXPECT_EQ(Money("xforexincamt"), Currency());
}

// Basic is 22 x 100 and overtime 5 x 10 at the fixed hourly rate, so income is 2,200 + 50 + 60 =
// 2,310. The contributions come from the row as entered.
TEST_F(PayCalcTest, DailyPayEnteredByHandKeepsItsContributions) {
  TPayEmployee& e = in.employee;
  e.ums = "DAILY";
  e.rate = C("100");
  e.mancalc = true;
  e.fixedotrate = true;
  in.month = ProcessMonthOf("202104");
  in.prefer.otratenorm = C("10");
  in.prefer.foodb4salary = true;
  in.advance = Currency();
  in.unpaidDays = Currency();
  in.row = {{"qty", C("22")},     {"ot10t", C("5")},      {"foodallow", C("60")},
            {"eeepf", C("242")},  {"erepf", C("286")},    {"eesocso", C("10")},
            {"ersocso", C("35")}, {"pcbdeduct", C("12")}, {"hrdf", C("22")}};
  Run();
  EXPECT_EQ(Money("unitamt"), C("100"));
  EXPECT_EQ(Money("basic"), C("2200"));
  EXPECT_EQ(Money("ot10tamt"), C("50"));
  EXPECT_EQ(Money("fooddeduct"), C("60"));
  EXPECT_EQ(Money("ovtdeduct"), C("50"));
  // The daily rate for overtime is still shown with fixed rates: 2,200 / 26 = 84.62.
  EXPECT_EQ(Money("xdailyrateotamt"), C("84.62"));
  EXPECT_EQ(out.texts.at("xhourlyrateot"), "Not calculated. Fixed OT rates used.");
  EXPECT_EQ(out.texts.at("xotratenorm"), "5.00 x 10.00");
  // The kept fields must be absent, not zero: a written 0 would replace what was entered by hand.
  // The whole-ringgit EPF amounts sit in the integer list, so they are looked up there.
  for (const char* kept : {"eesocso", "pcbdeduct", "hrdf", "loanrepay", "cp38", "mtd"})
    EXPECT_EQ(out.money.count(kept), 0u) << kept;
  EXPECT_EQ(out.integers.count("eeepf"), 0u);
  // Before 202105 HRDF is the employee's deduction.
  EXPECT_EQ(Money("ttlincome"), C("2310"));
  EXPECT_EQ(Money("ttldeduct"), C("396"));  // 242 + 10 + 12 + 22 + 60 + 50
  EXPECT_EQ(Money("ttlemployer"), C("321"));
  EXPECT_EQ(Money("nettpay"), C("1914"));
  in.month = ProcessMonthOf("202105");
  Run();
  // The 22 of HRDF moves from one total to the other: 396 - 22 = 374 and 321 + 22 = 343.
  EXPECT_EQ(Money("ttldeduct"), C("374"));
  EXPECT_EQ(Money("ttlemployer"), C("343"));
}

// Varies what has been repaid; the loan itself stays the fixture's 1,200 over 12 instalments of
// 100.
struct TLoanCase {
  const char* name;
  int32_t repaidCount;
  const char* repaid;
  const char* instalment;
};

class LoanTest : public PayCalcTest, public ::testing::WithParamInterface<TLoanCase> {};

TEST_P(LoanTest, TakesTheInstalmentDue) {
  in.employee.eloanrepaidcnt = GetParam().repaidCount;
  in.employee.eloanrepaid = C(GetParam().repaid);
  Run();
  EXPECT_EQ(Money("loanrepay"), C(GetParam().instalment));
}

// The last instalment takes the whole balance, 1,200 - 1,050 = 150, even above the monthly 100.
// When the count is used up nothing is taken although 150 is still owed, and otherwise the balance
// caps the instalment. GoogleTest needs the case names unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, LoanTest,
                         ::testing::Values(TLoanCase{"Regular", 9, "900", "100"},
                                           TLoanCase{"OneLeftTakesTheBalance", 11, "1050", "150"},
                                           TLoanCase{"NoneLeft", 12, "1050", "0"},
                                           TLoanCase{"Repaid", 10, "1200", "0"},
                                           TLoanCase{"BalanceBelowTheInstalment", 9, "1150", "50"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The month of the last date decides: in that month the last amount of 35 is due, before it the
// regular 80, after it nothing.
TEST_F(PayCalcTest, Cp38InAndAfterItsMonth) {
  in.employee.cp38 = C("80");
  in.employee.cp38lastamt = C("35");
  in.employee.cp38lastdate = EncodedDate(2022, 9, 30);
  Run();
  EXPECT_EQ(Money("cp38"), C("35"));
  in.employee.cp38lastdate = EncodedDate(2022, 10, 31);
  Run();
  EXPECT_EQ(Money("cp38"), C("80"));
  in.employee.cp38lastdate = EncodedDate(2022, 8, 31);
  Run();
  EXPECT_EQ(Money("cp38"), C("0"));
  // A last date inside the month, before its end, is still its month: the
  // last amount, as the month's creation writes it.
  for (const int day : {1, 15, 29}) {
    in.employee.cp38lastdate = EncodedDate(2022, 9, day);
    Run();
    EXPECT_EQ(Money("cp38"), C("35")) << day;
  }
  // Without a last date nothing is deducted, even though the regular amount is still 80.
  in.employee.cp38lastdate = 0;
  Run();
  EXPECT_EQ(Money("cp38"), C("0"));
}

// The tax deduction's EPF relief is the EPF the row deducts: at fixed
// rates of 2% an employee earning 5,500.00 pays 110, not the schedule's
// 605; a bonus adds its own 2% to Kt.
struct TEpfReliefCase {
  const char* name;
  // 0 selects the EPF schedule; another value is the fixed percentage.
  int32_t eeRate;
  const char* bonus;
  const char* eeepf;
  const char* k1;
  const char* kt;
};

class EpfReliefTest : public PayCalcTest, public ::testing::WithParamInterface<TEpfReliefCase> {};

TEST_P(EpfReliefTest, FollowsTheEpfDeducted) {
  const TEpfReliefCase& c = GetParam();
  // Allowance, advance and unpaid leave are cleared as well, so the EPF wage is exactly the basic
  // plus the bonus.
  in.employee.ebasic = C("5500");
  in.employee.eallow = C("0");
  in.employee.eloanamt = C("0");
  in.employee.statutory.eeepfrate = c.eeRate;
  // The employer's rate goes to 0 together with the employee's, so both shares come from the
  // schedule.
  in.employee.statutory.erepfrate = c.eeRate == 0 ? 0 : 2;
  in.row = {{"qty", C("1")}, {"bonus", C(c.bonus)}};
  in.advance = in.unpaidDays = C("0");
  // The fixture's EPF to date already fills the relief limit and would force K1 and Kt to 0.
  in.yearToDate = {};
  Run();
  EXPECT_EQ(out.integers.Get(TPayInteger::eeepf), std::stoi(c.eeepf));
  EXPECT_EQ(Money("k1"), C(c.k1));
  EXPECT_EQ(Money("kt"), C(c.kt));
}

// K1 is the EPF on the normal pay and Kt what the bonus adds: 130 - 110 = 20 at 2%, and 715 - 605
// = 110 by the schedule.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpfReliefTest,
    ::testing::Values(TEpfReliefCase{"FixedTwoPercent", 2, "0", "110", "110", "0"},
                      TEpfReliefCase{"FixedTwoPercentWithBonus", 2, "1000", "130", "110", "20"},
                      TEpfReliefCase{"Schedule", 0, "0", "605", "605", "0"},
                      TEpfReliefCase{"ScheduleWithBonus", 0, "1000", "715", "605", "110"}),
    [](const auto& info) { return std::string(info.param.name); });

// In August 2022 the 50 comes from the table and no tax deduction field is written at all. The
// marker then turns the deduction on for the same month.
TEST_F(PayCalcTest, BeforeSeptember2022TheTableTaxApplies) {
  in.month = ProcessMonthOf("202208");
  Run();
  EXPECT_EQ(Money("pcbdeduct"), C("50"));
  EXPECT_EQ(out.money.count("mtd"), 0u);
  in.testPcbMarker = true;
  Run();
  EXPECT_EQ(out.money.count("mtd"), 1u);
}

}  // namespace
}  // namespace lumen
