// The claims list and the three claims analyses on a company folder: the
// claims of the period (its last day included), each report's order,
// groups and subtotals, cancelled claims listed but in no total, a claim
// whose type was deleted, the titles and control rows, the stored claims
// query left as it was, PDF text and spreadsheet output, the templates,
// and the report form's criteria for them.
#include "reports/defs/claimreports.h"

#include <gmock/gmock.h>

#include <QDate>
#include <algorithm>
#include <filesystem>

#include "core/forms/frmhelpform.h"
#include "reports/reportprint_fixture.h"
#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Fills a company folder with two users, two employees, two claim types and six claims, four of
// them dated in March 2024. The totals expected in the tests below follow from these rows, so a
// changed amount or date has to be carried through them.
class ClaimReportsTest : public ReportPrintTest {
 protected:
  void SetUp() override {
    ReportPrintTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before any row is inserted.
    if (HasFatalFailure()) return;
    Sql("insert into mnpsmain (name) values ('ALI')");
    Sql("insert into mnpsmain (name) values ('SITI')");
    Sql("insert into empdata (eno, ename) values ('E001', 'Ahmad')");
    Sql("insert into empdata (eno, ename) values ('E002', 'Beng')");
    Sql("insert into clmtype (code, name) values ('MEAL', 'Meals')");
    Sql("insert into clmtype (code, name) values ('TRAVEL', 'Travel')");
    // This claim and the last one fall a day outside March, while CLM-00001 and CLM-00004 fall on
    // its first and last day, so both ends of the period are tested.
    Claim("2024-02-29", "CLM-00000", "E001", "MEAL", "Breakfast", "5.00");
    Claim("2024-03-01", "CLM-00001", "E002", "TRAVEL", "Taxi", "30.00", "ALI", "SITI");
    // Inserted before CLM-00002 of the same date, so a report that printed claims in the order
    // they were stored would show the two the wrong way round.
    Claim("2024-03-05", "CLM-00003", "E001", "TRAVEL", "Parking", "8.00", "", "", true);
    Claim("2024-03-05", "CLM-00002", "E001", "MEAL", "Lunch", "12.50", "SITI");
    Claim("2024-03-31", "CLM-00004", "E002", "", "Old type", "20.00");
    Claim("2024-04-01", "CLM-00005", "E001", "MEAL", "Dinner", "50.00");
  }
  // A claim; an empty type stands for one deleted since.
  void Claim(const char* date, const char* tranno, const char* eno, const char* type,
             const char* desc, const char* amount, const std::string& verifier = "",
             const std::string& approver = "", bool cancelled = false) {
    // Turns a user's name into the record number the claim stores; an empty name gives 0, a claim
    // nobody verified or approved.
    auto user = [this](const std::string& name) {
      return name.empty() ? std::string("0")
                          : Value("select record from mnpsmain where name='" + name + "'");
    };
    // Record numbers are looked up by code, so the claims do not depend on how the database
    // numbers the rows.
    const std::string employee =
        Value(std::string("select record from empdata where eno='") + eno + "'");
    // The fixture adds only two claim types and expects neither to have record 99, so the claim
    // points at a type that is not there.
    const std::string claimType =
        *type ? Value(std::string("select record from clmtype where code='") + type + "'") : "99";
    Sql(std::string("insert into claim (date, tranno, erecno, clmrecno, desc, amt, verifyrecno, "
                    "approverecno, cancelled) values ('") +
        date + "', '" + tranno + "', " + employee + ", " + claimType + ", '" + desc + "', " +
        amount + ", " + user(verifier) + ", " + user(approver) + ", " +
        (cancelled ? "true" : "false") + ")");
  }
  // Criteria for all of March 2024. An empty start or end leaves that side of the range open,
  // which the titles print as "Beginning" or "End".
  static TReportCriteria March(int32_t tag, const char* start = "", const char* end = "") {
    TReportCriteria c;
    c.Tag = tag;
    c.StartNumber = start;
    c.EndNumber = end;
    c.DateFrom = EncodeDate(2024, 3, 1);
    c.DateTo = EncodeDate(2024, 3, 31);
    return c;
  }
  // The printed lines from the column heads on.
  std::vector<std::string> Rows() {
    std::vector<std::string> lines = Lines();
    auto heads = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.starts_with("Date Tran. No."); });
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and the next line returns before stepping past the end.
    EXPECT_NE(heads, lines.end());
    if (heads == lines.end()) return {};
    std::vector<std::string> rows(heads + 1, lines.end());
    // Blank lines are dropped so that the expected rows hold printed text only.
    rows.erase(std::remove(rows.begin(), rows.end(), ""), rows.end());
    return rows;
  }
};

