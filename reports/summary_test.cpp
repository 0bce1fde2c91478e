// The salary summary on the fixture company: four lines per pay row with
// the overtime of all six kinds, the date left, and the totals when more
// than one row is listed; its template reloads into the same pages.
#include "reports/layouts/summary.h"

#include <gmock/gmock.h>

#include "reports/reporttemplates.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TReportCriteria Summary(const char* end = "") {
  TReportCriteria c;
  c.Tag = 800025;
  c.ReportMonth = "202405";
  c.Summary = true;
  c.EndNumber = end;
  return c;
}

TEST_F(StatutoryListsTest, SalarySummaryPrintsFourLinesPerPayRowAndTheTotals) {
  Sql("update payin set ot10tamt=10, ot30tamt=20, ttlincome=3030, ttldeduct=570.65, "
      "ttlemployer=772.55, nettpay=2459.35 where monthyear='202405' and basic=3000");
  Sql("update empdata set eleft='2024-03-15' where eno='D004'");
  ASSERT_EQ(Run->Run(Summary()).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("Summary Monthly Salaries List For May 2024 Page: 1"));
  EXPECT_THAT(lines, Contains("For Employee Numbers From Beginning To End"));
  EXPECT_THAT(lines, Contains("Aminah binti Hassan Er' EPF: 715 Er' Socso: 51.65 Ttl Er': 772.55"));
  EXPECT_THAT(lines, Contains("No.: A001 3,000.00 0.00 30.00 0.00 0.00 0.00 0.00 3,030.00"));
  EXPECT_THAT(lines, Contains("0.00 0.00 0.00 550 14.75 0.00 0.00 570.65 2,459.35"));
  EXPECT_THAT(lines, Contains("Er' EIS: 5.90 Ee' EIS: 5.90"));
  EXPECT_THAT(lines, Contains("(Left: 15/03/2024) 0.00 0.00 0.00 0 0.00 170.50 0.00 0.00 0.00"));
  // The food allowance paid is left out: it is paid after the salary.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("F/All Ded."))));
  EXPECT_THAT(lines,
              Contains("4 employees listed. Er' EPF: 949.00 Er' Socso: 82.30 Ttl Er': 772.55"));
  EXPECT_THAT(lines, Contains("0.00 0.00 0.00 748.00 23.50 195.90 0.00 570.65 2,459.35"));

  // One row: no totals.
  ASSERT_EQ(Run->Run(Summary("A999")).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Lines(), Not(Contains(HasSubstr("listed."))));
}

TEST_F(StatutoryListsTest, SalarySummaryTemplateReloadsIntoTheSamePages) {
  ASSERT_EQ(Run->Run(Summary()).Outcome, TRunOutcome::Printed);
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ASSERT_EQ(Run->Run(Summary()).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Printed.size(), 2u);
  EXPECT_EQ(Printed[0].Pages, Printed[1].Pages);
  EXPECT_EQ(Container->ppPaysum.TemplateFile(), Folder + "/repPaysm.rtm");
}

}  // namespace
}  // namespace lumen
