#include "statutory/statutory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "core/rangeerror.h"
#include "engine/base/engineerror.h"
#include "engine/base/testsupport.h"
#include "statutory/schedules/epfschedule.h"
#include "statutory/schedules/money_fixture.h"
#include "statutory/schedules/socsoschedule.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Rate tables in memory, answering the lookups as the table queries do.
class FakeRates : public IRateSource {
 public:
  std::map<std::string, TEpfPartRow> parts;
  // Bands for every part alike; ee/er of the band's own part columns.
  std::vector<TEpfScheduleBand> epfBands;
  std::map<int32_t, std::vector<TSocsoBand>> socsch, socsch22, socsch24;
  std::map<int32_t, std::vector<TSocsoBand>>& Schedule(TSocsoSchedule schedule) {
    return schedule == TSocsoSchedule::Socsch24   ? socsch24
           : schedule == TSocsoSchedule::Socsch22 ? socsch22
                                                  : socsch;
  }
  struct PcbRow {
    int32_t salfrom, salto;
    std::map<std::string, Currency> columns;
  };
  std::vector<PcbRow> pcb;
  std::vector<std::string> epfPartsAsked;
  int32_t epfPartLookups = 0;

  std::optional<TEpfPartRow> FindEpfPart(const std::string& part) override {
    ++epfPartLookups;
    auto it = parts.find(part);
    if (it == parts.end()) return std::nullopt;
    return it->second;
  }
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool, Currency wage,
                                                      const std::string& part) override {
    epfPartsAsked.push_back(part);
    std::optional<TEpfScheduleBand> best;
    for (const TEpfScheduleBand& band : epfBands) {
      if (band.fromamt <= wage && (!best || band.fromamt > best->fromamt)) best = band;
    }
    return best;
  }
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule schedule, int32_t category) override {
    auto& table = Schedule(schedule);
    auto it = table.find(category);
    return it == table.end() ? std::vector<TSocsoBand>{} : it->second;
  }
  std::optional<TPcbBand> FindPcbBand(int32_t whole, const std::string& column) override {
    const PcbRow* best = nullptr;
    for (const PcbRow& row : pcb) {
      if (row.salfrom <= whole && (!best || row.salfrom > best->salfrom)) best = &row;
    }
    if (!best) return std::nullopt;
    auto it = best->columns.find(column);
    if (it == best->columns.end()) tolvan::RaiseError(10038);
    return TPcbBand{0, best->salfrom, best->salto, it->second};
  }
};

class StatutoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rates.parts["A"] = {"A", C("20000.00"), "11.00%", "12.00%", "13.00%", "5000"};
    rates.parts["B"] = {"B", C("19000.00"), "11.00%", "5.00", "0.00%", "5000"};
    rates.parts["C"] = {"C", C("19000.00"), "11.00%", "13%", "0.00%", "5000"};
    rates.epfBands = {
        {1, C("0.01"), C("10.00"), 0, 0},
        {2, C("2980.01"), C("3000.00"), 330, 390},
        {3, C("4980.01"), C("5000.00"), 550, 650},
        {4, C("5000.01"), C("5100.00"), 561, 612},
        {5, C("19900.01"), C("20000.00"), 2200, 2400},
    };
    rates.socsch[1] = {{C("2900.01"), C("3000.00"), C("14.75"), C("51.65"), C("5.90"), C("5.90")}};
    rates.socsch22[1] = {
        {C("2900.01"), C("3000.00"), C("14.25"), C("49.85"), C("5.70"), C("5.70")},
        {C("2900.01"), C("3100.00"), C("99.00"), C("99.00"), C("9.00"), C("9.00")}};
    rates.pcb = {{2501, 2600, {{"CAT1", C("30.00")}}},
                 {2601, 2660, {{"CAT1", C("40.00")}}},
                 {2661, 2700, {{"CAT1", C("60.00")}}},
                 {20901, 21000, {{"CAT1", C("3000.00")}}}};

    in.payin.basic = C("3000");
    in.payin.monthyear = "202208";
    in.employee.eepfyes = true;
    in.employee.esocsoyes = true;
    in.employee.eeisyes = true;
    in.employee.emstatus = "S";
    in.employee.esex = "M";
    in.prefer.compeis = true;
    in.prefer.maxepf4pcb = 500;
    in.prefer.comaxpcb = 21000;
    in.prefer.comaxpcbrate = C("27");
    in.prefer.conresidrate = C("29");
    in.wages = {C("3000"), C("3000"), C("3000"), C("3000"), C("3000")};
  }

  FakeRates rates;
  TStatutoryInputs in;
};

