// The statutory lists on the fixture company: the EPF, SOCSO, EIS and PCB
// list against the statutory files of the open month and its deduction
// choices, the HRDF report's year to date, Form PCB 2 and the Form E
// reference list into the page model; their layouts saved as templates and
// reloaded; one list into PDF and one into a spreadsheet.
#include "reports/statutorylists.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "payroll/statfiles.h"
#include "reportengine/qt/qtdevices.h"
#include "reports/layouts/formelist.h"
#include "reports/reporttemplates.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tolvan::Currency;

// Runs the statutory lists through TReportRun on the fixture company and compares the pages caught
// by the "Screen" device with amounts worked out from its pay rows. Small helpers build the
// criteria and cut amounts out of the fixed-position statutory files, so that list and files can
// be compared as Currency. Lines and AmountOf read the latest printed document, so a test first
// asserts that its run printed. A template found in the folder replaces the built-in layout, so
// tests that compare the two print first and write the templates afterwards. Form E is tested both
// with a hand-made query and through the run that gathers its data.
TReportCriteria EpfList(TDeductionChoice choice, const char* first = "202405",
                        const char* last = "202405") {
  TReportCriteria c;
  c.Tag = 800035;
  c.FirstMonth = first;
  c.LastMonth = last;
  c.Deductions = choice;
  return c;
}

// No employee numbers are set, so the range runs from beginning to end unless a test narrows it.
TReportCriteria Hrdf(const char* month) {
  TReportCriteria c;
  c.Tag = 800105;
  c.ReportMonth = month;
  return c;
}

// Read as binary so that the CR LF pairs Record splits on stay in the text. A file that cannot be
// opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The line of `text` starting with `mark` (lines end in CR LF).
std::string Record(const std::string& text, char mark) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    // Just the first character is compared and the first match wins; the line comes back without
    // its CR LF, so callers can count positions from 0.
    if (text[at] == mark) return text.substr(at, end - at);
    at = end + 2;
  }
  // No line begins with the mark. The caller gets an empty string, which the size check on the EPF
  // record would catch.
  return {};
}

// Reads a field of whole ringgit; going through a number drops the leading zeros, so 0000748
// becomes 748.
Currency Ringgit(const std::string& digits) {
  return Currency::Parse(std::to_string(std::stoll(digits)));
}
Currency Sen(const std::string& digits) {
  return Currency::Parse(std::to_string(std::stoll(digits) / 100) + "." +
                         std::to_string(std::stoll(digits) % 100 + 100).substr(1));
}

TEST_F(StatutoryListsTest, EpfListOfTheOpenMonthStatesWhatTheStatutoryFilesState) {
  ASSERT_EQ(Run->Run(EpfList(TDeductionChoice::All)).Outcome, TRunOutcome::Printed);
  // The statutory files get a folder of their own, apart from the data folder where report
  // templates are looked for.
  const std::string out = Folder + "/exports";
  fs::create_directory(out);
  WriteEpfFile(out);
  WriteSocsoEisFiles(out);
  const TStatFileResult pcb = WritePcbFile(out);
  // The path is taken with front() further down, which needs at least one entry.
  ASSERT_EQ(pcb.Paths.size(), 1u);

  const std::string epf = Record(FileText(out + "/EPFFORMA"), '3');
  // The two amounts read next are seven digits each, at 19 and 26, and the second ends exactly at
  // 33. A record of another length would mean that the positions no longer hold.
  ASSERT_EQ(epf.size(), 33u);
  // The employer's share stands before the employee's in the record, the reverse of the order in
  // which the list prints them.
  EXPECT_EQ(AmountOf("sumerepf"), Ringgit(epf.substr(19, 7)));
  EXPECT_EQ(AmountOf("sumeeepf"), Ringgit(epf.substr(26, 7)));
  const std::string socso = Record(FileText(out + "/BRG8A.TXT"), 'T');
  const std::string eis = Record(FileText(out + "/BRG8ASIP.TXT"), 'T');
  // This total holds both shares: 14.75 + 8.75 from the employees and 51.65 + 30.65 from the
  // employer make 105.80.
  EXPECT_EQ(AmountOf("sumtsocso"), Sen(socso.substr(8, 14)));
  EXPECT_EQ(AmountOf("sumteis"), Sen(eis.substr(8, 14)));
  const std::string header = Record(FileText(pcb.Paths.front()), 'H');
  EXPECT_EQ(AmountOf("sumpcbdeduct"), Sen(header.substr(27, 10)));
  // And those are the pay table's sums of the month.
  EXPECT_EQ(AmountOf("sumeeepf"), Currency::Parse("748"));
  EXPECT_EQ(AmountOf("sumtsocso"), Currency::Parse("105.80"));
  EXPECT_EQ(AmountOf("sumpcbdeduct"), Currency::Parse("145.90"));
  // Value answers text, and the sum comes without its trailing zero, hence 145.9 here and 145.90
  // on the page.
  EXPECT_EQ(Value("select sum(pcbdeduct) from payin where monthyear='202405'"), "145.9");
  EXPECT_THAT(Lines(), Contains("4 employees listed. Ee': 748 23.50 9.40 145.90"));
}

