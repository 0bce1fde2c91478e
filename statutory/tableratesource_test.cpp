/*
 * Checks the table-backed rates in two ways: against rows inserted by hand with the expected
 * answers written out, and against an in-memory source built on the schedule generators. Both
 * sources implement IRateSource, so the same EPF calculation runs through either one and a
 * difference points at how the tables are read. The SOCSO bands are compared directly, row by row.
 */
#include "statutory/tableratesource.h"

#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "engine/base/errorcodes.h"
#include "statutory/schedules/epfschedule.h"
#include "statutory/schedules/money_fixture.h"
#include "statutory/schedules/socsoschedule.h"
#include "statutory/statutory.h"

namespace lumen {
namespace {

using tolvan::Currency;
using TableRateSourceTest = CoreDataTest;

TEST_F(TableRateSourceTest, AnswersFromTheTables) {
  // The socsch22 rows go in out of order, category 2 before category 1 and the higher band before
  // the lower, so the category lookup has to group them by the index and not by insertion.
  OpenWorkQuery(
      "insert into epfctrl (epfpart, maxamt, eerate4max, errate4max, errate4bonuswage, "
      "wagecutoff) values ('A', 20000, '11.00%', '12.00%', '13.00%', '5000');"
      "delete from epfsch21;"
      "insert into epfsch21 (fromamt, toamt, eepa, erpa) values (0.01, 10, 0, 0);"
      "insert into epfsch21 (fromamt, toamt, eepa, erpa) values (2980.01, 3000, 330, 390);"
      "delete from socsch22;"
      "insert into socsch22 (socsorate, fromamt, toamt, ee, er, eisee, eiser) "
      "values (2, 0, 30, 0, 0.40, 0, 0);"
      "insert into socsch22 (socsorate, fromamt, toamt, ee, er, eisee, eiser) "
      "values (1, 2900.01, 3000, 14.25, 49.85, 5.70, 5.70);"
      "insert into socsch22 (socsorate, fromamt, toamt, ee, er, eisee, eiser) "
      "values (1, 0, 30, 0.10, 0.40, 0.05, 0.05)",
      "MyControl");
  // One cell gets an amount of its own, so reading it back proves both the band and the column.
  OpenWorkQuery("update pcbtbl set cat2k15=77.7 where salfrom=2001", "MyControl");
  TTableRateSource rates;

  const auto part = rates.FindEpfPart("A");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->maxamt, C("20000"));
  EXPECT_EQ(part->errate4max, "12.00%");
  EXPECT_FALSE(rates.FindEpfPart("Q"));
  EXPECT_FALSE(rates.FindEpfPart("")) << "whole key only";

  // 3000.00 is the upper end of its band. Both starts, 0.01 and 2980.01, lie below it, and the
  // higher one must win.
  const auto band = rates.FindEpfScheduleBand(true, C("3000.00"), "A");
  ASSERT_TRUE(band);
  EXPECT_EQ(band->fromamt, C("2980.01"));
  EXPECT_EQ(band->ee, 330);
  EXPECT_EQ(band->er, 390);
  // 0.00 lies below the lowest start, 0.01, so no band answers.
  EXPECT_FALSE(rates.FindEpfScheduleBand(true, C("0.00"), "A"));
  // The wage does find a band here; the error comes from the column name built from "Z".
  EXPECT_EQ(tolvan::ErrorCodeOf([&] { rates.FindEpfScheduleBand(true, C("3000"), "Z"); }),
            tolvan::TOLVAN_INVALIDFIELDNAME);

  const auto socso = rates.SocsoCategoryBands(TSocsoSchedule::Socsch22, 1);
  ASSERT_EQ(socso.size(), 2u);
  // The sum, 2900.01 + 0, checks both starts without relying on the order of the bands.
  EXPECT_EQ(socso[0].fromamt + socso[1].fromamt, C("2900.01"));
  EXPECT_TRUE(rates.SocsoCategoryBands(TSocsoSchedule::Socsch22, 3).empty());
  EXPECT_EQ(rates.SocsoCategoryBands(TSocsoSchedule::Socsch22, 2).size(), 1u);

  // The column is spelled in upper case although the update above used lower case. 2049 falls in
  // the band 2001 to 2050, whose cell now holds 77.7.
  const auto pcb = rates.FindPcbBand(2049, "CAT2K15");
  ASSERT_TRUE(pcb);
  EXPECT_EQ(pcb->salfrom, 2001);
  EXPECT_EQ(pcb->salto, 2050);
  EXPECT_EQ(pcb->amount, C("77.70"));
  EXPECT_EQ(rates.FindPcbBand(1500, "cat1")->amount, C("15.00"));
  EXPECT_FALSE(rates.FindPcbBand(0, "CAT1"));
  EXPECT_EQ(tolvan::ErrorCodeOf([&] { rates.FindPcbBand(1500, "CAT9"); }),
            tolvan::TOLVAN_INVALIDFIELDNAME);

