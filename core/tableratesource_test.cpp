/*
 * Checks the statutory rate lookups against rows in the control database. The one test writes a
 * few known EPF, Socso and PCB values, asks TTableRateSource for them, including questions that
 * have no answer, and then runs the EPF calculator over the same source.
 */
#include "core/tableratesource.h"

#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "core/statutory.h"
#include "engine/base/errorcodes.h"

namespace lumen {
namespace {

using tolvan::Currency;
using TableRateSourceTest = CoreDataTest;

Currency C(const char* text) { return Currency::Parse(text); }

TEST_F(TableRateSourceTest, AnswersFromTheTables) {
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
  // Changes only the cat2k15 column at salfrom 2001; the other pcbtbl values checked below are
  // already in the fixture's folder.
  OpenWorkQuery("update pcbtbl set cat2k15=77.7 where salfrom=2001", "MyControl");
  TTableRateSource rates;

  const auto part = rates.FindEpfPart("A");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->maxamt, C("20000"));
  EXPECT_EQ(part->errate4max, "12.00%");
  EXPECT_FALSE(rates.FindEpfPart("Q"));
  EXPECT_FALSE(rates.FindEpfPart("")) << "whole key only";

  // 3000.00 is the band's own upper end, so toamt counts as inside; 0.00 lies below the lowest
  // fromamt, 0.01, and finds nothing.
  const auto band = rates.FindEpfScheduleBand(true, C("3000.00"), "A");
  ASSERT_TRUE(band);
  EXPECT_EQ(band->fromamt, C("2980.01"));
  EXPECT_EQ(band->ee, 330);
  EXPECT_EQ(band->er, 390);
  EXPECT_FALSE(rates.FindEpfScheduleBand(true, C("0.00"), "A"));
  // Part A reads eepa and erpa; a part without such columns raises the field-name error instead of
  // giving an empty answer.
  EXPECT_EQ(tolvan::ErrorCodeOf([&] { rates.FindEpfScheduleBand(true, C("3000"), "Z"); }),
            tolvan::TOLVAN_INVALIDFIELDNAME);

  const auto socso = rates.SocsoCategoryBands(true, 1);
  ASSERT_EQ(socso.size(), 2u);
  // Adding both lower ends, 0 and 2900.01, checks the pair without relying on their order.
  EXPECT_EQ(socso[0].fromamt + socso[1].fromamt, C("2900.01"));
  EXPECT_TRUE(rates.SocsoCategoryBands(true, 3).empty());
  EXPECT_EQ(rates.SocsoCategoryBands(true, 2).size(), 1u);

  // 2049 falls within 2001 to 2050, and the category names its column in either letter case.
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
  EXPECT_EQ(shares.ee, 330);
  EXPECT_EQ(shares.er, 390);
}

}  // namespace
}  // namespace lumen
