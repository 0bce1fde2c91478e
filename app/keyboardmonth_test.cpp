// A month driven by the keyboard alone, as a clerk without a mouse works:
// from start-up and login, the main window's bar button by its access key,
// the payroll list's Create, Process and Archive (month-end, after its
// backup) by theirs, and each month form's confirmation typed and started by
// its access keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/registerforms.h"
#include "core/coredata_fixture.h"
#include "core/datafolder_fixture.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/forms/frmabout.h"
#include "core/forms/frmaccess.h"
#include "core/forms/frmmain.h"
#include "core/forms/qtfeedback.h"
#include "core/mainlogic.h"
#include "core/startup.h"
#include "core/workqueries.h"
#include "payroll/forms/export.h"
#include "payroll/forms/monend.h"
#include "payroll/forms/paybrow.h"
#include "payroll/forms/paydet.h"
#include "reportengine/qt/preview.h"
#include "reports/reports.h"
#include "statutory/schedules/pcbschedule.h"
#include "ui/forms.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

class KeyboardMonth : public TDataFolderTest<TFixedEnvironment> {
 protected:
  KeyboardMonth() : TDataFolderTest("keyboardmonth") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
    std::ofstream(ProgramDir.File("pcbtbl.sql"), std::ios::binary)
        << PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 12));
    TfrmMain::SetFormIniPath(QString::fromStdString(Folder + "/FORM.INI"));
    auto feedback = std::make_unique<TQtFeedback>();
    Feedback = feedback.get();
    SetFeedback(std::move(feedback));
    RegisterForms();
    InstallModuleAccess();
  }
  void TearDown() override {
    Main.reset();
    Start.reset();
    SetModuleAccess(nullptr);
    FreeWorkQueries();
    SetFeedback(nullptr);
    Driver.reset();
    TfrmMain::SetFormIniPath(QString());
    TDataFolderTest::TearDown();
  }
  // Start-up and the login, both typed.
  void LoggedIn() {
    Driver->Show(Feedback->Splash());
    Start = std::make_unique<TStartup>();
    TStartupInputs inputs;
    inputs.ProgramPath = ProgramDir.Path().string() + "/lumen-payroll";
    inputs.DataFolder = Folder;
    ASSERT_TRUE(Start->Run(inputs));
    Main = std::make_unique<TfrmMain>();
    Driver->AnswerForm("TfrmAccess", [this](QDialog& dialog) {
      auto& form = static_cast<TfrmAccess&>(dialog);
      Driver->Type(form.edtName, "a");
      Keys(form, "\t");
      Keys(form, "a");
      // Enter in the password presses Login, the default button.
      ASSERT_EQ(QApplication::focusWidget(), form.edtPassword);
      QTest::keyClick(form.edtPassword, Qt::Key_Return);
      Driver->Settle();
      EXPECT_FALSE(form.isVisible());
    });
    Driver->Show(*Main);
  }
  // Types `text` where the focus is.
  void Keys(QWidget& window, const QString& text) {
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
    QTest::keyClicks(focus, text);
    Driver->Settle();
  }
  // Alt and `letter` where the focus is.
  void Alt(QWidget& window, Qt::Key letter) {
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
    QTest::keyClick(focus, letter, Qt::AltModifier);
    Driver->Settle();
  }
  // Escape where the focus is.
  void Escape(QWidget& window) {
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
    QTest::keyClick(focus, Qt::Key_Escape);
    Driver->Settle();
  }
  // Answers the month form: YES typed after Alt+Y, started by Alt+S.
  void QueueMonthForm(int tag, const QString& done) {
    Driver->AnswerForm("TfrmMonend", [this, tag, done](QDialog& dialog) {
      auto& form = static_cast<TfrmMonend&>(dialog);
      EXPECT_EQ(form.Tag(), tag);
      Alt(form, Qt::Key_Y);
      EXPECT_EQ(QApplication::focusWidget(), form.edtYes);
      Keys(form, "yes");
      Driver->Screenshot(&form, QString("confirmed by keyboard %1").arg(tag));
      Driver->AnswerMessage(done);
      Alt(form, Qt::Key_S);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
    });
  }
  // The one employee of the month.
  void Employ() {
    TDataFolderTest::Sql(
        "insert into empdata (eno, ename, ums, monthlyrate, ebasic, ejoin) values ('E001', "
        "'TAN AH KOW', 'MONTHLY', 2000, 2000, '2020-01-01')");
  }
  // Presses the main window's Payroll bar button by its access key, a letter
  // no other control of the window answers to.
  void PressPayroll() {
    QToolButton* button = Main->Button("spdPay");
    const QString caption = button->text();
    const int amp = caption.indexOf('&');
    ASSERT_GE(amp, 0) << "the payroll button has no access key: " << caption.toStdString();
    const auto letter = static_cast<Qt::Key>(caption.at(amp + 1).toUpper().unicode());
    Driver->Key(Main.get(), letter, Qt::AltModifier);
    // The key clicks the button a moment later, as a mouse click shown;
    // the payroll list it opens runs to its end inside that click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isDown(); }, 2000));
    Driver->Settle();
  }
  // Alt and `letter` until `target` has the focus (controls sharing a letter
  // take it in turn).
  static bool Focused(QWidget* target) {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == target || target->isAncestorOf(focus));
  }
  void AltTo(QWidget& window, Qt::Key letter, QWidget* target) {
    for (int press = 0; press < 3 && !Focused(target); ++press) {
      Alt(window, letter);
    }
    QWidget* f = QApplication::focusWidget();
    ASSERT_TRUE(Focused(target)) << (f ? f->metaObject()->className() : "none") << " in "
                                 << (f ? f->window()->metaObject()->className() : "")
                                 << (f ? f->objectName().toStdString() : "");
  }
  // The access key `caption` marks with "&".
  static Qt::Key KeyOf(const std::string& caption) {
    const size_t amp = caption.find('&');
    EXPECT_NE(amp, std::string::npos) << caption << " has no access key";
    if (amp == std::string::npos || amp + 1 >= caption.size()) return Qt::Key_unknown;
    return static_cast<Qt::Key>(QChar(caption[amp + 1]).toUpper().unicode());
  }
  // Opens the Reports menu by Alt and its title's letter, its Salary
  // Reports sub-menu and `item` in it by their letters.
  void SalaryReportsItem(const char* item) {
    Driver->Key(Main.get(), KeyOf(MenuTitleCaption("Reports")), Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, KeyOf(MenuTitleCaption("Reports/Salary Reports")));
    Driver->Settle();
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, KeyOf(MenuItemCaption(*FindMenuItem(item))));
    Driver->Settle();
  }
  // Answers the next report form: printed to the screen by Alt+P, the
  // preview (`pages` pages) closed by Escape, the form by Escape.
  void QueueScreenReport(int pages, const QString& state) {
    Driver->AnswerForm("TfrmReports", [this, pages, state](QDialog& dialog) {
      auto& form = static_cast<TfrmReports&>(dialog);
      EXPECT_TRUE(form.rdbScreen->isChecked());
      auto previewed = std::make_shared<bool>(false);
      Driver->AnswerForm("TfrmMyprevue", [this, previewed, pages, state](QDialog& dialog) {
        auto& preview = static_cast<report::TfrmMyprevue&>(dialog);
        EXPECT_EQ(preview.ppViewer1->PageCount(), pages);
        Driver->Screenshot(&preview, state);
        Escape(preview);
        EXPECT_FALSE(preview.isVisible());
        *previewed = true;
      });
      Alt(form, Qt::Key_P);  // &Print, pressed a moment later as a click seen
      EXPECT_TRUE(QTest::qWaitFor([&] { return *previewed; }, 5000));
      Escape(form);
      EXPECT_FALSE(form.isVisible());
    });
  }
  // The created month processed from the payroll list by its access keys.
  void CreateAndProcess() {
    Driver->AnswerForm("TfrmPaybrow", [this](QDialog& dialog) {
      auto& list = static_cast<TfrmPaybrow&>(dialog);
      QueueMonthForm(TfrmMonend::kCreateTag, "Processing completed. 1 record created.");
      Alt(list, Qt::Key_R);  // C&reate
      QueueMonthForm(200030, "Processing completed.");
      Alt(list, Qt::Key_S);  // Proce&ss
      Escape(list);
    });
    PressPayroll();
  }
  std::string Sql(const std::string& sql, const std::string& field) {
    return QueryString(sql, field, "Default", "MyData");
  }

  tolvan::ScratchDir ProgramDir{"keyboardprogram"};
  TQtFeedback* Feedback = nullptr;
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
  std::unique_ptr<TStartup> Start;
  std::unique_ptr<TfrmMain> Main;
};

