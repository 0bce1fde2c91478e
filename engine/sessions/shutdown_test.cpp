// Engine objects in static storage, still holding open tables when the
// program returns from main: they go in the order of static destruction,
// which must neither crash (the helper runs under the sanitizers, so any
// use after free fails its exit status) nor lose a written record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/helperprocess.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

struct TShutdownCase {
  const char* Name;
  std::vector<std::string> Commands;  // after "open" and "create emp"
  uint32_t RecordsAfter;
};

class ShutdownTest : public TablesTest, public testing::WithParamInterface<TShutdownCase> {
 protected:
  uint32_t RecordsOnDisk() {
    TDataDirectory& db = OpenDatabase(*Session);
    TDataTable& table = db.OpenTable("emp", "", false, false, false, false, false, false);
    table.AcquireReadLock();
    const uint32_t count = table.DataFile().GetRecordCount();
    table.ReleaseReadLock();
    db.CloseTable(table, false, false, false, false);
    return count;
  }
};

TEST_P(ShutdownTest, OpenTablesCloseInStaticDestruction) {
  const TShutdownCase& c = GetParam();
  THelper helper(LUMEN_HELPER_SHUTDOWN_HELPER);
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Ask("open " + Dir), "ok");
  ASSERT_EQ(helper.Ask("create emp"), "ok");
  for (const std::string& command : c.Commands) ASSERT_EQ(helper.Ask(command), "ok") << command;
  EXPECT_EQ(helper.Quit(), 0);
  EXPECT_EQ(RecordsOnDisk(), c.RecordsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ShutdownTest,
    testing::Values(
        TShutdownCase{"CursorDestroyedFirst", {"cursor late emp", "add 1", "add 2"}, 2},
        TShutdownCase{
            "ExclusiveCursorDestroyedFirst", {"cursor late emp exclusive", "add 1", "add 2"}, 2},
        TShutdownCase{"CursorOutlivesTheEngine", {"cursor early emp", "add 1"}, 1},
        TShutdownCase{"ExclusiveCursorOutlivesTheEngine",
                      {"cursor early emp exclusive", "add 1", "add 2"},
                      2},
        TShutdownCase{"TwoCursorsOnBothSides", {"cursor early emp", "cursor late emp", "add 3"}, 1},
        // A transaction nobody ended is rolled back: nothing of it stays.
        TShutdownCase{"OpenTransaction", {"start", "cursor early emp", "add 1"}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
