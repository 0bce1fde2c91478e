// The program's real main window with every form library registered as
// the program registers them: the tax record items open their forms with
// their Tags once the user holds the item's module and are refused without
// it; the leave and advance items and the "Today's Leave" tile open the
// leave browser, and a leave stored there is counted on the tile.
#include <gtest/gtest.h>

#include <QPushButton>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "app/registerforms.h"
#include "core/coredata_fixture.h"
#include "core/forms/frmabout.h"
#include "core/forms/frmaccess.h"
#include "core/forms/frmmain.h"
#include "core/forms/qtfeedback.h"
#include "core/mainlogic.h"
#include "core/moduleaccess.h"
#include "core/startup.h"
#include "core/workqueries.h"
#include "hr/forms/leaveadv.h"
#include "hr/forms/leavedet.h"
#include "hr/leave_fixture.h"
#include "statutory/schedules/pcbschedule.h"
#include "ui/forms.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

class ProgramMainWindow : public TDataFolderTest<TFixedEnvironment> {
 protected:
  ProgramMainWindow() : TDataFolderTest("programmain") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
    std::ofstream(ProgramDir.File("pcbtbl.sql"), std::ios::binary)
        << PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 12));
    TfrmMain::SetFormIniPath(QString::fromStdString(Folder + "/FORM.INI"));
    RegisterForms();
    InstallModuleAccess();
    auto feedback = std::make_unique<TQtFeedback>();
    Qt = feedback.get();
    SetFeedback(std::move(feedback));
  }
  void TearDown() override {
    Main.reset();
    Start.reset();
    FreeWorkQueries();
    SetFeedback(nullptr);
    SetModuleAccess(nullptr);
    Driver.reset();
    TfrmMain::SetFormIniPath(QString());
    TDataFolderTest::TearDown();
  }

  // Start-up on the scratch folder, the main window and the login as the
  // default account.
  void LoggedIn() {
    Driver->Show(Qt->Splash());
    Start = std::make_unique<TStartup>();
    TStartupInputs inputs;
    inputs.ProgramPath = ProgramDir.Path().string() + "/lumen-payroll";
    inputs.DataFolder = Folder;
    inputs.Gauge = [this](uint16_t percent) { Qt->Splash().TableProgress(percent); };
    ASSERT_TRUE(Start->Run(inputs));
    Main = std::make_unique<TfrmMain>();
    Driver->AnswerForm("TfrmAccess", [this](QDialog& dialog) {
      auto& login = static_cast<TfrmAccess&>(dialog);
      Driver->Type(login.edtName, "a");
      Driver->Leave(login.edtName);
      Driver->Type(login.edtPassword, "a");
      Driver->Leave(login.edtPassword);
      Driver->Click(login.cmdOK);
    });
    Driver->Show(*Main);
  }
  // The menu item or tool button `name`, as the clerk uses it.
  void Use(const std::string& name) {
    if (name.rfind("spd", 0) == 0)
      Driver->Click(Main->Button(name));
    else
      Main->ItemClick(name);
  }
  // The logged-in user's module list, with or without `code`.
  void GrantModule(int32_t code, bool granted) {
    std::string modules = Value("select modules from mnpsmain where name='a'");
    const std::string item = std::to_string(code) + "_";
    if (const size_t at = modules.find("_" + item); at != std::string::npos)
      modules.erase(at + 1, item.size());
    if (granted) modules += item;
    Sql("update mnpsmain set modules='" + modules + "' where name='a'");
  }
  // Queues the answer of the next form of `className`: its Tag is recorded,
  // it is photographed and closed with its Close button.
  void AnswerClosing(const QString& className, const std::string& state) {
    Driver->AnswerForm(className, [this, className, state](QDialog& dialog) {
      Opened.push_back({className.toStdString(), static_cast<ui::TForm&>(dialog).Tag()});
      Driver->Screenshot(&dialog, QString::fromStdString(state));
      for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == "Close") return Driver->Click(button);
      }
      ADD_FAILURE() << "no Close button on " << className.toStdString();
      dialog.reject();
    });
  }

  tolvan::ScratchDir ProgramDir{"programdir"};
  TQtFeedback* Qt = nullptr;
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
  std::unique_ptr<TStartup> Start;
  std::unique_ptr<TfrmMain> Main;
  std::vector<std::pair<std::string, int>> Opened;
};

