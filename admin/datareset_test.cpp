/*
 * Checks the data reset against the tables of the AdminTest fixture. Fill adds rows before a run,
 * and the counts read afterwards show whether the reset went through as a whole or left the tables
 * alone. ClaimRecord carries the filled claim's record number to the test that has it held
 * elsewhere.
 */
#include "admin/datareset.h"

#include <gtest/gtest.h>

#include "admin/admin_fixture.h"

namespace lumen {
namespace {

class DataResetTest : public AdminTest {
 protected:
  // The text lands right after "from", so a where clause may follow the table name.
  std::string Count(const std::string& table) { return Value("select count(*) from " + table); }
  // A row in each of a few listed tables, and in adddedn, which keeps its rows.
  void Fill() {
    AddUser("CLERK");
    ClaimRecord = AddRow("claim", {});
    AddRow("empdata", {});
    AddRow("adddedn", {});
  }
  int32_t ClaimRecord = 0;
};

TEST_F(DataResetTest, EmptiesTheListedTablesInOneGoAndMakesTheInitialRows) {
  Fill();
  const std::string races = Count("adddedn");
  std::vector<std::string> seen;
  TDataReset reset;
  reset.OnStatus = [&](const std::string& status) { seen.push_back(status); };
  reset.Run();
  EXPECT_EQ(seen, (std::vector<std::string>{"Resetting Employees...", "Resetting Payroll...",
                                            "Resetting Advances And Leave...",
                                            "Resetting Claims...", "Resetting Miscellaneous...",
                                            "Setting Up Initial Values..."}));
  EXPECT_EQ(Count("empdata"), "0");
  EXPECT_EQ(Count("claim"), "0");
  EXPECT_EQ(Count("mnpsmain"), "1");
  EXPECT_EQ(Value("select superuser from mnpsmain"), "True");
  EXPECT_EQ(Count("branch where code in ('MAIN', 'ALL')"), "2");
  EXPECT_EQ(Count("prefer"), "1");
  EXPECT_EQ(Value("select showreset from prefer"), "False");
  EXPECT_EQ(Count("adddedn"), races);
}

// Run must throw on the held claim, and tables it had already emptied by then must have their rows
// back, hence the counts of three tables.
TEST_F(DataResetTest, AClaimHeldElsewhereLeavesEveryTableAsItWas) {
  Fill();
  const std::string users = Count("mnpsmain"), people = Count("empdata"), claims = Count("claim");
  THolder holder;
  Hold(holder, "claim", ClaimRecord);
  EXPECT_ANY_THROW(TDataReset().Run());
  EXPECT_EQ(Count("mnpsmain"), users);
  EXPECT_EQ(Count("empdata"), people);
  EXPECT_EQ(Count("claim"), claims);
}

}  // namespace
}  // namespace lumen
