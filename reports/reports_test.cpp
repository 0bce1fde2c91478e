// The catalogue as data and the report form opened by class name: a Tag it
// cannot print yet is refused with a message before any table is touched.
#include "reports/reports.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QTimer>
#include <fstream>
#include <utility>
#include "core/feedback.h"
#include "core/forms/frmformat.h"
#include "core/forms/frmhelpform.h"
#include "core/moduleaccess.h"
#include "reportengine/device.h"
#include "reportengine/report_fixture.h"
#include "reports/repcon.h"
#include "reports/reports_fixture.h"
#include "reports/reportsforms.h"
#include "reports/reporttemplates.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::ElementsAre;

TEST(ReportCatalogue, CaptionsFollowTheTagAndThePreference) {
  struct TCase {
    int32_t Tag;
    bool Food;
    const char* Caption;
  };
  // Tag 200040 stands here twice because its caption depends on the preference, while the
  // deduction list and the other single rows fix one wording each.
  const TCase cases[] = {
      {800025, false, "Print Monthly Salaries List"},
      {200035, false, "Print Payroll Voucher"},
      {300025, false, "Print Payroll Voucher For Archived Payroll"},
      {200040, false, "Print Overtime Voucher"},
      {200040, true, "Print Overtime/Food Allowance Voucher"},
      {300030, true, "Print Overtime/Food Allowance Voucher For Archived Payroll"},
      {300035, false, "Print Allowance Voucher For Archived Payroll"},
      {800035, false, "Print EPF, Socso, EIS and PCB Deduction List"},
  };
  for (const TCase& c : cases) {
    const TCatalogueEntry* entry = FindCatalogueEntry(c.Tag);
    // Stops before the entry is used below; an unknown Tag gives null, as the last line of the
    // test expects.
    ASSERT_NE(entry, nullptr) << c.Tag;
    EXPECT_EQ(CatalogueCaption(*entry, c.Food), c.Caption) << c.Tag;
  }
  EXPECT_EQ(FindCatalogueEntry(123456), nullptr);
}

// Joins six fields of each entry into one line, so a wrong field shows in the failure with its Tag
// and its neighbours. A line that ends in a space, such as that of 800120, has no control report.
TEST(ReportCatalogue, EachEntryNamesItsTemplateComponentQueryAndControlRow) {
  std::vector<std::string> rows;
  for (int32_t tag : {800025, 800035, 800080, 800105, 800120, 200035, 200040, 200045, 500030}) {
    const TCatalogueEntry& e = *FindCatalogueEntry(tag);
    rows.push_back(std::to_string(tag) + " " + e.Template + " " + e.Report + " " + e.MainQuery +
                   " " + e.DefaultFile + " " + e.ControlReport);
  }
  EXPECT_THAT(rows,
              ElementsAre("800025 repPayls.rtm ppPaylst qryPaylst PAYLIST.PDF repsalarylist",
                          "800035 repEpfls.rtm ppEpfsocpcb qryEpfsocpcb EPFSOPCB.PDF repepflst",
                          "800080 repYTD.rtm ppReport qryPaylst YTDSAL.PDF repYTD",
                          "800105 repHrdf.rtm ppReport qryHrdf HRDF.PDF rephrdf",
                          "800120 repPcb2.rtm ppReport qryFrmpcb2 FORMPCB2.PDF ",
                          "200035 repPayvr.rtm ppPayvr qryPayvr PAYVR.PDF ",
                          "200040 repOtvr.rtm ppOtvr qryOtvr OTVR.PDF printotvr",
                          "200045 repAdvvr.rtm ppAdvvr qryAllowvr ALLOWVR.PDF ",
                          "500030 repAdvvr.rtm ppAdvvr qryAdvvr ADVVR.PDF "));
  // The salary list has a second template and component for its summary; the form switches between
  // the two pairs when the summary box is ticked.
  const TCatalogueEntry& list = *FindCatalogueEntry(800025);
  EXPECT_STREQ(list.SummaryTemplate, "repPaysm.rtm");
  EXPECT_STREQ(list.SummaryReport, "ppPaysum");
  EXPECT_EQ(FindCatalogueEntry(200035)->Bool1, TFlagWrite::Preference);
  EXPECT_EQ(FindCatalogueEntry(800105)->MainQueryByCommonStep, false);
  EXPECT_EQ(FindCatalogueEntry(300025)->Archived, true);
}

class ReportFormTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is made, and each test here builds a
  // form.
  void SetUp() override { report::testing::EnsureGuiApplication(); }
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(ReportFormTest, AReportNotPrintableYetIsRefusedAndTheFormCloses) {
  RegisterReportsForms();
  ASSERT_TRUE(ui::FormClassRegistered("TfrmReports"));
  // No data module exists: the refusal touches no table.
  for (int32_t tag : {800000, 999999}) {
    // A new form for each Tag, since the refusal closes the form and leaves its entry null.
    TfrmReports form;
    form.SetTag(tag);
    // The answer has to be waiting before the form is shown, because FormShow raises the message
    // while Show is still at work.
    Driver->AnswerMessage("not available yet");
    Driver->Show(form);
    Driver->Screenshot(&form, QString("refused %1").arg(tag));
    // The refusal leaves reject() to a zero timer; the form closes only when that timer has fired.
    Driver->FireTimers(&form);
    EXPECT_FALSE(form.isVisible()) << tag;
    EXPECT_EQ(form.Entry(), nullptr);
    ASSERT_FALSE(Driver->Messages().empty());
    EXPECT_EQ(Driver->Messages().back().Text, kReportNotAvailable);
    EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Information);
  }
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

// The salary list's form on a company folder with an archived and an open
// month.
class SalaryListForm : public ReportsDataTest {
 protected:
  // Prepares one employee, one preference row and pay rows for 202303 and 202405. The order
  // counts: the container needs the data modules, and the templates are written from the
  // container's reports.
  void SetUp() override {
    ReportsDataTest::SetUp();
    // A failed ASSERT in the base class leaves only the base's SetUp, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    Globals().gDataFolderVar = Folder;
    // The forms take their proposed year, month and dates from this payroll date.
    Globals().gPayrollDate = tolvan::EncodedDate(2024, 5, 31);
    Globals().gTempTables[1] = "nc2.dat";
    // Pages meant for the screen go to TModel, which counts them, so no preview window opens. The
    // factory captures this test and is taken out again in TearDown.
    report::RegisterReportDevice("Screen", [this] { return std::make_unique<TModel>(this); });
    Sql("delete from prefer");
    Sql("insert into prefer (coname, foodb4salary) values ('Maju', false)");
    Mod->tblPrefer.Open();
    // The callback takes the place of the desktop launcher and reports success without opening
    // anything.
    Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [](const std::string&) { return true; });
    Sql("insert into empdata (eno, ename) values ('A001', 'Aminah')");
    Sql("insert into payin (monthyear, erecno, basic, monthend) values ('202303', 1, 900, true)");
    Sql("insert into payin (monthyear, erecno, basic, monthend) values ('202405', 1, 1000, "
        "false)");
    // The form loads its template when it first shows: start-up has written them.
    ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  }
  // Undoes SetUp from the outside in: the driver and the container go while the data modules they
  // may use still exist, and the base class removes those last.
  void TearDown() override {
    Driver.reset();
    Container.reset();
    Mod->tblPrefer.Close();
    report::RegisterReportDevice("Screen", nullptr);
    ReportsDataTest::TearDown();
  }
  struct TModel : report::TReportDevice {
    explicit TModel(SalaryListForm* test) : Test(test) {}
    // Adds to the totals rather than replacing them, so Pages and Printed cover all the runs of a
    // test.
    void Output(const report::TReportDocument& document, const report::TDeviceJob&) override {
      Test->Pages += static_cast<int>(document.Pages.size());
      for (const report::TReportPage& page : document.Pages)
        for (const report::TPageText& text : page.Texts) Test->Printed += text.Text + "\n";
    }
    SalaryListForm* Test;
  };

  std::unique_ptr<TfrmRepcon> Container;
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
  int Pages = 0;
  std::string Printed;  // every text of the pages printed, a line each
};

