// Payslips and vouchers on a company folder: every payslip field to the
// sen, the notes of advances, unpaid leave, loans and HRDF, the
// other-income columns, the lines a company without food allowance before
// salary leaves out, the overtime, allowance and advance vouchers, the
// loan application, the work tables and control row a run leaves, the
// queries put back, PDF output and layouts saved as templates.
#include "reports/payslips.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/dataqry.h"
#include "reportengine/qt/qtdevices.h"
#include "reports/layouts/payslip.h"
#include "reports/payslips_fixture.h"
#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using TAmounts = std::map<std::string, std::string>;

// Five employees with an open pay row each, and every one stands for a different case of the
// payslip's notes, so a changed amount here shifts the texts expected in several tests. The
// helpers below find a printed page by its employee number, not by its position.
class PayslipRunTest : public PayslipsTest {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, so it is asked for here
  // before the first row is inserted.
  void SetUp() override {
    PayslipsTest::SetUp();
    if (HasFatalFailure()) return;
    // The loan counts are instalments already repaid, and the payslip prints the next one: 2 of 12
    // gives "(Number: 3/12)", 11 of 12 gives "(Number: 12/12)", and 12 of 12 gives "(Number: 13)",
    // past the last month and so without the total.
    Employee("A001", "Aminah", {{"eloanrepaidcnt", "2"}, {"eloanmonths", "12"}});
    Employee("B002", "Bala", {{"eloanrepaidcnt", "11"}, {"eloanmonths", "12"}});
    Employee("C003", "Chong", {{"eloanrepaidcnt", "12"}, {"eloanmonths", "12"}});
    Employee("D004", "Dewi");
    Employee("E005", "Ehsan");
    // The full payslip, with a daily rate and an amount on most lines. The income adds up with the
    // other-income lines inserted next: 1760 + 200 + 150 of overtime + 215.75 = 2325.75. The
    // record number is kept because those lines and the work-table checks refer to it.
    Aminah = Pay("A001", "202405", false,
                 {{"ums", "'DAILY'"},
                  {"qty", "22"},
                  {"unitamt", "80"},
                  {"basic", "1760"},
                  {"allow", "200"},
                  {"ot10tamt", "100"},
                  {"ot15tamt", "50"},
                  {"eeepf", "330"},
                  {"erepf", "1234.40"},
                  {"eesocso", "14.75"},
                  {"ersocso", "45.15"},
                  {"eeeis", "5.90"},
                  {"ereis", "5.90"},
                  {"pcbdeduct", "50"},
                  {"cp38", "20"},
                  {"advance", "300"},
                  {"loanrepay", "100"},
                  {"otdeduct", "25"},
                  {"otdeductrem", "'Uniform'"},
                  {"fooddeduct", "0"},
                  {"ttlincome", "2325.75"},
                  {"ttldeduct", "1145.65"},
                  {"nettpay", "1180.10"}});
    // Six lines for four columns: the first three stay as they are and the rest become one, 10 +
    // 20.25 + 5 = 35.25. The amounts differ from each other, so a wrong line in the sum would
    // show.
    for (const auto& [desc, amt] :
         std::vector<std::pair<const char*, const char*>>{{"Incentive", "100"},
                                                          {"Travel", "50.50"},
                                                          {"Phone", "30"},
                                                          {"Imported 4", "10"},
                                                          {"Imported 5", "20.25"},
                                                          {"Imported 6", "5"}})
      OtherIncome(Aminah, desc, amt);
    // The two May rows add up to the 300 of the pay row and give the note "(03/05, 18/05)". The
    // April row reaches the work table but not the note.
    Leave("A001", "AV", "2024-05-03", "150");
    Leave("A001", "AV", "2024-05-18", "150");
    Leave("A001", "AV", "2024-04-01", "80");  // first day of the month before
    Leave("A001", "AV", "2024-03-31", "70");  // the day before: not read
    // HRDF together with an advance. The 10 of HRDF is no part of the deductions here: 300 + 50 +
    // 96.15 = 446.15, and 2500 - 446.15 = 2053.85.
    Pay("B002", "202405", false,
        {{"basic", "2500"},
         {"advance", "300"},
         {"hrdf", "10"},
         {"loanrepay", "50"},
         {"unpaid", "96.15"},
         {"unpaidday", "1"},
         {"ttlincome", "2500"},
         {"ttldeduct", "446.15"},
         {"nettpay", "2053.85"}});
    // Again two May advances that make up the pay row's 300, entered beside unpaid leave so that a
    // mix-up of the two row types would put a wrong date in one of the notes.
    Leave("B002", "AV", "2024-05-03", "100");
    Leave("B002", "AV", "2024-05-18", "200");
    Leave("B002", "AV", "2024-04-20", "50");
    // The preferences' period runs from 26 April to 25 May, so the open payslip lists 30/04 and
    // 02/05. The archived payslip goes by the calendar month and lists 02/05 and 31/05 from the
    // same three rows.
    Leave("B002", "UP", "2024-04-30", "0", "1");
    Leave("B002", "UP", "2024-05-02", "0", "1");
    Leave("B002", "UP", "2024-05-31", "0", "1");  // after the open period
    // HRDF without an advance, which prints the advance as 0.00, and other income held on the pay
    // row itself instead of in payin2. Such income prints under the heading with its own remark
    // and makes no row in the other-income work table.
    Pay("C003", "202405", false,
        {{"ums", "'HOURLY'"},
         {"qty", "160"},
         {"unitamt", "12.5"},
         {"basic", "2000"},
         {"hrdf", "10"},
         {"loanrepay", "100"},
         {"otincome", "150"},
         {"otincomerem", "'Claims'"},
         {"ttlincome", "2150"},
         {"ttldeduct", "100"},
         {"nettpay", "2050"}});
    // HRDF and an advance without any leaveadv row, so the note is the bare amount "200.00"
    // without dates.
    const std::string dewi =
        Pay("D004", "202405", false, {{"basic", "1500"}, {"advance", "200"}, {"hrdf", "5"}});
    // Three lines leave the fourth column empty, which has to print blank and not as 0.00.
    OtherIncome(dewi, "Meal", "12");
    OtherIncome(dewi, "Parking", "8");
    OtherIncome(dewi, "Shift", "40");
    // Neither advance, HRDF nor loan, so those notes stay away. The negative bonus checks that the
    // payslip prints the amount without its sign.
    Pay("E005", "202405", false, {{"basic", "1800"}, {"bonus", "-100"}, {"nettpay", "1700"}});
    // Archived months of Bala: HRDF with the advances before May 2021.
    Pay("B002", "202104", true, {{"basic", "2000"}, {"advance", "300"}, {"hrdf", "10"}});
    // The amounts equal those of April 2021, so a difference between the two payslips can come
    // from the month alone.
    Pay("B002", "202105", true, {{"basic", "2000"}, {"advance", "300"}, {"hrdf", "10"}});
    // An archived row of the open month's number is not an open payslip.
    Pay("E005", "202405", true, {{"basic", "9999"}});
  }