TEST_F(StatutoryTest, FixedRatesRoundUpExactly) {
  in.employee.eeepfrate = 11;
  in.employee.erepfrate = 13;
  in.wages.epf = C("1000.50");
  const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeEpf, 111);
  EXPECT_EQ(out.erEpf, 131);
  EXPECT_EQ(out.forEpf, C("1000.50"));

  in.wages.epf = C("1000");  // 110.00 exactly stays 110
  EXPECT_EQ(CalcStatutoryContributions(in, rates).eeEpf, 110);
}

// An employee's fixed EPF rate is a percentage of the wage: one above 100
// (110 typed for 11) is refused with a message naming it, rather than
// deducting more than the whole wage.
TEST_F(StatutoryTest, FixedEpfRateAbove100IsRefused) {
  struct Case {
    const char* name;
    bool epf;
    int32_t eeRate;
    int32_t erRate;
    bool refused;
    int32_t ee;
    int32_t er;
  };
  const Case cases[] = {
      {"both 100", true, 100, 100, false, 3000, 3000},
      {"employee 110", true, 110, 13, true, 0, 0},
      {"employer 130", true, 11, 130, true, 0, 0},
      {"employee 110, no EPF", false, 110, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    in.employee.eeepfrate = c.eeRate;
    in.employee.erepfrate = c.erRate;
    in.employee.eepfyes = c.epf;
    if (c.refused) {
      EXPECT_THROW(CalcStatutoryContributions(in, rates), ERangeError) << c.name;
      continue;
    }
    const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
    EXPECT_EQ(out.eeEpf, c.ee) << c.name;
    EXPECT_EQ(out.erEpf, c.er) << c.name;
  }
  in.employee.eepfyes = true;
  in.employee.eeepfrate = 110;
  try {
    CalcStatutoryContributions(in, rates);
    ADD_FAILURE() << "a rate of 110 was taken";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "The employee's EPF rate 110 is outside the range 0 to 100 percent");
  }
}

TEST_F(StatutoryTest, ScheduleUpToMaxamtPercentagesAbove) {
  EXPECT_EQ(CalcEpfBySchedule("A", C("20000"), false, false, rates).ee, 2200);
  EXPECT_EQ(CalcEpfBySchedule("A", C("20000"), false, false, rates).er, 2400);
  const TEpfShares above = CalcEpfBySchedule("A", C("20001"), false, false, rates);
  EXPECT_EQ(above.ee, 2201);  // 2200.11 up
  EXPECT_EQ(above.er, 2401);  // 2400.12 up
  // 2200.0011 and 2400.0012 are rounded to the sen before the ceiling.
  const TEpfShares justAbove = CalcEpfBySchedule("A", C("20000.01"), false, false, rates);
  EXPECT_EQ(justAbove.ee, 2200);
  EXPECT_EQ(justAbove.er, 2400);
  // errate4max with "%" is a rate, without it a fixed amount.
  EXPECT_EQ(CalcEpfBySchedule("C", C("20000"), false, false, rates).er, 2600);
  EXPECT_EQ(CalcEpfBySchedule("B", C("20000"), false, false, rates).er, 5);
}