TEST_F(SalaryListForm, ShowsItsCriteriaWithTheOpenMonthAndPrints) {
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  Driver->Screenshot(&form, "salary list");
  EXPECT_EQ(form.windowTitle(), "Print Monthly Salaries List");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  EXPECT_TRUE(form.grpAddcrit->isVisible());
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPPAYLS.RTM)");
  EXPECT_EQ(form.spnYearmonth->value(), 202405);
  // The rows lie in 202303 and 202405, yet the bounds are whole years: January of the first and
  // December of the last.
  EXPECT_EQ(form.spnYearmonth->minimum(), 202301);
  EXPECT_EQ(form.spnYearmonth->maximum(), 202412);
  EXPECT_EQ(form.edtFilename->text().toStdString(), Folder + "/PAYLIST.PDF");
  EXPECT_FALSE(form.edtFilename->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), form.edtStarting);

  // B to A is a range the wrong way round. The letters are typed small to show the change to
  // capitals, too.
  Driver->Type(form.edtStarting, "b");
  EXPECT_EQ(form.edtStarting->text(), "B");
  Driver->Type(form.edtEnding, "a");
  // The feedback is handed over, and the bare pointer is kept to read what was recorded. It stays
  // good through a run, since the form puts the same object back, and ends with
  // SetFeedback(nullptr) below.
  auto recording = std::make_unique<TRecordingFeedback>();
  TRecordingFeedback* shown = recording.get();
  SetFeedback(std::move(recording));
  Driver->Click(form.cmdOK);
  // The refusal comes before printing, so no page may reach the device.
  EXPECT_EQ(Pages, 0);
  EXPECT_THAT(shown->Texts("message").back(),
              ::testing::HasSubstr("Ending number cannot be earlier than starting number"));
  // Two empty edits set no limit, and the single employee fills one page.
  Driver->Clear(form.edtStarting);
  Driver->Clear(form.edtEnding);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Pages, 1);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  EXPECT_TRUE(form.cmdCancel->isEnabled());
  // The form's feedback wrote progress into the bar during the run; the text from before must be
  // back.
  EXPECT_EQ(form.staBar->currentMessage(), "Ready");
  Driver->Screenshot(&form, "salary list printed");
  SetFeedback(nullptr);
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(SalaryListForm, ABlankFileNameIsMarkedAndPrintDisabled) {
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  Driver->Click(form.rdbFile);
  Driver->Clear(form.edtFilename);
  // Two spaces are still a blank name, so the mark set by clearing the edit has to stay.
  Driver->Type(form.edtFilename, "  ");
  EXPECT_EQ(form.edtFilename->toolTip(), "Blank file name not allowed");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "blank file name");
  // The screen needs no file name; the file does again.
  Driver->Click(form.rdbScreen);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.rdbFile);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // The letters make the name good whatever spaces surround it, and the mark and the disabled
  // Print must both go.
  Driver->Type(form.edtFilename, "LIST");
  EXPECT_EQ(form.edtFilename->toolTip(), "");
  EXPECT_TRUE(form.cmdOK->isEnabled());
}

TEST_F(SalaryListForm, CancelDuringARunStopsItAndKeepsTheFormOpen) {
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  auto recording = std::make_unique<TRecordingFeedback>();
  TRecordingFeedback* shown = recording.get();
  SetFeedback(std::move(recording));
  // Cancel is clicked as soon as the run lets the window work.
  bool enabledMeanwhile = false;
  // Posted before Print is clicked, the timer can fire only when the run processes events. It
  // notes the buttons' state at that moment and then cancels. The captured locals are still alive,
  // as Click returns after the run.
  QTimer::singleShot(0, form.cmdCancel, [&] {
    enabledMeanwhile = form.cmdCancel->isEnabled() && !form.cmdOK->isEnabled();
    form.cmdCancel->click();
  });
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(enabledMeanwhile);
  EXPECT_EQ(Pages, 0);
  EXPECT_THAT(shown->Texts("message"),
              ::testing::Contains(::testing::HasSubstr("Printing cancelled")));
  // During a run Cancel raises a flag instead of closing the form, so the form is still there and
  // Print works again.
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.cmdOK->isEnabled());
  SetFeedback(nullptr);
}

