// The leave balance report on a company folder: current employees with an
// entitlement by name, the leave of each type taken in the period (its
// last day included, advances never), negative balances, the title, the
// leave table left as it was, and the layout saved as a template printing
// the same as PDF text.
#include "reports/leavereports.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "reports/reportprint_fixture.h"
#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Seeds four employees of whom two belong in the reports: E001 and E002. E003 has left and E004
// has no entitlement, and each should be missing for that one reason. The leave rows are placed
// around the edges of the period from January to March 2024.
class LeaveReportsTest : public ReportPrintTest {
 protected:
  void SetUp() override {
    ReportPrintTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // inserts would run on a half-built fixture.
    if (HasFatalFailure()) return;
    Employee("E001", "Ahmad", 14, 12, "");
    Employee("E002", "Beng", 14, 2, "");
    Employee("E003", "Chandra", 14, 12, "2024-02-01");  // left
    Employee("E004", "Devi", 0, 0, "");                 // no entitlement
    // On the period's last day, so it must count; the next row, one day later, must not.
    Leave("E001", "AN", 3.5, "2024-03-31");
    Leave("E001", "AN", 1, "2024-04-01");  // after the period
    Leave("E001", "MC", 2, "2024-01-15");
    Leave("E001", "UP", 1, "2024-02-20");
    // An advance, not leave. At 100 it would upset every balance it slipped into.
    Leave("E001", "AV", 100, "2024-02-21");
    Leave("E002", "AN", 3, "2024-02-02");
    Leave("E003", "AN", 1, "2024-01-10");
  }
  // An empty `left` is written as SQL null, which is how the reports recognise a current employee;
  // anything else becomes a quoted date.
  void Employee(const char* eno, const char* name, int medical, int annual, const char* left) {
    Sql(std::string("insert into empdata (eno, ename, enewicno, ejoin, emedical, eannual, eleft) "
                    "values ('") +
        eno + "', '" + name + "', '900101-01-1234', '2020-01-02', " + std::to_string(medical) +
        ", " + std::to_string(annual) + ", " + (*left ? std::string("'") + left + "'" : "null") +
        ")");
  }
  void Leave(const char* eno, const char* type, double days, const char* date) {
    // Leave rows point to the employee's record, not to the number, so the employee must be
    // inserted before any leave.
    const std::string record =
        Value(std::string("select record from empdata where eno='") + eno + "'");
    Sql("insert into leaveadv (erecno, trantype, daystaken, datetaken) values (" + record + ", '" +
        type + "', " + std::to_string(days) + ", '" + date + "')");
  }
  // The employee numbers are left unset, which is why the titles expected below read "Beginning"
  // and "End". Other tests change only the tag or the dates.
  static TReportCriteria Balance() {
    TReportCriteria c;
    c.Tag = 800005;
    c.DateFrom = EncodeDate(2024, 1, 1);
    c.DateTo = EncodeDate(2024, 3, 31);
    return c;
  }
};

TEST_F(LeaveReportsTest, BalancesOfTheCurrentEmployeesInThePeriod) {
  // Taken before printing and compared at the end, to show that the report adds or removes no rows
  // in the leave table.
  const std::string leaveBefore = Value("select count(*) from leaveadv");
  ASSERT_TRUE(Print(Balance()));
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains(HasSubstr(
                         "Leave Balance Report - January 2024 To March 2024, Employee Numbers From "
                         "Beginning To End")));
  // After the dates come unpaid 1.00, then medical 14.00 - 2.00 = 12.00 and annual 12.00 - 3.50 =
  // 8.50. Counting the day in April would have given 7.50.
  EXPECT_THAT(lines,
              Contains("Ahmad 900101-01-1234 02/01/2020 1.00 14.00 2.00 12.00 12.00 3.50 8.50"));
  // Three days taken against two: the balance goes below zero and is not cut off there.
  EXPECT_THAT(lines,
              Contains("Beng 900101-01-1234 02/01/2020 0.00 14.00 0.00 14.00 2.00 3.00 -1.00"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Chandra"))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Devi"))));
  EXPECT_THAT(lines, Contains("2 employees listed."));
  EXPECT_EQ(Value("select count(*) from leaveadv"), leaveBefore);
  // The title words are also expected in the control row, without the report's own name in front.
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repleavebal'"),
            "- January 2024 To March 2024, Employee Numbers From Beginning To End");
}

TEST_F(LeaveReportsTest, LeaveBalanceAsPdfAndFromTheSavedTemplatePrintTheSame) {
  ASSERT_TRUE(Print(Balance()));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ASSERT_TRUE(std::filesystem::exists(Folder + "/repLvbal.rtm"));
  // The same criteria again, now with repLvbal.rtm in the folder; the two printed documents are
  // then compared line by line.
  ASSERT_TRUE(Print(Balance()));
  ASSERT_EQ(Printed.size(), 2u);
  EXPECT_EQ(report::testing::DocumentLines(Printed[0]), report::testing::DocumentLines(Printed[1]));

  ExpectPdfText(Balance(), "leavebal", "leavebalance.txt");
}

