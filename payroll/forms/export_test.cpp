// The export form per mode on real widgets: the file(s) written byte for
// byte against the golden files of the writers, what the form shows and
// tells, the folder check and the folder kept for the next time, and every
// failure leaving the earlier files and the controls as they were.
#include "payroll/forms/export.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "engine/base/helperprocess.h"
#include "engine/datasets/tolvantable.h"
#include "engine/storage/filefaults.h"
#include "payroll/runlock.h"
#include "ui/testing/driver.h"

#define LUMEN_PAYROLL_GOLDEN QT_TESTCASE_SOURCEDIR "/../golden"
#include "payroll/statfiles_fixture.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

class ExportFormTest : public StatFilesTest {
 protected:
  void SetUp() override {
    StatFilesTest::SetUp();
    Driver = std::make_unique<TDriver>();
  }
  void TearDown() override {
    Driver.reset();
    StatFilesTest::TearDown();
  }

  // Opens the form for `tag`, recording its status texts and gauge.
  std::unique_ptr<TfrmExport> Open(int tag) {
    auto form = std::make_unique<TfrmExport>();
    form->SetTag(tag);
    form->OnProgress = [this](const QString& status, int gauge) {
      if (Progress.empty() || Progress.back() != status.toStdString())
        Progress.push_back(status.toStdString());
      Gauges.push_back(gauge);
      // The rows are read: the next writes are the files' lines.
      if (gauge == 50 && FailingLine > 0)
        tolvan::TFileFaults::FailNth(tolvan::TFileOp::Write, FailingLine);
    };
    Driver->Show(*form);
    return form;
  }

  void TypeFolder(TfrmExport& form, const QString& folder) {
    Driver->Clear(form.dirEdit);
    Driver->Type(form.dirEdit, folder);
    Driver->Leave(form.dirEdit);
  }

  std::string Stored(const char* field) {
    auto query = std::make_unique<tolvan::TTOLVANQuery>();
    query->SetSessionName("Default");
    query->SetDatabaseName("MyData");
    query->SetSQLText(std::string("select ") + field + " from prefer");
    query->Open();
    return query->Fields()[0]->AsString();
  }

  // The controls as they are between creations.
  void ExpectRestored(TfrmExport& form) {
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(form.cmdOK->isEnabled());
    EXPECT_TRUE(form.cmdCancel->isEnabled());
    EXPECT_EQ(form.staBar->Panel(0)->text(), "Ready");
    EXPECT_EQ(form.gauPrg->value(), 0);
    EXPECT_EQ(form.gauPrg->maximum(), 100);
  }

  QString OutText() const { return QString::fromStdString(Out.string()); }

  std::unique_ptr<TDriver> Driver;
  std::vector<std::string> Progress;
  std::vector<int> Gauges;
  int64_t FailingLine = 0;  // the line of the files whose write fails
};

struct TModeCase {
  const char* Name;
  int Tag;
  enum { Socso, Epf, Pcb } Staff;
  const char* Caption;
  const char* FileLabel;
  const char* FileName;
  const char* FileName2;  // "" for one file
  const char* Extracting;
  const char* Success;
};