TEST_F(ClaimReportsTest, ListShowsThePeriodsClaimsByDateWithTheirMarksAndUsers) {
  ASSERT_TRUE(Print(March(600240)));
  EXPECT_THAT(Lines(), Contains("Claims List From 01/03/2024 To 31/03/2024 Page: 1"));
  EXPECT_THAT(Lines(), Contains("Date Tran. No. Emp. No. Emp. Name Type Description Amount V A C "
                                "Verified By Approved By"));
  // Empty columns leave no gap in these lines, so a lone Y has to be read with the data: on
  // CLM-00002 it is the verified mark, on CLM-00003 the cancelled one. All four claims are
  // counted, but the total is 30.00 + 12.50 + 20.00 = 62.50 without the cancelled 8.00.
  EXPECT_THAT(Rows(), ElementsAre("01/03/2024 CLM-00001 E002 Beng TRAVEL Taxi 30.00 Y Y ALI SITI",
                                  "05/03/2024 CLM-00002 E001 Ahmad MEAL Lunch 12.50 Y SITI",
                                  "05/03/2024 CLM-00003 E001 Ahmad TRAVEL Parking 8.00 Y",
                                  "31/03/2024 CLM-00004 E002 Beng Old type 20.00",
                                  "4 claims listed. Total: 62.50"));
  EXPECT_EQ(Value("select str1 from repctrl where reportname='printclmlst'"),
            "Claims List From 01/03/2024 To 31/03/2024");
  EXPECT_EQ(Value("select coname from repctrl where reportname='printclmlst'"), "SYARIKAT MAJU");
  EXPECT_EQ(Value("select prgdate from repctrl where reportname='printclmlst'"), "31/03/2024");
}

// One run of an analysis. Title is expected both at the head of the page and in the control row
// named by ControlRow; Rows holds everything after the column heads, in print order.
struct TAnalysisCase {
  int32_t Tag;
  const char *Start, *End;
  const char* ControlRow;
  const char* Title;
  std::vector<std::string> Rows;
};

