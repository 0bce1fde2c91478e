// The report form for the statutory lists and the salary summary: each
// Tag's groups (closed up, no gaps), defaults and output caption, Print
// through the run, and the summary switch of the salary list.
#include <gmock/gmock.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "reportengine/templatefile.h"
#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "reports/statutorylists_fixture.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// Shows the report form under a test driver for one report tag at a time, and checks which groups
// are visible, their starting values and what Print or Export does. A click on the form's Print
// button goes through the fixture's container to the "Screen" device, which adds the document to
// Printed, while messages land in Shown. Templates must be on disk before a form first shows, so
// SetUp writes them after the base has made the folder and container. The tests then change
// criteria or remove a template and check the same form, or a new one, again.
class StatutoryListsForm : public StatutoryListsTest {
 protected:
  // The form loads its template when it first shows: start-up has written them.
  void SetUp() override {
    StatutoryListsTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the next line could use a Container that was never made.
    if (HasFatalFailure()) return;
    // An empty answer is required here: a form shown without its template closes itself, and the
    // later checks would fail for the wrong reason.
    ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  }
  void TearDown() override {
    // The driver goes first, while the container, run and feedback that the base tears down still
    // exist.
    Driver.reset();
    StatutoryListsTest::TearDown();
  }
  // The shown groups stand one under another, 7 pixels apart.
  static void ExpectClosedUp(const TfrmReports& form) {
    // -1 means no visible group has been met yet, so the first one may stand anywhere. A hidden
    // group leaves bottom as it was, so the next visible one is measured from the last shown: a
    // group at y 10 with height 100 puts the next at 117.
    int bottom = -1;
    for (QGroupBox* group :
         {form.grpEmp, form.grpYearmonth, form.grpEa, form.grpAddcrit, form.grpOutput}) {
      if (!group->isVisible()) continue;
      if (bottom >= 0) {
        EXPECT_EQ(group->y(), bottom + 7) << group->objectName().toStdString();
      }
      bottom = group->y() + group->height();
    }
  }
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(StatutoryListsForm, EpfListOffersTheMonthRangeAndTheDeductionChoice) {
  TfrmReports form;
  form.SetTag(800035);
  Driver->Show(form);
  Driver->Screenshot(&form, "epf list");
  EXPECT_EQ(form.windowTitle(), "Print EPF, Socso, EIS and PCB Deduction List");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpYearmonth->isVisible());
  EXPECT_TRUE(form.rdbWithdedn->isVisible());
  EXPECT_TRUE(form.rdbWithdedn->isChecked());
  EXPECT_FALSE(form.grpAddcrit->isVisible());
  EXPECT_FALSE(form.grpEa->isVisible());
  ExpectClosedUp(form);
  // Both ends of the range start at the open month. The fixture's pay rows run from 202104 to
  // 202405, and the limits expected below widen that to whole years, 202101 to 202412.
  EXPECT_EQ(form.spnYearmonth1->value(), 202405);
  EXPECT_EQ(form.spnYearmonth2->value(), 202405);
  EXPECT_EQ(form.spnYearmonth1->minimum(), 202101);
  EXPECT_EQ(form.spnYearmonth2->maximum(), 202412);
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPEPFLS.RTM)");
  EXPECT_EQ(form.edtFilename->text().toStdString(), Folder + "/EPFSOPCB.PDF");
  EXPECT_EQ(QApplication::focusWidget(), form.edtStarting);
  // The form starts on "with deductions", which would leave out Chong. Choosing all employees
  // brings him in as the fourth, without changing the sums: EPF 550 + 198 = 748 and PCB 25.40 +
  // 120.50 = 145.90.
  Driver->Click(form.rdbAllemp);
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains("4 employees listed. Ee': 748 23.50 9.40 145.90"));
  EXPECT_THAT(Lines(), Contains(HasSubstr("(All Employees)")));
  EXPECT_TRUE(form.cmdOK->isEnabled());
  EXPECT_EQ(form.staBar->currentMessage(), "Ready");
}

