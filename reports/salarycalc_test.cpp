// The salary calculations report on the fixture company: the processed pay
// rows with their stored calculation, other-income lines and tax terms; the
// statement format a page per employee; unprocessed months; its template
// and its form.
#include <gmock/gmock.h>

#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "reports/statutorylists_fixture.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The employee numbers stay empty, so the run covers the whole range and the list title reads
// "From Beginning To End". The statement choice travels in Summary, the flag other payroll reports
// use for their summarised form.
TReportCriteria Calculations(bool statement, const char* month = "202405") {
  TReportCriteria c;
  c.Tag = 800125;
  c.ReportMonth = month;
  c.Summary = statement;
  return c;
}

// Sets up two processed pay rows for May 2024: one with tax terms and an other-income line, one
// with a stored calculation alone. The report picks rows by a non-empty xfornorminc, so the pay
// rows that these updates do not touch must stay out of it.
class SalaryCalcTest : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // statements below would run on a company that was not set up.
    if (HasFatalFailure()) return;
    // Aminah's and Bala's May rows were processed; Aminah's tax computed.
    Sql("update payin set xfornorminc='Basic 3,000.00', xfornormincamt=3000, "
        "xforepf='Basic - unpaid', xforepfamt=3000, mtd=12.5, y=36000, ttlincome=3000, "
        "nettpay=2429.35 where monthyear='202405' and basic=3000");
    // Only xfornorminc and its amount are set. That makes the row count as processed, while its
    // tax terms stay as the fixture left them and print no line.
    Sql("update payin set xfornorminc='Basic 1,800.50', xfornormincamt=1800.5 where "
        "monthyear='202405' and basic=1800.5");
    Sql("insert into inctype (code, name, type) values ('INS', 'Incentive', 'N')");
    // The other-income line points at its pay row by record number, so the number is read back
    // instead of assumed.
    const std::string may =
        Value("select record from payin where monthyear='202405' and basic=3000");
    // The increcno of 1 must be the record of the INS row inserted above, as the expected line
    // shows its code and name.
    Sql("insert into payin2 (payinrecno, increcno, desc, amt) values (" + may +
        ", 1, 'Sales incentive', 120.5)");
    // A value in str2 lets a test see that the run updates this row's own columns and leaves the
    // others alone.
    Sql("insert into repctrl (reportname, str2) values ('repwork', 'kept')");
  }
};

TEST_F(SalaryCalcTest, ListsEachProcessedRowWithItsCalculation) {
  // The run puts work table statements into qryPayin2, so its text is kept here to check at the
  // end that it was put back.
  const std::string payin2 = Qry->qryPayin2.SQL().Text();
  ASSERT_EQ(Run->Run(Calculations(false)).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("Salary Calculations Report For Employees From Beginning To End And "
                              "Payroll For May 2024 Page: 1"));
  EXPECT_THAT(lines, Contains("A001 Aminah binti Hassan Month: 202405"));
  EXPECT_THAT(lines, Contains("B002 Bala a/l Muthu Month: 202405"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Chong"))));
  EXPECT_THAT(lines, Contains("EPF Wage 3,000.00 Basic - unpaid"));
  EXPECT_THAT(lines, Contains("Normal Remuneration 3,000.00 Basic 3,000.00"));
  EXPECT_THAT(lines, Contains("Other Income: INS Incentive Sales incentive 120.50"));
  // The line belongs to the first pay row only. If the filter did not follow the scroll, it would
  // print under the second employee as well.
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Other Income: INS Incentive Sales incentive 120.50"),
      1);
  // The y comes from the 36000 stored in SetUp; the other three terms were never set and print as
  // zero.
  EXPECT_THAT(lines, Contains("y: 36,000.00 k: 0.00 y1: 0.00 k1: 0.00"));
  // Bala's tax was not computed: one line of terms only.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("y: "); }),
            1);
  EXPECT_THAT(lines, Contains("2 employees listed."));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repwork'"),
            "Salary Calculations Report For Employees From Beginning To End And Payroll For May "
            "2024");
  EXPECT_EQ(Value("select str2 from repctrl where reportname='repwork'"), "kept");
  // The statement choice is stored in bool1: False for the list, True for the statement format.
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='repwork'"), "False");
  EXPECT_EQ(Qry->qryPayin2.SQL().Text(), payin2);
  EXPECT_FALSE(Qry->qryPayin2.Active());
  // The scroll handler refers to qryPayin2, so it must not stay on the shared main query once the
  // run is over.
  EXPECT_FALSE(Qry->qryWork.AfterScroll);
}

