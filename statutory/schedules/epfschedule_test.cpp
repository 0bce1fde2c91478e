/*
 * Holds the generated EPF part settings and contribution schedules against literal rows and
 * against each other. The telling rows pin amounts at the lowest bands, around the 5,000 wage and
 * at the 20,000 top. The other schedule tests walk whole tables: the epfsch bands must join up,
 * and epfsch19, epfsch20 and epfsch21 must follow from epfsch row by row, which also covers bands
 * without a telling row.
 */
#include "statutory/schedules/epfschedule.h"
#include "statutory/schedules/money_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lumen {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type; in the unnamed namespace below it would be missed. It also serves epfsch19 and
// epfsch21, whose row types are aliases of this one.
void PrintTo(const EpfschRow& r, std::ostream* os) {
  *os << "{" << r.record << ", " << r.fromamt.ToString() << ", " << r.toamt.ToString() << ", "
      << r.ee << ", " << r.er << ", " << r.ee7 << ", " << r.ee9 << ", " << r.ee11 << ", " << r.er13
      << ", " << r.ee8 << ", " << r.eepa << ", " << r.erpa << ", " << r.eepb << ", " << r.erpb
      << ", " << r.eepc << ", " << r.erpc << ", " << r.eepd << ", " << r.erpd << ", " << r.eepe
      << ", " << r.erpe << "}";
}

void PrintTo(const Epfsch20Row& r, std::ostream* os) {
  *os << "{" << r.record << ", " << r.fromamt.ToString() << ", " << r.toamt.ToString() << ", "
      << r.ee << ", " << r.er << ", " << r.ee9 << ", " << r.er13 << ", " << r.ee8 << ", " << r.eepa
      << ", " << r.erpa << ", " << r.eepb << ", " << r.erpb << ", " << r.eepc << ", " << r.erpc
      << ", " << r.eepd << ", " << r.erpd << ", " << r.eepe << ", " << r.erpe << "}";
}

