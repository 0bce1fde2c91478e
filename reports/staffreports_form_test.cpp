// The report form for the staff reports (employee list, analysis and
// movement): each Tag's criteria and Print through the run; and their
// built-in layouts written as templates print the same pages again.
#include <gmock/gmock.h>

#include <QApplication>
#include <filesystem>
#include <utility>

#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "reports/statutorylists_fixture.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// Runs every test with the report templates already written to the data folder, so the forms print
// from files. Printed gains one document for each run that prints.
class StaffReportsForm : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  }
  // The driver goes before the base class takes down its part. Left to the destructor, it would
  // outlive that teardown.
  void TearDown() override {
    Driver.reset();
    StatutoryListsTest::TearDown();
  }
  // Held by pointer so that TearDown can release it at a chosen moment. The forms are local to
  // each test and are gone by then.
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(StaffReportsForm, EmployeeListAsksForTheEmployeeRange) {
  TfrmReports form;
  form.SetTag(800000);
  Driver->Show(form);
  Driver->Screenshot(&form, "employee list");
  EXPECT_EQ(form.windowTitle(), "Print Employee List");
  EXPECT_TRUE(form.grpEmp->isVisible());
  // The widgets are of different classes, so the list is typed on their common base. The object
  // name tells which one failed.
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           form.grpYearmonth, form.grpEa, form.grpDates, form.grpAddcrit, form.cmdExport})
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  // The title shows the name of the template file, repEmpls.rtm, in capitals.
  EXPECT_EQ(form.grpOutput->title(), "Output Options (REPEMPLS.RTM)");
  // Both ends of the range are included, so the same number twice selects exactly one employee.
  form.edtStarting->setText("A001");
  form.edtEnding->setText("A001");
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains("A001 Aminah binti Hassan"));
  EXPECT_EQ(form.staBar->currentMessage(), "Ready");
}

TEST_F(StaffReportsForm, EmployeeAnalysisAsksForTheDates) {
  TfrmReports form;
  form.SetTag(800065);
  Driver->Show(form);
  Driver->Screenshot(&form, "employee analysis");
  EXPECT_EQ(form.windowTitle(), "Print Employee Analysis Report");
  EXPECT_TRUE(form.grpDates->isVisible());
  EXPECT_FALSE(form.grpEmp->isVisible());
  EXPECT_FALSE(form.grpEa->isVisible());
  // The period offered runs from 1 January of the ending date's year to that date.
  EXPECT_EQ(form.datStarting->date(), QDate(2024, 1, 1));
  EXPECT_EQ(form.datEnding->date(), QDate(2024, 5, 31));
  EXPECT_TRUE(form.datEnding->hasFocus());
  // An ending date in another year starts the period on its 1 January.
  form.datEnding->setDate(QDate(2023, 12, 31));
  EXPECT_EQ(form.datStarting->date(), QDate(2023, 1, 1));
  EXPECT_TRUE(form.cmdOK->isEnabled());
  // Goes back to 2024, which also moves the start, so that the printed run covers the period first
  // offered.
  form.datEnding->setDate(QDate(2024, 5, 31));
  EXPECT_EQ(form.datStarting->date(), QDate(2024, 1, 1));
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains("* Total employee count: 2"));
}

TEST_F(StaffReportsForm, EmployeeMovementAsksForTheYear) {
  TfrmReports form;
  form.SetTag(800115);
  Driver->Show(form);
  Driver->Screenshot(&form, "employee movement");
  EXPECT_EQ(form.windowTitle(), "Print Employee Movement Report");
  EXPECT_TRUE(form.grpEa->isVisible());
  EXPECT_EQ(form.grpEa->title(), "Criteria");
  EXPECT_FALSE(form.grpEmp->isVisible());
  EXPECT_FALSE(form.cmdExport->isVisible());
  EXPECT_EQ(form.spnYear->value(), 2024);
  // The focus is asked of the whole application, so this holds only while the form is the active
  // window.
  EXPECT_EQ(QApplication::focusWidget(), form.spnYear);
  Driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.size(), 1u);
  EXPECT_THAT(Lines(), Contains(HasSubstr("Employee Movement Report For The Year 2024")));
}

// The templates start-up wrote print the pages of the built-in layouts.
TEST_F(StaffReportsForm, TemplatesPrintTheSamePagesAsTheBuiltInLayouts) {
  // Without the files the first three runs would fall back on the built-in layouts, and the
  // comparison below would prove nothing.
  for (const char* file : {"repEmpls.rtm", "repEmpan.rtm", "repEmpmv.rtm"})
    ASSERT_TRUE(fs::exists(Folder + "/" + file)) << file;
  TReportCriteria list, analysis, movement;
  list.Tag = 800000;
  analysis.Tag = 800065;
  // The same period that the form offers by default.
  analysis.DateFrom = tolvan::EncodedDate(2024, 1, 1);
  analysis.DateTo = tolvan::EncodedDate(2024, 5, 31);
  movement.Tag = 800115;
  movement.Year = 2024;
  const TReportCriteria runs[] = {list, analysis, movement};
  // Prints from the templates into Printed[0] to Printed[2]. After the files are renamed, the same
  // criteria print from the built-in layouts into Printed[3] to Printed[5].
  for (const TReportCriteria& c : runs) ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  // Under the added ending the files are no longer found by name, which is enough to bring back
  // the built-in layouts.
  for (const char* file : {"repEmpls.rtm", "repEmpan.rtm", "repEmpmv.rtm"})
    fs::rename(Folder + "/" + file, Folder + "/" + file + ".kept");
  for (const TReportCriteria& c : runs) ASSERT_EQ(Run->Run(c).Outcome, TRunOutcome::Printed);
  ASSERT_EQ(Printed.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The page counts must agree first, because the loop below uses one index for both documents.
    // Comparing page by page also shows which page differs.
    ASSERT_EQ(Printed[i].Pages.size(), Printed[i + 3].Pages.size());
    for (size_t p = 0; p < Printed[i].Pages.size(); ++p)
      EXPECT_EQ(Printed[i].Pages[p], Printed[i + 3].Pages[p]);
  }
}

}  // namespace
}  // namespace lumen
