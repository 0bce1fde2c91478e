// The employee list: the whole record of each employee of the range, with
// this year's leave taken and the balances, the pay rate of the pay method,
// the status text and Yes/No for the Boolean fields; printed into the page
// model, once as PDF and once as a sheet.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "reportengine/qt/qtdevices.h"
#include "reports/layouts/emplist.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(EmployeeListTest, PayRateOfThePayMethod) {
  EXPECT_STREQ(PayRateField("MONTHLY"), "monthlyrate");
  EXPECT_STREQ(PayRateField("DAILY"), "dailyrate");
  EXPECT_STREQ(PayRateField("HOURLY"), "hourlyrate");
  EXPECT_STREQ(PayRateField("UNIT"), "unitrate");
  EXPECT_STREQ(PayRateField(""), "unitrate");
}

class EmployeeListRun : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    if (HasFatalFailure()) return;
    // Bala: 14 medical days, 2 taken this year and 1 last year; paid by
    // the unit; status 6; the Booleans left empty.
    Sql("update empdata set emedical=14, eannual=10, estatus=6, ums='UNIT', unitrate=12.5, "
        "monthlyrate=999 where eno='B002'");
    const std::string bala = Value("select record from empdata where eno='B002'");
    for (const char* taken : {"'2024-03-04', 2", "'2023-11-06', 1"})
      Sql("insert into leaveadv (erecno, trantype, datetaken, daystaken) values (" + bala +
          ", 'MC', " + taken + ")");
  }
  static TReportCriteria List() {
    TReportCriteria c;
    c.Tag = 800000;
    c.StartNumber = "B002";
    c.EndNumber = "B002";
    return c;
  }
};

TEST_F(EmployeeListRun, PrintsTheRecordWithLeaveTakenAndBalances) {
  const TReportResult result = Run->Run(List());
  ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains(HasSubstr("Employee List For Employee Numbers From B002 To B002")));
  EXPECT_THAT(lines, Contains("B002 Bala a/l Muthu"));
  EXPECT_THAT(lines, Contains(HasSubstr("Medical: 14.00 No 2.00 12.00")));
  EXPECT_THAT(lines, Contains(HasSubstr("Annual: 10.00 No 0.00 10.00")));
  EXPECT_THAT(lines, Contains(HasSubstr("Status: 6-Others")));
  EXPECT_THAT(lines, Contains(HasSubstr("Pay Rate: 12.50 Basic:")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Basic: 0.00"))));
  EXPECT_THAT(lines, Contains(HasSubstr("Compute EPF?: No")));
  EXPECT_THAT(lines, Contains(HasSubstr("EPF NK/Part: 0 / A")));
  EXPECT_THAT(lines, Contains(HasSubstr("1 employee listed.")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Aminah"))));
}

TEST_F(EmployeeListRun, AsPdfAndSpreadsheet) {
  report::RegisterQtReportDevices();
  TReportCriteria c = List();
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/emplist.pdf";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/emplist.pdf created successfully");
  const report::testing::TProgramRun text =
      report::testing::RunProgram({"pdftotext", "-layout", Folder + "/emplist.pdf", "-"});
  ASSERT_EQ(text.Exit, 0);
  const std::string golden = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/emplist.txt";
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  std::ostringstream expected;
  expected << std::ifstream(golden, std::ios::binary).rdbuf();
  EXPECT_EQ(text.Output, expected.str());

  c.FileName = Folder + "/emplist.xlsx";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/emplist.xlsx created successfully");
  const auto strings = report::testing::RunProgram(
      {"unzip", "-p", Folder + "/emplist.xlsx", "xl/sharedStrings.xml"});
  ASSERT_EQ(strings.Exit, 0);
  EXPECT_THAT(strings.Output, HasSubstr("6-Others"));
}

}  // namespace
}  // namespace lumen
