// The report run on a company folder: the monthly salaries list and the
// overtime/allowance report into the page model, their control rows, the
// totals against the pay table, the queries put back after every run, and
// failures that leave the program able to print again.
#include "reports/reportrun.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/sql/tolvanquery.h"
#include "reportengine/device.h"
#include "reportengine/qt/qtdevices.h"
#include "reportengine/report_fixture.h"
#include "reports/repcon.h"
#include "reports/reports_fixture.h"
#include "reports/reporttemplates.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace report;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Sets up three employees, two paid in May 2024 and one in April, so that a run for May has a row
// to leave out. Messages go to a recorder and screen output to Printed, where the tests read them
// back.
class ReportRunTest : public ReportsDataTest {
 protected:
  void SetUp() override {
    ReportsDataTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before its data is used.
    if (HasFatalFailure()) return;
    Globals().gDataFolderVar = Folder;
    Globals().gPayrollDate = tolvan::EncodedDate(2024, 5, 31);
    Globals().gTempTables[1] = "nc2.dat";
    auto recording = std::make_unique<TRecordingFeedback>();
    // The feedback takes ownership of the recorder. This plain pointer serves the tests until
    // TearDown replaces the feedback.
    Shown = recording.get();
    SetFeedback(std::move(recording));
    // Screen is the default output of the criteria, so a test that sets no output lands in this
    // device.
    RegisterReportDevice("Screen", [this] { return std::make_unique<TModel>(this); });
    Sql("delete from prefer");
    Sql("insert into prefer (coname, conumber, foodb4salary) values ('Syarikat Maju', '12345-A', "
        "false)");
    // Opened after the insert, so the company row is there when a report reads it.
    Mod->tblPrefer.Open();
    Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [](const std::string&) { return true; });
    Run = std::make_unique<TReportRun>(*Container);
    Employee("A001", "Aminah");
    Employee("B002", "Bala");
    Employee("C003", "Chong");
    // Aminah has overtime, EPF and EIS; Bala has a food deduction but neither EPF nor EIS. The
    // check box filters can thus tell the two May rows apart.
    Pay("A001", "202405", "3000.00", "150.00", "0", "330.00", "1.00");
    Pay("B002", "202405", "1800.50", "0", "45.25", "0", "0");
    Pay("C003", "202404", "2500.00", "0", "0", "275.00", "0");
  }
  void TearDown() override {
    // The run refers to the container, so it goes first; both go before the preference table is
    // closed.
    Run.reset();
    Container.reset();
    Mod->tblPrefer.Close();
    // The registered factory captures this fixture and must not stay behind for the next test.
    RegisterReportDevice("Screen", nullptr);
    SetFeedback(nullptr);
    CoreDataTest::TearDown();
  }
  struct TModel : TReportDevice {
    explicit TModel(ReportRunTest* test) : Test(test) {}
    void Output(const TReportDocument& document, const TDeviceJob&) override {
      // The document is copied, so the pages of earlier runs stay available for comparison after
      // later ones.
      Test->Printed.push_back(document);
    }
    ReportRunTest* Test;
  };
  void Employee(const std::string& eno, const std::string& name) {
    Sql("insert into empdata (eno, ename) values ('" + eno + "', '" + name + "')");
  }
  // Adds one pay row and lets the database work out its totals: income is basic plus overtime,
  // deductions are EPF plus EIS, and net pay is the difference. The food deduction enters none of
  // them. Aminah's May row gives 3000 + 150 - 330 - 1 = 2819.
  void Pay(const std::string& eno, const std::string& month, const std::string& basic,
           const std::string& ot10tamt, const std::string& fooddeduct, const std::string& eeepf,
           const std::string& eeeis) {
    // The pay row points to the employee by record number, so Employee must have been called for
    // this number first.
    const std::string record = Value("select record from empdata where eno='" + eno + "'");
    Sql("insert into payin (monthyear, erecno, basic, ot10tamt, fooddeduct, eeepf, eeeis, "
        "ttlincome, ttldeduct, nettpay) values ('" +
        month + "', " + record + ", " + basic + ", " + ot10tamt + ", " + fooddeduct + ", " + eeepf +
        ", " + eeeis + ", " + basic + "+" + ot10tamt + ", " + eeepf + "+" + eeeis + ", " + basic +
        "+" + ot10tamt + "-" + eeepf + "-" + eeeis + ")");
  }
  // The plain case the tests vary: the detailed list for May 2024, all numbers, to the screen.
  TReportCriteria SalaryList() {
    TReportCriteria c;
    c.Tag = 800025;
    c.ReportMonth = "202405";
    return c;
  }
  // The lines of the last printed document, all pages.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    if (Printed.empty()) return lines;
    for (const auto& page : Printed.back().Pages)
      for (const std::string& line : report::testing::PageLines(page)) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<TfrmRepcon> Container;
  std::unique_ptr<TReportRun> Run;
  std::vector<TReportDocument> Printed;
  TRecordingFeedback* Shown = nullptr;
};