class ExportModeTest : public ExportFormTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(ExportModeTest, WritesTheGoldenFilesAndKeepsTheFolder) {
  const TModeCase& c = GetParam();
  switch (c.Staff) {
    case TModeCase::Socso: EmploySocsoStaff(); break;
    case TModeCase::Epf: EmployEpfStaff(); break;
    case TModeCase::Pcb: EmployPcbStaff(); break;
  }
  const bool pair = *c.FileName2 != '\0';
  {
    auto form = Open(c.Tag);
    EXPECT_EQ(form->windowTitle(), c.Caption);
    EXPECT_EQ(form->lblFilename->text(), c.FileLabel);
    EXPECT_EQ(form->staFilename->text(), c.FileName);
    EXPECT_EQ(form->lblFilename2->isVisible(), pair);
    EXPECT_EQ(form->staFilename2->isVisible(), pair);
    if (pair) {
      EXPECT_EQ(form->lblFilename2->text(), "and");
      EXPECT_EQ(form->staFilename2->text(), c.FileName2);
    }
    EXPECT_EQ(form->staMonthyear->text(), "September 2024");
    EXPECT_EQ(form->dirEdit->text(), QString::fromStdString(Folder));  // no folder kept yet
    EXPECT_EQ(QApplication::focusWidget(), form->dirEdit);
    ExpectRestored(*form);
    TypeFolder(*form, OutText());
    Driver->Screenshot(form.get(), QString("before creating: ") + c.Name);
    Driver->AnswerMessage(c.Success);
    Driver->Click(form->cmdOK);
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(Driver->Messages().size(), 1u);
    EXPECT_EQ(Driver->Messages()[0].Text, c.Success);
    EXPECT_EQ(Driver->Messages()[0].Icon, ui::TMsgIcon::Information);
    EXPECT_EQ(Progress, (std::vector<std::string>{c.Extracting, "Completed", "Ready"}));
    EXPECT_EQ(Gauges, (std::vector<int>{0, 50, 100, 100, 0, 0}));
  }
  ExpectGolden(c.FileName, c.FileName);
  if (pair) ExpectGolden(c.FileName2, c.FileName2);
  EXPECT_EQ(Listing().size(), pair ? 2u : 1u);  // no temporary file left
  EXPECT_EQ(Stored("expfiledir"), Out.string());

  // The next time: the folder as typed, and a second creation replaces the files.
  for (const auto& entry : fs::directory_iterator(Out)) std::ofstream(entry.path()) << "old";
  auto again = Open(c.Tag);
  EXPECT_EQ(again->dirEdit->text(), OutText());
  Driver->AnswerMessage(c.Success);
  Driver->Click(again->cmdOK);
  ExpectGolden(c.FileName, c.FileName);
  if (pair) ExpectGolden(c.FileName2, c.FileName2);
}

const TModeCase kModes[] = {
    {"Socso", 800085, TModeCase::Socso, "Create Socso Export File", "File Names:", "BRG8A.TXT",
     "BRG8ASIP.TXT", "Extracting...", "Files created successfully"},
    {"Epf", 800090, TModeCase::Epf, "Create EPF Export File", "File Name:", "EPFFORMA", "",
     "Extracting data...", "File created successfully"},
    {"Pcb", 800095, TModeCase::Pcb, "Create PCB Export File", "File Name:", "012345670809_2024.txt",
     "", "Extracting data...", "File created successfully"},
};

INSTANTIATE_TEST_SUITE_P(Modes, ExportModeTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExportFormTest, AMissingFolderIsMarkedAndCreateStaysDisabled) {
  EmployEpfStaff();
  auto form = Open(800090);
  TypeFolder(*form, OutText() + "/Missing");
  Driver->Screenshot(form.get(), "folder marked");
  EXPECT_EQ(form->dirEdit->toolTip(), "Directory does not exist");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  EXPECT_EQ(form->dirEdit->palette().color(QPalette::Base), ui::MarkColour);
  // Entering clears the mark; leaving checks again.
  Driver->Focus(form->dirEdit);
  EXPECT_TRUE(form->dirEdit->toolTip().isEmpty());
  Driver->Leave(form->dirEdit);
  EXPECT_FALSE(form->cmdOK->isEnabled());
  // An emptied folder is the data folder, which exists.
  TypeFolder(*form, "");
  EXPECT_EQ(form->dirEdit->text(), QString::fromStdString(Folder));
  EXPECT_TRUE(form->cmdOK->isEnabled());
  // A marked folder is not kept.
  TypeFolder(*form, OutText() + "/Missing");
  Driver->Key(form->dirEdit, Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Stored("expfiledir"), "");
  EXPECT_TRUE(Listing().empty());
}