// A part row edited between two calls (epfctrl changed while the program
// runs) charges by its new terms, whichever of them changed.
TEST_F(StatutoryTest, EachTermOfAnEditedPartRowCounts) {
  struct Case {
    const char* name;
    void (*edit)(TEpfPartRow& row);
    const char* wage;
    bool crossFlag;
    int32_t ee;
    int32_t er;
  };
  const Case cases[] = {
      {"maxamt lowered", [](TEpfPartRow& row) { row.maxamt = C("2000.00"); }, "3000", false, 330,
       360},
      {"employee rate above maxamt", [](TEpfPartRow& row) { row.eerate4max = "10.00%"; }, "20001",
       false, 2001, 2401},
      {"employer amount above maxamt", [](TEpfPartRow& row) { row.errate4max = "7.00"; }, "20001",
       false, 2201, 7},
      {"bonus rate", [](TEpfPartRow& row) { row.errate4bonuswage = "20.00%"; }, "5100", true, 561,
       1020},
      {"no cut-off", [](TEpfPartRow& row) { row.wagecutoff = "0"; }, "5100", true, 561, 612},
  };
  const TEpfPartRow original = rates.parts["A"];
  for (const Case& c : cases) {
    CalcEpfBySchedule("A", C(c.wage), c.crossFlag, false, rates);  // read as it was
    c.edit(rates.parts["A"]);
    const TEpfShares shares = CalcEpfBySchedule("A", C(c.wage), c.crossFlag, false, rates);
    EXPECT_EQ(shares.ee, c.ee) << c.name;
    EXPECT_EQ(shares.er, c.er) << c.name;
    rates.parts["A"] = original;
  }
}

TEST_F(StatutoryTest, BandBoundsAndMisses) {
  EXPECT_EQ(CalcEpfBySchedule("A", C("5000.00"), false, false, rates).ee, 550);
  EXPECT_EQ(CalcEpfBySchedule("A", C("5000.01"), false, false, rates).er, 612);
  // 15.00 is past band 1's toamt and before band 2: no shares.
  const TEpfShares gap = CalcEpfBySchedule("A", C("15.00"), false, false, rates);
  EXPECT_EQ(gap.ee, 0);
  EXPECT_EQ(gap.er, 0);
}

// A prorated wage with a fraction of a sen between two bands belongs to the
// lower one: it holds the wage's whole sen.
TEST_F(StatutoryTest, FractionOfASenBetweenBandsFallsInTheLowerBand) {
  EXPECT_EQ(CalcEpfBySchedule("A", C("3000.005"), false, false, rates).ee, 330);
  EXPECT_EQ(CalcEpfBySchedule("A", C("5000.0099"), false, false, rates).er, 650);

  // So does a wage whose whole sen is maxamt: it is charged from the last
  // band, not by the rates above maxamt (13% would give 2600).
  rates.parts["F"] = {"F", C("20000.00"), "11.00%", "13.00%", "0.00%", "5000"};
  EXPECT_EQ(CalcEpfBySchedule("F", C("20000.005"), false, false, rates).er, 2400);
  EXPECT_EQ(CalcEpfBySchedule("F", C("20000.01"), false, false, rates).er, 2600);

  in.payin.monthyear = "202209";
  rates.socsch22[1] = {{C("900.01"), C("1000.00"), C("4.75"), C("16.65"), C("1.90"), C("1.90")},
                       {C("1000.01"), C("1100.00"), C("5.25"), C("18.35"), C("2.10"), C("2.10")}};
  for (const char* wage : {"1000.005", "1000.0001", "1000.0099", "1000.00"}) {
    in.wages.socso = in.wages.eis = C(wage);
    const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
    EXPECT_EQ(out.eeSocso, C("4.75")) << wage;
    EXPECT_EQ(out.erSocso, C("16.65")) << wage;
    EXPECT_EQ(out.eeEis, C("1.90")) << wage;
  }
  in.wages.socso = C("1000.01");
  EXPECT_EQ(CalcStatutoryContributions(in, rates).eeSocso, C("5.25"));
}