TEST_F(ReportRunTest, SalaryListPrintsEachPayRowOfTheMonthWithTotals) {
  const TReportResult result = Run->Run(SalaryList());
  ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
  const std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("Syarikat Maju (12345-A) Date: 05/03/2024"));
  EXPECT_THAT(lines, Contains(HasSubstr("Detailed Monthly Salaries List For May 2024 Page: 1")));
  EXPECT_THAT(lines, Contains("For Employee Numbers From Beginning To End"));
  EXPECT_THAT(lines, Contains("A001 Aminah"));
  EXPECT_THAT(lines, Contains("B002 Bala"));
  // Chong's only pay row is for April.
  EXPECT_THAT(lines, Not(Contains("C003 Chong")));
  EXPECT_THAT(lines, Contains("Basic: 3,000.00 U/P Leave: 0.00 0.00"));
  EXPECT_THAT(lines, Contains("Weekdays: 0.00 150.00 EPF: 330.00"));
  // The totals equal the sums over the pay table for the criteria.
  EXPECT_EQ(Value("select sum(basic) from payin where monthyear='202405'"), "4800.5");
  // Net pay is 2819.00 for Aminah and 1800.50 for Bala, together 4619.50; basic pay is 3000.00 +
  // 1800.50 = 4800.50.
  EXPECT_EQ(Value("select sum(nettpay) from payin where monthyear='202405'"), "4619.5");
  EXPECT_THAT(lines, Contains("2 employees listed."));
  EXPECT_THAT(lines, Contains("Basic: 4,800.50 U/P Leave: 0.00 0.00"));
  EXPECT_THAT(lines, Contains(HasSubstr("Net Pay: 4,619.50")));
  // Food allowance after salary: the food paid lines are left out.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Food Allow. Paid"))));

  EXPECT_EQ(Value("select str1 from repctrl where reportname='repsalarylist'"),
            "Detailed Monthly Salaries List For May 2024");
  // The control row holds the company name in capitals, while the page above prints it as it was
  // entered.
  EXPECT_EQ(Value("select coname from repctrl where reportname='repsalarylist'"), "SYARIKAT MAJU");
}

TEST_F(ReportRunTest, CheckBoxesFilterAndNameTheRowsInTheSecondTitle) {
  TReportCriteria c = SalaryList();
  // Aminah's EPF is 330.00 and Bala's is zero, so one row remains.
  c.Epf = true;
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Lines(), Contains("For Employee Numbers From Beginning To End, With EPF Only"));
  EXPECT_THAT(Lines(), Contains("A001 Aminah"));
  EXPECT_THAT(Lines(), Not(Contains("B002 Bala")));
  // A single row has no totals section.
  EXPECT_THAT(Lines(), Not(Contains(HasSubstr("listed."))));
  c.Epf = false;
  c.Socso = true;
  // Both May employees lie within "A" to the open end, so it is the Socso/EIS filter, not the
  // range, that drops Bala.
  c.StartNumber = "A";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Lines(), Contains("For Employee Numbers From A To End, With Socso/EIS Only"));
  EXPECT_THAT(Lines(), Not(Contains("B002 Bala")));
  // With both boxes ticked the title joins the two names, and the empty start number reads
  // "Beginning" again.
  c.Epf = true;
  c.StartNumber = "";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Lines(),
              Contains("For Employee Numbers From Beginning To End, With EPF And Socso/EIS Only"));
}