TEST_F(KeyboardMonth, TheMonthIsCreatedProcessedAndClosedByKeysAlone) {
  LoggedIn();
  ASSERT_FALSE(HasFailure());
  Employ();
  Driver->AnswerForm("TfrmPaybrow", [this](QDialog& dialog) {
    auto& list = static_cast<TfrmPaybrow&>(dialog);
    QueueMonthForm(TfrmMonend::kCreateTag, "Processing completed. 1 record created.");
    Alt(list, Qt::Key_R);  // C&reate
    EXPECT_EQ(Sql("select count(*) as n from payin", "n"), "1");
    QueueMonthForm(200030, "Processing completed.");
    Alt(list, Qt::Key_S);  // Proce&ss
    Driver->Screenshot(&list, "month created and processed by keyboard");
    Driver->AnswerForm("TfrmMonend", [this](QDialog& dialog) {
      auto& form = static_cast<TfrmMonend&>(dialog);
      EXPECT_EQ(form.Tag(), TfrmMonend::kMonthEndTag);
      Driver->AnswerForm("TfrmBackup", [this](QDialog& backup) {
        Driver->AnswerMessage("data files completed");
        Alt(backup, Qt::Key_S);  // &Start, to the offered file
        EXPECT_TRUE(QTest::qWaitFor([&] { return !backup.isVisible(); }, 5000));
      });
      Alt(form, Qt::Key_B);  // &Backup
      Driver->Show(form);    // the offscreen platform gives the activation back by hand
      Alt(form, Qt::Key_Y);
      Keys(form, "yes");
      Driver->AnswerMessage("Processing completed");
      Alt(form, Qt::Key_S);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
    });
    Alt(list, Qt::Key_H);  // Arc&hive
    EXPECT_EQ(Sql("select count(*) as n from payin where monthend", "n"), "1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Driver->Settle();
  });
  PressPayroll();
  EXPECT_TRUE(QTest::qWaitFor([this] { return Driver->Messages().size() >= 4; }, 5000));
}

// The month's pay entered and its payslips previewed by keys alone: other
// income typed into the created pay record (Change, the field and Save by their
// access keys), the month processed, and the payslips shown on the screen
// from the list's Pay Vr. button and closed by Escape; then the month's
// salary list from the Reports menu, on the screen.
TEST_F(KeyboardMonth, PayIsEnteredAndPayslipsPreviewedByKeysAlone) {
  LoggedIn();
  ASSERT_FALSE(HasFailure());
  Employ();
  Driver->AnswerForm("TfrmPaybrow", [this](QDialog& dialog) {
    auto& list = static_cast<TfrmPaybrow&>(dialog);
    QueueMonthForm(TfrmMonend::kCreateTag, "Processing completed. 1 record created.");
    Alt(list, Qt::Key_R);  // C&reate
    Driver->AnswerForm("TfrmPaydet", [this](QDialog& dialog) {
      auto& form = static_cast<TfrmPaydet&>(dialog);
      AltTo(form, Qt::Key_T, form.edtOtincome);  // O&ther Income
      if (HasFailure()) return;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      Keys(form, "500");
      Driver->Screenshot(&form, "other income typed by keyboard");
      Alt(form, Qt::Key_V);  // Sa&ve
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
    });
    Alt(list, Qt::Key_C);  // &Change
    EXPECT_EQ(Sql("select otincome from payin", "otincome"), "500");
    QueueMonthForm(200030, "Processing completed.");
    Alt(list, Qt::Key_S);  // Proce&ss
    EXPECT_EQ(Sql("select ttlincome from payin", "ttlincome"), "2500");

    QueueScreenReport(1, "payslips previewed by keyboard");
    Alt(list, Qt::Key_P);  // &Pay Vr.
    Escape(list);
  });
  PressPayroll();
  // The month's salary list from the Reports menu, on the screen.
  QueueScreenReport(1, "salaries list previewed by keyboard");
  SalaryReportsItem("mnuSallist");
}

// The statutory export from the main menu by keys alone: Alt and the
// Reports title's letter, the Salary Reports sub-menu's and the EPF item's
// letters, the export folder typed and Create pressed by its access key;
// the file is written there with the employee's contribution.
TEST_F(KeyboardMonth, TheEpfFileIsCreatedFromTheMenuByKeysAlone) {
  LoggedIn();
  ASSERT_FALSE(HasFailure());
  Employ();
  TDataFolderTest::Sql(
      "update empdata set eepfyes=true, eepfno='1234567', enewicno='850101-14-5678' where "
      "eno='E001'");
  TDataFolderTest::Sql("update prefer set coepfno='123456'");
  CreateAndProcess();
  ASSERT_NE(Sql("select eeepf from payin", "eeepf"), "0");

  tolvan::ScratchDir out{"keyboardexport"};
  Driver->AnswerForm("TfrmExport", [this, &out](QDialog& dialog) {
    auto& form = static_cast<TfrmExport&>(dialog);
    EXPECT_TRUE(Focused(form.dirEdit));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Keys(form, QString::fromStdString(out.Path().string()));
    Driver->Screenshot(&form, "export folder typed by keyboard");
    Driver->AnswerMessage("File created successfully");
    Alt(form, Qt::Key_R);  // C&reate
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
  });
  SalaryReportsItem("mnuExpepf");
  std::ifstream file(out.File("EPFFORMA"), std::ios::binary);
  ASSERT_TRUE(file.is_open()) << "no EPF file";
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("1234567"), std::string::npos) << text;
}

}  // namespace
}  // namespace lumen
