// The employee analysis: every existing employee counted, an empty sex under
// "Not Specified", shares of each section adding up to 100.00, leavers on
// the end date counted as leavers; printed into the page model, once as PDF
// and once as a sheet.
#include "reports/defs/empanalysis.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "reportengine/qt/qtdevices.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Shares are whole hundredths of a percent, and what rounding leaves over goes to the first band.
// Three counts of 1 out of 3 give 3333 each, 9999 together, so the first becomes 3334. With one of
// two employees in no band, the first band takes the rest and reaches 10000. A base of 0 gives
// zero shares.
TEST(EmployeeAnalysisTest, BandSharesAddUpTo100) {
  const struct {
    const char* Name;
    std::vector<int64_t> Counts;
    int64_t Base;
    std::vector<int64_t> Shares;  // hundredths of a percent
  } cases[] = {
      {"thirds", {1, 1, 1}, 3, {3334, 3333, 3333}},
      {"empty first band", {0, 2, 1}, 3, {0, 6667, 3333}},
      {"a value in no band", {1, 0}, 2, {10000, 0}},
      {"no employees", {0, 0}, 0, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(BandShares(c.Counts, c.Base), c.Shares) << c.Name;
}

// Adds two employees and some leave and advance rows to the inherited data, chosen so that each
// section of the report has a known count.
class EmployeeAnalysisRun : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be tested here
    // before more rows are added.
    if (HasFatalFailure()) return;
    Sql("update empdata set esex='M', emstatus='Married' where eno='A001'");
    Sql("update empdata set esex='F' where eno='B002'");
    // The record number is kept because the leave rows below refer to the employee by it. No sex
    // is given, which puts Farid under "Not Specified".
    const std::string farid = std::to_string(
        Append("empdata", {{"eno", "F006"}, {"ename", "Farid"}, {"ejoin", "2023-05-02"}}));
    // Gopal leaves on the end date: a leaver, no longer an existing employee.
    Append("empdata", {{"eno", "G007"},
                       {"ename", "Gopal"},
                       {"esex", "M"},
                       {"ejoin", "2019-01-02"},
                       {"eleft", "2023-12-31"}});
    // Two advances of 300 and 200 and two medical leaves. The leave of 2022 lies before the range,
    // so its 5 days must not reach the totals.
    for (const char* row : {"'AV', '2023-06-05', 0, 300", "'AV', '2023-07-03', 0, 200",
                            "'MC', '2023-08-07', 2, 0", "'MC', '2022-08-08', 5, 0"})
      Sql("insert into leaveadv (erecno, trantype, datetaken, daystaken, amount) values (" + farid +
          ", " + row + ")");
  }
  static TReportCriteria Analysis() {
    TReportCriteria c;
    c.Tag = 800065;
    c.DateFrom = tolvan::EncodedDate(2023, 1, 1);
    c.DateTo = tolvan::EncodedDate(2023, 12, 31);
    return c;
  }
};

TEST_F(EmployeeAnalysisRun, CountsEveryExistingEmployee) {
  const TReportResult result = Run->Run(Analysis());
  ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
  const std::vector<std::string> lines = Lines();
  // The title wraps onto a second line.
  EXPECT_THAT(lines, Contains(HasSubstr("Employee Analysis Report For Transaction Dates From "
                                        "01/01/2023 To 31/12/2023 And Existing Employees As At")));
  EXPECT_THAT(lines, Contains("31/12/2023"));
  const std::vector<std::string> gender = {"Gender:- Count % TTl Emp.", "   Not Specified 1 33.33",
                                           "   Female 1 33.33", "   Male 1 33.34"};
  // Finds the heading, then compares it and the three lines after it as one block, which also
  // proves their order. The rounding remainder falls to the last row here, so Male has 33.34.
  const auto at = std::find(lines.begin(), lines.end(), gender[0]);
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 4), gender);
  EXPECT_THAT(lines, Contains("Employees Who Joined:- % Of Count"));
  EXPECT_THAT(lines, Contains("   May 2023 1 100.00"));
  // Gopal's leaving on the last day of the range; he joined in 2019, so this is not a joining
  // month.
  EXPECT_THAT(lines, Contains("   December 2023 1 100.00"));
  EXPECT_THAT(lines, Contains("Advances Taken:- Value (RM) % Ttl Count"));
  // The percentage is of the number of advances, not of their value: one of two is 50.00, whereas
  // 300 of 500 would be 60.00.
  EXPECT_THAT(lines, Contains("   June 2023 1 300.00 50.00"));
  EXPECT_THAT(lines, Contains("Totals: 2 500.00"));
  EXPECT_THAT(lines, Contains("Leave Applied:- Days Taken % Ttl Count"));
  EXPECT_THAT(lines, Contains("   Medical Leave 1 2.00 100.00"));
  EXPECT_THAT(lines, Contains("* Total employee count: 3"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Gopal"))));
}

TEST_F(EmployeeAnalysisRun, AsPdfAndSpreadsheet) {
  report::RegisterQtReportDevices();
  TReportCriteria c = Analysis();
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/empanly.pdf";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/empanly.pdf created successfully");
  const report::testing::TProgramRun text =
      report::testing::RunProgram({"pdftotext", "-layout", Folder + "/empanly.pdf", "-"});
  ASSERT_EQ(text.Exit, 0);
  const std::string golden = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/empanalysis.txt";
  // With the variable set, the golden file is rewritten from this output before it is read back,
  // so the comparison below then passes whatever was printed.
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  std::ostringstream expected;
  expected << std::ifstream(golden, std::ios::binary).rdbuf();
  EXPECT_EQ(text.Output, expected.str());

  c.FileName = Folder + "/empanly.xlsx";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/empanly.xlsx created successfully");
  // An xlsx file is a zip archive whose sharedStrings part holds the cell texts, so the text is
  // looked for there.
  const auto strings = report::testing::RunProgram(
      {"unzip", "-p", Folder + "/empanly.xlsx", "xl/sharedStrings.xml"});
  ASSERT_EQ(strings.Exit, 0);
  EXPECT_THAT(strings.Output, HasSubstr("Not Specified"));
}

}  // namespace
}  // namespace lumen