  // The page of employee `eno` in the last document.
  const report::TReportPage& PageOf(const std::string& eno) {
    // The reference points into the last document of Printed. Fetch it again after another print,
    // because Printed may move its documents when it grows.
    for (const auto& page : Last().Pages)
      if (TextOf(page, "dbtEno") == eno) return page;
    // ASSERT and FAIL return without a value and cannot be used in a function that returns a page,
    // so the failure is recorded and the search ends with an empty page.
    ADD_FAILURE() << "no payslip of " << eno;
    static const report::TReportPage none;
    return none;
  }
  // The lines come back by value, so a result may be kept and compared after later prints.
  std::vector<std::string> LinesOf(const std::string& eno) {
    return report::testing::PageLines(PageOf(eno));
  }

  // The record number of Aminah's open pay row, as text ready to be joined into a query; payin2
  // and the other-income work table carry it as payinrecno.
  std::string Aminah;
};

// One expectation: the text an element prints on the payslip of an employee. The archived test
// fills the first member with a month instead.
struct TCase {
  const char* Eno;
  const char* Element;
  const char* Text;
};

// A single run feeds the whole table, so the cases share one document and none of them may change
// data.
TEST_F(PayslipRunTest, EveryPayslipFieldToTheSen) {
  const TReportResult result = Run->Run(Criteria(200035, "202405"));
  ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
  // The count must hold before the pages are searched. Ehsan's archived row of the same month
  // would make a sixth page if the run did not tell open rows from archived ones.
  ASSERT_EQ(Last().Pages.size(), 5u);  // one payslip a page, open rows only
  const TCase fields[] = {
      {"A001", "ppDBText86", "SYARIKAT MAJU"},
      {"A001", "ppVariable1", "(12345-A)"},
      {"A001", "ppVariable2", "Lot 5 Jalan Ampang Kuala Lumpur"},
      {"A001", "ppVariable3", "Telephone: 03-2161 0000"},
      {"A001", "ppLabel115", "PAYROLL VOUCHER FOR THE MONTH OF MAY 2024"},
      {"A001", "dbtEname", "Aminah"},
      {"A001", "dbtIcno", "80010100015"},
      {"A001", "lblBasic", "DAILY: 22.00 x RM80.00"},
      {"A001", "dbtBasic", "1,760.00"},
      {"A001", "dbtallow", "200.00"},
      {"A001", "dbttotalot", "150.00"},
      {"A001", "dbtfoodallow", "0.00"},
      {"A001", "dbtbonus", "0.00"},
      {"A001", "dbtcomm", "0.00"},
      {"A001", "lblOtinchead", "Other Income:-"},
      {"A001", "lblOtinc1", "Incentive"},
      {"A001", "dbtOtinc1", "100.00"},
      {"A001", "lblOtinc2", "Travel"},
      {"A001", "dbtOtinc2", "50.50"},
      {"A001", "lblOtinc3", "Phone"},
      {"A001", "dbtOtinc3", "30.00"},
      {"A001", "lblOtinc4", "Other Items"},  // lines four to six
      {"A001", "dbtOtinc4", "35.25"},
      {"A001", "dbtOtincome", "<none>"},
      {"A001", "varErepf", "(Employer: 1,234)"},
      {"A001", "dbteeepf", "330.00"},
      {"A001", "varErsocso", "(Employer: 45.15)"},
      {"A001", "dbteesocso", "14.75"},
      {"A001", "varEreis", "(Employer: 5.90)"},
      {"A001", "dbteeeis", "5.90"},
      {"A001", "dbtPcb", "50.00"},
      {"A001", "dbtCp38", "20.00"},
      {"A001", "varPcbcp38", "70.00"},
      {"A001", "varAdvances", "(03/05, 18/05)"},
      {"A001", "lblPvhrdf", "<none>"},
      {"A001", "varAdvamt", "300.00"},
      {"A001", "varUnpaidday", ""},
      {"A001", "dbtUnpaid", "0.00"},
      {"A001", "varLoanrepay", "(Number: 3/12)"},
      {"A001", "dbtLoanrepay", "100.00"},
      {"A001", "dbtOtdedrem", "Uniform"},
      {"A001", "dbtOtded", "25.00"},
      {"A001", "lblOtclaimed", "<none>"},
      {"A001", "lblFoodpaid", "<none>"},
      {"A001", "ppDBText99", "RM2,325.75"},
      {"A001", "ppDBText110", "RM1,145.65"},
      {"A001", "ppDBText111", "RM1,180.10"},
      {"B002", "lblBasic", "Basic"},
      {"B002", "varErepf", ""},
      {"B002", "varErsocso", ""},
      {"B002", "varAdvances", "300.00 (03/05, 18/05)"},
      {"B002", "lblPvhrdf", "HRDF ('er):"},
      {"B002", "dbtPvhrdf", "10.00"},
      {"B002", "varAdvamt", "300.00"},
      // Unpaid leave of the open period; the April advance is no unpaid day.
      {"B002", "varUnpaidday", "30/04, 02/05"},
      {"B002", "dbtUnpaid", "96.15"},
      {"B002", "varLoanrepay", "(Number: 12/12)"},
      {"B002", "lblOtinchead", "<none>"},
      {"B002", "ppDBText111", "RM2,053.85"},
      {"C003", "lblBasic", "HOURLY: 160.00 x RM12.50"},
      {"C003", "varAdvances", "0.00"},
      {"C003", "dbtPvhrdf", "10.00"},
      {"C003", "varAdvamt", "0.00"},
      {"C003", "varLoanrepay", "(Number: 13)"},
      {"C003", "lblOtinchead", "Other Income:-"},
      {"C003", "dbtOtincomerem", "Claims"},
      {"C003", "dbtOtincome", "150.00"},
      {"C003", "lblOtinc1", "<none>"},
      {"D004", "varAdvances", "200.00"},
      {"D004", "varAdvamt", "200.00"},
      {"D004", "lblOtinc3", "Shift"},
      {"D004", "dbtOtinc3", "40.00"},
      {"D004", "lblOtinc4", ""},
      {"D004", "dbtOtinc4", " "},  // a zero line prints blank
      {"E005", "varAdvances", "<none>"},
      {"E005", "lblPvhrdf", "<none>"},
      {"E005", "dbtPvhrdf", "<none>"},
      {"E005", "varAdvamt", "0.00"},
      {"E005", "varLoanrepay", ""},
      {"E005", "lblOtinchead", "<none>"},
      {"E005", "dbtbonus", "100.00"},  // payslip amounts print without a sign
      {"E005", "dbtBasic", "1,800.00"},
  };
  // EXPECT instead of ASSERT lets the loop go on, so one run reports each field that differs,
  // named by employee and element.
  for (const TCase& f : fields)
    EXPECT_EQ(TextOf(PageOf(f.Eno), f.Element), f.Text) << f.Eno << " " << f.Element;
}

