/*
 * Checks the seed rows the three generators return against literals and against rules that hold
 * over whole tables. Some tests index the rows by record number and compare chosen rows in full;
 * others walk all rows of a table for numbering, gapless bands and equality between the
 * categories. The last tests compare one table with another, pairing rows by category and lower
 * bound because the record numbers need not agree. Each test generates its own rows, so no state
 * is shared and their order does not matter.
 */
#include "statutory/schedules/socsoschedule.h"
#include "statutory/schedules/money_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

namespace lumen {

// GoogleTest finds this by argument-dependent lookup, so it stands in the namespace of SocschRow
// and not in the unnamed one below. The row types of socsch22 and socsch24 are aliases of
// SocschRow, so their failures print through it too.
void PrintTo(const SocschRow& r, std::ostream* os) {
  *os << "{record " << r.record << ", " << r.fromamt.ToString() << ".." << r.toamt.ToString()
      << ", ee " << r.ee.ToString() << ", er " << r.er.ToString() << ", cat " << r.socsorate
      << ", eis " << r.eisee.ToString() << "/" << r.eiser.ToString() << "}";
}

namespace {

using tolvan::Currency;

// Both means socsch and socsch22; socsch24 numbers its records differently and has its own
// literals further down.
enum class In { Both, Socsch, Socsch22 };

// A literal row and the tables that must hold it. Record 106 shows the rounding: the band 70.01 to
// 100.00 has the midpoint 85.00, 0.5% of it is 42.5 sen, and the exact half goes to the even
// multiple of 5, giving 0.40. The employer's 1.25% is 106.25 sen, so 1.10, and 1.10 + 0.40 makes
// 1.50. EIS is 17 sen, raised to 0.20.
struct TellingRow {
  In table;
  SocschRow row;
};

// clang-format off
const std::vector<TellingRow> kTellingRows = {
    {In::Both, {103, C("0.01"), C("30.00"), C("0.10"), C("0.40"), 1, C("0.05"), C("0.05")}},
    {In::Both, {137, C("0.01"), C("30.00"), C("0.00"), C("0.30"), 2, C("0.05"), C("0.05")}},
    {In::Both, {105, C("50.01"), C("70.00"), C("0.30"), C("1.10"), 1, C("0.15"), C("0.15")}},
    {In::Both, {139, C("50.01"), C("70.00"), C("0.00"), C("0.80"), 2, C("0.15"), C("0.15")}},
    {In::Both, {106, C("70.01"), C("100.00"), C("0.40"), C("1.50"), 1, C("0.20"), C("0.20")}},
    {In::Both, {108, C("140.01"), C("200.00"), C("0.85"), C("2.95"), 1, C("0.35"), C("0.35")}},
    {In::Both, {142, C("140.01"), C("200.00"), C("0.00"), C("2.10"), 2, C("0.35"), C("0.35")}},
    {In::Both, {110, C("300.01"), C("400.00"), C("1.75"), C("6.15"), 1, C("0.70"), C("0.70")}},
    {In::Both, {144, C("300.01"), C("400.00"), C("0.00"), C("4.40"), 2, C("0.70"), C("0.70")}},
    {In::Socsch, {214, C("3900.01"), C("4000.00"), C("19.75"), C("69.05"), 1, C("7.90"), C("7.90")}},
    {In::Socsch, {215, C("4000.01"), C("999999.99"), C("19.75"), C("69.05"), 1, C("7.90"), C("7.90")}},
    {In::Both, {180, C("3900.01"), C("4000.00"), C("0.00"), C("49.40"), 2, C("7.90"), C("7.90")}},
    {In::Socsch, {181, C("4000.01"), C("999999.99"), C("0.00"), C("49.40"), 2, C("7.90"), C("7.90")}},
    {In::Socsch22, {214, C("3900.01"), C("4000.00"), C("19.75"), C("69.15"), 1, C("7.90"), C("7.90")}},
    {In::Socsch22, {215, C("4000.01"), C("4100.00"), C("20.25"), C("70.85"), 1, C("8.10"), C("8.10")}},
    {In::Socsch22, {181, C("4000.01"), C("4100.00"), C("0.00"), C("50.60"), 2, C("8.10"), C("8.10")}},
    {In::Socsch22, {216, C("4100.01"), C("4200.00"), C("20.75"), C("72.65"), 1, C("8.30"), C("8.30")}},
    {In::Socsch22, {226, C("4100.01"), C("4200.00"), C("0.00"), C("51.90"), 2, C("8.30"), C("8.30")}},
    {In::Socsch22, {224, C("4900.01"), C("5000.00"), C("24.75"), C("86.65"), 1, C("9.90"), C("9.90")}},
    {In::Socsch22, {225, C("5000.01"), C("999999.99"), C("24.75"), C("86.65"), 1, C("9.90"), C("9.90")}},
    {In::Socsch22, {234, C("4900.01"), C("5000.00"), C("0.00"), C("61.90"), 2, C("9.90"), C("9.90")}},
    {In::Socsch22, {236, C("5000.01"), C("999999.99"), C("0.00"), C("61.90"), 2, C("9.90"), C("9.90")}},
};
// clang-format on

std::map<int32_t, SocschRow> ByRecord(const std::vector<SocschRow>& rows) {
  std::map<int32_t, SocschRow> byRecord;
  for (const SocschRow& r : rows) {
    // A map would silently keep the first of two rows with one record number, so the repeat is
    // reported here. EXPECT is used since ASSERT cannot return from a function with a result.
    EXPECT_TRUE(byRecord.emplace(r.record, r).second) << "record " << r.record << " repeated";
  }
  return byRecord;
}

TEST(SocsoSchedule, TellingRowsIncludingTheStoredExceptions) {
  const auto socsch = ByRecord(GenerateSocSch());
  const auto socsch22 = ByRecord(GenerateSocSch22());
  for (const TellingRow& t : kTellingRows) {
    SCOPED_TRACE(t.row.record);
    if (t.table != In::Socsch22) {
      ASSERT_TRUE(socsch.contains(t.row.record));
      EXPECT_EQ(socsch.at(t.row.record), t.row) << "socsch";
    }
    if (t.table != In::Socsch) {
      ASSERT_TRUE(socsch22.contains(t.row.record));
      EXPECT_EQ(socsch22.at(t.row.record), t.row) << "socsch22";
    }
  }
}

// Expands inclusive runs in the order given: {{103, 136}, {205, 215}} yields 34 numbers, then 11.
std::vector<int32_t> Records(std::initializer_list<std::pair<int32_t, int32_t>> runs) {
  std::vector<int32_t> records;
  for (auto [first, last] : runs) {
    for (int32_t r = first; r <= last; ++r) records.push_back(r);
  }
  return records;
}

TEST(SocsoSchedule, RecordNumbersInInsertOrder) {
  struct Case {
    const char* table;
    std::vector<SocschRow> rows;
    std::vector<int32_t> records;
  };
  // The runs are not ascending: 205 to 215 come before 137 to 181. In socsch22 the last run is the
  // single record 236, since 235 is skipped.
  const Case cases[] = {
      {"socsch", GenerateSocSch(), Records({{103, 136}, {205, 215}, {137, 181}})},
      {"socsch22", GenerateSocSch22(),
       Records({{103, 136}, {205, 215}, {137, 181}, {216, 225}, {226, 234}, {236, 236}})},
      {"socsch24", GenerateSocSch24(), Records({{1, 130}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<int32_t> records;
    for (const SocschRow& r : c.rows) records.push_back(r.record);
    EXPECT_EQ(records, c.records);
  }
  // No explicit record may lie above the auto-increment value its table is created with. socsch is
  // left out because its record is a plain integer.
  EXPECT_LE(std::ranges::max(cases[1].records), kSocsch22LastAutoInc);
  EXPECT_EQ(std::ranges::max(cases[2].records), kSocsch24LastAutoInc);
}

// Each category covers every wage in whole sen from 0.01 to 999,999.99 exactly
// once, the two categories have the same bands and the same EIS amounts, and
// category 2 has no employee SOCSO amount.
TEST(SocsoSchedule, CategoriesShareContiguousBands) {
  struct Case {
    const char* table;
    std::vector<SocschRow> rows;
    size_t bandsPerCategory;
  };
  const Case cases[] = {{"socsch", GenerateSocSch(), 45},
                        {"socsch22", GenerateSocSch22(), 55},
                        {"socsch24", GenerateSocSch24(), 65}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<SocschRow> cat[2];
    for (const SocschRow& r : c.rows) {
      // Must stop the test on failure, as the category is used as an array index next.
      ASSERT_TRUE(r.socsorate == 1 || r.socsorate == 2);
      cat[r.socsorate - 1].push_back(r);
    }
    for (auto& rows : cat) {
      ASSERT_EQ(rows.size(), c.bandsPerCategory);
      // Sorting keeps the band checks independent of insert order, which has its own test.
      std::ranges::sort(rows, {}, &SocschRow::fromamt);
      // Starts at zero, so the first band must begin at 0.01; after a band ending at 30.00 the
      // next must begin at 30.01.
      Currency previousTo;
      for (const SocschRow& r : rows) {
        EXPECT_EQ(r.fromamt, previousTo + C("0.01"));
        EXPECT_EQ(r.eiser, r.eisee);
        previousTo = r.toamt;
      }
      EXPECT_EQ(previousTo, kSocsoTopBandTo);
    }
    for (size_t i = 0; i < c.bandsPerCategory; ++i) {
      EXPECT_EQ(cat[1][i].ee, Currency());
      // Equal upper bounds suffice: each lower bound was already tied to the band before it.
      EXPECT_EQ(cat[1][i].toamt, cat[0][i].toamt);
      EXPECT_EQ(cat[1][i].eisee, cat[0][i].eisee);
    }
  }
}

// Where the tables share a band and a category they agree, except for the
// stored 69.05 of socsch and the band from 4,000.01, which is open in socsch.
TEST(SocsoSchedule, TablesAgreeOnSharedBands) {
  const auto socsch22 = GenerateSocSch22();
  for (const SocschRow& old : GenerateSocSch()) {
    if (old.fromamt >= C("4000.01")) continue;
    SCOPED_TRACE(old.record);
    auto same = std::ranges::find_if(socsch22, [&](const SocschRow& r) {
      return r.socsorate == old.socsorate && r.fromamt == old.fromamt;
    });
    ASSERT_NE(same, socsch22.end());
    SocschRow expected = *same;
    // The rule gives 49.40 + 19.75 = 69.15 here, which socsch22 holds. Everything else is compared
    // as it stands, record number included.
    if (old.socsorate == 1 && old.toamt == C("4000.00")) expected.er = C("69.05");
    EXPECT_EQ(old, expected);
  }
}

// From October 2024 the ceiling is 6,000.00: the 100.00 bands go on above
// 5,000.00, and wages above 6,000.00 pay what 5,900.01 to 6,000.00 pays.
TEST(SocsoSchedule, Socsch24RaisesTheCeilingToSixThousand) {
  // clang-format off
  const SocschRow expected[] = {
      {55, C("5000.01"), C("5100.00"), C("25.25"), C("88.35"), 1, C("10.10"), C("10.10")},
      {120, C("5000.01"), C("5100.00"), C("0.00"), C("63.10"), 2, C("10.10"), C("10.10")},
      {64, C("5900.01"), C("6000.00"), C("29.75"), C("104.15"), 1, C("11.90"), C("11.90")},
      {65, C("6000.01"), C("999999.99"), C("29.75"), C("104.15"), 1, C("11.90"), C("11.90")},
      {130, C("6000.01"), C("999999.99"), C("0.00"), C("74.40"), 2, C("11.90"), C("11.90")},
  };
  // clang-format on
  const auto socsch24 = ByRecord(GenerateSocSch24());
  for (const SocschRow& row : expected) {
    SCOPED_TRACE(row.record);
    ASSERT_TRUE(socsch24.contains(row.record));
    EXPECT_EQ(socsch24.at(row.record), row);
  }
}

// Up to 5,000.00 the October 2024 schedule charges what socsch22 charges.
TEST(SocsoSchedule, Socsch24KeepsTheBandsUpToFiveThousand) {
  const auto socsch22 = GenerateSocSch22();
  size_t compared = 0;
  for (SocschRow row : GenerateSocSch24()) {
    // Drops the bands above 5,000.00 and, through its upper bound, the open top band.
    if (row.toamt > C("5000.00")) continue;
    SCOPED_TRACE(row.record);
    auto same = std::ranges::find_if(socsch22, [&](const SocschRow& r) {
      return r.socsorate == row.socsorate && r.fromamt == row.fromamt;
    });
    ASSERT_NE(same, socsch22.end());
    // The two tables number their records differently, so the number is taken over before the
    // whole rows are compared.
    row.record = same->record;
    EXPECT_EQ(row, *same);
    ++compared;
  }
  // Shows the loop did not skip too much: 54 closed bands end at or below 5,000.00 in each
  // category.
  EXPECT_EQ(compared, 2u * 54u);
}

}  // namespace
}  // namespace lumen