TEST_F(StatutoryTest, BonusCrossingTheCutoffChargesTheBonusRate) {
  in.payin.basic = C("4900");
  in.payin.bonus = C("200");
  in.wages.epf = C("5100");
  const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeEpf, 561);
  EXPECT_EQ(out.erEpf, 663);  // 13% of 5100, not the band's 612
  in.payin.bonus = Currency();
  EXPECT_EQ(CalcStatutoryContributions(in, rates).erEpf, 612);
}

// The seeded EPF parts keep the employer's 13% for a wage of at most
// 5,000.00 that a bonus takes above it, as the published rule says.
TEST_F(StatutoryTest, SeededPartsChargeTheBonusRateAboveFiveThousand) {
  rates.parts.clear();
  for (const EpfctrlRow& row : GenerateEpfctrl()) {
    rates.parts[row.epfpart] = {row.epfpart,    row.maxamt,           row.eerate4max,
                                row.errate4max, row.errate4bonuswage, row.wagecutoff};
  }
  in.payin.basic = C("4900");
  in.payin.bonus = C("200");
  in.wages.epf = C("5100");
  EXPECT_EQ(CalcStatutoryContributions(in, rates).erEpf, 663);  // 13% of 5100
  in.payin.basic = C("5100");
  in.payin.bonus = Currency();
  EXPECT_EQ(CalcStatutoryContributions(in, rates).erEpf, 612);  // no bonus: the band
}

TEST_F(StatutoryTest, UnknownPartUsesPartAColumns) {
  EXPECT_EQ(CalcEpfBySchedule("Z", C("3000"), false, false, rates).ee, 330);
  EXPECT_EQ(rates.epfPartsAsked.back(), "A");
  rates.parts.clear();
  EXPECT_THROW(CalcEpfBySchedule("A", C("3000"), false, false, rates), tolvan::ETOLVANEngineError);
  in.employee.eepfyes = false;  // no EPF: the missing rows do not matter
  EXPECT_NO_THROW(CalcStatutoryContributions(in, rates));
}

TEST_F(StatutoryTest, SocsoAndEisByCategoryAndMonth) {
  TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeSocso, C("14.75"));
  EXPECT_EQ(out.erEis, C("5.90"));

  in.payin.monthyear = "202209";  // socsch22, first fitting row only
  out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeSocso, C("14.25"));
  EXPECT_EQ(out.eeEis, C("5.70"));

  in.prefer.compeis = false;
  out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeSocso, C("14.25"));
  EXPECT_EQ(out.eeEis, Currency());

  in.employee.esocsorate = 0;
  out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeSocso, Currency());
  EXPECT_EQ(out.erSocso, Currency());

  in.employee.esocsorate = 1;
  in.wages.socso = C("100");  // below every band: zero, nothing left from an earlier call
  out = CalcStatutoryContributions(in, rates);
  EXPECT_EQ(out.eeSocso, Currency());
  EXPECT_EQ(out.erSocso, Currency());
}

// EIS is charged on the EIS wage: the band of the SOCSO wage gives SOCSO,
// the band of the EIS wage gives EIS. The SOCSO wage is 0 for an employee
// without SOCSO, and income types may count for one and not the other.
TEST_F(StatutoryTest, EisIsChargedOnTheEisWage) {
  struct Case {
    const char* name;
    bool socsoOn;
    const char* socsoWage;
    const char* eisWage;
    const char* eeSocso;
    const char* erSocso;
    const char* eis;
  };
  const Case cases[] = {
      {"EIS without SOCSO", false, "0", "3000", "0", "0", "5.90"},
      {"EIS wage below every band", true, "3000", "100", "14.75", "51.65", "0"},
      {"SOCSO wage below every band", true, "100", "3000", "0", "0", "5.90"},
      {"both in one band", true, "3000", "2950", "14.75", "51.65", "5.90"},
  };
  for (const Case& c : cases) {
    in.employee.esocsoyes = c.socsoOn;
    in.wages.socso = C(c.socsoWage);
    in.wages.eis = C(c.eisWage);
    const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
    EXPECT_EQ(out.eeSocso, C(c.eeSocso)) << c.name;
    EXPECT_EQ(out.erSocso, C(c.erSocso)) << c.name;
    EXPECT_EQ(out.eeEis, C(c.eis)) << c.name;
    EXPECT_EQ(out.erEis, C(c.eis)) << c.name;
  }
}

