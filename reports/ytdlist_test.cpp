// The YTD salaries list on the fixture company: detailed with each month's
// other-income lines and a subtotal per employee, or summed per employee;
// its template reloads into the same pages; and its form.
#include <gmock/gmock.h>

#include <algorithm>

#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "reports/statutorylists_fixture.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Both forms of the list share one range, March to May 2024 with numbers up to B999, so their
// totals can be compared. Only `summary` tells them apart.
TReportCriteria Ytd(bool summary) {
  TReportCriteria c;
  c.Tag = 800080;
  c.FirstMonth = "202403";
  c.LastMonth = "202405";
  c.EndNumber = "B999";
  c.Summary = summary;
  return c;
}

class YtdListTest : public StatutoryListsTest {
 protected:
  // A fatal assertion in the base SetUp returns only from that function, so the check stops this
  // one from querying a fixture that was not built.
  void SetUp() override {
    StatutoryListsTest::SetUp();
    if (HasFatalFailure()) return;
    Sql("insert into inctype (code, name) values ('INS', 'Incentive')");
    // The income line is tied to its pay row by record number, so that number is looked up by
    // employee and month and then joined into the insert.
    const std::string may = Value(
        "select a.record from payin a, empdata b where a.erecno=b.record and b.eno='A001' "
        "and a.monthyear='202405'");
    Sql("insert into payin2 (payinrecno, increcno, desc, amt) values (" + may +
        ", 1, 'Sales incentive', 120.5)");
  }
};

TEST_F(YtdListTest, DetailedListsEachMonthWithItsLinesAndSubtotals) {
  ASSERT_EQ(Run->Run(Ytd(false)).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("Detailed YTD Salaries List From March 2024 To May 2024, Employee "
                              "Numbers From Beginning To B999 Page: 1"));
  // The position of May's block is kept because the order of the lines after it is under test; a
  // miss ends the test before the iterator is read.
  const auto may = std::find(lines.begin(), lines.end(),
                             "202405 Deductions: 0.00 0.00 0.00 550.00 14.75 5.90 0.00 0.00 0.00");
  ASSERT_NE(may, lines.end());
  // May's other-income line follows May's block, then Aminah's subtotal.
  EXPECT_EQ(*(may + 2), "Other Income: Sales incentive 120.50");
  EXPECT_EQ(*(may + 3), "Subtotal: Income: 9,000.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Other Income: Sales incentive 120.50"), 1);
  EXPECT_THAT(lines, Contains("202404 Deductions: 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Chong"))));
  // The detailed list counts 5 where the summed one, over the same range, counts 2 with the same
  // 12,601.00: the count is of listed pay rows, not of people.
  EXPECT_THAT(lines, Contains("5 employees listed. Income: 12,601.00 0.00 0.00 0.00 0.00 0.00 "
                              "0.00 0.00"));
  EXPECT_EQ(Value("select sum(a.basic) from payin a, empdata b where a.erecno=b.record and "
                  "a.monthyear between '202403' and '202405' and b.eno<='B999'"),
            "12601");
  // Three months of Aminah's 550.00 and the other employee's 198.00 make 1,848.00; likewise 3 x
  // 14.75 + 8.75 = 53.00 and 3 x 5.90 + 3.50 = 21.20.
  EXPECT_THAT(lines, Contains("Deductions: 0.00 0.00 0.00 1,848.00 53.00 21.20 25.40 0.00 0.00"));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repYTD'"),
            "Detailed YTD Salaries List From March 2024 To May 2024, Employee Numbers From "
            "Beginning To B999");
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='repYTD'"), "False");
  EXPECT_EQ(Value("select bool2 from repctrl where reportname='repYTD'"), "False");
  // The run has to close the income-line query and unhook the pay query's scroll handler: both
  // datasets outlive the run, and a handler left behind would fire on later scrolls.
  EXPECT_FALSE(Qry->qryPaylstotinc.Active());
  EXPECT_FALSE(Qry->qryPaylst.AfterScroll);
}

TEST_F(YtdListTest, SummaryListsOneSummedRowPerEmployee) {
  ASSERT_EQ(Run->Run(Ytd(true)).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("A001 Aminah binti Hassan Income: 9,000.00 0.00 0.00 0.00 0.00 0.00 "
                              "0.00 0.00"));
  EXPECT_THAT(lines, Contains("Summarised Deductions: 0.00 0.00 0.00 198.00 8.75 3.50 25.40 0.00 "
                              "0.00"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Subtotal:"))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Other Income:"))));
  EXPECT_THAT(lines, Contains("2 employees listed. Income: 12,601.00 0.00 0.00 0.00 0.00 0.00 "
                              "0.00 0.00"));
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='repYTD'"), "True");
  EXPECT_FALSE(Qry->qryPaylst.Active());
}

TEST_F(YtdListTest, TemplateReloadsIntoTheSamePages) {
  for (bool summary : {false, true})
    ASSERT_EQ(Run->Run(Ytd(summary)).Outcome, TRunOutcome::Printed);
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (bool summary : {false, true})
    ASSERT_EQ(Run->Run(Ytd(summary)).Outcome, TRunOutcome::Printed)
        << ::testing::PrintToString(Shown->Texts("message"));
  // Runs 0 and 1 came before the templates were written, detailed then summed; 2 and 3 repeat them
  // in that order, so each is compared with the run two places earlier.
  ASSERT_EQ(Printed.size(), 4u);
  EXPECT_EQ(Printed[0].Pages, Printed[2].Pages);
  EXPECT_EQ(Printed[1].Pages, Printed[3].Pages);
  // Without this, equal pages would not show that the template had been loaded at all.
  EXPECT_EQ(Container->ppReport.TemplateFile(), Folder + "/repYTD.rtm");
}

TEST_F(YtdListTest, FormAsksForTheMonthRangeAndWhetherToSum) {
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ui::testing::TDriver driver;
  TfrmReports form;
  form.SetTag(800080);
  driver.Show(form);
  driver.Screenshot(&form, "ytd list");
  EXPECT_EQ(form.windowTitle(), "Print YTD Salaries List");
  EXPECT_TRUE(form.grpYearmonth->isVisible());
  EXPECT_FALSE(form.rdbAllemp->isVisible());
  EXPECT_TRUE(form.grpAddcrit->isVisible());
  EXPECT_TRUE(form.chkSummary->isVisible());
  EXPECT_FALSE(form.spnYearmonth->isVisible());
  EXPECT_FALSE(form.chkSeparate->isVisible());
  EXPECT_EQ(form.rdbPrinter->text(), "Pr&inter (Wide Paper Required)");
  EXPECT_EQ(form.spnYearmonth1->value(), 202101);
  EXPECT_EQ(form.spnYearmonth2->value(), 202405);
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPYTD.RTM)");
  // The months stay as the form offered them, 202101 to 202405, which is why the heading runs from
  // January 2021 to May 2024; this click makes it a "Summary" heading.
  driver.Click(form.chkSummary);
  driver.Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains(HasSubstr("Summary YTD Salaries List From January 2021 To May "
                                          "2024")));
}

}  // namespace
}  // namespace lumen
