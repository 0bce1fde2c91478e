// The program's main window over the database server: a company whose
// control string names lumen-dbserver (started by the test on 127.0.0.1)
// logs in on the server's tables, the window knows its session is remote
// (its status bar says so), and the payroll browser creates and processes
// the month there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/ctrlstring/ctrlstringtool.h"
#include "app/registerforms.h"
#include "core/coredata_fixture.h"
#include "core/datafolder_fixture.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/forms/frmabout.h"
#include "core/forms/frmaccess.h"
#include "core/forms/frmmain.h"
#include "core/forms/qtfeedback.h"
#include "core/startup.h"
#include "core/temptables.h"
#include "core/workqueries.h"
#include "engine/sessions/remotedaemon_fixture.h"
#include "payroll/forms/monend.h"
#include "payroll/forms/paybrow.h"
#include "statutory/schedules/pcbschedule.h"
#include "ui/forms.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class ServerMainWindow : public TDataFolderTest<TFixedEnvironment> {
 protected:
  ServerMainWindow() : TDataFolderTest("serverwindow") {}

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
    tolvan::TRemoteDaemon& daemon = tolvan::TRemoteDaemon::Shared();
    const fs::path data = ServerDir.Path() / "data";
    fs::create_directories(data);
    daemon.SetDatabase("WindowData", data.string());
    Port = daemon.MainPort;
  }
  void TearDown() override {
    Main.reset();
    if (Started) TempTablePool("end");
    Start.reset();
    FreeWorkQueries();
    tolvan::TTOLVANSession& session = tolvan::DefaultSession();
    session.Close();
    session.SetSessionType(tolvan::stLocal);
    session.SetRemotePing(false);
    session.SetLockProtocol(0);
    SetFeedback(nullptr);
    SetModuleAccess(nullptr);
    Driver.reset();
    TfrmMain::SetFormIniPath(QString());
    TDataFolderTest::TearDown();
  }

  bool Run() {
    Start = std::make_unique<TStartup>();
    TStartupInputs inputs;
    inputs.ProgramPath = ProgramDir.Path().string() + "/lumen-payroll";
    inputs.DataFolder = Folder;
    Started = Start->Run(inputs);
    return Started;
  }
  // The local folder's first start, the control string naming the server
  // (the data database serves as the control database too), then the start
  // on the server, the main window and the login as the default account.
  void LoggedInOnTheServer() {
    Driver->Show(Qt->Splash());
    ASSERT_TRUE(Run());
    TempTablePool("end");
    Started = false;
    Start.reset();
    tolvan::DefaultSession().Close();
    Globals().gPasswordsRegistered = false;
    std::ostringstream out, err;
    ASSERT_EQ(RunCtrlStringTool({"set", Folder, "sessiontype=R", "remotedb=WindowData",
                                 "remoteip=localhost:" + std::to_string(Port), "remoteuser=Admin",
                                 "remotepass=KTMarsh"},
                                out, err),
              0)
        << err.str();
    tolvan::DefaultSession().Close();

    Driver->Show(Qt->Splash());
    ASSERT_TRUE(Run());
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
  // Answers the month form: YES typed and Start clicked.
  void QueueMonthForm(int tag, const QString& done) {
    Driver->AnswerForm("TfrmMonend", [this, tag, done](QDialog& dialog) {
      auto& form = static_cast<TfrmMonend&>(dialog);
      EXPECT_EQ(form.Tag(), tag);
      Driver->Type(form.edtYes, "yes");
      Driver->AnswerMessage(done);
      Driver->Click(form.cmdOK);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
    });
  }

  tolvan::ScratchDir ProgramDir{"serverwindowprogram"};
  tolvan::ScratchDir ServerDir{"serverwindowserver"};
  uint16_t Port = 0;
  TQtFeedback* Qt = nullptr;
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
  std::unique_ptr<TStartup> Start;
  std::unique_ptr<TfrmMain> Main;
  bool Started = false;
};

TEST_F(ServerMainWindow, TheWindowWorksOnTheServersTablesAndTheMonthIsMadeThere) {
  LoggedInOnTheServer();
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(Globals().gRemoteSession);
  // The status bar says where the data is, not the local folder.
  EXPECT_EQ(Main->staBar->Panel(0)->text().toStdString().substr(0, 12), "Cloud, User:");
  Driver->Screenshot(Main.get(), "logged in on the server");
  Sql("insert into empdata (eno, ename, ums, monthlyrate, ebasic, ejoin) values ('E001', "
      "'TAN AH KOW', 'MONTHLY', 2000, 2000, '2020-01-01')");
  Driver->AnswerForm("TfrmPaybrow", [this](QDialog& dialog) {
    auto& list = static_cast<TfrmPaybrow&>(dialog);
    QueueMonthForm(TfrmMonend::kCreateTag, "Processing completed. 1 record created.");
    Driver->Click(list.cmdCreate);
    QueueMonthForm(TfrmMonend::kProcessTag, "Processing completed.");
    Driver->Click(list.cmdProcess);
    Driver->Screenshot(&list, "month created and processed on the server");
    Driver->Click(list.cmdCancel);
  });
  Driver->Click(Main->Button("spdPay"));
  // The processed pay row, read through the run's session: the server's.
  EXPECT_EQ(Value("select count(*) from payin where nettpay > 0"), "1");
  EXPECT_TRUE(Driver->Messages().size() >= 2);
}

}  // namespace
}  // namespace lumen