TEST_F(StatutoryListsTest, EpfListPrintsFourLinesPerEmployeeWithItsFormats) {
  ASSERT_EQ(Run->Run(EpfList(TDeductionChoice::With)).Outcome, TRunOutcome::Printed);
  // ElementsAre fixes the order and allows no further line, so Chong, who has no deductions, must
  // be absent. Bala's EPF base is his forepf of 1,800 while his SOCSO base stays at the basic pay
  // of 1,800.50; Aminah has no forepf, so both show her basic pay. EPF prints without decimals and
  // a zero EPF prints nothing, which is why Devi's lines have one amount fewer. Aminah's totals
  // add both shares: 550 + 715 = 1,265.
  EXPECT_THAT(
      Lines(),
      ElementsAre("Syarikat Maju (12345-A) Date: 05/03/2024",
                  "EPF, Socso, EIS And PCB Deduction List Page: 1",
                  "For May 2024 And For Employee Numbers From Beginning To End (With Deductions)",
                  "Number Name New/Old I/C # EPF # Socso # EIS I/Tax #",
                  "A001 Aminah binti Hassan 850101-14-5678 1234567 850101145678 SG 10234567080",
                  "Amt. For EPF Comp.: 3,000.00 Ee': 550 14.75 5.90 0.00",
                  "Amt. For Socso/EIS Comp.: 3,000.00 Er': 715 51.65 5.90",
                  "Totals: 1,265 66.40 11.80 0.00", "B002 Bala a/l Muthu 7654321 A1234567",
                  "Amt. For EPF Comp.: 1,800.00 A1234567 Ee': 198 8.75 3.50 25.40",
                  "Amt. For Socso/EIS Comp.: 1,800.50 Er': 234 30.65 3.50",
                  "Totals: 432 39.40 7.00 25.40", "D004 Devi 900202-10-1111 OG 20345678090",
                  "Amt. For EPF Comp.: 6,000.00 Ee': 0.00 0.00 120.50",
                  "Amt. For Socso/EIS Comp.: 6,000.00 Er': 0.00 0.00", "Totals: 0.00 0.00 120.50",
                  "3 employees listed. Ee': 748 23.50 9.40 145.90", "Er': 949 82.30 9.40",
                  "Totals: 1,697 105.80 18.80 145.90"));
  // The run leaves the heading's text in its control row, where it can still be read after
  // printing.
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repepflst'"),
            "For May 2024 And For Employee Numbers From Beginning To End (With Deductions)");
}

