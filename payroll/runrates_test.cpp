#include "payroll/runrates.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/coredata_fixture.h"
#include "engine/base/errorcodes.h"
#include "statutory/schedules/epfschedule.h"

namespace lumen {
namespace {

using tolvan::Currency;

// The run's schedule read whole and the table source's band statement are
// two lookups of one band. Over every band of a seeded schedule both give
// the same row with the same part's columns: at the band's first wage, for
// part A also between its last wage and the next band's first (the band
// found does not depend on the part), and below the first band.
class RunRatesTest : public CoreDataTest,
                     public testing::WithParamInterface<std::tuple<bool, const char*>> {};

TEST_P(RunRatesTest, EpfBandsAreTheTableStatementsBands) {
  const auto [schedule21, part] = GetParam();
  const std::vector<EpfschRow> rows = schedule21 ? GenerateEpfSch21() : GenerateEpfSch19();
  ASSERT_FALSE(rows.empty());
  const bool betweenBands = std::string(part) == "A";
  std::vector<Currency> wages{rows.front().fromamt - Currency::Parse("0.01")};
  for (const EpfschRow& row : rows) {
    wages.push_back(row.fromamt);
    if (!betweenBands) continue;
    wages.push_back(row.toamt + Currency::Parse("0.005"));
  }
  TTableRateSource table;
  TRunRates run;
  for (const Currency wage : wages) {
    const std::optional<TEpfScheduleBand> a = table.FindEpfScheduleBand(schedule21, wage, part);
    const std::optional<TEpfScheduleBand> b = run.FindEpfScheduleBand(schedule21, wage, part);
    const std::string where = "at " + wage.ToString();
    ASSERT_EQ(a.has_value(), b.has_value()) << where;
    if (!a) continue;
    EXPECT_EQ(a->record, b->record) << where;
    EXPECT_EQ(a->fromamt, b->fromamt) << where;
    EXPECT_EQ(a->toamt, b->toamt) << where;
    EXPECT_EQ(a->ee, b->ee) << where;
    EXPECT_EQ(a->er, b->er) << where;
  }
  EXPECT_FALSE(table.FindEpfScheduleBand(schedule21, wages.front(), part));
  // A part without columns of its own is refused alike.
  EXPECT_EQ(tolvan::ErrorCodeOf([&] { table.FindEpfScheduleBand(schedule21, wages[1], "Z"); }),
            tolvan::TOLVAN_INVALIDFIELDNAME);
  EXPECT_EQ(tolvan::ErrorCodeOf([&] { run.FindEpfScheduleBand(schedule21, wages[1], "Z"); }),
            tolvan::TOLVAN_INVALIDFIELDNAME);
}

INSTANTIATE_TEST_SUITE_P(SeededSchedules, RunRatesTest,
                         testing::Combine(testing::Bool(),
                                          testing::Values("A", "B", "C", "D", "E")),
                         [](const testing::TestParamInfo<RunRatesTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param) ? "Epfsch21" : "Epfsch19") +
                                  "Part" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace lumen