  // The calculator through the adapter.
  const TEpfShares shares = CalcEpfBySchedule("A", C("2990.00"), false, true, rates);
  // 2990.00 lies between 2980.01 and 3000, so the shares are those of that inserted row.
  EXPECT_EQ(shares.ee, 330);
  EXPECT_EQ(shares.er, 390);
}

// The seeded schedules straight from their generators.
class TGeneratedRates : public IRateSource {
 public:
  // The part is compared exactly, so an empty or partial part finds nothing, as with the whole key
  // of the table.
  std::optional<TEpfPartRow> FindEpfPart(const std::string& part) override {
    for (const EpfctrlRow& row : GenerateEpfctrl()) {
      if (row.epfpart == part) {
        return TEpfPartRow{row.epfpart,    row.maxamt,           row.eerate4max,
                           row.errate4max, row.errate4bonuswage, row.wagecutoff};
      }
    }
    return std::nullopt;
  }
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool schedule21, Currency wage,
                                                      const std::string& part) override {
    std::optional<EpfschRow> best;
    for (const EpfschRow& row : schedule21 ? GenerateEpfSch21() : GenerateEpfSch19()) {
      // Keeps the greatest start not above the wage, the same choice as the descending "top 1"
      // statement, whatever order the generator gives its rows in.
      if (row.fromamt <= wage && (!best || row.fromamt > best->fromamt)) best = row;
    }
    if (!best) return std::nullopt;
    const std::pair<int32_t, int32_t> columns[] = {{best->eepa, best->erpa},
                                                   {best->eepb, best->erpb},
                                                   {best->eepc, best->erpc},
                                                   {best->eepd, best->erpd},
                                                   {best->eepe, best->erpe}};
    // The check comes before the letter is used as an index: 'C' - 'A' is 2, the pair eepc and
    // erpc, and a letter outside A to E would leave the array. It follows the band search, so a
    // wage without a band gives nullopt first, as in the table source.
    if (part.size() != 1 || part[0] < 'A' || part[0] > 'E') {
      tolvan::RaiseError(tolvan::TOLVAN_INVALIDFIELDNAME);
    }
    const auto [ee, er] = columns[part[0] - 'A'];
    return TEpfScheduleBand{best->record, best->fromamt, best->toamt, ee, er};
  }
  std::vector<TSocsoBand> SocsoCategoryBands(TSocsoSchedule schedule, int32_t category) override {
    std::vector<TSocsoBand> bands;
    const std::vector<SocschRow> rows = schedule == TSocsoSchedule::Socsch24   ? GenerateSocSch24()
                                        : schedule == TSocsoSchedule::Socsch22 ? GenerateSocSch22()
                                                                               : GenerateSocSch();
    for (const SocschRow& row : rows) {
      if (row.socsorate == category) {
        bands.push_back({row.fromamt, row.toamt, row.ee, row.er, row.eisee, row.eiser});
      }
    }
    return bands;
  }
  // The comparisons below ask for EPF and SOCSO only, so this source holds no PCB bands.
  std::optional<TPcbBand> FindPcbBand(int32_t, const std::string&) override { return std::nullopt; }
};

// The bands must agree in order as well as in values, so a table returning the same rows in
// another sequence counts as different.
bool SameBands(const std::vector<TSocsoBand>& a, const std::vector<TSocsoBand>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].fromamt != b[i].fromamt || a[i].toamt != b[i].toamt || a[i].ee != b[i].ee ||
        a[i].er != b[i].er || a[i].eisee != b[i].eisee || a[i].eiser != b[i].eiser) {
      return false;
    }
  }
  return true;
}

TEST_F(TableRateSourceTest, SeededFolderAnswersAsTheGeneratedRows) {
  // epfctrl is seeded with the fixed rows; here from the generator.
  for (const EpfctrlRow& row : GenerateEpfctrl()) {
    // The rows go into "MyData", the database in which FindEpfPart opens epfctrl.
    OpenWorkQuery(
        "insert into epfctrl (epfpart, maxamt, eerate4max, errate4max, "
        "errate4bonuswage, wagecutoff) values ('" +
            row.epfpart + "', " + row.maxamt.ToString() + ", '" + row.eerate4max + "', '" +
            row.errate4max + "', '" + row.errate4bonuswage + "', '" + row.wagecutoff + "')",
        "MyData");
  }
  TTableRateSource table;
  TGeneratedRates memory;
  for (const EpfctrlRow& row : GenerateEpfctrl()) {
    // Six wages with both schedules and both values of cross make 24 comparisons for each part.
    // The wage and part are printed on a mismatch, since the loops share the same two checks.
    for (const char* wageText : {"0.00", "10.00", "1000.50", "2990.00", "4999.99", "5000.00"}) {
      const Currency wage = C(wageText);
      for (bool schedule21 : {false, true}) {
        for (bool cross : {false, true}) {
          const TEpfShares a = CalcEpfBySchedule(row.epfpart, wage, cross, schedule21, table);
          const TEpfShares b = CalcEpfBySchedule(row.epfpart, wage, cross, schedule21, memory);
          EXPECT_EQ(a.ee, b.ee) << row.epfpart << " " << wageText;
          EXPECT_EQ(a.er, b.er) << row.epfpart << " " << wageText;
        }
      }
    }
    // The part's maxamt uses the schedule, one ringgit above it the rates.
    for (const Currency wage : {row.maxamt, row.maxamt + Currency(int32_t{1})}) {
      // The part's own limit is the boundary, so the wage exactly on it and the next whole ringgit
      // are both tried.
      const TEpfShares a = CalcEpfBySchedule(row.epfpart, wage, false, true, table);
      const TEpfShares b = CalcEpfBySchedule(row.epfpart, wage, false, true, memory);
      EXPECT_EQ(a.ee, b.ee) << row.epfpart << " at maxamt";
      EXPECT_EQ(a.er, b.er) << row.epfpart << " at maxamt";
    }
  }
  for (TSocsoSchedule schedule :
       {TSocsoSchedule::Socsch, TSocsoSchedule::Socsch22, TSocsoSchedule::Socsch24}) {
    // For a category without rows both sources give an empty vector, which SameBands accepts as
    // equal.
    for (int32_t category : {0, 1, 2, 3}) {
      EXPECT_TRUE(SameBands(table.SocsoCategoryBands(schedule, category),
                            memory.SocsoCategoryBands(schedule, category)))
          << SocsoScheduleTable(schedule) << " " << category;
    }
  }
}

}  // namespace
}  // namespace lumen