// A category that the SOCSO table does not hold (the tables carry 1 and 2)
// is refused with an error naming it, rather than charging silently nothing;
// category 0 stays "neither SOCSO nor EIS", and an employee charged neither
// is not looked up at all.
TEST_F(StatutoryTest, SocsoCategoryWithoutBandsIsRefused) {
  struct Case {
    const char* name;
    int32_t category;
    bool socso;
    bool eis;
    bool refused;
  };
  const Case cases[] = {
      {"category 1", 1, true, true, false},
      {"category 0", 0, true, true, false},
      {"category 3", 3, true, true, true},
      {"category -1", -1, true, false, true},
      {"category 3, EIS only", 3, false, true, true},
      {"category 3, neither", 3, false, false, false},
  };
  for (const Case& c : cases) {
    in.employee.esocsorate = c.category;
    in.employee.esocsoyes = c.socso;
    in.employee.eeisyes = c.eis;
    if (c.refused) {
      EXPECT_THROW(CalcStatutoryContributions(in, rates), tolvan::ETOLVANEngineError) << c.name;
    } else {
      EXPECT_NO_THROW(CalcStatutoryContributions(in, rates)) << c.name;
    }
  }
}

// A source that holds a category's bands lets the calculators read them
// where they lie: the amounts and refusals are those of the bands copied.
class HeldRates : public FakeRates {
 public:
  explicit HeldRates(const FakeRates& rates) : FakeRates(rates) {}
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule, int32_t) override {
    ADD_FAILURE() << "bands copied from a source that holds them";
    return {};
  }
  const std::vector<TSocsoBand>* HeldSocsoCategoryBands(TSocsoSchedule schedule,
                                                        int32_t category) override {
    const auto& table = Schedule(schedule);
    const auto it = table.find(category);
    return it == table.end() ? &none : &it->second;
  }
  std::vector<TSocsoBand> none;
};

TEST_F(StatutoryTest, BandsHeldByTheSourceChargeAsCopiedOnes) {
  struct Case {
    const char* name;
    const char* monthyear;
    int32_t category;
    const char* socsoWage;
    const char* eisWage;
  };
  const Case cases[] = {
      {"socsch", "202208", 1, "3000", "3000"},
      {"socsch22, first fitting row", "202209", 1, "3000", "2950"},
      {"wage above the top band", "202209", 1, "3050", "5000"},
      {"below every band", "202209", 1, "100", "3000"},
      {"category without bands", "202209", 3, "3000", "3000"},
  };
  HeldRates held(rates);
  for (const Case& c : cases) {
    in.payin.monthyear = c.monthyear;
    in.employee.esocsorate = c.category;
    in.wages.socso = C(c.socsoWage);
    in.wages.eis = C(c.eisWage);
    std::optional<TStatutoryAmounts> copied, read;
    try {
      copied = CalcStatutoryContributions(in, rates);
    } catch (const tolvan::ETOLVANEngineError&) {
    }
    try {
      read = CalcStatutoryContributions(in, held);
    } catch (const tolvan::ETOLVANEngineError&) {
    }
    ASSERT_EQ(read.has_value(), copied.has_value()) << c.name;
    if (!copied) continue;
    EXPECT_EQ(read->eeSocso, copied->eeSocso) << c.name;
    EXPECT_EQ(read->erSocso, copied->erSocso) << c.name;
    EXPECT_EQ(read->eeEis, copied->eeEis) << c.name;
    EXPECT_EQ(read->erEis, copied->erEis) << c.name;
  }
}