TEST_F(SalaryListForm, YearMonthArrowsStepOverTheYearAndTypedMonthsRoll) {
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  QSpinBox* month = form.spnYearmonth;
  // January is the case where a plain subtraction would leave month 00.
  month->setValue(202401);
  Driver->Key(month, Qt::Key_Down);
  EXPECT_EQ(month->value(), 202312);
  Driver->Key(month, Qt::Key_Up);
  EXPECT_EQ(month->value(), 202401);
  month->setValue(202412);
  Driver->Key(month, Qt::Key_Up);  // the upper bound
  EXPECT_EQ(month->value(), 202412);
  // Month 13 is January of the next year and month 24 its December. 202399 is far past that and
  // ends at the upper bound 202412, while month 00 goes back to December 2023.
  const std::pair<const char*, int> typed[] = {
      {"202313", 202401}, {"202324", 202412}, {"202399", 202412}, {"202400", 202312}};
  for (const auto& [text, value] : typed) {
    SCOPED_TRACE(text);
    Driver->Clear(month);
    Driver->Type(month, text);
    // The correction hangs on editingFinished, so the typed number stays as it is until the edit
    // is left.
    Driver->Leave(month);
    EXPECT_EQ(month->value(), value);
  }
}

// Grants the designer's module and counts the checks.
class TDesignerAccess : public IModuleAccess {
 public:
  // Keeps the codes in the order asked, so a test can tell that no check was made as well as which
  // one was.
  bool CheckModuleAccess(int32_t code) override {
    Checked.push_back(code);
    return true;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Checked;
};

TEST_F(SalaryListForm, ShiftWithThePreferredFunctionKeyShowsFormat) {
  // 10 stands for F10; the form accepts the numbers 9 to 12.
  Sql("update prefer set key4rep=10");
  auto access = std::make_unique<TDesignerAccess>();
  // The access object is owned by the program from the next line on; this pointer is good until
  // SetModuleAccess(nullptr).
  TDesignerAccess* checked = access.get();
  SetModuleAccess(std::move(access));
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  EXPECT_FALSE(form.cmdFormat->isVisible());
  Driver->Key(&form, Qt::Key_F9, Qt::ShiftModifier);  // not the preferred key
  // Shift+F9 must end before the module check, not merely leave the button hidden.
  EXPECT_TRUE(checked->Checked.empty());
  // The dialog is modal and would hold up the key press below, so its answer is set up beforehand.
  Driver->AnswerForm("TfrmFormat", [&](QDialog& dialog) {
    auto& code = static_cast<TfrmFormat&>(dialog);
    Driver->Type(code.edtFormatpassword, "quilty");
    Driver->Key(code.edtFormatpassword, Qt::Key_Return);
  });
  Driver->Key(&form, Qt::Key_F10, Qt::ShiftModifier);
  // One check with one code: the key asks for access a single time.
  EXPECT_EQ(checked->Checked, std::vector<int32_t>{999995});
  EXPECT_TRUE(form.cmdFormat->isVisible());
  Driver->Screenshot(&form, "format shown");
  // The flag is global and outlives the form; left set, it would show Format in the tests that
  // follow.
  Globals().gReportFormatAccess = false;
  SetModuleAccess(nullptr);
}

// F2 in Starting or Ending opens the employee list on the text typed; the
// key chosen there goes into that edit, Close keeps the text.
TEST_F(SalaryListForm, F2PicksTheStartingAndEndingEmployeeAndTheReportCoversThatRange) {
  // The record numbers 2 to 4 are the ones the pay rows below carry in erecno, which ties each pay
  // row to its employee.
  for (const char* row : {"('B002', 'Badrul', 2)", "('C003', 'Chong', 3)", "('D004', 'Devi', 4)"}) {
    Sql(std::string("insert into empdata (eno, ename, record) values ") + row);
  }
  for (int erecno : {2, 3, 4}) {
    Sql("insert into payin (monthyear, erecno, basic, monthend) values ('202405', " +
        std::to_string(erecno) + ", 1000, false)");
  }
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  // Chosen by the keyboard: the list stands on the key nearest the text.
  auto pick = [this](int presses, bool close = false) {
    Driver->AnswerForm("TfrmHelpform", [this, presses, close](QDialog& dialog) {
      auto& list = static_cast<TfrmHelpform&>(dialog);
      EXPECT_EQ(list.Tag(), 1100);
      for (int i = 0; i < presses; ++i) Driver->Key(list.grdGrid, Qt::Key_Down);
      Driver->Key(list.grdGrid, close ? Qt::Key_Escape : Qt::Key_Return);
    });
  };
  Driver->Type(form.edtStarting, "b");
  // The text "B" already puts the list on B002, so no step is needed. For the ending number one
  // step down leads from B002 to C003.
  pick(0);
  Driver->Key(form.edtStarting, Qt::Key_F2);
  EXPECT_EQ(form.edtStarting->text(), "B002");
  Driver->Type(form.edtEnding, "b");
  pick(1);
  Driver->Key(form.edtEnding, Qt::Key_F2);
  EXPECT_EQ(form.edtEnding->text(), "C003");
  // The list is moved two rows before it is closed, so an unchanged C003 shows that Escape ignores
  // the row it stood on.
  pick(2, true);
  Driver->Key(form.edtEnding, Qt::Key_F2);
  EXPECT_EQ(form.edtEnding->text(), "C003");
  Driver->Screenshot(&form, "employee range picked with F2");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Pages, 1);
  // Both ends belong to the range, and the neighbours on either side must not appear.
  for (const char* in : {"B002", "C003"}) EXPECT_THAT(Printed, ::testing::HasSubstr(in));
  for (const char* out : {"A001", "D004"})
    EXPECT_THAT(Printed, ::testing::Not(::testing::HasSubstr(out)));
}

