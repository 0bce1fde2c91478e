// The denominations list and the bank payments list of a month on a
// company folder: who is on which list, the notes and coins of each cash
// net pay exact to the sen with their totals, the pay table left as it
// was, the bank list by bank, account and name with subtotals and the
// employees without bank details, titles and control rows, PDF text and
// spreadsheet output, the templates, and the report form.
#include <gmock/gmock.h>

#include <filesystem>

#include "reports/reportprint_fixture.h"
#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class NetPayListsTest : public ReportPrintTest {
 protected:
  void SetUp() override {
    ReportPrintTest::SetUp();
    if (HasFatalFailure()) return;
    // Paid in cash.
    Paid("E001", "Ahmad", "'900101-01-1234', null", "false, null, null", "1234.56");
    Paid("E002", "Beng", "null, 'A1234567'", "false, null, null", "0.05");
    Paid("E003", "Chandra", "null, null", "false, null, null", "0");
    // Paid through a bank; Ezra has no bank details, Hui's were cleared.
    Paid("E004", "Devi", "'900202-10-1111', null", "true, 'Maybank', '1122'", "3000");
    Paid("E005", "Ezra", "null, null", "true, null, null", "2000");
    Paid("E006", "Farid", "'880303-08-2222', null", "true, 'Maybank', '0011'", "1500.5");
    Paid("E007", "Gopal", "null, 'K7654321'", "true, 'CIMB', '5555'", "1000");
    Paid("E008", "Hui", "null, null", "true, '', ''", "10");  // details cleared
    // Another month is not listed.
    Sql("insert into payin (erecno, monthyear, nettpay, monthend) select record, '202402', 99, "
        "true from empdata where eno in ('E001', 'E004')");
  }
  // An employee (`identity`: new I/C and passport; `bank`: paid through a
  // bank, bank name, account) with his net pay of March 2024.
  void Paid(const char* eno, const char* name, const char* identity, const char* bank,
            const char* nettpay) {
    Sql(std::string("insert into empdata (eno, ename, enewicno, epassport, epayviabank, "
                    "ebankname, ebankacno) values ('") +
        eno + "', '" + name + "', " + identity + ", " + bank + ")");
    Sql(std::string("insert into payin (erecno, monthyear, nettpay, monthend) select record, "
                    "'202403', ") +
        nettpay + ", false from empdata where eno='" + eno + "'");
  }
  static TReportCriteria MarchList(int32_t tag) {
    TReportCriteria c;
    c.Tag = tag;
    c.ReportMonth = "202403";
    return c;
  }
  // The printed lines under the column heads.
  std::vector<std::string> Listed() {
    std::vector<std::string> lines = Lines();
    auto heads = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.starts_with("Number Name"); });
    if (heads == lines.end())
      heads = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("Account No."); });
    EXPECT_NE(heads, lines.end());
    if (heads == lines.end()) return {};
    std::vector<std::string> rows(heads + 1, lines.end());
    rows.erase(std::remove(rows.begin(), rows.end(), ""), rows.end());
    return rows;
  }
};

TEST_F(NetPayListsTest, DenominationsCountTheNotesAndCoinsOfEachCashNetPay) {
  const std::string pay = Value("select sum(nettpay) from payin");
  ASSERT_TRUE(Print(MarchList(800070)));
  EXPECT_THAT(Lines(), Contains("Denominations List For Employees From Beginning To End And "
                                "Payroll For March 2024 Page: 1"));
  EXPECT_THAT(Lines(), Contains("Number Name I/C Net Pay RM100 RM50 RM20 RM10 RM5 RM1 50 sen 20 "
                                "sen 10 sen 5 sen 1 sen"));
  EXPECT_THAT(Listed(), ElementsAre("E001 Ahmad 900101-01-1234 1,234.56 12 0 1 1 0 4 1 0 0 1 1",
                                    "E002 Beng A1234567 0.05 0 0 0 0 0 0 0 0 0 1 0",
                                    "2 employees listed. 1,234.61 12 0 1 1 0 4 1 0 0 2 1"));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repdenom'"),
            "Denominations List For Employees From Beginning To End And Payroll For March 2024");
  EXPECT_EQ(Value("select coname from repctrl where reportname='repdenom'"), "SYARIKAT MAJU");
  // The counts are the list's own: the pay rows stay as they were.
  EXPECT_EQ(Value("select sum(nettpay) from payin"), pay);
}