TEST_F(ReportRunTest, OtherIncomeLinesPrintUnderTheirOwnPayRowOnly) {
  Sql("insert into inctype (code, name) values ('INS', 'Incentive')");
  const std::string aminah =
      Value("select record from payin where monthyear='202405' and basic=3000");
  const std::string chong = Value("select record from payin where monthyear='202404'");
  // One line hangs on Aminah's May row and one on Chong's April row. The second must not appear in
  // a list for May.
  Sql("insert into payin2 (payinrecno, increcno, desc, amt) values (" + aminah +
      ", 1, 'Sales incentive', 120.5)");
  Sql("insert into payin2 (payinrecno, increcno, desc, amt) values (" + chong +
      ", 1, 'April incentive', 99)");
  // Kept to show afterwards that the run put the query's own text back.
  const std::string before = Qry->qryPaylstotinc.SQL().Text();
  ASSERT_EQ(Run->Run(SalaryList()).Outcome, TRunOutcome::Printed);
  const std::vector<std::string> lines = Lines();
  const auto title = std::find(lines.begin(), lines.end(), "Analysis Of Other Income Details");
  ASSERT_NE(title, lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Analysis Of Other Income Details"), 1);
  // The detail line stands two lines below the title, with one line between them.
  EXPECT_EQ(*(title + 2), "Sales incentive 120.50");
  // The block has to fall between the two employees: after Aminah, whose row it belongs to, and
  // before Bala, who has no such lines.
  EXPECT_LT(std::find(lines.begin(), lines.end(), "A001 Aminah"), title);
  EXPECT_GT(std::find(lines.begin(), lines.end(), "B002 Bala"), title);
  EXPECT_THAT(lines, Not(Contains(HasSubstr("April incentive"))));
  EXPECT_EQ(Qry->qryPaylstotinc.SQL().Text(), before);
  EXPECT_FALSE(Qry->qryPaylstotinc.Active());
  // A scroll handler left on the main query would still fire when something else moves through it.
  EXPECT_FALSE(Qry->qryPaylst.AfterScroll);
}

TEST_F(ReportRunTest, OtherIncomeLinesAreFoundByTheirPayRecordAndNotReadForTheSummary) {
  // Gives each of the three pay rows one line, two of them in May.
  Sql("insert into payin2 (payinrecno, increcno, desc, amt) select record, 1, 'Incentive', 10 "
      "from payin");
  TReportCriteria summary = SalaryList();
  // The summary has to run first, because the detailed run below creates the work table whose
  // absence is checked here.
  summary.Summary = true;
  ASSERT_EQ(Run->Run(summary).Outcome, TRunOutcome::Printed);
  EXPECT_FALSE(fs::exists(Folder + "/nc2.dat"));

  ASSERT_EQ(Run->Run(SalaryList()).Outcome, TRunOutcome::Printed);
  // The month's lines in the work table, with the index each pay row's
  // filter goes through.
  EXPECT_EQ(Value("select count(*) from nc2"), "2");
  tolvan::TTOLVANTable work;
  work.SetSessionName("Default");
  work.SetDatabaseName("MyData");
  work.SetTableName("nc2");
  // Naming the index before Open makes the open itself the check that the index is there.
  work.SetIndexName("payinrecno");
  EXPECT_NO_THROW(work.Open());
}

TEST_F(ReportRunTest, FoodBeforeSalaryPrintsTheFoodPaidLine) {
  // The table is closed around the update and opened again, so that the run sees the new setting
  // and not a row read earlier.
  Mod->tblPrefer.Close();
  Sql("update prefer set foodb4salary=true");
  Mod->tblPrefer.Open();
  ASSERT_EQ(Run->Run(SalaryList()).Outcome, TRunOutcome::Printed);
  // 45.25 is the food deduction on Bala's pay row.
  EXPECT_THAT(Lines(), Contains(HasSubstr("Food Allow. Paid 45.25")));
}

TEST_F(ReportRunTest, ControlRowKeepsFieldsNotWrittenAndTheLayoutPrintsThisRunsCopy) {
  ASSERT_EQ(Run->Run(SalaryList()).Outcome, TRunOutcome::Printed);
  // Sets two fields that the report does not write. They survive the next run only if it updates
  // the existing row; deleting and inserting it again would lose them.
  Sql("update repctrl set int2=7, bool2=true where reportname='repsalarylist'");
  TReportCriteria c = SalaryList();
  c.Summary = false;
  // "B002" sorts after "A999" as text, so the second run must leave Bala out. That tells its pages
  // from those of the first.
  c.EndNumber = "A999";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_EQ(Value("select count(*) from repctrl where reportname='repsalarylist'"), "1");
  EXPECT_EQ(Value("select int2 from repctrl where reportname='repsalarylist'"), "7");
  EXPECT_EQ(Value("select bool2 from repctrl where reportname='repsalarylist'"), "True");
  EXPECT_EQ(Value("select bool1 from repctrl where reportname='repsalarylist'"), "False");
  // The second run's data.
  EXPECT_THAT(Lines(), Contains("For Employee Numbers From Beginning To A999"));
  EXPECT_THAT(Lines(), Not(Contains("B002 Bala")));
  // After the run the pipeline has to point at the shared control table again.
  EXPECT_EQ(Container->Pipelines().Find("pDbrepctrl")->DataSet(), &Mod->tblRepctrl);
}

// The queries are shared by successive runs, so a changed text, an open result or a callback left
// on one of them would carry over into the next report.
TEST_F(ReportRunTest, QueriesAreAsBeforeAfterEveryRun) {
  const std::string before = Qry->qryPaylst.SQL().Text();
  const std::string payvr2 = Qry->qryPayvr2.SQL().Text();
  ASSERT_EQ(Run->Run(SalaryList()).Outcome, TRunOutcome::Printed);
  EXPECT_EQ(Qry->qryPaylst.SQL().Text(), before);
  EXPECT_EQ(Qry->qryPayvr2.SQL().Text(), payvr2);
  EXPECT_FALSE(Qry->qryPaylst.Active());
  EXPECT_FALSE(Qry->qryPaylst.OnQueryProgress);
}

TEST_F(ReportRunTest, RefusalsAndNoDataPrintNothing) {
  TReportCriteria c = SalaryList();
  // The range is checked before any data is read, so this refusal does not depend on which
  // employees exist.
  c.StartNumber = "B";
  c.EndNumber = "A";
  EXPECT_EQ(Run->Run(c).Message, "Ending number cannot be earlier than starting number");
  c = SalaryList();
  // No pay row has this month. The run passes the checks, gathers nothing and ends with its own
  // outcome, and the status line returns to "Ready" as after a normal print.
  c.ReportMonth = "201901";
  EXPECT_EQ(Run->Run(c).Outcome, TRunOutcome::NoData);
  EXPECT_THAT(Shown->Texts("message").back(),
              HasSubstr("No data available within criteria selected"));
  EXPECT_EQ(Shown->Status, "Ready");
  // A tag without a report definition is refused before the rest of the criteria is looked at.
  c.Tag = 999999;
  EXPECT_EQ(Run->Run(c).Message, "This report is not available yet.");
  // None of the three runs reached the output device.
  EXPECT_TRUE(Printed.empty());
}

TEST_F(ReportRunTest, AFailingHookIsToldAndTheNextPrintWorks) {
  // Replaces a text hook of the list by one that throws, so the failure comes while pages are
  // made, after the queries have been opened and the pipelines moved.
  Container->Hooks().RegisterText("calPaylstcountGetText", [](TReportContext&, std::string&) {
    throw std::runtime_error("count broken");
  });
  const TReportResult failed = Run->Run(SalaryList());
  EXPECT_EQ(failed.Outcome, TRunOutcome::Failed);
  EXPECT_THAT(failed.Message, HasSubstr("count broken"));
  // The cleanup has to happen on the failing path too: the query is closed and the pipeline is
  // back on its own table.
  EXPECT_FALSE(Qry->qryPaylst.Active());
  EXPECT_EQ(Container->Pipelines().Find("pDbrepctrl")->DataSet(), &Mod->tblRepctrl);
  // Registering under the same name replaces the broken hook; the same run object and container
  // must then print normally.
  Container->Hooks().RegisterText("calPaylstcountGetText",
                                  [](TReportContext&, std::string& text) { text = "fine"; });
  EXPECT_EQ(Run->Run(SalaryList()).Outcome, TRunOutcome::Printed);
}

TEST_F(ReportRunTest, AFileThatCannotBeWrittenIsToldWithItsReason) {
  TReportCriteria c = SalaryList();
  c.Output = TReportOutput::File;
  // The blanks are removed and ".xls" gains its "x", so the message names /proc/list.xlsx. /proc
  // takes no new files, even from root, which makes the failure reliable.
  c.FileName = "  /proc/list.xls ";
  const TReportResult result = Run->Run(c);
  EXPECT_EQ(result.Outcome, TRunOutcome::Failed);
  EXPECT_THAT(result.Message, HasSubstr("/proc/list.xlsx could not be created"));
  EXPECT_FALSE(fs::exists("/proc/list.xlsx"));
  // The same run object succeeds once the folder can be written, so the failure left nothing
  // behind that blocks it.
  c.FileName = Folder + "/list.xls";
  const TReportResult written = Run->Run(c);
  EXPECT_EQ(written.Message, Folder + "/list.xlsx created successfully");
  EXPECT_TRUE(fs::exists(Folder + "/list.xlsx"));
}

TEST_F(ReportRunTest, ABlankFileNameIsRefusedAndAMissingFolderToldWithItsReason) {
  report::RegisterQtReportDevices();
  TReportCriteria c = SalaryList();
  c.Output = TReportOutput::File;
  // Trimmed to nothing, the name must be refused. Were ".PDF" added to it first, a file of that
  // name would appear, which the two checks below rule out.
  c.FileName = "  ";
  TReportResult result = Run->Run(c);
  EXPECT_EQ(result.Outcome, TRunOutcome::NotRun);
  EXPECT_EQ(result.Message, "Blank file name not allowed");
  EXPECT_FALSE(fs::exists(".PDF"));
  EXPECT_FALSE(fs::exists(Folder + "/.PDF"));
  // One name for each file device, in a folder that does not exist. Both devices have to pass on
  // the system's own reason.
  for (const char* name : {"/missing/list.pdf", "/missing/list.xlsx"}) {
    SCOPED_TRACE(name);
    c.FileName = Folder + name;
    result = Run->Run(c);
    EXPECT_EQ(result.Outcome, TRunOutcome::Failed);
    EXPECT_THAT(result.Message, HasSubstr("No such file or directory"));
  }
}

TEST_F(ReportRunTest, PagesMoveTheGaugeAndCancelLeavesNoFile) {
  report::RegisterQtReportDevices();
  TReportCriteria c = SalaryList();
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/paylist.pdf";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_THAT(Shown->Texts("progress"), Contains(HasSubstr("Printing page 1 of about ")));
  EXPECT_THAT(Shown->Texts("progress"), Contains("Writing page 1 of 1"));
  // The list takes one page, so writing it shows 1 * 100 / 1 = 100.
  EXPECT_THAT(Shown->Texts("gauge"), Contains("100"));
  // Removed so that the cancelled run does not ask about overwriting, and so that a file found
  // afterwards could only come from that run.
  fs::remove(Folder + "/paylist.pdf");
  // Cancelled once the first page is made: no file, and the clerk is told.
  Run->Cancelled = [this] {
    // Looks at the latest progress text only. The second run begins with "Extracting Data ..." and
    // "Printing ...", neither of which starts with "Printing page", so the poll stays false until
    // a page has been reported.
    return !Shown->Texts("progress").empty() &&
           Shown->Texts("progress").back().starts_with("Printing page");
  };
  const TReportResult result = Run->Run(c);
  EXPECT_EQ(result.Outcome, TRunOutcome::Cancelled);
  EXPECT_EQ(result.Message, "Printing cancelled: " + Folder + "/paylist.pdf was not written");
  EXPECT_FALSE(fs::exists(Folder + "/paylist.pdf"));
  // A cancelled run must not leave a partly written file under a temporary name either.
  for (const auto& entry : fs::directory_iterator(Folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST_F(ReportRunTest, SalaryListAsPdfReadsBackAsItsGoldenText) {
  report::RegisterQtReportDevices();
  TReportCriteria c = SalaryList();
  c.Output = TReportOutput::File;
  // Typed without an extension, so the file read back below is "paylist.PDF".
  c.FileName = Folder + "/paylist";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  const report::testing::TProgramRun text =
      report::testing::RunProgram({"pdftotext", "-layout", Folder + "/paylist.PDF", "-"});
  // Needs the pdftotext program; with its -layout option the spacing of the columns is part of the
  // comparison.
  ASSERT_EQ(text.Exit, 0);
  const std::string golden = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/salarylist.txt";
  // With this variable set, the present output becomes the new golden text and the comparison
  // below passes at once, so read the changed file before keeping it. The temporary stream is
  // closed at the end of the statement, before the file is opened for reading.
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  std::ifstream in(golden, std::ios::binary);
  EXPECT_EQ(text.Output, std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(ReportRunTest, LayoutsSavedAsTemplatesPrintTheSamePages) {
  TReportCriteria list = SalaryList();
  TReportCriteria overtime;
  overtime.Tag = 800030;
  overtime.FirstMonth = "202404";
  overtime.LastMonth = "202405";
  // These two runs print the built-in layouts and become Printed[0] and Printed[1].
  ASSERT_EQ(Run->Run(list).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Run->Run(overtime).Outcome, TRunOutcome::Printed);
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  ASSERT_TRUE(fs::exists(Folder + "/repPayls.rtm"));
  // The template files now exist, so the same two runs load them and become Printed[2] and
  // Printed[3]. Each pair to compare lies two apart.
  ASSERT_EQ(Run->Run(list).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Run->Run(overtime).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Printed.size(), 4u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(report::testing::DocumentLines(Printed[i]),
              report::testing::DocumentLines(Printed[i + 2]));
    ASSERT_EQ(Printed[i].Pages.size(), Printed[i + 2].Pages.size());
    // Equal lines do not prove equal pages: a text could have moved and still read the same, so
    // the positions are compared one by one.
    for (size_t p = 0; p < Printed[i].Pages.size(); ++p) {
      const auto& a = Printed[i].Pages[p].Texts;
      const auto& b = Printed[i + 2].Pages[p].Texts;
      ASSERT_EQ(a.size(), b.size());
      for (size_t t = 0; t < a.size(); ++t) {
        EXPECT_EQ(a[t].Left, b[t].Left);
        EXPECT_EQ(a[t].Top, b[t].Top);
      }
    }
  }
  // Shows that the list really came from the file; a run that ignored it would print equal pages
  // as well.
  EXPECT_EQ(Container->ppPaylst.TemplateFile(), Folder + "/repPayls.rtm");
}

TEST_F(ReportRunTest, OvertimeAllowanceAsSpreadsheetKeepsAmountsNumeric) {
  TReportCriteria c;
  c.Tag = 800030;
  c.FirstMonth = c.LastMonth = "202405";
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/otall.xls";
  ASSERT_EQ(Run->Run(c).Message, Folder + "/otall.xlsx created successfully");
  // An .xlsx file is a zip archive of XML parts. Texts stand in the shared strings and numbers in
  // the sheet itself, so both parts are read.
  const auto sheet = report::testing::RunProgram(
      {"unzip", "-p", Folder + "/otall.xlsx", "xl/worksheets/sheet1.xml"});
  const auto strings =
      report::testing::RunProgram({"unzip", "-p", Folder + "/otall.xlsx", "xl/sharedStrings.xml"});
  ASSERT_EQ(sheet.Exit, 0);
  EXPECT_THAT(strings.Output, HasSubstr("Aminah"));
  EXPECT_THAT(strings.Output, HasSubstr("Overtime/Allowance Report For May 2024"));
  // The overtime amount and its sum are numbers, not texts.
  const std::regex number("<c r=\"[A-Z]+\\d+\"(?: s=\"\\d+\")?><v>150</v></c>");
  // A cell that refers to a shared string carries a t attribute, which the pattern does not allow,
  // so an amount stored as text would not be counted. The two matches are Aminah's 150.00 and the
  // sum below it.
  const auto found =
      std::distance(std::sregex_iterator(sheet.Output.begin(), sheet.Output.end(), number),
                    std::sregex_iterator());
  EXPECT_EQ(found, 2) << sheet.Output;
}

TEST(ReportOutputFile, TheLastExtensionChoosesTheDevice) {
  struct TCase {
    const char* Typed;
    const char* Name;
    const char* Device;
  };
  // The cases cover both devices in mixed letter case, a name with two extensions where the last
  // one decides, and a foreign extension that is kept and followed by ".PDF". The blank name stays
  // empty but still carries the default device.
  const TCase cases[] = {{" PAYLIST.PDF ", "PAYLIST.PDF", "PDFFile"},
                         {"a.pdf", "a.pdf", "PDFFile"},
                         {"A.PDF.XLS", "A.PDF.XLSX", "ExcelFile"},
                         {"list.xlsx", "list.xlsx", "ExcelFile"},
                         {"list.txt", "list.txt.PDF", "PDFFile"},
                         {"list", "list.PDF", "PDFFile"},
                         {"PAYLIST.XLS", "PAYLIST.XLSX", "ExcelFile"},
                         {"list.xls", "list.xlsx", "ExcelFile"},
                         {"List.Xlsx", "List.Xlsx", "ExcelFile"},
                         {"a.Pdf", "a.Pdf", "PDFFile"},
                         {"   ", "", "PDFFile"}};
  for (const TCase& c : cases) {
    const TOutputFile file = OutputFileOf(c.Typed);
    EXPECT_EQ(file.Name, c.Name) << c.Typed;
    EXPECT_EQ(file.DeviceType, c.Device) << c.Typed;
  }
}

TEST_F(ReportRunTest, OvertimeAllowanceListsEmployeesWithSumsAndNamesOneOrTwoMonths) {
  // Gives Chong's April row an allowance. Without it the row has neither overtime nor allowance
  // and would not be listed.
  Sql("update payin set allow=80.10 where monthyear='202404'");
  TReportCriteria c;
  c.Tag = 800030;
  c.FirstMonth = c.LastMonth = "202405";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  // Matches the whole page, so it also shows that Bala, who has neither overtime nor allowance, is
  // left out. Unlike the salaries list, this report prints its sum line for a single employee too.
  EXPECT_THAT(Lines(),
              ElementsAre("Syarikat Maju (12345-A) Date: 05/03/2024",
                          "Overtime/Allowance Report For May 2024 Page: 1",
                          "Number Name Overtime Food Allowance Allowance",
                          "A001 Aminah 150.00 0.00 0.00", "1 employee listed. 150.00 0.00 0.00"));
  // With two different months the title changes from "For" to "From ... To", and Chong's April row
  // joins the list. The allowance sum rises from 0.00 to 80.10 while the overtime stays at 150.00.
  c.FirstMonth = "202404";
  ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  EXPECT_EQ(Value("select sum(allow) from payin where monthyear between '202404' and '202405'"),
            "80.1");
  EXPECT_THAT(Lines(), ElementsAre("Syarikat Maju (12345-A) Date: 05/03/2024",
                                   "Overtime/Allowance Report From April 2024 To May 2024 Page: 1",
                                   "Number Name Overtime Food Allowance Allowance",
                                   "A001 Aminah 150.00 0.00 0.00", "C003 Chong 0.00 0.00 80.10",
                                   "2 employees listed. 150.00 0.00 80.10"));
  // This report keeps no control row, unlike the salaries list.
  EXPECT_EQ(Value("select count(*) from repctrl"), "0");
}

}  // namespace
}  // namespace lumen