TEST_F(StatutoryListsTest, EpfListChoicesSelectByEachPayRowsDeductions) {
  struct TCase {
    const char* Name;
    TDeductionChoice Choice;
    std::vector<std::string> Listed;
  };
  // The choice is made for each pay row, not for each employee. Over April and May, Bala therefore
  // appears under both "with" (May) and "without" (April), while Chong's single row puts him under
  // "without" and "all".
  const TCase cases[] = {
      {"with", TDeductionChoice::With, {"A001", "B002", "D004"}},
      {"without", TDeductionChoice::Without, {"B002", "C003"}},
      {"all", TDeductionChoice::All, {"A001", "B002", "C003", "D004"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(Run->Run(EpfList(c.Choice, "202404", "202405")).Outcome, TRunOutcome::Printed);
    std::vector<std::string> listed;
    // The employee numbers are picked by element name, since Lines would give them joined with the
    // rest of the printed line.
    for (const auto& page : Printed.back().Pages)
      for (const report::TPageText& text : page.Texts)
        if (text.Element == "eno") listed.push_back(text.Text);
    EXPECT_EQ(listed, c.Listed);
  }
  // Bala's April row has no deductions: with deductions only May is summed.
  ASSERT_EQ(Run->Run(EpfList(TDeductionChoice::With, "202404", "202405")).Outcome,
            TRunOutcome::Printed);
  // Had the April row been counted too, the base would read 3,601.00, twice 1,800.50.
  EXPECT_THAT(Lines(), Contains("Amt. For Socso/EIS Comp.: 1,800.50 Er': 234 30.65 3.50"));
  EXPECT_THAT(Lines(), Contains(HasSubstr("From April 2024 To May 2024 And For Employee Numbers "
                                          "From Beginning To End (With Deductions)")));
}

TEST_F(StatutoryListsTest, HrdfReportSumsTheWholeYearAndKeepsToTheRange) {
  ASSERT_EQ(Run->Run(Hrdf("202403")).Outcome, TRunOutcome::Printed);
  // The year to date takes in months after the one asked for: Aminah's 120.00 is January, March,
  // April and May at 30 each, and Bala's 18.00 comes from May. Her 2021 rows stay out. Chong and
  // Devi have no HRDF in the year and are not listed.
  EXPECT_THAT(Lines(),
              ElementsAre("Syarikat Maju (12345-A) Date: 05/03/2024",
                          "HRDF Report For Employee Numbers Beginning To End And The Month Of "
                          "March 2024 Page: 1",
                          "Number Name HRDF For The Month HRDF Year To Date",
                          "A001 Aminah binti Hassan 30.00 120.00", "B002 Bala a/l Muthu 0.00 18.00",
                          "E005 Ezra 0.00 10.00", "3 employees listed. 30.00 148.00"));
  TReportCriteria c = Hrdf("202405");
  // The end number is compared as text: B002 sorts before "C" and stays, while E005 sorts after it
  // and drops out.
  c.EndNumber = "C";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Lines(), Contains("B002 Bala a/l Muthu 18.00 18.00"));
  EXPECT_THAT(Lines(), Not(Contains(HasSubstr("Ezra"))));
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='rephrdf'"), "False");
  // The run must close its query, whatever range it printed.
  EXPECT_FALSE(Qry->qryHrdf.Active());
}

TEST_F(StatutoryListsTest, FormPcb2PrintsAPagePerEmployeeOfTheYear) {
  const std::string devi = Value("select record from empdata where eno='D004'");
  const std::string bala = Value("select record from empdata where eno='B002'");
  const std::string ezra = Value("select record from empdata where eno='E005'");
  // Ezra has neither a new nor an old identity card number, so this passport number is the one his
  // page can show.
  Sql("update empdata set epassport='K1234567' where eno='E005'");
  Append("pcb2", {{"erecno", devi},
                  {"year", "2024"},
                  {"janpcbamt", "120.5"},
                  {"janpcbrct", "R-0101"},
                  {"janpcbdate", "2024-02-10"},
                  {"febpcbamt", "100"},
                  {"jancp38amt", "50"},
                  {"inctype1", "Arrears 2023"},
                  {"month1", "12"},
                  {"year1", "2023"},
                  {"pcbamt1", "35"}});
  Append("pcb2", {{"erecno", bala}, {"year", "2024"}, {"janpcbamt", "25.4"}});
  Append("pcb2", {{"erecno", ezra}, {"year", "2024"}, {"marpcbamt", "5"}});
  // Same employee, other year: the 999 must not reach Devi's page for 2024.
  Append("pcb2", {{"erecno", devi}, {"year", "2023"}, {"janpcbamt", "999"}});
  TReportCriteria c;
  c.Tag = 800120;
  c.Year = 2024;
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  const report::TReportDocument& doc = Printed.back();
  // The pages are indexed next, so their number is asserted first. They follow the employees,
  // Bala, Devi, Ezra, and not the order in which the rows were added.
  ASSERT_EQ(doc.Pages.size(), 3u);
  const auto bPage = report::testing::PageLines(doc.Pages[0]);
  const auto dPage = report::testing::PageLines(doc.Pages[1]);
  const auto ePage = report::testing::PageLines(doc.Pages[2]);
  // Bala has no new identity card number, so the old one is printed; Devi's page shows her new one
  // and Ezra's the passport number.
  EXPECT_THAT(bPage, Contains("I/C / Passport No.: A1234567"));
  // The section for previous years is left out when the row has no such income; Devi's row has
  // one, so it appears on hers.
  EXPECT_THAT(bPage, Not(Contains(HasSubstr("Previous Years"))));
  EXPECT_THAT(dPage, Contains("Employee: Devi"));
  EXPECT_THAT(dPage, Contains("I/C / Passport No.: 900202-10-1111"));
  EXPECT_THAT(dPage, Contains("January 120.50 R-0101 10/02/2024 50.00"));
  // January 120.50 and February 100 make 220.50. The 35.00 for arrears of 2023 is printed in its
  // own section and is not part of this total.
  EXPECT_THAT(dPage, Contains("Total 220.50 50.00"));
  EXPECT_THAT(dPage, Contains("Arrears 2023 12/2023 35.00"));
  EXPECT_THAT(dPage, Not(Contains(HasSubstr("999"))));
  EXPECT_THAT(ePage, Contains("I/C / Passport No.: K1234567"));
  // Unlike the EPF list, this form leaves no control row behind.
  EXPECT_EQ(Value("select count(*) from repctrl"), "0");
}

TEST(FormEListTexts, StatusAndContractEndFollowTheirRules) {
  // The number is kept in front of the text, and both 0 and 6 read as Others.
  EXPECT_EQ(EmployeeStatusText("2"), "2-Permanent");
  EXPECT_EQ(EmployeeStatusText("4"), "4-Part-time");
  EXPECT_EQ(EmployeeStatusText("0"), "0-Others");
  EXPECT_EQ(EmployeeStatusText("6"), "6-Others");
  const double left = tolvan::EncodedDate(2023, 6, 15);
  const double end = tolvan::EncodedDate(2025, 1, 31);
  // The contract's own end date comes first, then the leaving date. With neither, given as 0, the
  // text is 31 December of the year after the one asked for, so 2023 gives 31-12-2024.
  EXPECT_EQ(ContractEndText(end, left, 2023), "31-01-2025");
  EXPECT_EQ(ContractEndText(0, left, 2023), "15-06-2023");
  EXPECT_EQ(ContractEndText(0, 0, 2023), "31-12-2024");
}

TEST_F(StatutoryListsTest, FormEListPrintsTwoLinesPerEmployeeTotalsAndCounts) {
  // Each employee changed here takes another path to the end date: Aminah has a contract end, Bala
  // a leaving date, and Chong neither.
  Sql("update empdata set estatus=3, econenddate='2025-01-31' where eno='A001'");
  Sql("update empdata set estatus=6, eleft='2024-06-15', ejoin='2024-01-02' where eno='B002'");
  Sql("update empdata set estatus=0 where eno='C003'");
  // This test prints without the run, so it adds the control row for the heading itself.
  Sql("insert into repctrl (reportname, coname, str1, int1, prgdate) values ('repecp8d', "
      "'SYARIKAT MAJU', '2024', 2024, '2024-05-31')");
  tolvan::TTOLVANQuery control;
  control.SetSessionName("Default");
  control.SetDatabaseName("MyData");
  control.SetSQLText("select * from repctrl where reportname='repecp8d'");
  control.Open();
  tolvan::TDataSource controlSource;
  controlSource.SetDataSet(&control);
  report::TReportPipeline* pipeline = Container->Pipelines().Find("pDbrepctrl");
  // The pipeline's own source is kept, because the one set next is a local object that ends with
  // this test.
  tolvan::TDataSource* before = pipeline->DataSource();
  pipeline->SetDataSource(&controlSource);
  // A stand-alone query supplies the field names the layout prints. The allow column is not filled
  // by the fixture and serves for amounts that should show as zero, and the comparison with A001
  // makes Aminah the one with Yes.
  Qry->qryEcp8d.SetSQLText(
      "select b.ename, b.enewicno, b.eitaxno, b.estatus, b.econenddate, b.ejoin, b.eleft, '1' as "
      "empcat, b.eno='A001' as etaxbyer, b.enumchild, b.enumchildamt, sum(a.basic) as grossamt, "
      "sum(a.allow) as bik, sum(a.allow) as vola, sum(a.allow) as esos, sum(a.allow) as "
      "taxfreeallow, sum(a.allow) as tp1relief, sum(a.allow) as tp1zakat, sum(a.eeepf) as eeepf, "
      "sum(a.eesocso) as eesocso, sum(a.allow) as medins, sum(a.allow) as zakat, "
      "sum(a.pcbdeduct) as pcb, sum(a.cp38) as cp38 from payin a left join empdata b on "
      "(a.erecno=b.record) where left(a.monthyear,4)='2024' group by b.ename order by b.ename");
  Qry->qryEcp8d.Open();
  report::TReportComponent& report = Container->ppReport;
  report.SetDeviceType("Screen");
  const report::TPrintResult printed = report.Print();
  // Saved as its template and loaded back, the layout prints the same pages.
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ASSERT_TRUE(LoadReportTemplate(report, "repEcp8d.rtm", true, Folder));
  const report::TPrintResult reloaded = report.Print();
  Qry->qryEcp8d.Close();
  // Put back before the outcomes are asserted, so that a failed outcome cannot leave the pipeline
  // pointing at the local source.
  pipeline->SetDataSource(before);
  ASSERT_EQ(printed.Outcome, report::TPrintOutcome::Written) << printed.Reason;
  ASSERT_EQ(reloaded.Outcome, report::TPrintOutcome::Written) << reloaded.Reason;
  ASSERT_EQ(Printed.size(), 2u);
  EXPECT_EQ(Printed[0].Pages, Printed[1].Pages);
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("SYARIKAT MAJU Date: 31/05/2024"));
  EXPECT_THAT(lines,
              Contains("Employee Reference List For Form E / C.P.8d (Return On "
                       "Remuneration From Employment) For The Year Ended 31/12/2024 Page: 1"));
  // Aminah has four pay rows in 2024: 4 x 3,000 = 12,000, EPF 4 x 550 = 2,200 and SOCSO 4 x 14.75
  // = 59. The two rows of 2021 are kept out by the year.
  EXPECT_THAT(lines, Contains("1 Aminah binti Hassan 850101-14-5678 1 Yes 0 12,000.00 0.00 0.00 "
                              "0.00 0.00 0.00 0.00 2,200 59 0 0.00 0.00 0.00"));
  EXPECT_THAT(lines, Contains("SG 10234567080 3-Contract 31-01-2025"));
  EXPECT_THAT(lines, Contains("6-Others 15-06-2024"));
  EXPECT_THAT(lines, Contains("0-Others 31-12-2025"));
  // Gross pay is 12,000 + 3,601 + 1,000 + 6,000 + 900 = 23,501. SOCSO is 59 + 8.75 = 67.75,
  // printed in whole ringgit as 68.
  EXPECT_THAT(
      lines,
      Contains(("Totals: 23,501.00 0.00 0.00 0.00 0.00 0.00 0.00 2,398 68 0 0.00 145.90 50.00")));
  EXPECT_THAT(lines, Contains("No. Of Employees As At 31/12/2024 5"));
  // Bala is the one who joined in 2024 and also the one who left; the two subject to PCB are Bala
  // and Devi.
  EXPECT_THAT(lines, Contains("No. Of New Employees: 1"));
  EXPECT_THAT(lines, Contains("No. Of Employees Subject To PCB: 2"));
  EXPECT_THAT(lines, Contains("No. Of Employees Who Left: 1"));
}

