// The employee movement report: who was there when the year began and when
// it ended, and the months of joining and leaving, "JL" for both in one
// month; printed into the page model, once as PDF and once as a sheet.
#include "reports/defs/empmove.h"

#include <cmath>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "reportengine/qt/qtdevices.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using tolvan::EncodedDate;

// Bf is 1 for who was already employed when the year began, Cf for who still is when it ends.
// Leaving on 1 January still counts in Bf, and joining on 31 December counts in Cf. A leaving date
// in a later year sets no mark.
TEST(EmployeeMovementTest, MarksOfTheYear) {
  const struct {
    const char* Name;
    std::optional<double> Joined, Left;
    int Bf, Cf;
    std::vector<std::pair<int, const char*>> Marks;  // month (1-12) and mark
  } cases[] = {
      {"joined March, left October",
       EncodedDate(2024, 3, 4),
       EncodedDate(2024, 10, 15),
       0,
       0,
       {{3, "J"}, {10, "L"}}},
      {"joined and left in May",
       EncodedDate(2024, 5, 2),
       EncodedDate(2024, 5, 30),
       0,
       0,
       {{5, "JL"}}},
      {"joined 2020, staying", EncodedDate(2020, 2, 1), std::nullopt, 1, 1, {}},
      {"joined in December", EncodedDate(2024, 12, 31), std::nullopt, 0, 1, {{12, "J"}}},
      {"left in January", EncodedDate(2019, 1, 1), EncodedDate(2024, 1, 1), 1, 0, {{1, "L"}}},
      {"leaves next year", EncodedDate(2019, 1, 1), EncodedDate(2025, 2, 1), 1, 1, {}},
  };
  for (const auto& c : cases) {
    const TMovementMarks marks = EmployeeMovement(2024, c.Joined, c.Left);
    EXPECT_EQ(marks.Bf, c.Bf) << c.Name;
    EXPECT_EQ(marks.Cf, c.Cf) << c.Name;
    // Months without a mark stay empty and all twelve are compared, so a mark in a wrong month
    // fails too. Months count from 1 in the cases and from 0 in the array: March goes to
    // months[2].
    std::array<std::string, 12> months;
    for (const auto& [month, mark] : c.Marks) months[month - 1] = mark;
    EXPECT_EQ(marks.Months, months) << c.Name;
  }
}

// Adds one employee who joins and leaves in different months of 2024, one who does both in May,
// and one who left in 2023 and so must not be listed.
class EmployeeMovementRun : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    if (HasFatalFailure()) return;
    Append("empdata",
           {{"eno", "F006"}, {"ename", "Farid"}, {"ejoin", "2024-03-04"}, {"eleft", "2024-10-15"}});
    Append("empdata",
           {{"eno", "G007"}, {"ename", "Gopal"}, {"ejoin", "2024-05-02"}, {"eleft", "2024-05-30"}});
    Append("empdata",
           {{"eno", "H008"}, {"ename", "Hana"}, {"ejoin", "2019-01-02"}, {"eleft", "2023-08-31"}});
  }
  static TReportCriteria Movement() {
    TReportCriteria c;
    c.Tag = 800115;
    c.Year = 2024;
    return c;
  }
};

TEST_F(EmployeeMovementRun, ListsTheYearsEmployeesWithTheirMarksAndTotals) {
  const TReportResult result = Run->Run(Movement());
  ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains(HasSubstr("Employee Movement Report For The Year 2024")));
  EXPECT_THAT(lines, Contains("Number Name Joined Left B/F Jan Feb Mar Apr May Jun Jul Aug Sep "
                              "Oct Nov Dec C/F"));
  EXPECT_THAT(lines, Contains("A001 Aminah binti Hassan 01/02/2020 1 1"));
  // Empty months leave nothing in the line, so this shows the marks and their order but not their
  // columns; the test of the marks above covers the months.
  EXPECT_THAT(lines, Contains("F006 Farid 04/03/2024 15/10/2024 0 J L 0"));
  EXPECT_THAT(lines, Contains("G007 Gopal 02/05/2024 30/05/2024 0 JL 0"));
  // The four are the two inherited employees, Farid and Gopal. The inherited two were there at
  // both ends of the year, hence the totals 2 and 2.
  EXPECT_THAT(lines, Contains(HasSubstr("4 employees listed. 2 2")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Hana"))));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repempmv'"), "2024");
  // Dated with the day of the run, not the payroll date.
  EXPECT_EQ(Value("select prgdate from repctrl where reportname='repempmv'"),
            Value("select cast('" + DateToSqlDate(std::floor(Environment().Now())) +
                  "' as date) as d from prefer"));
}

TEST_F(EmployeeMovementRun, AsPdfAndSpreadsheet) {
  report::RegisterQtReportDevices();
  TReportCriteria c = Movement();
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/empmove.pdf";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/empmove.pdf created successfully");
  // Extracts the text with its layout kept and writes it to standard output, where it can be
  // compared with the golden file.
  const report::testing::TProgramRun text =
      report::testing::RunProgram({"pdftotext", "-layout", Folder + "/empmove.pdf", "-"});
  ASSERT_EQ(text.Exit, 0);
  const std::string golden = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/empmove.txt";
  // Setting the variable renews the golden file. The temporary stream is closed at the end of the
  // statement, so the read below sees the new content.
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  std::ostringstream expected;
  expected << std::ifstream(golden, std::ios::binary).rdbuf();
  EXPECT_EQ(text.Output, expected.str());

  c.FileName = Folder + "/empmove.xlsx";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/empmove.xlsx created successfully");
  const auto strings = report::testing::RunProgram(
      {"unzip", "-p", Folder + "/empmove.xlsx", "xl/sharedStrings.xml"});
  ASSERT_EQ(strings.Exit, 0);
  // The joint mark and a name show that both the month cells and the employee's own columns reach
  // the sheet.
  EXPECT_THAT(strings.Output, HasSubstr("JL"));
  EXPECT_THAT(strings.Output, HasSubstr("Gopal"));
}

}  // namespace
}  // namespace lumen