TEST_F(SalaryCalcTest, StatementFormatPutsEachEmployeeOnACountedPage) {
  ASSERT_EQ(Run->Run(Calculations(true)).Outcome, TRunOutcome::Printed);
  const report::TReportDocument& doc = Printed.back();
  // Two processed rows make two pages, one for each employee.
  ASSERT_EQ(doc.Pages.size(), 2u);
  const auto first = report::testing::PageLines(doc.Pages[0]);
  const auto second = report::testing::PageLines(doc.Pages[1]);
  EXPECT_THAT(first, Contains("Salary Calculations Report For May 2024 Payroll"));
  EXPECT_THAT(first, Contains("Page 1 of 2"));
  EXPECT_THAT(second, Contains(HasSubstr("Page 2 of 2")));
  EXPECT_THAT(first, Contains("A001 Aminah binti Hassan Month: 202405"));
  EXPECT_THAT(second, Contains("B002 Bala a/l Muthu Month: 202405"));
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='repwork'"), "True");
}

// April has no row with a stored calculation, so the main query comes back empty and the run ends
// as NoData with a message instead of a printed document.
TEST_F(SalaryCalcTest, AMonthNeverProcessedHasNothingToShow) {
  EXPECT_EQ(Run->Run(Calculations(false, "202404")).Outcome, TRunOutcome::NoData);
  // The comparison starts after the first four characters of the message.
  EXPECT_EQ(Shown->Texts("message").back().substr(4),
            "No data available within criteria selected or the payroll needs to be "
            "re-processed");
}

TEST_F(SalaryCalcTest, TemplateReloadsIntoTheSamePages) {
  // These two runs print from the built-in layouts and fill Printed[0] (list) and Printed[1]
  // (statement). The same loop after the templates are written fills Printed[2] and Printed[3], so
  // each document is compared with the one two places on.
  for (bool statement : {false, true})
    ASSERT_EQ(Run->Run(Calculations(statement)).Outcome, TRunOutcome::Printed);
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (bool statement : {false, true})
    ASSERT_EQ(Run->Run(Calculations(statement)).Outcome, TRunOutcome::Printed)
        << ::testing::PrintToString(Shown->Texts("message"));
  ASSERT_EQ(Printed.size(), 4u);
  EXPECT_EQ(Printed[0].Pages, Printed[2].Pages);
  EXPECT_EQ(Printed[1].Pages, Printed[3].Pages);
  // Shows that the later runs really loaded the file; otherwise the built-in layout would only
  // have been compared with itself.
  EXPECT_EQ(Container->ppReport.TemplateFile(), Folder + "/repscalc.rtm");
}

TEST_F(SalaryCalcTest, FormAsksForTheMonthAndTheStatementFormat) {
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  // Declared before the form, so the form is destroyed first.
  ui::testing::TDriver driver;
  TfrmReports form;
  form.SetTag(800125);
  driver.Show(form);
  driver.Screenshot(&form, "salary calculations");
  EXPECT_EQ(form.windowTitle(), "Print Salary Calculations Report");
  EXPECT_TRUE(form.grpAddcrit->isVisible());
  EXPECT_TRUE(form.chkSummary->isVisible());
  // The ampersand is Qt's mnemonic mark: it makes the M the shortcut key and is part of text().
  EXPECT_EQ(form.chkSummary->text(), "State&ment Format:");
  EXPECT_FALSE(form.chkEpf->isVisible());
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  // The spin box holds the month as one number, year times 100 plus month, and starts on the
  // latest month it allows.
  EXPECT_EQ(form.spnYearmonth->value(), 202405);
  EXPECT_EQ(form.spnYearmonth->minimum(), 202401);
  EXPECT_EQ(form.spnYearmonth->maximum(), 202405);
  driver.Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains("2 employees listed."));
}

}  // namespace
}  // namespace lumen