// Form E's reference list from the run: the employees' identity data
// checked first; then per employee the year's pay rows, benefits and TP1
// lines gathered, and one person under two records joined into one line.
TEST_F(StatutoryListsTest, FormERunChecksIdentitiesAndGathersTheYear) {
  TReportCriteria c;
  c.Tag = 800110;
  c.Year = 2024;
  // The run changes this query's text while it works; the copy lets the end of the test check that
  // it was put back.
  const std::string sql = Qry->qryEcp8d.SQL().Text();
  Sql("update empdata set emstatus='Single', enumchild=2, enumchildamt=4000 where eno='D004'");
  EXPECT_EQ(Run->Run(c).Outcome, TRunOutcome::Failed);
  EXPECT_TRUE(Printed.empty());
  // The check gathers every complaint into one message, in order of employee number, instead of
  // stopping at the first. Aminah has no entry, and Bala's old identity card number does not spare
  // him.
  EXPECT_EQ(Shown->Texts("message").back(),
            "3 0 Code: B002, Name: Bala a/l Muthu - No I/C or passport number present\r\n"
            "Code: C003, Name: Chong Wei - No I/C or passport number present\r\n"
            "Code: D004, Name: Devi - Single and children more than 0\r\n"
            "Code: E005, Name: Ezra - No I/C or passport number present");
  EXPECT_EQ(Shown->Status, "Error");

  Sql("update empdata set epassport='K 123-4567' where eno in ('B002', 'C003', 'E005')");
  // Being married makes Devi's two children acceptable, so the second run can pass the identity
  // check.
  Sql("update empdata set emstatus='Married', ewifework=false where eno='D004'");
  // Devi again under a second record, left in March.
  const int32_t devi = std::stoi(Value("select record from empdata where eno='D004'"));
  // The name and identity card number are the same as on D004, which lets the list join the two
  // records into one line.
  const int32_t again = Append("empdata", {{"eno", "F006"},
                                           {"ename", "Devi"},
                                           {"enewicno", "900202-10-1111"},
                                           {"eleft", "2024-03-31"}});
  Pay(again, "202403", {{"basic", "500"}, {"eeepf", "55"}});
  Append("eaben", {{"erecno", std::to_string(devi)},
                   {"year", "2024"},
                   {"itaxbyer", "100"},
                   {"housekeep", "1000"},
                   {"amt1", "200"},
                   {"vola", "300"},
                   {"residence", "50"},
                   {"tp1relief", "999"}});
  // The TP1 lines replace the benefits row's reliefs: Aminah's ends at 0.
  Append("eaben", {{"erecno", Value("select record from empdata where eno='A001'")},
                   {"year", "2024"},
                   {"tp1zakat", "77"}});
  // Looks up an allowance by its code and adds it when missing. min over no rows gives a null,
  // which may arrive as an empty text or as NULL, so both are taken as not found.
  auto code = [this](const std::string& which) {
    const std::string found = Value("select min(record) from taxallow where code='" + which + "'");
    if (!found.empty() && found != "NULL") return found;
    return std::to_string(Append("taxallow", {{"code", which}}));
  };
  const std::string medins = code("EDUMEDINS"), zakat = code("ZAKATREBATE"), life = code("LIFE");
  auto tp1 = [this, devi](const char* type, const char* month) {
    return std::to_string(
        Append("tp1", {{"erecno", std::to_string(devi)}, {"monthyear", month}, {"type", type}}));
  };
  auto line = [this](const std::string& tp1, const std::string& allowance, const char* amount,
                     const char* medical = "False") {
    Append("tp1d",
           {{"tp1recno", tp1}, {"allowrecno", allowance}, {"amt", amount}, {"ismedins", medical}});
  };
  // The second one is dated December 2023, so its line of 999 must stay out of the 2024 list.
  const std::string march = tp1("tp1", "202403"), lastYear = tp1("tp1", "202312");
  line(march, medins, "800", "True");
  line(march, medins, "100");  // not medical insurance, and no other relief either
  line(march, zakat, "120");
  line(march, life, "1500");
  line(lastYear, zakat, "999");
  // The type decides the column: this 250 goes to the tax-free allowances, although it uses the
  // same allowance as the 1,500 counted as relief.
  line(tp1("taxex", "202405"), life, "250");

  const TReportResult result = Run->Run(c);
  ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("SYARIKAT MAJU Date: 31/05/2024"));
  EXPECT_THAT(lines, Contains(HasSubstr("For The Year Ended 31/12/2024 Page: 1")));
  // The zakat of 77 on her benefits row does not show: she has no TP1 lines, and those are what
  // counts.
  EXPECT_THAT(lines, Contains("1 Aminah binti Hassan 850101-14-5678 3 No 0 12,000.00 0.00 0.00 "
                              "0.00 0.00 0.00 0.00 2,200 59 0 0.00 0.00 0.00"));
  // Gross pay joins both records, 6,000 + 500, and EPF is the second record's 55. Benefits are 100
  // + 1,000 + 200 = 1,300, and the next column is 300 + 50 = 350. Then come 250 tax-free, 1,500
  // relief, which replaces the 999 of the benefits row, and 120 zakat. Medical insurance is 800
  // without the unmarked 100.
  EXPECT_THAT(lines, Contains("4 Devi 900202-10-1111 2 Yes 2 4,000 6,500.00 1,300.00 350.00 0.00 "
                              "250.00 1,500.00 120.00 55 0 800 0.00 120.50 50.00"));
  EXPECT_THAT(lines, Contains("OG 20345678090 2-Permanent 31-12-2025"));
  EXPECT_THAT(lines, Contains("No. Of Employees As At 31/12/2024 5"));
  // The second record left in March, but the joined person is still employed under the first, so
  // nobody counts as having left.
  EXPECT_THAT(lines, Contains("No. Of Employees Who Left: 0"));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='repecp8d'"), "2024");
  EXPECT_EQ(Value("select int1 from repctrl where reportname='repecp8d'"), "2024");
  // The query must come back as it was, closed and without its progress handler, or the next run
  // would start from changed text.
  EXPECT_EQ(Qry->qryEcp8d.SQL().Text(), sql);
  EXPECT_FALSE(Qry->qryEcp8d.Active());
  EXPECT_FALSE(Qry->qryEcp8d.OnQueryProgress);
  // The gauge was filled when the rows were there, and hidden at the end.
  EXPECT_THAT(Shown->Texts("gauge"), Contains("100"));
  EXPECT_EQ(Shown->Texts("gauge").back(), "hidden");
}