TEST_F(NetPayListsTest, BankListGroupsByBankAccountAndName) {
  ASSERT_TRUE(Print(MarchList(800075)));
  EXPECT_THAT(Lines(), Contains("Bank Payments List For Employees From Beginning To End And "
                                "Payroll For March 2024 Page: 1"));
  EXPECT_THAT(
      Listed(),
      ElementsAre("Bank: CIMB", "5555 E007 Gopal K7654321 1,000.00", "Subtotal: 1,000.00",
                  "Bank: Maybank", "0011 E006 Farid 880303-08-2222 1,500.50",
                  "1122 E004 Devi 900202-10-1111 3,000.00", "Subtotal: 4,500.50",
                  "Bank: Not Specified", "Unknown E005 Ezra 2,000.00", "Unknown E008 Hui 10.00",
                  "Subtotal: 2,010.00", "5 employees listed. Total: 7,510.50"));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repbankpay'"),
            "Bank Payments List For Employees From Beginning To End And Payroll For March 2024");
}

TEST_F(NetPayListsTest, RangeNarrowsBothLists) {
  TReportCriteria c = MarchList(800070);
  c.StartNumber = "E002";
  c.EndNumber = "E006";
  ASSERT_TRUE(Print(c));
  EXPECT_THAT(Listed(), ElementsAre("E002 Beng A1234567 0.05 0 0 0 0 0 0 0 0 0 1 0",
                                    "1 employee listed. 0.05 0 0 0 0 0 0 0 0 0 1 0"));
  c.Tag = 800075;
  ASSERT_TRUE(Print(c));
  EXPECT_THAT(Lines(), Contains(HasSubstr("From E002 To E006 And Payroll For March 2024")));
  EXPECT_THAT(Lines(), Contains("3 employees listed. Total: 6,500.50"));
}

TEST_F(NetPayListsTest, BothListsAsPdfAndSpreadsheet) {
  ExpectPdfText(MarchList(800070), "denomlst", "denominations.txt");
  ExpectPdfText(MarchList(800075), "bankpay", "bankpayments.txt");
  const TSheetXml cash = SpreadsheetOf(MarchList(800070), "denomlst.xlsx");
  EXPECT_THAT(cash.Strings, HasSubstr("RM100"));
  // Net pay and the counts are numbers.
  EXPECT_THAT(cash.Cells, HasSubstr("<v>1234.56</v>"));
  EXPECT_THAT(cash.Cells, HasSubstr("<v>12</v>"));
  const TSheetXml bank = SpreadsheetOf(MarchList(800075), "bankpay.xlsx");
  EXPECT_THAT(bank.Strings, HasSubstr("Not Specified"));
  EXPECT_THAT(bank.Strings, HasSubstr("Unknown"));
  // Net pay, subtotals and the total are numbers.
  EXPECT_THAT(bank.Cells, HasSubstr("<v>4500.5</v>"));
  EXPECT_THAT(bank.Cells, HasSubstr("<v>7510.5</v>"));
}

TEST_F(NetPayListsTest, TemplatesAreWrittenAndPrintTheSamePages) {
  for (int32_t tag : {800070, 800075}) ASSERT_TRUE(Print(MarchList(tag)));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (const char* name : {"repDenom.rtm", "repBankp.rtm"})
    EXPECT_TRUE(std::filesystem::exists(Folder + "/" + name)) << name;
  for (int32_t tag : {800070, 800075}) ASSERT_TRUE(Print(MarchList(tag)));
  ASSERT_EQ(Printed.size(), 4u);
  EXPECT_EQ(Printed[0].Pages, Printed[2].Pages);
  EXPECT_EQ(Printed[1].Pages, Printed[3].Pages);
}

TEST_F(NetPayListsTest, FormAsksForTheEmployeesAndTheMonth) {
  ASSERT_TRUE(Print(MarchList(800070)));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (int32_t tag : {800070, 800075}) {
    SCOPED_TRACE(tag);
    ui::testing::TDriver driver;
    TfrmReports form;
    form.SetTag(tag);
    driver.Show(form);
    driver.Screenshot(&form, tag == 800070 ? "denominations list" : "bank payments list");
    EXPECT_EQ(form.windowTitle(),
              tag == 800070 ? "Print Denominations List" : "Print Bank Payments List");
    EXPECT_TRUE(form.grpEmp->isVisible());
    EXPECT_TRUE(form.spnYearmonth->isVisible());
    EXPECT_FALSE(form.grpDates->isVisible());
    EXPECT_EQ(form.spnYearmonth->value(), 202403);
    driver.Type(form.edtStarting, "E002");
    const size_t before = Printed.size();
    driver.Click(form.cmdOK);
    ASSERT_EQ(Printed.size(), before + 1);
    EXPECT_THAT(Lines(),
                Contains(HasSubstr(tag == 800070 ? "1 employee listed." : "5 employees listed.")));
  }
}

}  // namespace
}  // namespace lumen