TEST_F(StatutoryListsForm, HrdfReportAsksForOneMonth) {
  TfrmReports form;
  form.SetTag(800105);
  Driver->Show(form);
  Driver->Screenshot(&form, "hrdf report");
  EXPECT_EQ(form.windowTitle(), "Print HRDF Report");
  EXPECT_TRUE(form.grpAddcrit->isVisible());
  EXPECT_TRUE(form.spnYearmonth->isVisible());
  // The group itself is visible for this report, so each of these boxes must be hidden on its own.
  for (QCheckBox* box : {form.chkSummary, form.chkSeparate, form.chkEpf, form.chkSocso})
    EXPECT_FALSE(box->isVisible()) << box->objectName().toStdString();
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  EXPECT_FALSE(form.cmdExport->isVisible());
  ExpectClosedUp(form);
  EXPECT_EQ(form.spnYearmonth->value(), 202405);
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPHRDF.RTM)");
  form.spnYearmonth->setValue(202403);
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  // For March just Aminah has HRDF, 30.00. The second amount is the whole year's, later months
  // included: Aminah 120, Bala 18 from May and Ezra 10 from January make 148.
  EXPECT_THAT(Lines(), Contains("3 employees listed. 30.00 148.00"));
}

TEST_F(StatutoryListsForm, FormPcb2AsksForTheYear) {
  // The form prints from pcb2 rows, not from pay rows, so the year needs at least one row to have
  // something to print.
  Append("pcb2", {{"erecno", Value("select record from empdata where eno='D004'")},
                  {"year", "2024"},
                  {"janpcbamt", "120.5"}});
  TfrmReports form;
  form.SetTag(800120);
  Driver->Show(form);
  Driver->Screenshot(&form, "form pcb2");
  EXPECT_EQ(form.windowTitle(), "Print Form PCB 2");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpEa->isVisible());
  EXPECT_FALSE(form.lblCheckyr->isVisible());
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  EXPECT_FALSE(form.grpAddcrit->isVisible());
  ExpectClosedUp(form);
  EXPECT_EQ(form.spnYear->value(), 2024);
  EXPECT_EQ(form.spnYear->minimum(), 1980);
  EXPECT_EQ(form.spnYear->maximum(), 2999);
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains("Employee: Devi"));
  // No pcb2 row exists for 2023, so the second Print must add no document and tell the user
  // instead.
  form.spnYear->setValue(2023);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Shown->Texts("message"),
              Contains(HasSubstr("No data available within criteria selected")));
}

TEST_F(StatutoryListsForm, SummarySwitchLoadsTheSummaryAndClearsSeparatePages) {
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  TfrmReports form;
  form.SetTag(800025);
  Driver->Show(form);
  // Ticked first so that the summary switch has something to clear.
  Driver->Click(form.chkSeparate);
  ASSERT_TRUE(form.chkSeparate->isChecked());
  Driver->Click(form.chkSummary);
  Driver->Screenshot(&form, "salary summary");
  EXPECT_FALSE(form.chkSeparate->isChecked());
  EXPECT_FALSE(form.chkSeparate->isEnabled());
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPPAYSM.RTM)");
  EXPECT_EQ(Container->ppPaysum.TemplateFile(), Folder + "/repPaysm.rtm");
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains(HasSubstr("Summary Monthly Salaries List For May 2024")));
  // Switching back frees the box but does not bring its earlier tick back, and the caption returns
  // to the detailed list's template.
  Driver->Click(form.chkSummary);
  EXPECT_TRUE(form.chkSeparate->isEnabled());
  EXPECT_FALSE(form.chkSeparate->isChecked());
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPPAYLS.RTM)");
  // Without its template the summary cannot print: told, and the form closes.
  fs::remove(Folder + "/repPaysm.rtm");
  Driver->Click(form.chkSummary);
  // The timers are fired before looking, so that a close waiting on one has happened by then.
  Driver->FireTimers(&form);
  EXPECT_FALSE(form.isVisible());
  EXPECT_THAT(Shown->Texts("message"), Contains(HasSubstr("repPaysm.rtm not found")));
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