TEST_F(ClaimReportsTest, AnalysesGroupAndSubtotalLeavingCancelledClaimsOut) {
  // The cancelled 8.00 is listed under its group but missing from the sums: 5 March gives 12.50
  // and not 20.50, and TRAVEL gives 30.00 and not 38.00. Grouped by type, the claim without a type
  // drops out even with an open range, which leaves 3 claims and 12.50 + 30.00 = 42.50.
  const TAnalysisCase cases[] = {
      {800050,
       "",
       "",
       "repclmbydate",
       "Claims Analysis Report By Dates From 01/03/2024 To 31/03/2024",
       {"Date: 01/03/2024", "01/03/2024 CLM-00001 E002 Beng TRAVEL Taxi 30.00 Y Y",
        "Subtotal: 30.00", "Date: 05/03/2024", "05/03/2024 CLM-00002 E001 Ahmad MEAL Lunch 12.50 Y",
        "05/03/2024 CLM-00003 E001 Ahmad TRAVEL Parking 8.00 Y", "Subtotal: 12.50",
        "Date: 31/03/2024", "31/03/2024 CLM-00004 E002 Beng Old type 20.00", "Subtotal: 20.00",
        "4 claims listed. Total: 62.50"}},
      {800055,
       "",
       "",
       "repclmbyemp",
       "Claims Analysis Report By Employees From Emp. Nos. Beginning To End And Dates From "
       "01/03/2024 To 31/03/2024",
       {"Employee: E001 Ahmad", "05/03/2024 CLM-00002 E001 Ahmad MEAL Lunch 12.50 Y",
        "05/03/2024 CLM-00003 E001 Ahmad TRAVEL Parking 8.00 Y", "Subtotal: 12.50",
        "Employee: E002 Beng", "01/03/2024 CLM-00001 E002 Beng TRAVEL Taxi 30.00 Y Y",
        "31/03/2024 CLM-00004 E002 Beng Old type 20.00", "Subtotal: 50.00",
        "4 claims listed. Total: 62.50"}},
      {800055,
       "E002",
       "E999",
       "repclmbyemp",
       "Claims Analysis Report By Employees From Emp. Nos. E002 To E999 And Dates From "
       "01/03/2024 To 31/03/2024",
       {"Employee: E002 Beng", "01/03/2024 CLM-00001 E002 Beng TRAVEL Taxi 30.00 Y Y",
        "31/03/2024 CLM-00004 E002 Beng Old type 20.00", "Subtotal: 50.00",
        "2 claims listed. Total: 50.00"}},
      // A claim whose type was deleted has no code to fall in a range.
      {800060,
       "",
       "",
       "repclmbytype",
       "Claims Analysis Report By Claim Types From Codes Beginning To End And Dates From "
       "01/03/2024 To 31/03/2024",
       {"Claim Type: MEAL Meals", "05/03/2024 CLM-00002 E001 Ahmad MEAL Lunch 12.50 Y",
        "Subtotal: 12.50", "Claim Type: TRAVEL Travel",
        "01/03/2024 CLM-00001 E002 Beng TRAVEL Taxi 30.00 Y Y",
        "05/03/2024 CLM-00003 E001 Ahmad TRAVEL Parking 8.00 Y", "Subtotal: 30.00",
        "3 claims listed. Total: 42.50"}},
      {800060,
       "",
       "MEAL",
       "repclmbytype",
       "Claims Analysis Report By Claim Types From Codes Beginning To MEAL And Dates From "
       "01/03/2024 To 31/03/2024",
       {"Claim Type: MEAL Meals", "05/03/2024 CLM-00002 E001 Ahmad MEAL Lunch 12.50 Y",
        "Subtotal: 12.50", "1 claim listed. Total: 12.50"}},
  };
  for (const TAnalysisCase& a : cases) {
    SCOPED_TRACE(a.Title);
    ASSERT_TRUE(Print(March(a.Tag, a.Start, a.End)));
    EXPECT_THAT(Lines(), Contains(std::string(a.Title) + " Page: 1"));
    // Unlike the claims list, the analyses print no user columns, which is why their rows end with
    // the marks.
    EXPECT_THAT(Lines(), Not(Contains(HasSubstr("Verified By"))));
    // The whole list is compared, so an extra, missing or misplaced group line fails as well.
    EXPECT_EQ(Rows(), a.Rows);
    EXPECT_EQ(
        Value(std::string("select str1 from repctrl where reportname='") + a.ControlRow + "'"),
        a.Title);
  }
}

TEST_F(ClaimReportsTest, NarrowedAnalysisLeavesTheStoredClaimsQueryWhole) {
  // Taken before the narrowed run, to be compared with the text afterwards.
  const std::string stored = Qry->qryClmlst.SQL().Text();
  ASSERT_TRUE(Print(March(800055, "E002", "E002")));
  EXPECT_EQ(Qry->qryClmlst.SQL().Text(), stored);
  // The narrowed run must not leave the stored query open either.
  EXPECT_FALSE(Qry->qryClmlst.Active());
  // The full list is printed after the narrowed one: a range left behind in the query would show
  // only the two claims of E002.
  ASSERT_TRUE(Print(March(600240)));
  EXPECT_THAT(Lines(), Contains("4 claims listed. Total: 62.50"));
  // Typed range ends are values, never part of the statement.
  ASSERT_TRUE(Print(March(800060, "' or 1=1 or c.code='", "zz")));
  // Taken as plain text, the typed start sorts before both codes and "zz" after them, so the three
  // claims with a type are printed. The claim without a type stays out, as it does with an open
  // range.
  EXPECT_THAT(Lines(), Contains("3 claims listed. Total: 42.50"));
}