TEST_F(ExportFormTest, TheBrowseButtonAsksForTheFolder) {
  EmployEpfStaff();
  fs::create_directory(Out / "Picked");
  auto form = Open(800090);
  TypeFolder(*form, OutText() + "/Missing");
  Driver->AnswerFile("");  // cancelled: nothing changes
  Driver->Click(form->dirEdit->BrowseButton());
  EXPECT_EQ(form->dirEdit->text(), OutText() + "/Missing");
  Driver->AnswerFile(OutText() + "/Picked");
  Driver->Click(form->dirEdit->BrowseButton());
  EXPECT_EQ(form->dirEdit->text(), OutText() + "/Picked");
  EXPECT_TRUE(form->cmdOK->isEnabled());
  Driver->AnswerMessage("File created successfully");
  Driver->Click(form->cmdOK);
  EXPECT_TRUE(fs::exists(Out / "Picked" / "EPFFORMA"));
}

// Each failure: the earlier files stay byte for byte, no temporary file is
// left, the message names the trouble, no success is told, and the form
// stays open with its controls back.
TEST_F(ExportFormTest, AFailedWriteKeepsTheEarlierFiles) {
  EmploySocsoStaff();
  for (const char* name : {"BRG8A.TXT", "BRG8ASIP.TXT"}) std::ofstream(Out / name) << name;
  auto form = Open(800085);
  TypeFolder(*form, OutText());
  struct TFault {
    const char* What;
    int64_t Write;
    const char* Named;
  };
  // Lines 1-8 go to the SOCSO file, 9-16 to the EIS file.
  for (const TFault& fault : {TFault{"after the first record", 2, "BRG8A.TXT"},
                              TFault{"in the EIS file", 10, "BRG8ASIP.TXT"}}) {
    SCOPED_TRACE(fault.What);
    Progress.clear();
    Driver->AnswerMessage(QString("Unable to write the file ") + OutText() + "/" + fault.Named);
    FailingLine = fault.Write;
    Driver->Click(form->cmdOK);
    tolvan::TFileFaults::Reset();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Error);
    EXPECT_EQ(Progress, (std::vector<std::string>{"Extracting...", "Ready"}));
    ExpectRestored(*form);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"BRG8A.TXT", "BRG8ASIP.TXT"}));
    for (const char* name : {"BRG8A.TXT", "BRG8ASIP.TXT"}) EXPECT_EQ(ReadAll(Out / name), name);
  }
  for (const ui::TMessage& message : Driver->Messages())
    EXPECT_EQ(message.Text.indexOf("successfully"), -1);
}

TEST_F(ExportFormTest, AFolderThatCannotBeWrittenIsTold) {
  EmployPcbStaff();
  auto form = Open(800095);
  TypeFolder(*form, "/proc");
  Driver->AnswerMessage("/proc/012345670809_2024.txt");
  Driver->Click(form->cmdOK);
  EXPECT_TRUE(form->isVisible());
  ExpectRestored(*form);
  ASSERT_EQ(Driver->Messages().size(), 1u);
  EXPECT_EQ(Driver->Messages()[0].Icon, ui::TMsgIcon::Error);
}

// Refusals found at Create: nothing is written and the form stays open.
TEST_F(ExportFormTest, RefusalsAtCreateWriteNothing) {
  struct TRefusal {
    const char* What;
    int Tag;
    const char* Change;
    const char* Text;
  };
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eeepf", "5"}, {"erepf", "6"}});
  for (const TRefusal& refusal :
       {TRefusal{"EPF number with a letter", 800090, "update prefer set coepfno='12A'",
                 "The company EPF number field in Preferences must be filled with a number"},
        TRefusal{"no SOCSO rows", 800085, "update prefer set coepfno='123456'",
                 "There is no open payroll with Socso contributions available"},
        TRefusal{"no tax number", 800095, "update prefer set coitaxno=''",
                 "The company income tax number and income tax branch fields in Preferences "
                 "must be filled"},
        // A save elsewhere after the form opened: checked again at Create.
        TRefusal{"needs processing", 800090, "update prefer set needtoproc=True",
                 "The payroll data needs to be (re)processed first"}}) {
    SCOPED_TRACE(refusal.What);
    Sql(refusal.Change);
    auto form = Open(refusal.Tag);
    TypeFolder(*form, OutText());
    Driver->AnswerMessage(refusal.Text);
    Driver->Click(form->cmdOK);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Driver->Messages().back().Text, refusal.Text);
    EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Warning);
    ExpectRestored(*form);
    EXPECT_TRUE(Listing().empty());
    Driver->Click(form->cmdCancel);
  }
}