TEST_F(LeaveReportsTest, IndividualLeaveRunsFromEachEntitlement) {
  // Falls on the day the entitlement is dated, so the order of the two rows rests on the
  // description alone.
  Leave("E001", "AN", 2, "2024-01-01");
  // Gives Beng a leave type without an entitlement.
  Leave("E002", "UP", 1, "2024-03-01");
  TReportCriteria c = Balance();
  c.Tag = 800015;
  ASSERT_TRUE(Print(c));
  // One page for each employee with rows: Ahmad, then Beng. Chandra's leave is in the period, but
  // she must not get a page.
  ASSERT_EQ(Printed.back().Pages.size(), 2u);
  std::vector<std::string> first = report::testing::PageLines(Printed.back().Pages[0]);
  EXPECT_THAT(first, Contains(HasSubstr("Individual Leave Report - January 2024 To March 2024")));
  EXPECT_THAT(first, Contains("Employee Name: Ahmad Number: E001"));
  // The entitlement opens the type on its day, before leave of that day.
  EXPECT_THAT(
      first,
      testing::IsSupersetOf(
          {"Annual Leave:", "01/01/2024 Entitled 12.00 12.00", "01/01/2024 Taken -2.00 10.00",
           "31/03/2024 Taken -3.50 6.50", "Medical Leave:", "01/01/2024 Entitled 14.00 14.00",
           "15/01/2024 Taken -2.00 12.00", "Unpaid Leave:", "20/02/2024 Taken -1.00 -1.00"}));
  EXPECT_THAT(first, Not(Contains(HasSubstr("01/04/2024"))));
  const std::vector<std::string> second = report::testing::PageLines(Printed.back().Pages[1]);
  EXPECT_THAT(second, Contains("Employee Name: Beng Number: E002"));
  // No entitlement row comes first, so the balance starts at the leave itself.
  EXPECT_THAT(second, Contains("01/03/2024 Taken -1.00 -1.00"));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ASSERT_TRUE(std::filesystem::exists(Folder + "/repLvrep.rtm"));
  ASSERT_TRUE(Print(c));
  // The first document was printed before the template was written, the second after it.
  EXPECT_EQ(report::testing::DocumentLines(Printed[0]), report::testing::DocumentLines(Printed[1]));

  ExpectPdfText(c, "leaverep", "leavereport.txt");
}

TEST_F(LeaveReportsTest, TheFormAsksThePeriodFromJanuaryAndPrintsIt) {
  ASSERT_TRUE(Print(Balance()));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  // Held by pointer so that it can be released explicitly at the end, after the forms it has shown
  // are gone.
  auto driver = std::make_unique<ui::testing::TDriver>();
  {
    TfrmReports form;
    form.SetTag(800005);
    driver->Show(form);
    EXPECT_EQ(form.windowTitle(), "Print Leave Balance Report");
    EXPECT_TRUE(form.grpEmp->isVisible());
    EXPECT_TRUE(form.grpDates->isVisible());
    EXPECT_FALSE(form.grpAddcrit->isVisible());
    EXPECT_EQ(form.datStarting->text(), "01/01/2024");
    EXPECT_TRUE(form.datStarting->isReadOnly());
    EXPECT_EQ(form.datEnding->text(), "31/03/2024");
    driver->Screenshot(&form, "leave balance");
    // Lies before the starting date of 01/01/2024. The field is focused and then left before the
    // checks, so they see the form as it is after the user moves on.
    form.datEnding->setDate(QDate(2023, 12, 31));
    driver->Focus(form.datEnding);
    driver->Leave(form.datEnding);
    EXPECT_FALSE(form.cmdOK->isEnabled());
    EXPECT_EQ(form.datEnding->toolTip(), "Ending date must be later than the starting date");
    // A leap day, valid and after the start, must enable the button again.
    form.datEnding->setDate(QDate(2024, 2, 29));
    driver->Focus(form.datEnding);
    driver->Leave(form.datEnding);
    EXPECT_TRUE(form.cmdOK->isEnabled());
    const TReportCriteria c = form.Criteria();
    EXPECT_EQ(c.DateFrom, EncodeDate(2024, 1, 1));
    EXPECT_EQ(c.DateTo, EncodeDate(2024, 2, 29));
    driver->Click(form.cmdOK);
    // One document from the direct print at the top and one from the form.
    EXPECT_EQ(Printed.size(), 2u);
    // March's annual leave falls outside the period now.
    EXPECT_THAT(Lines(),
                Contains("Ahmad 900101-01-1234 02/01/2020 1.00 14.00 2.00 12.00 12.00 0.00 12.00"));
    driver->Click(form.cmdCancel);
  }
  // The other leave and loan reports' criteria.
  const struct {
    // Each tag with the inputs its form should show: the period, a single month or, for 800010,
    // neither. The employee range is expected for all three.
    int32_t Tag;
    bool Dates, Month;
  } tags[] = {{800015, true, false}, {800010, false, false}, {800020, false, true}};
  for (const auto& t : tags) {
    TfrmReports form;
    form.SetTag(t.Tag);
    driver->Show(form);
    EXPECT_TRUE(form.grpEmp->isVisible()) << t.Tag;
    EXPECT_EQ(form.grpDates->isVisible(), t.Dates) << t.Tag;
    EXPECT_EQ(form.spnYearmonth->isVisible(), t.Month) << t.Tag;
    driver->Screenshot(&form, QString::fromStdString(form.windowTitle().toStdString()));
    driver->Click(form.cmdCancel);
  }
  driver.reset();
}

}  // namespace
}  // namespace lumen