TEST_F(StatutoryListsTest, LayoutsSavedAsTemplatesPrintTheSamePages) {
  TReportCriteria pcb2;
  pcb2.Tag = 800120;
  pcb2.Year = 2024;
  // Without this row the Form PCB 2 run would have no data and would not print.
  Append("pcb2", {{"erecno", Value("select record from empdata where eno='D004'")},
                  {"year", "2024"},
                  {"janpcbamt", "120.5"}});
  const TReportCriteria runs[] = {EpfList(TDeductionChoice::All), Hrdf("202405"), pcb2};
  // The first pass comes before the templates are written, so it prints from the built-in layouts.
  for (const TReportCriteria& c : runs) ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (const char* file : {"repEpfls.rtm", "repHrdf.rtm", "repPcb2.rtm", "repEcp8d.rtm"})
    EXPECT_TRUE(fs::exists(Folder + "/" + file)) << file;
  // The same criteria in the same order now print from the files, so document i + 3 is the
  // counterpart of document i.
  for (const TReportCriteria& c : runs) {
    const TReportResult result = Run->Run(c);
    ASSERT_EQ(result.Outcome, TRunOutcome::Printed)
        << ::testing::PrintToString(Shown->Texts("message"));
  }
  ASSERT_EQ(Printed.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Asserted before the pages are compared one by one, since the loop indexes both documents by
    // the first one's page count.
    ASSERT_EQ(Printed[i].Pages.size(), Printed[i + 3].Pages.size());
    for (size_t p = 0; p < Printed[i].Pages.size(); ++p)
      EXPECT_EQ(Printed[i].Pages[p], Printed[i + 3].Pages[p]);
  }
  // The last run was Form PCB 2, and the component keeps the path of the template it loaded.
  EXPECT_EQ(Container->ppReport.TemplateFile(), Folder + "/repPcb2.rtm");
}