TEST_F(ProgramMainWindow, TaxRecordItemsOpenTheirFormsOnlyForUsersWithTheirModule) {
  LoggedIn();
  struct TItem {
    const char* name;
    int32_t code;
    const char* className;
    int tag;
  };
  const TItem items[] = {
      {"mnuTaxdedn", 800745, "TfrmTaxdedn", 0}, {"mnuTp3", 800770, "TfrmTp3b", 800770},
      {"mnuTp1", 801000, "TfrmTp3b", 801000},   {"mnuTaxex", 802000, "TfrmTp3b", 802000},
      {"mnuEaben", 800820, "TfrmEaben", 0},     {"mnuPcb2", 803000, "TfrmTp3b", 803000}};
  for (const TItem& item : items) {
    SCOPED_TRACE(item.name);
    ASSERT_NE(Main->MenuAction(item.name), nullptr);
    EXPECT_TRUE(Main->MenuAction(item.name)->isEnabled());
    // Without the item's module: refused, nothing opens.
    GrantModule(item.code, false);
    Opened.clear();
    Driver->AnswerMessage("You have not been given access rights to this module");
    Use(item.name);
    EXPECT_TRUE(Opened.empty());
    // With it: the form opens with the item's Tag.
    GrantModule(item.code, true);
    AnswerClosing(item.className, std::string("opened from ") + item.name);
    Use(item.name);
    EXPECT_EQ(Opened, (std::vector<std::pair<std::string, int>>{{item.className, item.tag}}));
  }
}

TEST_F(ProgramMainWindow, LeaveItemsOpenTheBrowserAndASaveThereRecountsTodaysLeave) {
  LoggedIn();
  MakeLeaveCompany([this](const std::string& s) { Sql(s); },
                   [this](const std::string& s) { return Value(s); });
  struct TItem {
    const char* name;
    int32_t code;
    int tag;
  };
  const TItem items[] = {{"mnuAdv", 500000, 500000},
                         {"spdAdv", 500000, 500000},
                         {"mnuLeave", 600000, 600000},
                         {"spdLeave", 600000, 600000}};
  for (const TItem& item : items) {
    SCOPED_TRACE(item.name);
    GrantModule(item.code, false);
    Opened.clear();
    Driver->AnswerMessage("You have not been given access rights to this module");
    Use(item.name);
    EXPECT_TRUE(Opened.empty());
    GrantModule(item.code, true);
    AnswerClosing("TfrmLeaveadv", std::string("opened from ") + item.name);
    Use(item.name);
    EXPECT_EQ(Opened, (std::vector<std::pair<std::string, int>>{{"TfrmLeaveadv", item.tag}}));
  }

  // The tile opens the leave browser; a day of annual leave stored today
  // through it is counted on the tile once the browser closes.
  EXPECT_NE(Main->pnlLeave->text().toStdString().find("Annual:</b> 0"), std::string::npos)
      << Main->pnlLeave->text().toStdString();
  Driver->AnswerForm("TfrmLeaveadv", [this](QDialog& dialog) {
    auto& browser = static_cast<TfrmLeaveadv&>(dialog);
    EXPECT_EQ(browser.Tag(), 600000);
    Driver->AnswerForm("TfrmLeavedet", [this](QDialog& entry) {
      auto& form = static_cast<TfrmLeavedet&>(entry);
      Driver->Type(form.edtEno, "E001");
      Driver->Leave(form.edtEno);
      Driver->Click(form.cmdOK);
      Driver->Click(form.cmdCancel);
    });
    Driver->Click(browser.cmdAdd);
    Driver->Screenshot(&browser, "opened from the Today's Leave tile, a day stored");
    Driver->Click(browser.cmdCancel);
  });
  Driver->Click(Main->pnlLeave);
  EXPECT_EQ(Value("select count(*) from leaveadv where datetaken='2024-03-05'"), "1");
  EXPECT_NE(Main->pnlLeave->text().toStdString().find("Annual:</b> 1"), std::string::npos)
      << Main->pnlLeave->text().toStdString();
  Driver->Screenshot(Main.get(), "dashboard after a day of leave was stored");
}

}  // namespace
}  // namespace lumen