TEST_F(SalaryListForm, OvertimeAllowanceShowsTheMonthRange) {
  TfrmReports form;
  form.SetTag(800030);
  Driver->Show(form);
  Driver->Screenshot(&form, "overtime allowance");
  EXPECT_EQ(form.windowTitle(), "Print Overtime/Allowance Report");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpYearmonth->isVisible());
  EXPECT_FALSE(form.grpAddcrit->isVisible());
  // Both ends propose the open month, not the earliest one, so this report starts with a range of
  // a single month.
  EXPECT_EQ(form.spnYearmonth1->value(), 202405);
  EXPECT_EQ(form.spnYearmonth2->value(), 202405);
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPOTALL.RTM)");
  // SetUp gives no allowances; this puts one into the open month before the report is printed.
  Sql("update payin set allow=10 where monthyear='202405'");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Pages, 1);
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(SalaryListForm, FormatOpensTheTemplateAndTheEditedTemplatePrintsNext) {
  // Must be set before the form is shown, as FormShow decides then whether Format appears.
  Globals().gReportFormatAccess = true;
  // Destroys the old container before the new one is built; the assignment alone would have both
  // alive for a moment.
  Container.reset();
  Container = std::make_unique<TfrmRepcon>(*Mod, *Qry);  // the desktop launcher
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  Driver->Screenshot(&form, "format shown");
  ASSERT_TRUE(form.cmdFormat->isVisible());
  Driver->Click(form.cmdFormat);
  const std::string path = Folder + "/repPayls.rtm";
  // The driver records the launch instead of starting a program, so the path can be compared.
  ASSERT_EQ(Driver->Launched().size(), 1);
  EXPECT_EQ(Driver->Launched()[0].toStdString(), path);
  // The clerk edits the template: the title line moves down a little.
  std::ifstream in(path, std::ios::binary);
  // Binary reading and writing keep the bytes as they are, line ends included, so the replaced
  // label is the only difference.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::string from = "\"text\": \"Basic:\"";
  const size_t at = text.find(from);
  // Without this stop, replace() would throw on a position that does not exist.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "\"text\": \"Basic Pay:\"");
  // The unnamed stream is closed at the end of the statement, so the whole file is on disk before
  // Print reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Pages, 1);
  bool edited = false;
  // Looks in the document the component made, where the new label can come only from the edited
  // file: the form loaded the old template when it was shown.
  for (const auto& t : Container->ppPaylst.Document().Pages.at(0).Texts)
    edited = edited || t.Text == "Basic Pay:";
  EXPECT_TRUE(edited);
  Globals().gReportFormatAccess = false;
}

}  // namespace
}  // namespace lumen