TEST_F(StatutoryTest, WageAboveTheOpenTopBandPaysTheTopBand) {
  in.payin.monthyear = "202209";
  in.prefer.compeis = true;
  rates.socsch22[1] = {{C("4900.01"), C("5000.00"), C("24.75"), C("86.65"), C("9.90"), C("9.90")},
                       {C("5000.01"), C("999999.99"), C("24.75"), C("86.65"), C("9.90"), C("9.90")},
                       {C("0.01"), C("30.00"), C("0.10"), C("0.40"), C("0.05"), C("0.05")}};
  for (const char* wage : {"999999.99", "1000000.00", "2500000.00"}) {
    in.wages.socso = in.wages.eis = C(wage);
    const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
    EXPECT_EQ(out.eeSocso, C("24.75")) << wage;
    EXPECT_EQ(out.erSocso, C("86.65")) << wage;
    EXPECT_EQ(out.eeEis, C("9.90")) << wage;
  }
  in.wages.socso = Currency();
  EXPECT_EQ(CalcStatutoryContributions(in, rates).erSocso, Currency());
}

// From October 2024 SOCSO and EIS stop at a wage of 6,000.00, not 5,000.00:
// a month's schedule goes by its own payroll month.
TEST_F(StatutoryTest, MonthsFromOctober2024ChargeUpToTheSixThousandCeiling) {
  const std::pair<TSocsoSchedule, std::vector<SocschRow>> seeded[] = {
      {TSocsoSchedule::Socsch, GenerateSocSch()},
      {TSocsoSchedule::Socsch22, GenerateSocSch22()},
      {TSocsoSchedule::Socsch24, GenerateSocSch24()}};
  for (const auto& [schedule, rows] : seeded) {
    auto& table = rates.Schedule(schedule);
    table.clear();
    for (const SocschRow& r : rows)
      table[r.socsorate].push_back({r.fromamt, r.toamt, r.ee, r.er, r.eisee, r.eiser});
  }
  struct Case {
    const char* monthyear;
    int32_t category;
    const char* wage;
    const char* ee;
    const char* er;
    const char* eis;
  };
  const Case cases[] = {
      {"202208", 1, "6000.00", "19.75", "69.05", "7.90"},
      {"202409", 1, "6000.00", "24.75", "86.65", "9.90"},
      {"202410", 1, "6000.00", "29.75", "104.15", "11.90"},
      {"202410", 1, "5050.00", "25.25", "88.35", "10.10"},
      {"202410", 1, "4950.00", "24.75", "86.65", "9.90"},
      {"202410", 2, "6000.01", "0.00", "74.40", "11.90"},
      {"202601", 1, "12000.00", "29.75", "104.15", "11.90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.monthyear) + " " + c.wage);
    in.payin.monthyear = c.monthyear;
    in.employee.esocsorate = c.category;
    in.wages.socso = in.wages.eis = C(c.wage);
    const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
    EXPECT_EQ(out.eeSocso, C(c.ee));
    EXPECT_EQ(out.erSocso, C(c.er));
    EXPECT_EQ(out.eeEis, C(c.eis));
    EXPECT_EQ(out.erEis, C(c.eis));
  }
  EXPECT_EQ(SocsoScheduleFor("202208"), TSocsoSchedule::Socsch);
  EXPECT_EQ(SocsoScheduleFor("202209"), TSocsoSchedule::Socsch22);
  EXPECT_EQ(SocsoScheduleFor("202409"), TSocsoSchedule::Socsch22);
  EXPECT_EQ(SocsoScheduleFor("202410"), TSocsoSchedule::Socsch24);
}

TEST(PcbCategoryColumnTest, Choices) {
  struct Case {
    const char* status;
    const char* sex;
    bool spouseWorks;
    int32_t children;
    const char* column;
  };
  const Case cases[] = {
      {"Married", "F", true, 3, "CAT1"},    {"Married", "M", true, 25, "CAT3K20"},
      {"Married", "M", false, 0, "CAT2K"},  {"married", "M", false, 2, "CAT2K2"},
      {"Widower", "M", false, 0, "CAT1"},   {"Widow", "F", false, 1, "CAT3K1"},
      {"Divorcee", "F", true, 4, "CAT3K4"}, {"Single", "M", false, 3, "CAT1"},
      {"Bujang", "M", false, 0, "CAT1"},    {"Kahwin", "M", true, 1, "CAT3K1"},
      {"Other", "M", true, 5, "CAT1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcbCategoryColumn(c.status, c.sex, c.spouseWorks, c.children), c.column)
        << c.status << " " << c.children;
  }
  EXPECT_EQ(MaritalStatusText("R"), "Widower");
  EXPECT_EQ(MaritalStatusText("Married"), "Married");
}

TEST_F(StatutoryTest, NonResidentAndExcessAboveTheTable) {
  EXPECT_EQ(LookupPcbTable("Single", false, 0, C("3333.99"), "M", true, in.prefer, rates),
            C("966"));
  // 21000 from the table plus 27% of the 4000 above it.
  EXPECT_EQ(LookupPcbTable("Single", false, 0, C("25000.80"), "M", false, in.prefer, rates),
            C("4080"));
  EXPECT_EQ(LookupPcbTable("Single", false, 0, C("100"), "M", false, in.prefer, rates), Currency());
}

// A resident wage below the first band owes no table tax; one above the band
// below it that the table does not reach (comaxpcb set above the table's last
// band, or a gap) is refused, rather than taxed 0 or, through the bonus
// spread, a negative amount.
TEST_F(StatutoryTest, PcbWageTheTableDoesNotReachIsRefused) {
  struct Case {
    const char* name;
    const char* wage;
    bool refused;
    const char* pcb;
  };
  const Case cases[] = {
      {"below the first band", "2500", false, "0"},
      {"first band", "2501", false, "30"},
      {"last band", "21000", false, "3000"},
      {"in a gap", "2701", true, ""},
      {"above the last band, within comaxpcb", "30000", true, ""},
  };
  in.prefer.comaxpcb = 86085;
  for (const Case& c : cases) {
    const auto lookup = [&] {
      return LookupPcbTable("Single", false, 0, C(c.wage), "M", false, in.prefer, rates);
    };
    if (c.refused) {
      EXPECT_THROW(lookup(), tolvan::ETOLVANEngineError) << c.name;
    } else {
      EXPECT_EQ(lookup(), C(c.pcb)) << c.name;
    }
  }

  // 2620 lies in a band, 2620 + 2400 / 12 = 2820 in none: 40 + (0 - 40) x 12
  // would deduct -440.
  in.employee.epcbyes = true;
  in.employee.eepfyes = false;
  in.employee.esocsoyes = false;
  in.payin.bonus = C("2400");
  in.wages.tax = C("5020");
  EXPECT_THROW(CalcStatutoryContributions(in, rates), tolvan::ETOLVANEngineError);
}

TEST_F(StatutoryTest, TablePcbDeductsThisCallsSocso) {
  in.employee.epcbyes = true;
  in.employee.eeepfrate = 11;
  // 3000 - 14.75 SOCSO - 330 EPF = 2655.25: band 2601..2660. Without the
  // SOCSO it would be 2670 and the next band.
  EXPECT_EQ(CalcStatutoryContributions(in, rates).pcb, C("40"));

  in.payin.monthyear = "202209";
  EXPECT_EQ(CalcStatutoryContributions(in, rates).pcb, Currency());
  in.payin.monthyear = "202208";
  in.testPcbMarker = true;
  EXPECT_EQ(CalcStatutoryContributions(in, rates).pcb, Currency());
}

TEST_F(StatutoryTest, TablePcbSpreadsTheBonus) {
  in.employee.epcbyes = true;
  in.employee.eeepfrate = 11;
  in.payin.bonus = C("1200");
  in.wages.tax = C("4200");
  // EPF 330 + 132 = 462 within the 500 cap; relief on the bonus 38.
  // monthly 4200 - 14.75 - 1200 - 462 = 2523 (band 30); with the bonus
  // 2523 + 1162 / 12 = 2620 (band 40): 30 + 12 x 10.
  EXPECT_EQ(CalcStatutoryContributions(in, rates).pcb, C("150"));
}

TEST_F(StatutoryTest, OneEpfctrlReadPerEmployee) {
  // The schedule is consulted for the EPF wage, the regular pay and the bonus.
  in.employee.epcbyes = true;
  in.payin.bonus = C("1200");
  in.wages.tax = C("4100");  // 2555 a month, 2655 with the bonus spread: both in a band
  CalcStatutoryContributions(in, rates);
  EXPECT_EQ(rates.epfPartsAsked.size(), 3u);
  EXPECT_EQ(rates.epfPartLookups, 1);
}

// Unpaid leave beyond the month's pay leaves a wage base at or below zero.
// Such a wage lies below every schedule band and charges nothing; by fixed
// rates, for a non-resident's tax and for HRDF it charges nothing either,
// never a negative contribution, tax or levy.
TEST_F(StatutoryTest, NonPositiveWagesChargeNothing) {
  struct Case {
    const char* name;
    const char* wage;
  };
  const Case cases[] = {{"zero", "0"}, {"minus one sen", "-0.01"}, {"minus 1000.50", "-1000.50"}};
  in.employee.eeepfrate = 11;
  in.employee.erepfrate = 13;
  in.employee.hrdfyes = true;
  in.prefer.hrdfyes = true;
  in.prefer.hrdfprct = C("1");
  for (const Case& c : cases) {
    in.wages.epf = C(c.wage);
    in.wages.hrdf = C(c.wage);
    const TStatutoryAmounts out = CalcStatutoryContributions(in, rates);
    EXPECT_EQ(out.eeEpf, 0) << c.name;
    EXPECT_EQ(out.erEpf, 0) << c.name;
    EXPECT_EQ(out.hrdf, Currency()) << c.name;
    EXPECT_EQ(LookupPcbTable("Single", false, 0, C(c.wage), "M", true, in.prefer, rates),
              Currency())
        << c.name;
  }
}

// Regular pay below zero gives no EPF relief that would raise the taxable
// wage: 2660 of tax wage stays in band 2601..2660.
TEST_F(StatutoryTest, TablePcbTakesNoEpfOnNegativeRegularPay) {
  in.employee.epcbyes = true;
  in.employee.esocsoyes = false;
  in.employee.eeepfrate = 11;
  in.payin.basic = C("1000");
  in.payin.unpaid = C("2000");
  in.wages.tax = C("2660");
  EXPECT_EQ(CalcStatutoryContributions(in, rates).pcb, C("40"));
}

TEST_F(StatutoryTest, HrdfRoundsHalfAway) {
  in.prefer.hrdfyes = true;
  in.prefer.hrdfprct = C("0.5");
  in.wages.hrdf = C("1.00");
  EXPECT_EQ(CalcStatutoryContributions(in, rates).hrdf, Currency());  // employee flag off
  in.employee.hrdfyes = true;
  EXPECT_EQ(CalcStatutoryContributions(in, rates).hrdf, C("0.01"));
}

TEST(TestPcbMarkerTest, FoundInAnyCase) {
  const tolvan::ScratchDir scratch("lumen_testpcb");
  const std::filesystem::path& folder = scratch.Path();
  EXPECT_FALSE(TestPcbMarkerExists(folder.string()));
  std::filesystem::create_directory(folder / "TESTPCB");  // a folder is no marker
  EXPECT_FALSE(TestPcbMarkerExists(folder.string()));
  std::ofstream(folder / "TestPCB").put('x');
  EXPECT_TRUE(TestPcbMarkerExists(folder.string()));
}

}  // namespace
}  // namespace lumen