namespace {

using tolvan::Currency;

// Bounds as money, amounts in whole ringgit, columns in field order.
// clang-format off
const std::vector<EpfschRow> kEpfschTellingRows = {
    {1, C("0.01"), C("10.00"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, C("10.01"), C("20.00"), 3, 3, 2, 2, 3, 3, 2, 2, 3, 2, 5, 2, 2, 2, 5, 0, 1},
    {3, C("20.01"), C("40.00"), 5, 5, 3, 4, 5, 6, 4, 4, 6, 4, 5, 3, 3, 3, 5, 0, 2},
    {6, C("80.01"), C("100.00"), 11, 12, 7, 9, 11, 13, 8, 9, 13, 9, 5, 6, 7, 6, 5, 0, 4},
    {250, C("4960.01"), C("4980.00"), 548, 598, 349, 449, 548, 648, 399, 449, 648, 449, 5, 274, 324, 274, 5, 0, 200},
    {251, C("4980.01"), C("5000.00"), 550, 600, 350, 450, 550, 650, 400, 450, 650, 450, 5, 275, 325, 275, 5, 0, 200},
    {252, C("5000.01"), C("5100.00"), 561, 612, 357, 459, 561, 612, 408, 459, 612, 459, 5, 281, 306, 281, 5, 0, 204},
    {253, C("5100.01"), C("5200.00"), 572, 624, 364, 468, 572, 624, 416, 468, 624, 468, 5, 286, 312, 286, 5, 0, 208},
    {400, C("19800.01"), C("19900.00"), 2189, 2388, 1393, 1791, 2189, 2388, 1592, 1791, 2388, 1791, 5, 1095, 1194, 1095, 5, 0, 796},
    {401, C("19900.01"), C("20000.00"), 2200, 2400, 1400, 1800, 2200, 2400, 1600, 1800, 2400, 1800, 5, 1100, 1200, 1100, 5, 0, 800},
};
// clang-format on

// clang-format off
const std::vector<Epfsch19Row> kEpfsch19TellingRows = {
    {1, C("0.01"), C("10.00"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, C("10.01"), C("20.00"), 3, 3, 2, 2, 3, 3, 2, 3, 3, 3, 5, 2, 2, 2, 5, 0, 1},
    {3, C("20.01"), C("40.00"), 5, 5, 3, 4, 5, 6, 4, 5, 6, 5, 5, 3, 3, 3, 5, 0, 2},
    {6, C("80.01"), C("100.00"), 11, 12, 7, 9, 11, 13, 8, 11, 13, 11, 5, 6, 7, 6, 5, 0, 4},
    {251, C("4980.01"), C("5000.00"), 550, 600, 350, 450, 550, 650, 400, 550, 650, 550, 5, 275, 325, 275, 5, 0, 200},
    {252, C("5000.01"), C("5100.00"), 561, 612, 357, 459, 561, 612, 408, 561, 612, 561, 5, 281, 306, 281, 5, 0, 204},
    {302, C("10000.01"), C("10100.00"), 1111, 1212, 707, 909, 1111, 1212, 808, 1111, 1212, 1111, 5, 556, 606, 556, 5, 0, 404},
    {401, C("19900.01"), C("20000.00"), 2200, 2400, 1400, 1800, 2200, 2400, 1600, 2200, 2400, 2200, 5, 1100, 1200, 1100, 5, 0, 800},
};
// clang-format on

// clang-format off
const std::vector<Epfsch20Row> kEpfsch20TellingRows = {
    {1, C("0.01"), C("10.00"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, C("10.01"), C("20.00"), 3, 3, 2, 3, 2, 2, 3, 2, 5, 2, 2, 2, 5, 0, 1},
    {3, C("20.01"), C("40.00"), 5, 5, 4, 6, 4, 3, 6, 3, 5, 3, 3, 3, 5, 0, 2},
    {6, C("80.01"), C("100.00"), 11, 12, 9, 13, 8, 7, 13, 7, 5, 6, 7, 6, 5, 0, 4},
    {251, C("4980.01"), C("5000.00"), 550, 600, 450, 650, 400, 350, 650, 350, 5, 275, 325, 275, 5, 0, 200},
    {252, C("5000.01"), C("5100.00"), 561, 612, 459, 612, 408, 357, 612, 357, 5, 281, 306, 281, 5, 0, 204},
    {401, C("19900.01"), C("20000.00"), 2200, 2400, 1800, 2400, 1600, 1400, 2400, 1400, 5, 1100, 1200, 1100, 5, 0, 800},
};
// clang-format on

template <typename Row>
void ExpectTellingRows(const std::vector<Row>& rows, const std::vector<Row>& telling) {
  // A failed ASSERT leaves just this helper, before the lookups below, and the calling test goes
  // on to the next schedule.
  ASSERT_EQ(rows.size(), 401u);
  for (const Row& expected : telling) {
    // Records count from 1 and the vector from 0, so record 251 is read at index 250.
    EXPECT_EQ(rows.at(expected.record - 1), expected) << "record " << expected.record;
  }
}

// The percentage amounts from band 2 on are taken on the upper bound and rounded up to whole
// ringgit: band 2 ends at 20.00, 11% of it is 2.20, so ee is 3. Column er13 is 13% up to band 251
// (650 on 5,000) and 12% from band 252 (612 on 5,100).
TEST(EpfSchedule, TellingRowsOfEachSchedule) {
  ExpectTellingRows(GenerateEpfSch(), kEpfschTellingRows);
  ExpectTellingRows(GenerateEpfSch19(), kEpfsch19TellingRows);
  ExpectTellingRows(GenerateEpfSch20(), kEpfsch20TellingRows);
  // epfsch21 shares epfsch's telling rows (and, below, all of its rows).
  ExpectTellingRows(GenerateEpfSch21(), kEpfschTellingRows);
}

TEST(EpfSchedule, BandsAreNumberedContiguousAndInWholeRinggit) {
  const auto rows = GenerateEpfSch();
  ASSERT_EQ(rows.size(), 401u);
  Currency previousTo;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].record, static_cast<int32_t>(i + 1));
    // previousTo starts at its default value, so band 1 must start one sen above zero. Later bands
    // start one sen above the previous end, as 5,000.01 follows 5,000.00, which leaves no gap or
    // overlap.
    EXPECT_EQ(rows[i].fromamt, previousTo + C("0.01"));
    EXPECT_EQ(rows[i].toamt, rows[i].toamt.TruncTo(0));
    EXPECT_GT(rows[i].toamt, rows[i].fromamt);
    previousTo = rows[i].toamt;
  }
  // Ties the end of the last band to maxamt of part A, so changing one without the other fails
  // here.
  EXPECT_EQ(previousTo, GenerateEpfctrl()[0].maxamt);
}

TEST(EpfSchedule, SchedulesDifferOnlyInThePartABEmployeeColumns) {
  const auto base = GenerateEpfSch();
  const auto sch19 = GenerateEpfSch19();
  const auto sch20 = GenerateEpfSch20();
  const auto sch21 = GenerateEpfSch21();
  ASSERT_EQ(sch19.size(), base.size());
  ASSERT_EQ(sch20.size(), base.size());
  // Vector equality compares the lengths too, so sch21 needs no size check like the two above,
  // which keep the loop's indexing in range.
  EXPECT_EQ(sch21, base);
  for (size_t i = 0; i < base.size(); ++i) {
    SCOPED_TRACE(i);
    const EpfschRow& b = base[i];
    // epfsch19: parts A and B at 11%, which is the ee column.
    EpfschRow same19 = sch19[i];
    EXPECT_EQ(same19.eepa, b.ee);
    EXPECT_EQ(same19.eepb, b.ee);
    // Once checked, the two columns are set back to the epfsch values, in band 251 from 550 to
    // 450, so that one comparison covers the rest of the row.
    same19.eepa = b.eepa;
    same19.eepb = b.eepb;
    EXPECT_EQ(same19, b);
    // epfsch20: parts A and B at 7%, which is epfsch's ee7 column.
    const Epfsch20Row& r = sch20[i];
    EXPECT_EQ(r.eepa, b.ee7);
    EXPECT_EQ(r.eepb, b.ee7);
    // Filled by position in the field order of Epfsch20Row, with b.ee7 in the places of eepa and
    // eepb. A field added to or moved within that struct needs the same change here.
    const Epfsch20Row expected20{b.record, b.fromamt, b.toamt, b.ee,   b.er,   b.ee9,
                                 b.er13,   b.ee8,     b.ee7,   b.erpa, b.ee7,  b.erpb,
                                 b.eepc,   b.erpc,    b.eepd,  b.erpd, b.eepe, b.erpe};
    EXPECT_EQ(r, expected20);
  }
}

TEST(EpfSchedule, FixedColumnsFromBandTwoOn) {
  const auto rows = GenerateEpfSch();
  // Starts at index 1 because band 1 has zero in every amount column, erpb and erpd included.
  for (size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].erpb, 5);
    EXPECT_EQ(rows[i].erpd, 5);
    EXPECT_EQ(rows[i].eepe, 0);
  }
}

// Rates are compared as text, so "11%" would not match "11.00%". The "5.00" of parts B and D has
// no percent sign and agrees with the flat 5 in erpb and erpd.
TEST(EpfControl, FivePartsWithTheirRates) {
  const std::vector<EpfctrlRow> expected = {
      {1, "A", C("20000.00"), "11.00%", "12.00%", "5000", "13.00%"},
      {2, "B", C("20000.00"), "11.00%", "5.00", "5000", "0.00%"},
      {3, "C", C("20000.00"), "5.50%", "6.00%", "5000", "6.50%"},
      {4, "D", C("20000.00"), "5.50%", "5.00", "5000", "0.00%"},
      {5, "E", C("20000.00"), "0.00%", "4.00%", "5000", "0.00%"},
  };
  EXPECT_EQ(GenerateEpfctrl(), expected);
}

}  // namespace
}  // namespace lumen
