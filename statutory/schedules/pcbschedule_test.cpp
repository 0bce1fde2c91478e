#include "statutory/schedules/pcbschedule.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/tolvanquery.h"
#include "schema/tabledefs.h"

namespace lumen {
namespace {

// Cell indexes of PcbScheduleRow::cells.
constexpr int kCat1 = 0, kCat2k = 1, kCat3k = 2;
constexpr int Cat2k(int children) { return 2 + children; }
constexpr int Cat3k(int children) { return 2 + kPcbMaxChildren + children; }

struct CellCase {
  const char* name;
  int64_t wage;
  bool spouse;
  int children;
  Sen expected;
};

std::ostream& operator<<(std::ostream& out, const CellCase& c) { return out << c.name; }

class PcbCell : public ::testing::TestWithParam<CellCase> {};

// Each amount worked by hand from the 2021 bands: P = 12 x wage - 9,000
// - 2,000 a child - 4,000 with the spouse relief.
TEST_P(PcbCell, IsTheRoundedTwelfthOfTheAnnualTax) {
  const CellCase& c = GetParam();
  EXPECT_EQ(PcbMonthlyDeduction(PcbRules2021(), c.wage, c.spouse, c.children), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules2021, PcbCell,
                         ::testing::Values(
                             // P 32,340: 12,340 x 3% + 150 - 400 = 120.20 a year, 10.0167 a month.
                             CellCase{"FirstDeductingBand", 3445, false, 0, 1000},
                             // P 32,280: 118.40, 9.8667 to 9.85, below the 10.00 floor.
                             CellCase{"BelowTheFloor", 3440, false, 0, 0},
                             // P 34,992 with the rebate: 199.76, 16.6467.
                             CellCase{"LastWageWithTheRebate", 3666, false, 0, 1665},
                             // P 35,004 in the 8% band without rebate: 600.32, 50.0267.
                             CellCase{"FirstWageWithoutTheRebate", 3667, false, 0, 5005},
                             // P 35,000 with the spouse's rebate of 800: 600 - 800 gives nothing.
                             CellCase{"SpouseRebateAtTheLimit", 4000, true, 0, 0},
                             // P 39,000: 920.00, 76.6667.
                             CellCase{"SameWageWithoutSpouse", 4000, false, 0, 7665},
                             // P 50,000 exactly is still in the 8% band: 1,800.00.
                             CellCase{"TopOfABand", 5250, true, 0, 15000},
                             // P 50,060 in the 13% band: 1,807.80, 150.65.
                             CellCase{"JustAboveABand", 5255, true, 0, 15065},
                             // P 1,024,020: 24,020 x 28% + 237,450 = 244,175.60, 20,347.9667.
                             CellCase{"LastBandSingle", 86085, false, 0, 2034795},
                             // P 980,020: 380,020 x 26% + 133,450 = 232,255.20, 19,354.60.
                             CellCase{"LastBandSpouseAndTwentyChildren", 86085, true, 20, 1935460},
                             // P 984,020: 233,295.20, 19,441.2667.
                             CellCase{"LastBandTwentyChildren", 86085, false, 20, 1944125}),
                         [](const auto& info) { return std::string(info.param.name); });

// One band of 0.1% from 0 and no reliefs: the annual tax is wage x 12 /
// 1,000, so the monthly amount is wage / 1,000 exactly.
TEST(PcbRounding, NearestFiveSenWithHalvesUp) {
  constexpr PcbTaxBand flat[] = {{0, 10, 0}};
  const PcbScheduleRules rules{.bands = flat, .lastSalto = 10};
  const std::pair<int64_t, Sen> cases[] = {
      {6'963'925, 696'395},  // 6,963.925: a half goes up
      {6'963'924, 696'390},  // just below the half
      {6'963'975, 696'400},  // a half into the next ringgit
      {6'963'950, 696'395},  // already on 5 sen
      {9'975, 1'000},        // 9.975 rounds to the floor of 10.00
      {9'974, 0},            // 9.95 is below it
  };
  for (const auto& [wage, expected] : cases)
    EXPECT_EQ(PcbMonthlyDeduction(rules, wage, false, 0), expected) << wage;
}

TEST(PcbSchedule, RunsFromTheFirstDeductingBandToTheLastBand) {
  const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
  ASSERT_EQ(rows.size(), (86085u - 3440u) / 5u);
  const PcbScheduleRow& first = rows.front();
  EXPECT_EQ(first.record, 1);
  EXPECT_EQ(first.salfrom, 3441);
  EXPECT_EQ(first.salto, 3445);
  EXPECT_EQ(first.cells[kCat1], 1000);
  EXPECT_EQ(first.cells[kCat2k], 0);
  EXPECT_EQ(first.cells[Cat3k(1)], 0);
  const PcbScheduleRow& last = rows.back();
  EXPECT_EQ(last.record, static_cast<int32_t>(rows.size()));
  EXPECT_EQ(last.salfrom, 86081);
  EXPECT_EQ(last.salto, 86085);
  EXPECT_EQ(last.cells[kCat1], 2034795);
  EXPECT_EQ(last.cells[Cat2k(20)], 1935460);
  EXPECT_EQ(last.cells[Cat3k(20)], 1944125);
  for (size_t i = 0; i < rows.size(); ++i) {
    const PcbScheduleRow& row = rows[i];
    ASSERT_EQ(row.salfrom, 3441 + 5 * static_cast<int32_t>(i));
    // No spouse relief in cat3k: with no children it is cat1.
    ASSERT_EQ(row.cells[kCat3k], row.cells[kCat1]) << row.salfrom;
    // More relief never deducts more.
    auto cat2k = [&](int n) { return row.cells[n == 0 ? kCat2k : Cat2k(n)]; };
    auto cat3k = [&](int n) { return row.cells[n == 0 ? kCat3k : Cat3k(n)]; };
    for (int children = 1; children <= kPcbMaxChildren; ++children) {
      ASSERT_LE(cat3k(children), cat3k(children - 1)) << row.salfrom;
      ASSERT_LE(cat2k(children), cat2k(children - 1)) << row.salfrom;
      ASSERT_LE(cat2k(children), cat3k(children)) << row.salfrom;
    }
  }
}

TEST(PcbSchedule, ColumnsAreNamedInCellOrder) {
  const auto columns = PcbCellColumns();
  EXPECT_EQ(columns[kCat1], "cat1");
  EXPECT_EQ(columns[kCat2k], "cat2k");
  EXPECT_EQ(columns[kCat3k], "cat3k");
  EXPECT_EQ(columns[Cat2k(1)], "cat2k1");
  EXPECT_EQ(columns[Cat2k(20)], "cat2k20");
  EXPECT_EQ(columns[Cat3k(1)], "cat3k1");
  EXPECT_EQ(columns[Cat3k(20)], "cat3k20");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PcbScript, OneStatementALineEachEndedBySemicolon) {
  const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
  const std::string script = PcbTableScript(rows);
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(script.back(), '\n');
  const std::vector<std::string> lines = Lines(script);
  ASSERT_EQ(lines.size(), rows.size() + 3);
  for (const std::string& line : lines) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), ';') << line;
    ASSERT_EQ(line.find_first_of("\r;"), line.size() - 1) << line;
    for (char c : line) ASSERT_TRUE(c >= ' ' && c <= '~') << line;
  }
  EXPECT_TRUE(lines[3].starts_with("INSERT INTO pcbtbl VALUES (1, 3441, 3445, 10.00, 0.00, "))
      << lines[3];
  EXPECT_TRUE(
      lines.back().starts_with("INSERT INTO pcbtbl VALUES (16529, 86081, 86085, 20347.95, "))
      << lines.back();
}

// The first rows of the script run statement by statement on an empty
// folder database give the table, its indexes and its rows.
class PcbScriptRun : public tolvan::TableComponentTest {};

TEST_F(PcbScriptRun, BuildsTheTableWithItsIndexesAndRows) {
  std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
  rows.resize(12);
  tolvan::TTOLVANQuery query;
  query.SetDatabaseName("PayData");
  for (std::string line : Lines(PcbTableScript(rows))) {
    line.pop_back();
    query.SetSQLText(line);
    ASSERT_NO_THROW(query.ExecSQL()) << line;
  }
  tolvan::TTOLVANTable& table = Table("pcbtbl");
  table.SetIndexName("salfrom");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 12);
  EXPECT_EQ(Values(table, "record"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7",
                                                               "8", "9", "10", "11", "12"}));
  table.First();
  EXPECT_EQ(table.FieldByName("salto")->AsInteger(), 3445);
  EXPECT_EQ(table.FieldByName("cat1")->AsFloat(), 10.0);
  EXPECT_EQ(table.FieldByName("cat3k20")->AsFloat(), 0.0);
  table.Last();
  EXPECT_EQ(table.FieldByName("salfrom")->AsInteger(), 3496);
  // The table is the one its definition describes.
  const TableDef& def = *FindTableDef("pcbtbl");
  ASSERT_EQ(table.FieldDefs().Count(), static_cast<int>(def.fields.size()));
  for (int i = 0; i < table.FieldDefs().Count(); ++i) {
    const auto& got = *table.FieldDefs().Items(i);
    EXPECT_EQ(got.Name(), def.fields[i].name);
    EXPECT_EQ(got.DataType(), def.fields[i].type) << got.Name();
    EXPECT_EQ(got.Size(), def.fields[i].size) << got.Name();
  }
  table.Close();
  table.IndexDefs().Update();
  std::vector<std::string> indexes, defined;
  for (int i = 0; i < table.IndexDefs().Count(); ++i)
    indexes.push_back(table.IndexDefs().Items(i)->Name() + "=" +
                      table.IndexDefs().Items(i)->Fields());
  for (const IndexDef& index : def.indexes)
    defined.push_back(std::string(index.name) + "=" + std::string(index.fields));
  EXPECT_EQ(indexes, defined);
}

}  // namespace
}  // namespace lumen