// The template is read when the form first shows, before any Print; the
// form without its template says so and closes.
TEST_F(StatutoryListsForm, FirstShowLoadsTheTemplateAndClosesWithoutIt) {
  // The test changes a heading in the template on disk. Finding the changed text in the layout
  // later proves that the file was read, since the built-in layout does not hold it.
  const std::string path = Folder + "/repEpfls.rtm";
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::string from = "\"text\": \"Number\"";
  const size_t at = text.find(from);
  // Replacing at npos would throw, so a template without this heading must stop the test here.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "\"text\": \"Emp. No.\"");
  // The temporary stream is closed at the end of this statement, so the new text is on disk before
  // the form reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  {
    // The inner block destroys this form before its template is removed, and the second form below
    // has a first show of its own.
    TfrmReports form;
    form.SetTag(800035);
    Driver->Show(form);
    Driver->FireTimers(&form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Container->ppEpfsocpcb.TemplateFile(), path);
    EXPECT_THAT(report::TemplateText(Container->ppEpfsocpcb.Layout()), HasSubstr("Emp. No."));
    EXPECT_TRUE(Printed.empty());
  }
  fs::remove(path);
  TfrmReports form;
  form.SetTag(800035);
  Driver->Show(form);
  Driver->Screenshot(&form, "epf list without its template");
  Driver->FireTimers(&form);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Shown->Texts("message").back(), "3 0 Report file " + path + " not found");
  EXPECT_TRUE(Printed.empty());
}

TEST_F(StatutoryListsForm, FormEAsksForTheYearOnlyAndPrintsTheList) {
  TfrmReports form;
  form.SetTag(800110);
  Driver->Show(form);
  Driver->Screenshot(&form, "form e");
  EXPECT_EQ(form.windowTitle(), "Print Form E (CP8D)");
  EXPECT_FALSE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpEa->isVisible());
  EXPECT_EQ(form.grpEa->title(), "Criteria");
  EXPECT_TRUE(form.lblCheckyr->isVisible());
  EXPECT_FALSE(form.grpYearmonth->isVisible());
  EXPECT_FALSE(form.grpAddcrit->isVisible());
  ExpectClosedUp(form);
  // The latest pay month is May 2024: the year the main window checked is
  // 2023.
  EXPECT_EQ(form.spnYear->value(), 2023);
  form.spnYear->setValue(2024);
  EXPECT_EQ(QApplication::focusWidget(), form.spnYear);
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPECP8D.RTM)");
  EXPECT_TRUE(form.cmdExport->isVisible());
  // Employees without an identity number stop the list, with their names.
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(Printed.empty());
  // Bala has an old identity card number, and the check still names him: that number does not
  // count here.
  EXPECT_THAT(Shown->Texts("message").back(), HasSubstr("Code: B002, Name: Bala a/l Muthu"));
  EXPECT_EQ(form.staBar->currentMessage(), "Error");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  EXPECT_TRUE(form.cmdCancel->isEnabled());
  // A passport number is enough for the identity check, so the same form can now print.
  Sql("update empdata set epassport='K 123-4567' where eno in ('B002', 'C003', 'E005')");
  std::vector<int> gauge;
  QObject::connect(form.gauPrg, &QProgressBar::valueChanged,
                   [&gauge](int value) { gauge.push_back(value); });
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  // The signal comes just on a change of value, so the vector holds the gauge's steps: it must
  // have reached 100, and its last step must be the return to 0.
  EXPECT_THAT(gauge, Contains(100));
  ASSERT_FALSE(gauge.empty());
  EXPECT_EQ(gauge.back(), 0);
  EXPECT_THAT(Lines(), Contains("No. Of Employees As At 31/12/2024 5"));
  EXPECT_EQ(form.staBar->currentMessage(), "Ready");
  // The run's progress went to the form: the gauge filled, then went back.
  EXPECT_FALSE(form.gauPrg->isTextVisible());
  EXPECT_EQ(form.gauPrg->value(), 0);
  Driver->Screenshot(&form, "form e printed");
  // Export writes the two files instead of printing, once.
  Driver->Click(form.cmdExport);
  EXPECT_EQ(Printed.size(), 1u);
  // The name is built from the employer's tax number SG 1234567-08, reduced to its digits
  // 123456708, and the year.
  EXPECT_TRUE(fs::exists(fs::path(Folder) / "P123456708_2024.TXT"));
  EXPECT_THAT(Shown->Texts("message").back(), HasSubstr("have been created successfully"));
  EXPECT_EQ(form.staBar->currentMessage(), "Completed");
  // The request must be cleared after the export; otherwise the next click on Print would export
  // again instead of adding the second document.
  EXPECT_FALSE(form.ExportRequested);
  EXPECT_TRUE(form.cmdExport->isEnabled());
  Driver->Screenshot(&form, "form e exported");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Printed.size(), 2u);
}

}  // namespace
}  // namespace lumen