// The two columns of the payslip are checked as joined lines, because what matters is which
// left-hand line stands beside which right-hand one. Without the preference the overtime and food
// lines are left out and the right-hand column moves up.
TEST_F(PayslipRunTest, LinesCloseUpWithoutFoodAllowanceBeforeSalary) {
  ASSERT_EQ(Run->Run(Criteria(200035, "202405", "A001", "A001")).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> off = LinesOf("A001");
  // EPF stands beside the basic pay here. With the preference set, "Overtime Claimed" takes that
  // place and EPF drops one line, beside the allowance.
  EXPECT_THAT(off, Contains("DAILY: 22.00 x RM80.00 1,760.00 EPF: (Employer: 1,234) 330.00"));
  EXPECT_THAT(off, Contains("Other Income:- Loan Repay.: (Number: 3/12) 100.00"));
  EXPECT_THAT(off, Contains("Incentive 100.00 Other Deductions: Uniform 25.00"));
  EXPECT_THAT(off, Not(Contains(HasSubstr("Overtime Claimed"))));
  EXPECT_THAT(off, Not(Contains(HasSubstr("Food Allowance Paid"))));

  // SetPreference closes and reopens the preferences table around the update, so that the
  // container, which works on the open table, reads the new value.
  SetPreference("foodb4salary=true");
  ASSERT_EQ(Run->Run(Criteria(200035, "202405", "A001", "A001")).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> on = LinesOf("A001");
  EXPECT_THAT(on, Contains("DAILY: 22.00 x RM80.00 1,760.00 Overtime Claimed 150.00"));
  EXPECT_THAT(on, Contains("Allowance 200.00 EPF: (Employer: 1,234) 330.00"));
  EXPECT_THAT(on, Contains("Incentive 100.00 Loan Repay.: (Number: 3/12) 100.00"));
  EXPECT_THAT(on, Contains("Travel 50.50 Food Allowance Paid: 0.00"));
  EXPECT_THAT(on, Contains("Phone 30.00 Other Deductions: Uniform 25.00"));
  // The preference also goes into the control row: bool1 is True after this run and False after a
  // run without the preference.
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='printpayvr'"), "True");
}

TEST_F(PayslipRunTest, ArchivedPayslipsListTheCalendarMonthsUnpaidDaysAndHrdfBeforeMay2021) {
  // Bala's open row becomes an archived one, so the same leave rows can be read by the archived
  // rules and compared with the open payslip.
  Sql("update payin set monthend=true where monthyear='202405' and erecno=" +
      EmployeeRecord("B002"));
  ASSERT_EQ(Run->Run(Criteria(300025, "202405")).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Last().Pages.size(), 2u);  // Bala and the archived row of Ehsan
  // The open payslip lists "30/04, 02/05" from these rows. By the calendar month 30 April drops
  // out and 31 May comes in.
  EXPECT_EQ(TextOf(PageOf("B002"), "varUnpaidday"), "02/05, 31/05");
  EXPECT_EQ(TextOf(PageOf("E005"), "dbtBasic"), "9,999.00");

  // The first member holds the report month here. Up to April 2021 the HRDF is added to the
  // advances, 300 + 10 = 310; from May 2021 the advances stand alone at 300.
  const TCase months[] = {{"202104", "varAdvamt", "310.00"}, {"202105", "varAdvamt", "300.00"}};
  for (const TCase& m : months) {
    ASSERT_EQ(Run->Run(Criteria(300025, m.Eno)).Outcome, TRunOutcome::Printed) << m.Eno;
    EXPECT_EQ(TextOf(PageOf("B002"), m.Element), m.Text) << m.Eno;
  }
  // The loop's last run was May 2021, and its document is still the last one printed.
  EXPECT_EQ(TextOf(PageOf("B002"), "ppLabel115"), "PAYROLL VOUCHER FOR THE MONTH OF MAY 2021");
}

// The fixture names the work tables nc1.dat to nc4.dat; the payslips use the second for the leave
// rows and the third for other income. A run leaves them filled, which is why they can be queried
// after it.
TEST_F(PayslipRunTest, WorkTablesHoldTheMonthsAdvancesUnpaidLeaveAndFourColumns) {
  ASSERT_EQ(Run->Run(Criteria(200035, "202405")).Outcome, TRunOutcome::Printed);
  // Advances from the first day of the month before to the month end;
  // unpaid leave of the preferences' period.
  EXPECT_EQ(Value("select count(*) from \"nc2.dat\" where eno='A001'"), "3");
  EXPECT_EQ(Value("select count(*) from \"nc2.dat\" where datetaken='2024-04-01'"), "1");
  EXPECT_EQ(Value("select count(*) from \"nc2.dat\" where datetaken='2024-03-31'"), "0");
  // Both rows are Bala's, of 30 April and 2 May. The row of 31 May is after the end of the
  // preferences' period and is not copied.
  EXPECT_EQ(Value("select count(*) from \"nc2.dat\" where trantype='UP'"), "2");
  // One row per pay record with lines, the fifth and sixth line summed in.
  EXPECT_EQ(Value("select count(*) from \"nc3.dat\""), "2");
  EXPECT_EQ(Value("select otincname4 from \"nc3.dat\" where payinrecno=" + Aminah), "Other Items");
  EXPECT_EQ(Value("select otincamt4 from \"nc3.dat\" where payinrecno=" + Aminah), "35.25");
  // Summing must not lose a sen: 100 + 50.50 + 30 + 35.25 gives the 215.75 of the six source
  // lines.
  EXPECT_EQ(Value("select sum(amt) from payin2 where payinrecno=" + Aminah),
            Value("select otincamt1+otincamt2+otincamt3+otincamt4 from \"nc3.dat\" where "
                  "payinrecno=" +
                  Aminah));
}

// The limit is tested on both sides: four lines pass unchanged, and a fifth brings in "Other
// Items".
TEST(PayslipColumns, MoreThanFourLinesSumIntoOtherItems) {
  using tolvan::Currency;
  // Line i is named "L" and i and has the amount i, so an expected sum can be read off the line
  // numbers.
  auto lines = [](int n) {
    std::vector<TOtherIncomeLine> v;
    for (int i = 1; i <= n; ++i) v.push_back({"L" + std::to_string(i), Currency(int32_t{i})});
    return v;
  };
  EXPECT_EQ(FourColumns(lines(0)).size(), 0u);
  // With exactly four lines the last keeps its own name. Replacing it by "Other Items" would hide
  // a name for which there is room.
  EXPECT_EQ(FourColumns(lines(4)).back().Name, "L4");
  const auto five = FourColumns(lines(5));
  // The size is asserted first because the next checks index the fourth element.
  ASSERT_EQ(five.size(), 4u);
  EXPECT_EQ(five[3].Name, "Other Items");
  // Lines four and five together, 4 + 5 = 9.
  EXPECT_EQ(five[3].Amount, Currency(int32_t{9}));
}

// The queries belong to the data module and are shared, so a run has to give back their text,
// parameter types, live and filter settings and event handlers. Anything left behind would carry
// over into the next user of the same query.
TEST_F(PayslipRunTest, ControlRowQueriesAndPipelinesAreAsBeforeAfterTheRun) {
  // A control row from an earlier run. str1 is not a field the payslips set, so it shows whether
  // the run updates the row or replaces it.
  Sql("insert into repctrl (reportname, str1, bool2) values ('printpayvr', 'kept', false)");
  const std::string payvr = Qry->qryPayvr.SQL().Text();
  const std::string payvr2 = Qry->qryPayvr2.SQL().Text();
  const std::string otinc = Qry->qryPayvrotinc.SQL().Text();
  // The bounds compare as text and need not be existing numbers: "B" to "C999" takes in B002 and
  // C003.
  ASSERT_EQ(Run->Run(Criteria(200035, "202405", "B", "C999")).Outcome, TRunOutcome::Printed);
  EXPECT_EQ(Last().Pages.size(), 2u);
  EXPECT_EQ(Value("select str1 from repctrl where reportname='printpayvr'"), "kept");
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='printpayvr'"), "False");
  EXPECT_EQ(Value("select bool2 from repctrl where reportname='printpayvr'"), "True");
  EXPECT_EQ(Value("select coname from repctrl where reportname='printpayvr'"), "SYARIKAT MAJU");
  EXPECT_EQ(Value("select count(*) from repctrl where reportname='printpayvr'"), "1");
  for (auto* query : {&Qry->qryPayvr, &Qry->qryPayvr2, &Qry->qryPayvrotinc})
    EXPECT_FALSE(query->Active());
  EXPECT_EQ(Qry->qryPayvr.SQL().Text(), payvr);
  EXPECT_EQ(Qry->qryPayvr2.SQL().Text(), payvr2);
  EXPECT_EQ(Qry->qryPayvrotinc.SQL().Text(), otinc);
  // The parameters keep their types, as the data module gave them.
  EXPECT_EQ(Qry->qryPayvr2.ParamByName("dDate1")->DataType(), tolvan::ftDate);
  EXPECT_EQ(Qry->qryPayvr.ParamByName("lMonthend")->DataType(), tolvan::ftBoolean);
  // The run opens this query live and the main query's after-scroll filters it, so both settings
  // must be off again.
  EXPECT_FALSE(Qry->qryPayvrotinc.RequestLive());
  EXPECT_FALSE(Qry->qryPayvrotinc.Filtered());
  EXPECT_FALSE(Qry->qryPayvr.AfterScroll);
  EXPECT_FALSE(Qry->qryPayvr.OnQueryProgress);
  // The pipeline of the control row must point to the table again, or later reports would read it
  // through another data set.
  EXPECT_EQ(Container->Pipelines().Find("pDbrepctrl")->DataSet(), &Mod->tblRepctrl);
  // The second run prints its own criteria's rows.
  ASSERT_EQ(Run->Run(Criteria(200035, "202405", "E", "")).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Last().Pages.size(), 1u);
  EXPECT_EQ(TextOf(Last().Pages[0], "dbtEno"), "E005");
}

// A month without rows and a payroll without an unpaid-leave period end differently: NoData for
// the first, Failed with a message for the second.
TEST_F(PayslipRunTest, NoRowsAndAnUnprocessedPayrollPrintNothing) {
  EXPECT_EQ(Run->Run(Criteria(200035, "202406")).Outcome, TRunOutcome::NoData);
  // Without these dates the open payslips have no period to read the unpaid leave for.
  SetPreference("uplvedate1=null, uplvedate2=null");
  const TReportResult result = Run->Run(Criteria(200035, "202405"));
  EXPECT_EQ(result.Outcome, TRunOutcome::Failed);
  EXPECT_EQ(result.Message, "Please process the payroll first");
  // Covers both runs so far, and therefore has to come before the archived run below, which does
  // print.
  EXPECT_TRUE(Printed.empty());
  // The failed run must not leave its scroll handler on the shared query.
  EXPECT_FALSE(Qry->qryPayvr.AfterScroll);
  EXPECT_EQ(Shown->Status, "Error");
  // Archived payslips do not need the open payroll's period.
  EXPECT_EQ(Run->Run(Criteria(300025, "202104")).Outcome, TRunOutcome::Printed);
}

// Pay rows for the overtime, allowance, advance and loan vouchers. Which rows a voucher selects
// depends on a few amounts, so each employee holds a different combination of them.
class VoucherRunTest : public PayslipsTest {
 protected:
  void SetUp() override {
    PayslipsTest::SetUp();
    if (HasFatalFailure()) return;
    Employee("A001", "Aminah");
    Employee("B002", "Bala");
    Employee("C003", "Chong");
    // The one employee with a loan, and without a pay row: he appears on the loan application but
    // not on the overtime or allowance vouchers.
    Employee("D004", "Dewi",
             {{"eloanamt", "6000"},
              {"eloanmonth", "500"},
              {"eloanyearmonth", "202403"},
              {"eloanlast", "500"},
              {"eloanmonths", "12"}});
    // Food allowance is paid with the salary: no food allowance is paid on
    // a voucher (fooddeduct 0).
    Pay("A001", "202405", false,
        {{"ot10t", "10"},
         {"ot10tamt", "100"},
         {"ot15t", "4"},
         {"ot15tamt", "60.50"},
         {"ot20t", "2"},
         {"ot20tamt", "40"},
         {"ot30tamt", "5"},
         {"foodallow", "25"},
         {"allow", "1250.50"}});
    // Food allowance with an allowance here, and food allowance alone in the next row, so that the
    // overtime selection can be told apart from the allowance selection.
    Pay("B002", "202405", false, {{"foodallow", "30"}, {"allow", "300"}});
    Pay("C003", "202405", false, {{"foodallow", "12.50"}});
    // One archived row serves both archived vouchers, with 99 for the allowance and 7 for the
    // overtime.
    Pay("C003", "202404", true, {{"allow", "99"}, {"ot10tamt", "7"}});
  }
  // at() throws for a page that was not printed, so a short document fails the test instead of
  // being read past its end.
  std::vector<std::string> PageLines(size_t page) {
    return report::testing::PageLines(Last().Pages.at(page));
  }
};

TEST_F(VoucherRunTest, OvertimeVoucherSelectsOvertimeOrTheFoodAllowanceItPays) {
  ASSERT_EQ(Run->Run(Criteria(200040, "202405")).Outcome, TRunOutcome::Printed);
  // Food allowance alone selects no row: it would print a voucher of RM0.00.
  ASSERT_EQ(Last().Pages.size(), 1u);
  // ElementsAre compares the whole page in order, so an added or missing line fails too. The total
  // takes in ot30tamt: 100 + 60.50 + 40 + 5 = 205.50.
  EXPECT_THAT(PageLines(0),
              ElementsAre("SYARIKAT MAJU", "(12345-A)", "Lot 5 Jalan Ampang Kuala Lumpur",
                          "Telephone: 03-2161 0000", "OVERTIME VOUCHER FOR THE MONTH OF MAY 2024",
                          "Employee No.: A001 I/C Number: 80010100015", "Name of Employee: Aminah",
                          "DESCRIPTION WORKED (HOURS) AMOUNT (RM)", "Weekdays 10.00 100.00",
                          "Saturdays 4.00 60.50", "Sundays / Public Holidays 2.00 40.00",
                          "TOTAL RM205.50", "AUTHORISED BY PREPARED BY RECEIVED BY"));
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='printotvr'"), "False");

  // Paid before the salary, the voucher pays the food allowance too.
  SetPreference("foodb4salary=true");
  // The voucher selects and pays by fooddeduct, not by foodallow, so the preference alone would
  // not bring in B002 and C003. After this update all three open rows qualify.
  Sql("update payin set fooddeduct=foodallow");
  ASSERT_EQ(Run->Run(Criteria(200040, "202405")).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Last().Pages.size(), 3u);
  EXPECT_EQ(TextOf(Last().Pages[2], "dbtEno"), "C003");
  // C003 has no overtime, so the total is the food allowance alone.
  EXPECT_EQ(TextOf(Last().Pages[2], "varOtvrttl"), "RM12.50");
  const auto lines = PageLines(0);
  EXPECT_THAT(lines, Contains("OVERTIME / FOOD ALLOWANCE VOUCHER FOR THE MONTH OF MAY 2024"));
  EXPECT_THAT(lines, Contains("RM205.50"));
  EXPECT_THAT(lines, Contains("Food Allowance 25.00"));
  // The overtime as before plus the food allowance, 205.50 + 25.
  EXPECT_THAT(lines, Contains("TOTAL RM230.50"));
  // The archived month prints the archived rows.
  ASSERT_EQ(Run->Run(Criteria(300030, "202404")).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Last().Pages.size(), 1u);
  // The archived row has 7 of overtime and no food allowance, so nothing of the May rows has
  // entered the total.
  EXPECT_EQ(TextOf(Last().Pages[0], "varOtvrttl"), "RM7.00");
}

TEST_F(VoucherRunTest, AllowanceVoucherPrintsTheAmountInWords) {
  ASSERT_EQ(Run->Run(Criteria(200045, "202405")).Outcome, TRunOutcome::Printed);
  // A001 and B002 have an allowance. C003 has one in the archived month alone and gets no page
  // here.
  ASSERT_EQ(Last().Pages.size(), 2u);
  const auto& page = Last().Pages[0];
  EXPECT_EQ(TextOf(page, "lblAdvvrtitle"), "ALLOWANCE VOUCHER FOR THE MONTH OF MAY 2024");
  EXPECT_EQ(TextOf(page, "lblEname"), "Employee's Name:");
  EXPECT_EQ(TextOf(page, "ppLabel113"), "Allowance Taken");
  EXPECT_EQ(TextOf(page, "ppDBText101"), "RM1,250.50");
  // The sen are named when there are any; the 300 of the second page ends at the ringgit.
  EXPECT_EQ(TextOf(page, "varAmtinwords"),
            "(RINGGIT MALAYSIA ONE THOUSAND TWO HUNDRED FIFTY AND SEN FIFTY ONLY)");
  EXPECT_EQ(TextOf(Last().Pages[1], "varAmtinwords"), "(RINGGIT MALAYSIA THREE HUNDRED ONLY)");
  // The allowance and advance vouchers share one layout and this pipeline. After an allowance run
  // it must stand on the advance query's source again.
  EXPECT_EQ(Container->Pipelines().Find("pDbadvvr")->DataSource(),
            Qry->FindDataSource("dtsQryadvvr"));
  ASSERT_EQ(Run->Run(Criteria(300035, "202404")).Outcome, TRunOutcome::Printed);
  EXPECT_EQ(TextOf(Last().Pages[0], "lblAdvvrtitle"),
            "ALLOWANCE VOUCHER FOR THE MONTH OF APRIL 2024");
  EXPECT_EQ(TextOf(Last().Pages[0], "ppDBText101"), "RM99.00");
}

// Prints straight from the container, without TReportRun, so the test has to take the steps
// itself: set the tag, bind the voucher, give the parameters, open the query, print and close.
TEST_F(VoucherRunTest, AdvanceVoucherAndLoanApplicationPrintTheirRows) {
  Leave("B002", "AV", "2024-05-03", "300");
  Leave("A001", "AV", "2024-05-03", "1250.50");
  Leave("C003", "AV", "2024-05-04", "10");
  Container->RunState().Tag = 500030;
  Container->BindAdvanceVoucher();
  // These bounds enclose the employee numbers of the fixture in text order, since "!" sorts before
  // letters and "z" after the capitals.
  Qry->qryAdvvr.ParamByName("cEno1")->SetAsString("!!");
  Qry->qryAdvvr.ParamByName("cEno2")->SetAsString("zz");
  Qry->qryAdvvr.ParamByName("dDatetaken")->SetAsDate(tolvan::EncodedDate(2024, 5, 3));
  Qry->qryAdvvr.Open();
  ASSERT_EQ(Container->ppAdvvr.Print().Outcome, report::TPrintOutcome::Written);
  Qry->qryAdvvr.Close();
  // The advance of 4 May is left out by the date. The pages follow the employee number, not the
  // order of insertion, so Aminah's 1,250.50 comes first.
  ASSERT_EQ(Last().Pages.size(), 2u);
  EXPECT_EQ(TextOf(Last().Pages[0], "lblAdvvrtitle"), "ADVANCE VOUCHER");
  EXPECT_EQ(TextOf(Last().Pages[0], "ppLabel113"), "Advance Taken On 03/05/2024");
  EXPECT_EQ(TextOf(Last().Pages[0], "ppDBText101"), "RM1,250.50");
  EXPECT_EQ(TextOf(Last().Pages[1], "varAmtinwords"), "(RINGGIT MALAYSIA THREE HUNDRED ONLY)");

  Qry->qryLoanvr.ParamByName("cEno1")->SetAsString("!!");
  Qry->qryLoanvr.ParamByName("cEno2")->SetAsString("zz");
  Qry->qryLoanvr.Open();
  ASSERT_EQ(Container->ppLoanvr.Print().Outcome, report::TPrintOutcome::Written);
  Qry->qryLoanvr.Close();
  // D004 is the one employee with a loan amount. The stored 202403 prints as "March 2024".
  ASSERT_EQ(Last().Pages.size(), 1u);
  EXPECT_THAT(PageLines(0),
              ElementsAre("SYARIKAT MAJU", "(12345-A)", "Lot 5 Jalan Ampang Kuala Lumpur",
                          "Telephone: 03-2161 0000", "LOAN APPLICATION",
                          "Employee No.: D004 I/C Number: 80010100045", "Employee's Name: Dewi",
                          "DESCRIPTION", "Loan Amount: 6,000.00 Monthly Amount: 500.00",
                          "Start Repayment: March 2024 Last Amount: 500.00", "No. of Months: 12",
                          "AUTHORISED BY PREPARED BY ACCEPTED BY"));
}

// The same voucher through TReportRun, which selects by the criteria's date; the report month
// stays empty.
TEST_F(VoucherRunTest, AdvanceVoucherRunPrintsTheAdvancesOfTheDay) {
  Leave("B002", "AV", "2024-05-03", "300");
  Leave("A001", "AV", "2024-05-03", "1250.50");
  Leave("C003", "AV", "2024-05-03", "0");        // nothing advanced: no voucher
  Leave("D004", "AV", "2024-05-04", "10");       // another day
  Leave("D004", "UP", "2024-05-03", "45", "1");  // unpaid leave with an amount: no advance
  TReportCriteria c = Criteria(500030, "");
  c.DateTaken = tolvan::EncodedDate(2024, 5, 3);
  Sql("update payin set allow=0");  // the allowance query would find nothing either way
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed) << Shown->Texts("message").back();
  ASSERT_EQ(Last().Pages.size(), 2u);
  EXPECT_THAT(PageLines(0),
              ElementsAre("SYARIKAT MAJU", "(12345-A)", "Lot 5 Jalan Ampang Kuala Lumpur",
                          "Telephone: 03-2161 0000", "ADVANCE VOUCHER",
                          "Employee No.: A001 I/C Number: 80010100015", "Employee's Name: Aminah",
                          "DESCRIPTION AMOUNT (RM)", "Advance Taken On 03/05/2024 RM1,250.50",
                          "(RINGGIT MALAYSIA ONE THOUSAND TWO HUNDRED FIFTY AND SEN FIFTY ONLY)",
                          "AUTHORISED BY PREPARED BY RECEIVED BY"));
  EXPECT_EQ(TextOf(Last().Pages[1], "dbtEno"), "B002");
  EXPECT_EQ(TextOf(Last().Pages[1], "ppDBText101"), "RM300.00");
  // Unlike the payslips and overtime vouchers, this voucher writes no control row.
  EXPECT_EQ(Value("select count(*) from repctrl"), "0");
  // One employee; then a day without advances.
  c.StartNumber = c.EndNumber = "B002";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Last().Pages.size(), 1u);
  EXPECT_EQ(TextOf(Last().Pages[0], "varAmtinwords"), "(RINGGIT MALAYSIA THREE HUNDRED ONLY)");
  c.DateTaken = tolvan::EncodedDate(2024, 5, 5);
  EXPECT_EQ(Run->Run(c).Outcome, TRunOutcome::NoData);
  // The voucher's pipeline is put back; the query holds its own text again.
  EXPECT_FALSE(Qry->qryAdvvr.Active());
  EXPECT_EQ(Container->Pipelines().Find("pDbadvvr")->DataSource(),
            Qry->FindDataSource("dtsQryadvvr"));
}