// Another workstation running the payroll holds its lock: the form tells
// and reads nothing; once the run ends the files are written.
TEST_F(ExportFormTest, APayrollRunOfAnotherWorkstationIsWaitedFor) {
  EmployEpfStaff();
  tolvan::TTOLVANTable other;
  other.SetSessionName("Default");
  other.SetDatabaseName("MyData");
  other.SetTableName("payin");
  other.Open();
  ASSERT_TRUE(other.LockSemaphore(2));
  auto form = Open(800090);
  TypeFolder(*form, OutText());
  Driver->AnswerMessage(kPayrollBusyMessage);
  Driver->Click(form->cmdOK);
  EXPECT_EQ(Driver->Messages().back().Text, kPayrollBusyMessage);
  EXPECT_TRUE(form->isVisible());
  ExpectRestored(*form);
  EXPECT_TRUE(Listing().empty());
  other.UnlockSemaphore(2);
  other.Close();
  Driver->AnswerMessage("File created successfully");
  Driver->Click(form->cmdOK);
  ExpectGolden("EPFFORMA", "EPFFORMA");
}

// The same with the lock held by a second process, as another workstation
// holds it; once that process is gone the files are written.
TEST_F(ExportFormTest, APayrollRunInAnotherProcessIsWaitedFor) {
  EmployPcbStaff();
  auto form = Open(800095);
  TypeFolder(*form, OutText());
  {
    tolvan::THelper other(LUMEN_HELPER_EXPORTLOCK_HELPER);
    ASSERT_EQ(other.AskWithin("lock " + Folder, std::chrono::seconds(60)), "held");
    Driver->AnswerMessage(kPayrollBusyMessage);
    Driver->Click(form->cmdOK);
    EXPECT_EQ(Driver->Messages().back().Text, kPayrollBusyMessage);
    EXPECT_TRUE(Listing().empty());
    ExpectRestored(*form);
    other.Kill();
  }
  Driver->AnswerMessage("File created successfully");
  Driver->Click(form->cmdOK);
  ExpectGolden("012345670809_2024.txt", "012345670809_2024.txt");
}

// A folder the preference field cannot hold whole, or cannot spell, is used
// but not kept: a cut or altered folder would name another.
TEST_F(ExportFormTest, AFolderTooLongOrNotSpellableIsNotKept) {
  Sql("update prefer set expfiledir='/kept'");
  EmployEpfStaff();
  const fs::path longer = Out / std::string(60, 'd');
  const fs::path greek = Out / "\xCE\xA9mega";  // UTF-8 Omega
  for (const fs::path& folder : {longer, greek}) {
    fs::create_directory(folder);
    auto form = Open(800090);
    EXPECT_EQ(form->dirEdit->text(), "/kept");
    Driver->Clear(form->dirEdit);
    form->dirEdit->setText(QString::fromStdString(folder.string()));  // as if pasted
    Driver->Leave(form->dirEdit);
    Driver->AnswerMessage("File created successfully");
    Driver->Click(form->cmdOK);
    EXPECT_TRUE(fs::exists(folder / "EPFFORMA")) << folder;
    EXPECT_EQ(Stored("expfiledir"), "/kept");
  }
}

}  // namespace
}  // namespace lumen
