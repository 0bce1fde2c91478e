// Table components in static storage, still open when the program returns
// from main: they, the default session and the engine component go in the
// order of static destruction, which must neither crash (the helper runs
// under the sanitizers) nor lose a posted record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/helperprocess.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

struct TComponentShutdownCase {
  const char* Name;
  std::vector<std::string> Commands;  // "<table>" stands for the table's path
  uint32_t RecordsAfter;
};

class ComponentShutdownTest : public TablesTest,
                              public testing::WithParamInterface<TComponentShutdownCase> {};

TEST_P(ComponentShutdownTest, OpenTablesCloseInStaticDestruction) {
  const TComponentShutdownCase& c = GetParam();
  {
    TDataDirectory& db = OpenDatabase(*Session);
    Create(db, "emp");
    db.ForgetClosedTable("emp");
  }
  THelper helper(LUMEN_HELPER_COMPONENTSHUTDOWN_HELPER);
  ASSERT_TRUE(helper.Started());
  for (std::string command : c.Commands) {
    if (const size_t at = command.find("<table>"); at != std::string::npos) {
      command.replace(at, 7, Path("emp"));
    }
    ASSERT_EQ(helper.Ask(command), "ok") << command;
  }
  EXPECT_EQ(helper.Quit(), 0);

  TDataDirectory& db = OpenDatabase(*Session);
  TDataTable& table = db.OpenTable("emp", "", false, false, false, false, false, false);
  table.AcquireReadLock();
  EXPECT_EQ(table.DataFile().GetRecordCount(), c.RecordsAfter);
  table.ReleaseReadLock();
  db.CloseTable(table, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ComponentShutdownTest,
    testing::Values(
        TComponentShutdownCase{"TableDestroyedFirst", {"late <table>", "add 1", "add 2"}, 2},
        TComponentShutdownCase{"TableOutlivesTheEngine", {"early <table>", "add 1"}, 1},
        TComponentShutdownCase{
            "ExclusiveTableOutlivesTheEngine", {"early <table> exclusive", "add 1", "add 2"}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