// Prints the three documents from the built-in layouts, saves the layouts as templates, prints
// again from the files and compares page by page.
TEST_F(PayslipRunTest, LayoutsSavedAsTemplatesPrintTheSamePages) {
  // Gives each open row an allowance and some overtime, so that the vouchers run to several pages
  // and the comparison covers more than one.
  Sql("update payin set allow=15, ot10tamt=3 where monthyear='202405'");
  const TReportCriteria slips = Criteria(200035, "202405");
  ASSERT_EQ(Run->Run(slips).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Run->Run(Criteria(200040, "202405")).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Run->Run(Criteria(200045, "202405")).Outcome, TRunOutcome::Printed);
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (const char* name : {"repPayvr.rtm", "repOtvr.rtm", "repAdvvr.rtm", "repLoanv.rtm"})
    ASSERT_TRUE(fs::exists(Folder + "/" + name)) << name;
  // The order must equal that of the first three runs, because document i is compared with
  // document i + 3.
  for (const TReportCriteria& c : {slips, Criteria(200040, "202405"), Criteria(200045, "202405")}) {
    const TReportResult again = Run->Run(c);
    ASSERT_EQ(again.Outcome, TRunOutcome::Printed)
        << c.Tag << " " << again.Message << " " << Shown->Texts("message").back();
  }
  ASSERT_EQ(Printed.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& a = Printed[i].Pages;
    const auto& b = Printed[i + 3].Pages;
    ASSERT_EQ(a.size(), b.size()) << i;
    for (size_t p = 0; p < a.size(); ++p) {
      // The counts are asserted before the elements are indexed, since a template that loses an
      // element would otherwise be read out of range.
      ASSERT_EQ(a[p].Texts.size(), b[p].Texts.size()) << i;
      for (size_t t = 0; t < a[p].Texts.size(); ++t)
        EXPECT_EQ(a[p].Texts[t], b[p].Texts[t])
            << i << " " << a[p].Texts[t].Element << " " << a[p].Texts[t].Text << " | "
            << b[p].Texts[t].Element << " " << b[p].Texts[t].Text;
      EXPECT_EQ(a[p].Lines, b[p].Lines) << i;
      EXPECT_EQ(a[p].Rects, b[p].Rects) << i;
    }
  }
  // Proves that the second round did come from the template file. Without this check, two prints
  // of the built-in layout would also agree.
  EXPECT_EQ(Container->ppPayvr.TemplateFile(), Folder + "/repPayvr.rtm");
}

