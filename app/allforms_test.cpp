// Every form the program registers, opened as the main window opens it (by
// its class name, with the modes its menus give it) on a small company,
// page by page, on a 1024x768 and a 1280x1024 screen: each form fits the
// screen and the layout check of every screenshot finds no clipped text and
// no overlapping controls.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <map>
#include <string>
#include <vector>

#include "admin/forms/backup.h"
#include "app/registerforms.h"
#include "hr/forms/empdet.h"
#include "payroll/forms/monend.h"
#include "payroll/forms/payform_fixture.h"
#include "reports/reportsforms.h"
#include "ui/formclasses.h"
#include "ui/forms.h"

namespace lumen {
namespace {

struct TScreen {
  int Width, Height;
};
constexpr TScreen kScreens[] = {{1024, 768}, {1280, 1024}};

// The modes (Tags) a form is opened in; a form not listed opens with Tag 0.
const std::map<std::string, std::vector<int>>& Modes() {
  static const std::map<std::string, std::vector<int>> modes = {
      {"TfrmBackup", {TfrmBackup::kBackup, TfrmBackup::kRestore, TfrmBackup::kExport}},
      {"TfrmEmpdet", {0, TfrmEmpdet::kAddTag}},
      {"TfrmMonend",
       {TfrmMonend::kCreateTag, TfrmMonend::kReprocessTag, TfrmMonend::kMonthEndTag,
        TfrmMonend::kClearTag}},
      // The salary list and the statutory contributions list.
      {"TfrmReports", {800025, 800035}},
  };
  return modes;
}

// Detail forms that only their list opens, on the list's row: the list's
// own tests photograph them.
const std::map<std::string, const char*>& OpenedByTheirList() {
  static const std::map<std::string, const char*> forms = {
      {"TfrmEpfctrld", "TfrmEpfctrl"}, {"TfrmUserdet", "TfrmUsers"}, {"TfrmPcb2", "TfrmTp3b"},
      {"TfrmTp1d", "TfrmTp3b"},        {"TfrmTp3d", "TfrmTp3b"},
  };
  return forms;
}

class AllForms : public PayFormTest {
 protected:
  void SetUp() override {
    PayFormTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterForms();
    CreateReportContainer(*Mod, *Qry);
  }
  void TearDown() override {
    FreeReportContainer();
    PayFormTest::TearDown();
  }
  // Photographs each page of `form` at each screen size: a resizable form
  // takes the whole screen, a fixed one must fit on it.
  void CheckPages(QDialog& form, const std::string& mode) {
    const QList<QTabWidget*> pages = form.findChildren<QTabWidget*>();
    QTabWidget* tabs = pages.isEmpty() ? nullptr : pages.front();
    const int count = tabs != nullptr ? tabs->count() : 1;
    for (const TScreen& screen : kScreens) {
      const QString size = QString("%1x%2").arg(screen.Width).arg(screen.Height);
      const QSize frame = form.frameGeometry().size() - form.geometry().size();
      if (form.minimumSize() != form.maximumSize())
        form.resize(form.maximumSize().boundedTo(QSize(screen.Width, screen.Height) - frame));
      Driver->Settle();
      EXPECT_LE(form.frameGeometry().width(), screen.Width) << mode << " at " << size.toStdString();
      EXPECT_LE(form.frameGeometry().height(), screen.Height)
          << mode << " at " << size.toStdString();
      for (int page = 0; page < count; ++page) {
        if (tabs != nullptr) {
          if (!tabs->isTabEnabled(page) || !tabs->isTabVisible(page)) continue;
          tabs->setCurrentIndex(page);
          Driver->Settle();
        }
        Driver->Screenshot(&form, QString::fromStdString(mode) + " page " +
                                      QString::number(page + 1) + " at " + size);
      }
    }
  }
};

TEST_F(AllForms, EveryPageOfEveryFormFitsTheScreenWithNothingClippedOrOverlapping) {
  const std::vector<std::string> classes = ui::RegisteredFormClasses();
  ASSERT_FALSE(classes.empty());
  for (const std::string& name : classes) {
    if (OpenedByTheirList().count(name) > 0) continue;
    std::vector<int> tags = {0};
    if (auto found = Modes().find(name); found != Modes().end()) tags = found->second;
    for (int tag : tags) {
      const std::string mode = name + (tag != 0 ? " mode " + std::to_string(tag) : "");
      SCOPED_TRACE(mode);
      Driver->AnswerForm(QString::fromStdString(name), [&](QDialog& form) {
        CheckPages(form, mode);
        form.reject();
      });
      try {
        ui::ShowFormByClass(name, tag);
      } catch (const std::exception& error) {
        ADD_FAILURE() << mode << " could not be opened: " << error.what();
      }
    }
  }
}

}  // namespace
}  // namespace lumen
