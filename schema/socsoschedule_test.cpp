/*
 * Checks the generated SOCSO schedules socsch and socsch22 in two ways: against rows written out
 * by hand, and against rules that whole tables must keep. The hand-written rows are looked up by
 * record number, while the rule tests walk the generated rows in order, by category or across both
 * tables. Each test generates its own rows, so the tests share only constant data and can run in
 * any order. Amounts are whole sen, which lets the checks compare them exactly.
 */
#include "schema/socsoschedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

namespace lumen {

// GoogleTest finds this function through the namespace of SocschRow, so it has to stay outside the
// unnamed namespace; otherwise a failed comparison would not use this form. Amounts print in sen:
// record 103 shows as 1..3000, ee 10, er 40.
void PrintTo(const SocschRow& r, std::ostream* os) {
  *os << "{record " << r.record << ", " << r.fromamt << ".." << r.toamt << ", ee " << r.ee
      << ", er " << r.er << ", cat " << r.socsorate << ", eis " << r.eisee << "/" << r.eiser << "}";
}

namespace {

// Both means that the two tables hold the row with identical values; a record whose values differ
// needs one entry for each table.
enum class In { Both, Socsch, Socsch22 };

// The row is read in the order record, wage from and to, employee and employer amount, category,
// then the two EIS amounts. Record 103 thus covers wages of 0.01 to 30.00 with 0.10 from the
// employee and 0.40 from the employer.
struct TellingRow {
  In table;
  SocschRow row;  // all money in sen
};

// Where both categories of a band are listed, the employer amount of category 1 is its employee
// amount plus the employer amount of category 2: 1975 + 4940 = 6915 for record 214 in socsch22.
// Records 214 and 215 of socsch hold 6905 instead, so they must be stored as exceptions and not
// derived by that sum.
const std::vector<TellingRow> kTellingRows = {
    {In::Both, {103, 1, 3000, 10, 40, 1, 5, 5}},
    {In::Both, {137, 1, 3000, 0, 30, 2, 5, 5}},
    {In::Both, {105, 5001, 7000, 30, 110, 1, 15, 15}},
    {In::Both, {139, 5001, 7000, 0, 80, 2, 15, 15}},
    {In::Both, {106, 7001, 10000, 40, 150, 1, 20, 20}},
    {In::Both, {108, 14001, 20000, 85, 295, 1, 35, 35}},
    {In::Both, {142, 14001, 20000, 0, 210, 2, 35, 35}},
    {In::Both, {110, 30001, 40000, 175, 615, 1, 70, 70}},
    {In::Both, {144, 30001, 40000, 0, 440, 2, 70, 70}},
    {In::Socsch, {214, 390001, 400000, 1975, 6905, 1, 790, 790}},
    {In::Socsch, {215, 400001, 99999999, 1975, 6905, 1, 790, 790}},
    {In::Both, {180, 390001, 400000, 0, 4940, 2, 790, 790}},
    {In::Socsch, {181, 400001, 99999999, 0, 4940, 2, 790, 790}},
    {In::Socsch22, {214, 390001, 400000, 1975, 6915, 1, 790, 790}},
    {In::Socsch22, {215, 400001, 410000, 2025, 7085, 1, 810, 810}},
    {In::Socsch22, {181, 400001, 410000, 0, 5060, 2, 810, 810}},
    {In::Socsch22, {216, 410001, 420000, 2075, 7265, 1, 830, 830}},
    {In::Socsch22, {226, 410001, 420000, 0, 5190, 2, 830, 830}},
    {In::Socsch22, {224, 490001, 500000, 2475, 8665, 1, 990, 990}},
    {In::Socsch22, {225, 500001, 99999999, 2475, 8665, 1, 990, 990}},
    {In::Socsch22, {234, 490001, 500000, 0, 6190, 2, 990, 990}},
    {In::Socsch22, {236, 500001, 99999999, 0, 6190, 2, 990, 990}},
};

// A repeated record number fails the test but does not stop it, and the first row with that number
// is kept. EXPECT is needed here because ASSERT works only in functions that return void.
std::map<int32_t, SocschRow> ByRecord(const std::vector<SocschRow>& rows) {
  std::map<int32_t, SocschRow> byRecord;
  for (const SocschRow& r : rows) {
    EXPECT_TRUE(byRecord.emplace(r.record, r).second) << "record " << r.record << " repeated";
  }
  return byRecord;
}

TEST(SocsoSchedule, TellingRowsIncludingTheStoredExceptions) {
  const auto socsch = ByRecord(GenerateSocSch());
  const auto socsch22 = ByRecord(GenerateSocSch22());
  for (const TellingRow& t : kTellingRows) {
    SCOPED_TRACE(t.row.record);
    // Testing for "not the other table" lets an entry marked Both pass through this check and the
    // next one.
    if (t.table != In::Socsch22) {
      // Must come before at(), which throws for a missing key. A failure here ends the test, so
      // later entries go unchecked.
      ASSERT_TRUE(socsch.contains(t.row.record));
      EXPECT_EQ(socsch.at(t.row.record), t.row) << "socsch";
    }
    if (t.table != In::Socsch) {
      ASSERT_TRUE(socsch22.contains(t.row.record));
      EXPECT_EQ(socsch22.at(t.row.record), t.row) << "socsch22";
    }
  }
}

// Expands runs whose two ends both count: {103, 136} gives 34 numbers and {236, 236} gives one.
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
  // The order is part of the expectation: 205 to 215 come before 137. The runs add up to 34 + 11 +
  // 45 = 90 rows for socsch, and 20 more for socsch22, where 235 is not used.
  const Case cases[] = {
      {"socsch", GenerateSocSch(), Records({{103, 136}, {205, 215}, {137, 181}})},
      {"socsch22", GenerateSocSch22(),
       Records({{103, 136}, {205, 215}, {137, 181}, {216, 225}, {226, 234}, {236, 236}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<int32_t> records;
    for (const SocschRow& r : c.rows) records.push_back(r.record);
    EXPECT_EQ(records, c.records);
  }
  // The counter must not be below the highest stored record, 236, or a row added later could be
  // given a number already in use.
  EXPECT_LE(std::ranges::max(cases[1].records), kSocsch22LastAutoInc);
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
  const Case cases[] = {{"socsch", GenerateSocSch(), 45}, {"socsch22", GenerateSocSch22(), 55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<SocschRow> cat[2];
    for (const SocschRow& r : c.rows) {
      // Guards the index on the next line, since any other category would reach outside the
      // two-element array.
      ASSERT_TRUE(r.socsorate == 1 || r.socsorate == 2);
      cat[r.socsorate - 1].push_back(r);
    }
    for (auto& rows : cat) {
      ASSERT_EQ(rows.size(), c.bandsPerCategory);
      // Insert order is by record, so the bands are put in wage order before their edges are
      // compared.
      std::ranges::sort(rows, {}, &SocschRow::fromamt);
      // Starting from 0 makes the first band begin at 1 sen. After a band ending at 3000 the next
      // must begin at 3001, so both a gap and an overlap fail.
      Sen previousTo = 0;
      for (const SocschRow& r : rows) {
        EXPECT_EQ(r.fromamt, previousTo + 1);
        EXPECT_EQ(r.eiser, r.eisee);
        previousTo = r.toamt;
      }
      EXPECT_EQ(previousTo, kSocsoTopBandTo);
    }
    // Both lists are sorted and gap-free by now, so equal upper ends also prove equal lower ends.
    for (size_t i = 0; i < c.bandsPerCategory; ++i) {
      EXPECT_EQ(cat[1][i].ee, 0);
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
    if (old.fromamt >= 400001) continue;
    SCOPED_TRACE(old.record);
    // Matches on category and lower wage end, which together pick out one band; the record number
    // is not used for the search.
    auto same = std::ranges::find_if(socsch22, [&](const SocschRow& r) {
      return r.socsorate == old.socsorate && r.fromamt == old.fromamt;
    });
    ASSERT_NE(same, socsch22.end());
    SocschRow expected = *same;
    // Changes only the copy, from 6915 to 6905, so the other fields of this row are still compared
    // with socsch22.
    if (old.socsorate == 1 && old.toamt == 400000) expected.er = 6905;
    EXPECT_EQ(old, expected);
  }
}

}  // namespace
}  // namespace lumen