// Needs the pdftotext program on the machine; the text is compared with a stored file, character
// by character including the spacing.
TEST_F(PayslipRunTest, PayslipsAsPdfReadBackAsTheirGoldenText) {
  report::RegisterQtReportDevices();
  TReportCriteria c = Criteria(200035, "202405", "A001", "B002");
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/payvr.pdf";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/payvr.pdf created successfully");
  const report::testing::TProgramRun text =
      report::testing::RunProgram({"pdftotext", "-layout", Folder + "/payvr.pdf", "-"});
  ASSERT_EQ(text.Exit, 0);
  const std::string golden = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/payslip.txt";
  // With the variable set, the stored text is replaced by this run's output and the comparison
  // below then passes, so read the changed file before keeping it. The temporary stream closes at
  // the end of the statement, before the file is opened for reading.
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  // A stored file that cannot be opened reads as an empty text and so fails the comparison.
  std::ifstream in(golden, std::ios::binary);
  EXPECT_EQ(text.Output, std::string(std::istreambuf_iterator<char>(in), {}));
}

// The note texts without a report: a zero amount gives an empty text in all three functions.
TEST(PayslipTexts, EmployerSharesLoanNumbersAndUnpaidDays) {
  using tolvan::Currency;
  // The second argument of the employer share is its number of decimals, so 1234.40 with 0 prints
  // as 1,234. A loan text takes the instalments repaid and the months: 2 of 12 gives 3/12, while
  // 12 of 12 gives 13 without a total. Exactly one unpaid day reads "day", other counts "days".
  const struct {
    std::string Got, Want;
  } cases[] = {
      {EmployerShareText(Currency::Parse("1234.40"), 0), "(Employer: 1,234)"},
      {EmployerShareText(Currency(), 0), ""},
      {EmployerShareText(Currency::Parse("45.15"), 2), "(Employer: 45.15)"},
      {LoanInstalmentText(Currency(int32_t{100}), 2, 12), "(Number: 3/12)"},
      {LoanInstalmentText(Currency(int32_t{100}), 11, 12), "(Number: 12/12)"},
      {LoanInstalmentText(Currency(int32_t{100}), 12, 12), "(Number: 13)"},
      {LoanInstalmentText(Currency(), 2, 12), ""},
      {UnpaidDaysText(Currency(int32_t{80}), Currency::Parse("2.5")), "2.50 days"},
      {UnpaidDaysText(Currency(int32_t{80}), Currency(int32_t{1})), "1.00 day"},
      {UnpaidDaysText(Currency(), Currency(int32_t{1})), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Want);
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

// The report form opened from the payroll browser on a pay row.
class PayslipFormTest : public PayslipRunTest {
 protected:
  // The form loads its template when it first shows: start-up has written them.
  void SetUp() override {
    PayslipRunTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  }
  // The driver goes first, while the data modules it may have shown forms on still exist. Mod is
  // asked for because TearDown also runs after a SetUp that failed early.
  void TearDown() override {
    Driver.reset();
    if (Mod) Mod->tblPayin.Close();
    PayslipRunTest::TearDown();
  }
  // Stands the pay table on the pay row of `eno` and `month`, as the
  // browser does before it opens the form.
  void OnPayRow(const std::string& eno, const std::string& month, bool archived) {
    // Month and archive flag are both needed, as one employee can have an open and an archived row
    // of the same month.
    const std::string record =
        Value("select a.record from payin a, empdata b where a.erecno=b.record and b.eno='" + eno +
              "' and a.monthyear='" + month + "' and a.monthend=" + (archived ? "true" : "false"));
    Mod->tblPayin.Open();
    // A failed ASSERT leaves this helper but not the calling test, which would go on with the
    // table on another row.
    ASSERT_TRUE(Mod->tblPayin.Locate("record", tolvan::TVariant(std::stoi(record)), {}));
  }
  // Made with the fixture object, so it exists before SetUp runs and TearDown can drop it ahead of
  // the other members.
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(PayslipFormTest, PayslipFormProposesThePayRowAndPrintsIt) {
  OnPayRow("B002", "202405", false);
  TfrmReports form;
  // The tag chooses the document, so it is set before the form is shown and fills its captions and
  // fields.
  form.SetTag(200035);
  Driver->Show(form);
  Driver->Screenshot(&form, "payslip");
  EXPECT_EQ(form.windowTitle(), "Print Payroll Voucher");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpAddcrit->isVisible());
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  for (QCheckBox* box : {form.chkSummary, form.chkSeparate, form.chkEpf, form.chkSocso})
    EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(form.edtStarting->text(), "B002");
  EXPECT_EQ(form.edtEnding->text(), "B002");
  // The open month alone.
  EXPECT_EQ(form.spnYearmonth->value(), 202405);
  // Minimum and maximum are equal, so no other month can be entered for the open payroll.
  EXPECT_EQ(form.spnYearmonth->minimum(), 202405);
  EXPECT_EQ(form.spnYearmonth->maximum(), 202405);
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPPAYVR.RTM)");
  EXPECT_EQ(form.edtFilename->text().toStdString(), Folder + "/PAYVR.PDF");
  // The form prints with what it proposed itself; nothing is typed in between.
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  // The proposed range is B002 to B002, which leaves one of the five open payslips.
  ASSERT_EQ(Last().Pages.size(), 1u);
  EXPECT_EQ(TextOf(Last().Pages[0], "varAdvances"), "300.00 (03/05, 18/05)");
  EXPECT_TRUE(form.cmdOK->isEnabled());
}

TEST_F(PayslipFormTest, ArchivedAndOvertimeFormsNameTheirMonthsAndTheFoodAllowance) {
  // The preference changes the name of the document: the caption then reads "Overtime/Food
  // Allowance".
  SetPreference("foodb4salary=true");
  OnPayRow("B002", "202104", true);
  TfrmReports archived;
  archived.SetTag(300030);
  Driver->Show(archived);
  Driver->Screenshot(&archived, "archived overtime voucher");
  EXPECT_EQ(archived.windowTitle(), "Print Overtime/Food Allowance Voucher For Archived Payroll");
  EXPECT_EQ(archived.spnYearmonth->value(), 202104);
  // Archived documents may be printed for other months than the row's, here from January 2021 to
  // December 2024.
  EXPECT_EQ(archived.spnYearmonth->minimum(), 202101);
  EXPECT_EQ(archived.spnYearmonth->maximum(), 202412);
  EXPECT_EQ(archived.edtStarting->text(), "B002");
}

TEST_F(PayslipFormTest, PayslipsOfAnUnprocessedPayrollCannotBePrinted) {
  // One missing end of the period is enough to count as unprocessed.
  SetPreference("uplvedate1=null");
  OnPayRow("A001", "202405", false);
  TfrmReports form;
  form.SetTag(200035);
  // The answer is prepared before Show, because the message already comes up while the form opens.
  Driver->AnswerMessage("Please process the payroll first");
  Driver->Show(form);
  Driver->Screenshot(&form, "payslip unprocessed");
  ASSERT_FALSE(Driver->Messages().empty());
  EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Warning);
  // The form stays open after the warning, but its OK button is disabled and so nothing can be
  // printed from it.
  EXPECT_FALSE(form.cmdOK->isEnabled());
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

// An exception in the middle of printing must end as a failed result with its text, and the
// clean-up of the queries has to happen all the same.
TEST_F(PayslipRunTest, AThrowingHookIsToldAndTheNextPrintWorks) {
  // Takes the place of the payslip's own handler for this event, which runs while the queries are
  // open and the scroll handler is set.
  Container->Hooks().RegisterEvent("ppPayvrdetBeforeGenerate", [](report::TReportContext&) {
    throw std::runtime_error("notes broken");
  });
  const TReportResult failed = Run->Run(Criteria(200035, "202405"));
  EXPECT_EQ(failed.Outcome, TRunOutcome::Failed);
  EXPECT_THAT(failed.Message, HasSubstr("notes broken"));
  EXPECT_EQ(Shown->Status, "Error");
  for (auto* query : {&Qry->qryPayvr, &Qry->qryPayvr2, &Qry->qryPayvrotinc})
    EXPECT_FALSE(query->Active());
  EXPECT_FALSE(Qry->qryPayvr.AfterScroll);
  EXPECT_FALSE(Qry->qryPayvrotinc.RequestLive());
  // Registering the same name again replaces the throwing handler, so the next run goes through on
  // the same container.
  Container->Hooks().RegisterEvent("ppPayvrdetBeforeGenerate", [](report::TReportContext&) {});
  EXPECT_EQ(Run->Run(Criteria(200035, "202405")).Outcome, TRunOutcome::Printed);
}

TEST_F(PayslipRunTest, PayslipsAsSpreadsheetKeepAmountsNumeric) {
  TReportCriteria c = Criteria(200035, "202405", "A001", "A001");
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/payvr.xls";
  // The name given ends in .xls, but the file is written as .xlsx, and the message names the file
  // really created.
  ASSERT_EQ(Run->Run(c).Message, Folder + "/payvr.xlsx created successfully");
  // An xlsx file is a zip archive: the cells' numbers are in the sheet, the texts in the shared
  // strings. Both parts are read with the unzip program, which must be installed.
  const auto sheet = report::testing::RunProgram(
      {"unzip", "-p", Folder + "/payvr.xlsx", "xl/worksheets/sheet1.xml"});
  const auto strings =
      report::testing::RunProgram({"unzip", "-p", Folder + "/payvr.xlsx", "xl/sharedStrings.xml"});
  ASSERT_EQ(sheet.Exit, 0);
  EXPECT_THAT(strings.Output, HasSubstr("PAYROLL VOUCHER FOR THE MONTH OF MAY 2024"));
  EXPECT_THAT(strings.Output, HasSubstr("(Employer: 1,234)"));
  // Basic pay and the EPF deduction are numbers, not texts.
  EXPECT_THAT(sheet.Output, HasSubstr("<v>1760</v>"));
  EXPECT_THAT(sheet.Output, HasSubstr("<v>330</v>"));
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(PayslipFormTest, EachPayrollDocumentShowsItsCaptionMonthAndBounds) {
  OnPayRow("A001", "202405", false);
  // Hides the TCase of the field tests within this function.
  struct TCase {
    int32_t Tag;
    const char* Caption;
    const char* Output;
    int32_t Lower, Upper;
  };
  // The 2000xx tags are the open documents and are held to one month; the 3000xx tags are their
  // archived counterparts and span whole years.
  const TCase cases[] = {
      {200035, "Print Payroll Voucher", "Output Options (REPPAYVR.RTM)", 202405, 202405},
      {200040, "Print Overtime Voucher", "Output Options (REPOTVR.RTM)", 202405, 202405},
      {200045, "Print Allowance Voucher", "Output Options (REPADVVR.RTM)", 202405, 202405},
      {300025, "Print Payroll Voucher For Archived Payroll", "Output Options (REPPAYVR.RTM)",
       202101, 202412},
      {300030, "Print Overtime Voucher For Archived Payroll", "Output Options (REPOTVR.RTM)",
       202101, 202412},
      {300035, "Print Allowance Voucher For Archived Payroll", "Output Options (REPADVVR.RTM)",
       202101, 202412},
  };
  for (const TCase& c : cases) {
    // A new form for each tag, since the caption, bounds and proposals are set up when it shows.
    TfrmReports form;
    form.SetTag(c.Tag);
    Driver->Show(form);
    Driver->Screenshot(&form, QString("tag %1").arg(c.Tag));
    EXPECT_EQ(form.windowTitle().toStdString(), c.Caption);
    EXPECT_EQ(form.grpOutput->title().toStdString(), c.Output);
    EXPECT_EQ(form.spnYearmonth->minimum(), c.Lower) << c.Tag;
    EXPECT_EQ(form.spnYearmonth->maximum(), c.Upper) << c.Tag;
    // The month proposed is that of the pay row the table stands on, for the archived forms too,
    // although this row is an open one.
    EXPECT_EQ(form.spnYearmonth->value(), 202405) << c.Tag;
    EXPECT_EQ(form.edtStarting->text(), "A001") << c.Tag;
    EXPECT_TRUE(form.cmdOK->isEnabled()) << c.Tag;
    EXPECT_EQ(QApplication::focusWidget(), form.edtStarting) << c.Tag;
    form.close();
  }
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

// The advance voucher's form, opened from the advances browser on a row.
class AdvanceVoucherForm : public VoucherRunTest {
 protected:
  void SetUp() override {
    VoucherRunTest::SetUp();
    if (HasFatalFailure()) return;
    // The form loads its template when it first shows: start-up has written them.
    ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  }
  // The driver is dropped before the browser's query is closed and the data modules go. Qry is
  // asked for in case SetUp failed before it was there.
  void TearDown() override {
    Driver.reset();
    if (Qry) Qry->qryLeaveadv.Close();
    VoucherRunTest::TearDown();
  }
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(AdvanceVoucherForm, ProposesTheBrowsersAdvanceAndPrintsTheDay) {
  Leave("A001", "AV", "2024-05-03", "1250.50");
  Leave("B002", "AV", "2024-05-03", "300");
  Leave("B002", "AV", "2024-05-17", "80");
  // The browser stands on Bala's advance of 17 May.
  tolvan::TTOLVANQuery& advances = Qry->qryLeaveadv;
  // The browser's query is opened by the test in place of the browser; the form takes its
  // proposals from the row this query stands on.
  advances.ParamByName("cTrantype")->SetAsString("AV");
  advances.ParamByName("nYear")->SetAsInteger(2024);
  advances.Open();
  advances.Last();
  // Makes sure that the last row is Bala's, because the proposals checked below depend on it.
  ASSERT_EQ(advances.FieldByName("eno")->AsString(), "B002");
  TfrmReports form;
  form.SetTag(500030);
  Driver->Show(form);
  Driver->Screenshot(&form, "advance voucher");
  EXPECT_EQ(form.windowTitle(), "Print Advance Voucher");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpAddcrit->isVisible());
  EXPECT_TRUE(form.datDatetaken->isVisible());
  EXPECT_FALSE(form.spnYearmonth->isVisible());
  EXPECT_FALSE(form.chkSummary->isVisible());
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  EXPECT_EQ(form.edtStarting->text(), "B002");
  EXPECT_EQ(form.edtEnding->text(), "B002");
  // The date comes from the browser's row and replaces the report month, whose field is hidden for
  // this voucher.
  EXPECT_EQ(form.datDatetaken->date(), QDate(2024, 5, 17));
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPADVVR.RTM)");
  EXPECT_EQ(QApplication::focusWidget(), form.edtStarting);
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  ASSERT_EQ(Last().Pages.size(), 1u);
  EXPECT_EQ(TextOf(Last().Pages[0], "ppLabel113"), "Advance Taken On 17/05/2024");
  EXPECT_EQ(TextOf(Last().Pages[0], "ppDBText101"), "RM80.00");
  // Everyone's advances of the 3rd.
  Driver->Clear(form.edtStarting);
  // With both numbers empty the range takes in all employees, so the date alone selects: Aminah
  // and Bala on 3 May.
  Driver->Clear(form.edtEnding);
  form.datDatetaken->setDate(QDate(2024, 5, 3));
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 2u);
  EXPECT_EQ(Last().Pages.size(), 2u);
  // The browser's query is left where it stood.
  EXPECT_TRUE(advances.Active());
  EXPECT_EQ(advances.FieldByName("eno")->AsString(), "B002");
}

}  // namespace
}  // namespace lumen