TEST_F(ClaimReportsTest, NothingInThePeriodPrintsNothing) {
  // Printing March first shows that the report has data, so the outcome below comes from the dates
  // alone.
  ASSERT_TRUE(Print(March(600240)));
  TReportCriteria c = March(600240);
  // A single day between the claims of 1 and 5 March.
  c.DateFrom = c.DateTo = EncodeDate(2024, 3, 2);
  EXPECT_EQ(Run->Run(c).Outcome, TRunOutcome::NoData);
}

// File is the output name, without its extension for the spreadsheet; Golden is the kept text that
// the PDF must match. Heading is looked for among the sheet's strings and Total among its cells.
struct TClaimFileCase {
  int32_t Tag;
  const char *File, *Golden, *Heading, *Total;
};

// Each report as PDF (its text as kept) and as a spreadsheet whose amounts
// and totals are numbers.
TEST_F(ClaimReportsTest, EachReportAsPdfAndSpreadsheet) {
  // For the analysis by employees the figure is the subtotal of E002, 30.00 + 20.00 = 50. The
  // other figures are the closing totals.
  const TClaimFileCase cases[] = {
      {600240, "clmlist", "claimslist.txt", "Verified By", "<v>62.5</v>"},
      {800050, "clmbydat", "claimsbydate.txt", "Date:", "<v>62.5</v>"},
      {800055, "clmbyemp", "claimsbyemployee.txt", "Employee:", "<v>50</v>"},
      {800060, "clmbytyp", "claimsbytype.txt", "Claim Type:", "<v>42.5</v>"},
  };
  for (const TClaimFileCase& f : cases) {
    SCOPED_TRACE(f.Golden);
    ExpectPdfText(March(f.Tag), f.File, f.Golden);
    const TSheetXml sheet = SpreadsheetOf(March(f.Tag), std::string(f.File) + ".xlsx");
    EXPECT_THAT(sheet.Strings, HasSubstr(f.Heading));
    EXPECT_THAT(sheet.Strings, HasSubstr(" listed.")) << "the count line is words, not a number";
    // The amount 12.50 must be stored as a number, which the sheet writes without its trailing
    // zero.
    EXPECT_THAT(sheet.Cells, HasSubstr("<v>12.5</v>"));
    EXPECT_THAT(sheet.Cells, HasSubstr(f.Total));
  }
}