TEST_F(StatutoryListsTest, EpfListAsPdfReadsBackAsItsGoldenText) {
  // File output needs the Qt devices; the fixture itself registers just the "Screen" device.
  report::RegisterQtReportDevices();
  TReportCriteria c = EpfList(TDeductionChoice::All);
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/epf.pdf";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/epf.pdf created successfully");
  // The program pdftotext must be installed. It keeps the page's arrangement and writes to
  // standard output, which is captured for the comparison.
  const report::testing::TProgramRun text =
      report::testing::RunProgram({"pdftotext", "-layout", Folder + "/epf.pdf", "-"});
  ASSERT_EQ(text.Exit, 0);
  const std::string golden = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/epflist.txt";
  // With this variable set the golden file is rewritten before it is read, so that run compares
  // the output with itself; the new file has to be read through by hand.
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  EXPECT_EQ(text.Output, FileText(golden));
}

TEST_F(StatutoryListsTest, HrdfReportAsSpreadsheetKeepsAmountsNumeric) {
  TReportCriteria c = Hrdf("202403");
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/hrdf.xlsx";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/hrdf.xlsx created successfully");
  // An xlsx file is a zip archive: the cells are in the sheet's part and their texts in the shared
  // strings, so the two are read separately.
  const auto sheet = report::testing::RunProgram(
      {"unzip", "-p", Folder + "/hrdf.xlsx", "xl/worksheets/sheet1.xml"});
  const auto strings =
      report::testing::RunProgram({"unzip", "-p", Folder + "/hrdf.xlsx", "xl/sharedStrings.xml"});
  ASSERT_EQ(sheet.Exit, 0);
  EXPECT_THAT(strings.Output, HasSubstr("Aminah binti Hassan"));
  EXPECT_THAT(strings.Output, HasSubstr("HRDF Year To Date"));
  // The year to date of 148.00 is a number, not a text.
  const std::regex number("<c r=\"[A-Z]+\\d+\"(?: s=\"\\d+\")?><v>148</v></c>");
  // A text cell carries a type attribute, which the pattern does not allow, so just a numeric cell
  // can match. The total must be found exactly once.
  EXPECT_EQ(std::distance(std::sregex_iterator(sheet.Output.begin(), sheet.Output.end(), number),
                          std::sregex_iterator()),
            1)
      << sheet.Output;
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(StatutoryListsTest, ARefusedTemplateIsToldOnceAndTheBuiltInLayoutPrintsNext) {
  // The file name is in capitals while the message below names repHrdf.rtm: the template is found
  // whatever its case.
  std::ofstream(Folder + "/REPHRDF.RTM", std::ios::binary) << "not a template";
  const TReportResult refused = Run->Run(Hrdf("202405"));
  EXPECT_EQ(refused.Outcome, TRunOutcome::Failed);
  // Exactly one message: the refusal must not be told again on the way out of the failed run.
  ASSERT_EQ(Shown->Texts("message").size(), 1u);
  EXPECT_THAT(Shown->Texts("message").front(),
              HasSubstr("Report file " + Folder + "/repHrdf.rtm cannot be used"));
  EXPECT_TRUE(Printed.empty());
  EXPECT_EQ(Shown->Status, "Error");
  // A run that fails on its template must not leave the query open for the next one.
  EXPECT_FALSE(Qry->qryHrdf.Active());
  // With the file gone the same run object falls back to the built-in layout, which shows that the
  // refusal left nothing behind.
  fs::remove(Folder + "/REPHRDF.RTM");
  ASSERT_EQ(Run->Run(Hrdf("202405")).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Lines(), Contains("A001 Aminah binti Hassan 30.00 120.00"));
}

}  // namespace
}  // namespace lumen
