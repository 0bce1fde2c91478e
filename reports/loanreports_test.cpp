// The loan reports on a company folder: the loan application printed per
// employee with a loan, and the loan details' repayments, which start at
// the loan's own start month so that an earlier loan's repayments of the
// year do not lower this loan's balance.
#include "reports/loanreports.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "reports/reportprint_fixture.h"
#include "reports/reporttemplates.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Two employees with loans, E001 starting in the report year and E002 in the year before, stand
// beside E003 with none, so each test can check both who is listed and who is left out.
class LoanReportsTest : public ReportPrintTest {
 protected:
  void SetUp() override {
    ReportPrintTest::SetUp();
    if (HasFatalFailure()) return;
    Loan("E001", "Ahmad", 1200, 202402);
    Loan("E002", "Beng", 600, 202311);
    // No loan columns are set here, which makes Chandra the case the loan application has to skip.
    Sql("insert into empdata (eno, ename) values ('E003', 'Chandra')");
    // E001 repaid an earlier loan in January and this one from February.
    Repay("E001", "202401", 50, true);
    // February is archived and March below is not, so one loan covers both states of the monthend
    // flag.
    Repay("E001", "202402", 100, true);
    Repay("E001", "202403", 100, false);
    // This repayment falls inside January to March 2024, so E002's absence from the loan details
    // comes from the loan's start in 2023 and not from a lack of repayments.
    Repay("E002", "202401", 100, true);
  }
  // Amount and start go into the SQL unquoted, as numbers; the terms are the same for each loan:
  // 12 months at 100, the last one also 100.
  void Loan(const char* eno, const char* name, int amount, int start) {
    Sql(std::string("insert into empdata (eno, ename, eloanamt, eloanyearmonth, eloanmonths, "
                    "eloanmonth, eloanlast) values ('") +
        eno + "', '" + name + "', " + std::to_string(amount) + ", " + std::to_string(start) +
        ", 12, 100, 100)");
  }
  static TReportCriteria LoanDetails() {
    TReportCriteria c;
    c.Tag = 800020;
    c.ReportMonth = "202403";
    return c;
  }
  // The pay row takes its employee's record through a select, so the employee must be inserted
  // first; for an unknown number the select is empty and nothing is added, without an error.
  // Amounts are given as positive and the report shows them negated.
  void Repay(const char* eno, const char* month, int amount, bool archived) {
    Sql(std::string("insert into payin (monthyear, erecno, loanrepay, monthend) select '") + month +
        "', record, " + std::to_string(amount) + ", " + (archived ? "True" : "False") +
        " from empdata where eno='" + eno + "'");
  }
};

TEST_F(LoanReportsTest, LoanDetailsCountRepaymentsFromTheLoansOwnStart) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  TReportCriteria c;
  c.Tag = 800020;
  c.ReportMonth = "202403";
  TRunTexts texts;
  // Runs the prepare, open and finish steps by hand, without printing, so that the rows themselves
  // can be compared.
  PrepareLoanDetails(c, query, texts);
  EXPECT_EQ(texts.Title, "Individual Loan Details Report From January 2024 To March 2024");
  query.Open();
  FinishLoanDetails(c, query, Folder, "lndet.dat");
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next())
    rows.push_back(query.FieldByName("eno")->AsString() + " " +
                   query.FieldByName("repaydate")->AsString() + " " +
                   query.FieldByName("loanrepay")->AsString() + " " +
                   query.FieldByName("monthend")->AsString());
  // E002's loan started the year before: not listed.
  EXPECT_EQ(rows, (std::vector<std::string>{"E001 202402 -100 True", "E001 202403 -100 False"}));
}

TEST_F(LoanReportsTest, TheLoanApplicationPrintsAPagePerEmployeeWithALoan) {
  TReportCriteria c;
  c.Tag = 800010;
  ASSERT_TRUE(Print(c));
  // One page each for Ahmad and Beng; here a loan begun in the earlier year still counts.
  ASSERT_EQ(Printed.back().Pages.size(), 2u);
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains(HasSubstr("LOAN APPLICATION")));
  EXPECT_THAT(lines, Contains(HasSubstr("Ahmad")));
  EXPECT_THAT(lines, Contains(HasSubstr("Beng")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Chandra"))));
}

TEST_F(LoanReportsTest, LoanDetailsListRepaymentsWithTheBalanceLeft) {
  ASSERT_TRUE(Print(LoanDetails()));
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines,
              Contains(HasSubstr(
                  "Individual Loan Details Report From January 2024 To March 2024 Page: 1")));
  EXPECT_THAT(lines, Contains("Employee Name: Ahmad Number: E001"));
  EXPECT_THAT(lines, Contains("Monthly Repay. Amt.: 100.00 Loan Date: February 2024"));
  EXPECT_THAT(lines, Contains("February 2024 -100.00"));
  EXPECT_THAT(lines, Contains("March 2024 -100.00 Excluded from repayment count until archived"));
  // The 50 repaid in January belongs to the earlier loan.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("January 2024 -"))));
  // 1,200 less the February and March repayments of 100 each leaves 1,000; counting January's 50
  // as well would give 950.
  EXPECT_THAT(lines, Contains("2 repayments listed. -200.00 Balance: 1,000.00"));
  EXPECT_THAT(lines, Contains("1 employee listed."));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Beng"))));
}

TEST_F(LoanReportsTest, LoanDetailsAsPdfAndFromTheSavedTemplatePrintTheSame) {
  ASSERT_TRUE(Print(LoanDetails()));
  // The first print ran before this call wrote the template file, the second runs with it in the
  // folder, and the lines of both documents must match.
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ASSERT_TRUE(std::filesystem::exists(Folder + "/repLndet.rtm"));
  ASSERT_TRUE(Print(LoanDetails()));
  ASSERT_EQ(Printed.size(), 2u);
  EXPECT_EQ(report::testing::DocumentLines(Printed[0]), report::testing::DocumentLines(Printed[1]));

  ExpectPdfText(LoanDetails(), "loandet", "loandetails.txt");
}

}  // namespace
}  // namespace lumen