TEST_F(ClaimReportsTest, TemplatesAreWrittenAndPrintTheSamePages) {
  const int32_t tags[] = {600240, 800050, 800055, 800060};
  // The first pass prints the four reports before any template is written; its pages are the
  // standard for the second pass.
  for (int32_t tag : tags) ASSERT_TRUE(Print(March(tag)));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  for (const char* name : {"repClmls.rtm", "repClmbd.rtm", "repClmbe.rtm", "repClmbt.rtm"})
    EXPECT_TRUE(std::filesystem::exists(Folder + "/" + name)) << name;
  for (int32_t tag : tags) ASSERT_TRUE(Print(March(tag)));
  // Two passes of four reports, so entry `i` and entry `i + 4` belong to the same tag.
  ASSERT_EQ(Printed.size(), 8u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Printed[i].Pages, Printed[i + 4].Pages) << tags[i];
  // Equal pages alone could also come from the built-in layout. The file name shows that the last
  // report, 800060, was printed from its template.
  EXPECT_EQ(Container->ppReport.TemplateFile(), Folder + "/repClmbt.rtm");
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

// Range tells whether the form shows the range box; RangeTitle is compared only when it does.
struct TClaimFormCase {
  int32_t Tag;
  const char* Caption;
  bool Range;
  const char* RangeTitle;
};

// The claims reports ask for the period, from the payroll month's first
// day, both ends chosen; the analyses by employees and by claim types also
// for a range, of claim type codes for the latter.
TEST_F(ClaimReportsTest, FormAsksForThePeriodAndTheRange) {
  ASSERT_TRUE(Print(March(600240)));
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  const TClaimFormCase cases[] = {
      {600240, "Print Claims List", false, ""},
      {800050, "Print Claims Analysis Report By Dates", false, ""},
      {800055, "Print Claims Analysis Report By Employees", true,
       "Employee Numbers (F2 To Select)"},
      {800060, "Print Claims Analysis Report By Claim Types", true, "Claim Types (F2 To Select)"},
  };
  for (const TClaimFormCase& f : cases) {
    SCOPED_TRACE(f.Caption);
    ui::testing::TDriver driver;
    TfrmReports form;
    form.SetTag(f.Tag);
    driver.Show(form);
    driver.Screenshot(&form, f.Caption);
    EXPECT_EQ(form.windowTitle(), f.Caption);
    EXPECT_EQ(form.grpEmp->isVisible(), f.Range);
    if (f.Range) {
      EXPECT_EQ(form.grpEmp->title(), f.RangeTitle);
    }
    EXPECT_TRUE(form.grpDates->isVisible());
    EXPECT_FALSE(form.grpAddcrit->isVisible());
    EXPECT_EQ(form.datStarting->date(), QDate(2024, 3, 1));
    EXPECT_EQ(form.datEnding->date(), QDate(2024, 3, 31));
    EXPECT_FALSE(form.datStarting->isReadOnly());
    // Without a range box above it, the starting date is the first field to get the focus.
    if (!f.Range) {
      EXPECT_TRUE(form.datStarting->hasFocus());
    }
    // Moving the start to 5 March leaves out CLM-00001 of 1 March, which the last check of the
    // loop relies on.
    form.datStarting->setDate(QDate(2024, 3, 5));
    if (f.Tag == 800060) {
      // F2 offers the claim types.
      driver.AnswerForm("TfrmHelpform", [&driver](QDialog& dialog) {
        // The cast rests on the class name given to AnswerForm, so the two must name the same
        // form.
        auto& list = static_cast<TfrmHelpform&>(dialog);
        EXPECT_EQ(list.Tag(), 1105);
        // Return takes the row the list stands on and closes the list.
        driver.Key(list.grdGrid, Qt::Key_Return);
      });
      // The answer is set up before F2 is pressed, so it is ready when the list opens. The code
      // picked there replaces the typed M.
      driver.Type(form.edtEnding, "M");
      driver.Key(form.edtEnding, Qt::Key_F2);
      EXPECT_EQ(form.edtEnding->text(), "MEAL");
    }
    // A period ending before it starts is refused.
    form.datEnding->setDate(QDate(2024, 3, 4));
    // The start is now 5 March, so an end of 4 March must disable OK; the next lines put the end
    // back and expect OK to be enabled again.
    EXPECT_FALSE(form.cmdOK->isEnabled());
    form.datEnding->setDate(QDate(2024, 3, 31));
    ASSERT_TRUE(form.cmdOK->isEnabled());
    // Earlier prints are still in Printed, so the click is judged by the growth of the list:
    // exactly one more report.
    const size_t before = Printed.size();
    driver.Click(form.cmdOK);
    ASSERT_EQ(Printed.size(), before + 1);
    // Only the period is compared, as the text before it differs from report to report.
    EXPECT_THAT(Lines(), Contains(HasSubstr("From 05/03/2024 To 31/03/2024")));
    EXPECT_THAT(Lines(), Not(Contains(HasSubstr("CLM-00001"))));
  }
}

}  // namespace
}  // namespace lumen
