// The program from start-up to exit on a scratch data folder, through the
// real splash, login and main window: the first login and what the window
// shows, the menus without the later forms, recording fakes under the menu
// table's class names, the access refusal, a form that throws, the exit
// question, FORM.INI and the size switches.
#include "core/forms/frmmain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/coredata_fixture.h"
#include "core/datafolder_fixture.h"
#include "core/forms/frmabout.h"
#include "core/forms/frmaccess.h"
#include "core/forms/qtfeedback.h"
#include "core/mainlogic.h"
#include "core/openlists.h"
#include "core/startup.h"
#include "core/workqueries.h"
#include "engine/datasets/tolvantable.h"
#include "engine/storage/filefaults.h"
#include "statutory/schedules/pcbschedule.h"
#include "ui/forms.h"
#include "ui/testing/driver.h"
#include "ui/text.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using ui::testing::TDriver;

// A stand-in for a later form: its class is recorded when it is made, its
// Tag by the script that answers it.
std::vector<std::string> gCreated;

// Freed counts destroyed fakes, which lets a test prove that a form that threw was still released.
// The counter is static and is not reset between tests, so compare it with a value saved just
// before.
class TFakeForm : public ui::TForm {
 public:
  ~TFakeForm() override { ++Freed; }
  static inline int Freed = 0;
};

// Drives the whole program in one process. Startup runs first, then the window is made, and its
// first show asks for the login. Dialogs are answered from inside the call that opens them, so an
// answer must be queued before that call.
class MainWindow : public TDataFolderTest<TFixedEnvironment> {
 protected:
  MainWindow() : TDataFolderTest("mainwindow") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    // The program folder is kept apart from the data folder: the schedule script and the help file
    // belong here, the tables and FORM.INI go to Folder.
    Program = ProgramDir.Path().string();
    // The span takes the first 12 rows of the schedule, so the generator must return at least 12.
    const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
    std::ofstream(ProgramDir.File("pcbtbl.sql"), std::ios::binary)
        << PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 12));
    // This must come before a window is made, or the window would read and write the FORM.INI in
    // the user's own configuration folder.
    TfrmMain::SetFormIniPath(QString::fromStdString(Folder + "/FORM.INI"));
    auto feedback = std::make_unique<TQtFeedback>();
    // The plain pointer is taken before the move, since SetFeedback becomes the owner. It is valid
    // until TearDown hands SetFeedback a null.
    Qt = feedback.get();
    SetFeedback(std::move(feedback));
    // gCreated lives at namespace level and outlasts a test, unlike Tags, which is new with each
    // fixture object.
    gCreated.clear();
  }
  void TearDown() override {
    // Registrations outlive the fixture too. An empty factory for every class of the menu table
    // takes the fakes back, so the next test starts with those items unavailable again.
    for (const TMenuItemDef& item : MainMenuItems()) ui::RegisterFormClass(item.className, {});
    // Things go in the reverse order of their making: the window first, then the start-up object,
    // then the feedback with its splash, and the driver last. The window still finds the others in
    // place while it is destroyed.
    Main.reset();
    Start.reset();
    FreeWorkQueries();
    SetFeedback(nullptr);  // the splash goes with it
    Driver.reset();
    TfrmMain::SetFormIniPath(QString());
    TDataFolderTest::TearDown();
  }

  // Runs the start-up steps only and returns whether they succeeded; no window is made. The object
  // stays in Start because it has to live as long as the window that follows. The arguments carry
  // switches such as "/w500".
  bool Startup(std::vector<std::string> arguments = {}) {
    Driver->Show(Qt->Splash());
    Start = std::make_unique<TStartup>();
    TStartupInputs inputs;
    inputs.ProgramPath = Program + "/lumen-payroll";
    inputs.DataFolder = Folder;
    inputs.Arguments = std::move(arguments);
    inputs.Gauge = [this](uint16_t percent) { Qt->Splash().TableProgress(percent); };
    return Start->Run(inputs);
  }
  // Queues the login dialog: the ID and password typed, then Login (or
  // Cancel).
  void QueueLogin(const char* id, const char* password, bool cancel = false) {
    // The script runs later, when the dialog appears, and holds the two pointers rather than
    // copies of the text, so pass string literals or text that lives until then. Each field is
    // left after typing, as a user moving on to the next one would do.
    Driver->AnswerForm("TfrmAccess", [=, this](QDialog& dialog) {
      auto& form = static_cast<TfrmAccess&>(dialog);
      Driver->Type(form.edtName, id);
      Driver->Leave(form.edtName);
      Driver->Type(form.edtPassword, password);
      Driver->Leave(form.edtPassword);
      Driver->Click(cancel ? form.cmdCancel : form.cmdOK);
    });
  }
  // Start-up, the main window and the login as the default account.
  void LoggedIn(std::vector<std::string> arguments = {}) {
    // A failed assertion ends this helper only and the calling test carries on, so look here first
    // when a test shows many failures at once.
    ASSERT_TRUE(Startup(std::move(arguments)));
    Main = std::make_unique<TfrmMain>();
    // The handler has to be set before the show, because the login runs inside it.
    Main->OnLoginRefused = [this] { LoginRefused = true; };
    QueueLogin("a", "a");
    Driver->Show(*Main);
    ASSERT_FALSE(LoginRefused);
  }
  static void Fake(const std::string& className) {
    // The name is recorded when the factory runs, before the form is shown. An empty gCreated
    // therefore proves that a check stopped the function before a form was made. Register before
    // LoggedIn when a menu item has to be enabled, as the window works out its items by then.
    ui::RegisterFormClass(className, [className] {
      gCreated.push_back(className);
      return std::make_unique<TFakeForm>();
    });
  }
  // Answers the next fake form: records its Tag and closes it, or throws.
  void AnswerFake(bool throws = false) {
    // TFakeForm has no Q_OBJECT of its own, so Qt reports it under its base class. This is why
    // every fake is answered as "TForm", whatever name it was registered under.
    Driver->AnswerForm("TForm", [this, throws](QDialog& dialog) {
      // The Tag is noted before the throw, so a form that fails still leaves its entry in Tags.
      Tags.push_back(static_cast<ui::TForm&>(dialog).Tag());
      if (throws) throw std::runtime_error("fake form failed");
      dialog.reject();
    });
  }
  // Reads through the same session and database names the tests write with, and returns the field
  // as text, so a count compares with "1" and not 1.
  std::string Sql(const std::string& sql, const std::string& field) {
    return QueryString(sql, field, "Default", "MyData");
  }

  tolvan::ScratchDir ProgramDir{"mainprogram"};
  std::string Program;
  TQtFeedback* Qt = nullptr;
  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
  std::unique_ptr<TStartup> Start;
  std::unique_ptr<TfrmMain> Main;
  bool LoginRefused = false;
  std::vector<int> Tags;
};

TEST_F(MainWindow, FirstLoginShowsTheCompanyTheUserAndTheDashboard) {
  LoggedIn();
  const std::string company = Sql("select coname from prefer", "coname");
  // An empty company name would reduce the title check below to its fixed prefix.
  ASSERT_FALSE(company.empty());
  EXPECT_EQ(Main->windowTitle().toStdString(), "LUMEN Payroll+ 2024.2.05 - " + company);
  // The fixed clock stands at 05/03/2024 14:30:02. The payroll date shown is the last day of that
  // month, 31/03/2024.
  EXPECT_EQ(Main->staBar->Panel(0)->text().toStdString(),
            "Directory: " + Folder + ", User: a (Payroll Date: 31/03/2024)");
  EXPECT_EQ(Main->staBar->Panel(4)->text(), "05/03/2024 14:30:02");
  // A new data folder has no employees, no open payroll and no backup on record, which gives the
  // 0, the N/A and the red UNKNOWN.
  EXPECT_TRUE(Main->pnlEmp->text().contains("<b>Active:</b> 0"));
  EXPECT_TRUE(Main->pnlPay->text().contains("<b>Month/Year:</b> N/A"));
  EXPECT_TRUE(Main->pnlBackup->text().contains("color=\"#FF0000\""));
  EXPECT_TRUE(Main->pnlBackup->text().contains("UNKNOWN"));
  EXPECT_FALSE(Qt->SplashVisible());
  // A depth of zero means each hourglass raised during start-up and login was also lowered.
  EXPECT_EQ(Qt->HourglassDepth(), 0);
  EXPECT_GE(Main->width(), 800);
  Driver->Screenshot(Main.get(), "dashboard after the first login");
  Driver->Click(Main->cmdTodo);
  EXPECT_EQ(Main->pagCtrl->currentWidget(), Main->tabTodo);
  Driver->Screenshot(Main.get(), "to-do list, empty");
  Driver->Click(Main->cmdPlanner);
  EXPECT_EQ(Main->pagCtrl->currentWidget(), Main->tabPlanner);
  Driver->Screenshot(Main.get(), "planner month view");
}

// Work that shows its progress in panel 0 gives the panel its own text
// back, and each activation of the window rebuilds the caption and the
// status bar with the last backup.
TEST_F(MainWindow, PanelZeroKeepsItsTextAndActivationShowsTheLastBackup) {
  LoggedIn();
  const QString own = Main->staBar->Panel(0)->text();
  OpenTables("payin", true, true);
  OpenTables("payin", false, true);
  EXPECT_EQ(Main->staBar->Panel(0)->text(), own);

  EXPECT_TRUE(Main->pnlBackup->text().contains("UNKNOWN"));
  ExecSqlOnce("update prefer set lastbackupdate=current_timestamp, hrdfyes=true", "Default",
              "MyData");
  // The global is set against the table on purpose: prefer now says true, so the flag can turn
  // true again only if the activation reads the settings anew.
  Globals().gHrdfEnabled = false;
  Main->FormActivate();
  EXPECT_TRUE(Main->pnlBackup->text().contains("TODAY")) << Main->pnlBackup->text().toStdString();
  EXPECT_TRUE(Globals().gHrdfEnabled);
  EXPECT_EQ(Main->staBar->Panel(0)->text(), own);
  Driver->Screenshot(Main.get(), "dashboard after a backup, the window active again");
}

// Start-up runs before the event loop: the splash lets the window system's
// events through as it shows and as each step's text changes, so it paints.
TEST_F(MainWindow, TheSplashLetsPendingEventsThroughAsTheStartProceeds) {
  Driver->Show(Qt->Splash());
  int delivered = 0;
  // A timer of zero length fires only when events are processed. No event loop runs between this
  // line and the check, so the count rises only if ShowSplash itself lets events through. The
  // second timer tests ShowProgress in the same way.
  QTimer::singleShot(0, [&delivered] { ++delivered; });
  Qt->ShowSplash();
  EXPECT_EQ(delivered, 1);
  QTimer::singleShot(0, [&delivered] { ++delivered; });
  ASSERT_TRUE(Qt->SplashVisible());
  Qt->ShowProgress("Creating Tables ...");
  EXPECT_EQ(delivered, 2);
  Driver->Screenshot(&Qt->Splash(), "splash during the start");
  Qt->HideSplash();
}

TEST_F(MainWindow, ItemsOfFormsNotYetBuiltAreDisabledWithTheTooltip) {
  LoggedIn();
  for (const char* name : {"mnuEmp", "mnuPay", "mnuReports", "mnuEmplist", "mnuUser"}) {
    QAction* action = Main->MenuAction(name);
    // A name the window has no action for is passed over.
    if (action == nullptr) continue;
    EXPECT_FALSE(action->isEnabled()) << name;
    EXPECT_EQ(action->toolTip(), kNotAvailable) << name;
  }
  EXPECT_FALSE(Main->Button("spdEmp")->isEnabled());
  EXPECT_EQ(Main->Button("spdEmp")->toolTip(), kNotAvailable);
  // No fake is registered in this test, yet these two stay enabled: availability is settled item
  // by item.
  EXPECT_TRUE(Main->MenuAction("mnuExit")->isEnabled());
  EXPECT_TRUE(Main->MenuAction("mnuPaydate")->isEnabled());
  EXPECT_FALSE(Main->cmdAdd->isEnabled());
  // Without branch support the branch items are hidden, not just disabled, so visibility has to be
  // checked apart from availability.
  EXPECT_FALSE(Main->MenuAction("mnuBranch")->isVisible());
  EXPECT_FALSE(Main->Button("spdSelebranch")->isVisible());
}

TEST_F(MainWindow, FakesOpenWithTheirTagAndAThrowingOneIsFreedAndRefreshed) {
  Fake("TfrmEmpbrow");
  Fake("TfrmReports");
  Fake("TfrmPaybrow");
  LoggedIn();
  // The item follows the registration of its form class: TfrmEmpbrow serves both mnuRace and
  // spdEmp.
  EXPECT_TRUE(Main->MenuAction("mnuRace")->isEnabled());
  AnswerFake();
  Main->ItemClick("mnuRace");
  AnswerFake();
  Driver->Click(Main->Button("spdEmp"));
  AnswerFake();
  Main->ItemClick("mnuFormea");
  // Two functions share one class, and the Tag tells them apart: 100100 for mnuRace, 100000 for
  // spdEmp.
  EXPECT_EQ(gCreated, (std::vector<std::string>{"TfrmEmpbrow", "TfrmEmpbrow", "TfrmReports"}));
  EXPECT_EQ(Tags, (std::vector<int>{100100, 100000, 800040}));

  // The fakes opened above have already been counted, so the check below looks for a rise of one
  // over this value.
  const int freed = TFakeForm::Freed;
  Globals().gRefreshPayrollPanel = false;
  AnswerFake(true);
  // The exception passes through ItemClick to its caller; the form is freed and the after-rule is
  // run on the way out.
  EXPECT_THROW(Main->ItemClick("mnuPay"), std::runtime_error);
  EXPECT_EQ(TFakeForm::Freed, freed + 1);
  // The after-rule ran: the flag the before-rule set was used and cleared.
  EXPECT_FALSE(Globals().gRefreshPayrollPanel);
}

// The keyboard reaches every function: F10 and Alt alone enter the menu
// bar, Alt and a title's letter open its menu, an item's letter opens it,
// Alt and a bar button's letter press the button.
TEST_F(MainWindow, TheKeyboardAloneOpensMenusItemsAndButtons) {
  Fake("TfrmEmpbrow");
  Fake("TfrmReports");
  LoggedIn();
  QMenuBar* bar = Main->menuBar();
  // Gives null when no popup is open or the popup is not a menu, which the assertions below rely
  // on.
  auto openMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };

  Driver->Key(Main.get(), Qt::Key_F10);
  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr) << "F10 opens no menu";
  EXPECT_EQ(menu->title(), "&File");
  Driver->Screenshot(menu, "file menu opened by F10");
  AnswerFake();
  // The key goes to the menu itself, since an open popup takes the keyboard from the window. The
  // form opens and is answered while this key is handled.
  QTest::keyClick(menu, Qt::Key_M);  // "&Manage Employees"
  Driver->Settle();
  EXPECT_EQ(Tags, (std::vector<int>{100000}));

  Driver->Key(Main.get(), Qt::Key_R, Qt::AltModifier);
  menu = openMenu();
  ASSERT_NE(menu, nullptr) << "Alt+R opens no menu";
  EXPECT_EQ(menu->title(), "&Reports");
  AnswerFake();
  QTest::keyClick(menu, Qt::Key_P);  // "&Print Employee List"
  Driver->Settle();
  EXPECT_EQ(Tags, (std::vector<int>{100000, 800000}));

  // Alt pressed and released alone highlights the first title; Down opens it.
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : Main.get();
  QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
  // The release carries no modifier, because Alt is no longer down when it arrives.
  QTest::keyRelease(focus, Qt::Key_Alt, Qt::NoModifier);
  Driver->Settle();
  ASSERT_NE(bar->activeAction(), nullptr) << "Alt alone leaves the menu bar";
  EXPECT_EQ(bar->activeAction()->text(), "&File");
  QTest::keyClick(bar, Qt::Key_Down);
  Driver->Settle();
  ASSERT_NE(openMenu(), nullptr);
  // Two Escapes are needed: the first closes the menu, the second leaves the menu bar. Alt+M below
  // is then read as the button's access key and not as a choice in the bar.
  QTest::keyClick(openMenu(), Qt::Key_Escape);
  QTest::keyClick(bar, Qt::Key_Escape);
  Driver->Settle();

  // The ampersand stands before the m, so Alt+M is the key. The plain M used earlier worked only
  // inside the open File menu.
  EXPECT_EQ(Main->Button("spdEmp")->text(), "E&mployees");
  AnswerFake();
  Driver->Key(Main.get(), Qt::Key_M, Qt::AltModifier);
  // An access key presses a button as a click seen for a moment would.
  EXPECT_TRUE(QTest::qWaitFor([this] { return Tags.size() == 3; }, 2000));
  EXPECT_EQ(Tags, (std::vector<int>{100000, 800000, 100000}));
}

TEST_F(MainWindow, AUserWithoutTheModuleIsRefusedAndNothingOpens) {
  Fake("TfrmEmpbrow");
  LoggedIn();
  // The right is taken away after the login and the click is still refused, so the check goes by
  // the stored modules at the time of the click. The list keeps each code between underscores.
  ExecSqlOnce("update mnpsmain set modules='_999999_' where name='a'", "Default", "MyData");
  Driver->AnswerMessage("You have not been given access rights to this module");
  Main->ItemClick("mnuEmp");
  EXPECT_TRUE(gCreated.empty());
}

TEST_F(MainWindow, ClearPayrollWithoutRowsWarnsAndOpensNothing) {
  // With the class registered, only the check for payroll rows can keep the form from opening.
  Fake("TfrmMonend");
  LoggedIn();
  Driver->AnswerMessage("There are no payroll records available to clear");
  Main->ItemClick("mnuClearpay");
  Driver->AnswerMessage("Branch support has not been enabled");
  // The button is hidden here, but ItemClick reaches an item by name all the same, so the function
  // needs its own check of branch support.
  Main->ItemClick("spdSelebranch");
  EXPECT_TRUE(gCreated.empty());
}

TEST_F(MainWindow, ExitAsksNoStaysYesWritesFormIniAndRemovesWorkTables) {
  LoggedIn({"/w500"});
  // The switch asks for 500, below the least width of the window, and 800 results. The same 800 is
  // what FORM.INI must hold at the end.
  EXPECT_EQ(Main->width(), 800);
  const std::string work = Folder + "/" + Globals().gTempTables[0];
  // The unnamed stream closes at the end of the statement, so the file is complete and no longer
  // open when the exit removes it.
  std::ofstream(work) << "work";
  Driver->AnswerMessage("Are you sure you want to exit?", ui::mbNo);
  Main->close();
  EXPECT_TRUE(Main->isVisible());
  Driver->AnswerMessage("Are you sure you want to exit?", ui::mbYes);
  Main->close();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_FALSE(fs::exists(work));
  // Opened only after the window has closed, so it reads what the exit wrote.
  QSettings ini(QString::fromStdString(Folder + "/FORM.INI"), QSettings::IniFormat);
  EXPECT_EQ(ini.value("TfrmMain/Width").toInt(), 800);
  EXPECT_EQ(ini.value("TfrmMain/State").toString(), "Normal");
}

TEST_F(MainWindow, ALoginCancelledEndsWithoutTheExitQuestion) {
  ASSERT_TRUE(Startup());
  Main = std::make_unique<TfrmMain>();
  Main->OnLoginRefused = [this] { LoginRefused = true; };
  // No answer to an exit question is queued: the refused login has to end the run without asking
  // one.
  QueueLogin("a", "a", true);
  Driver->Show(*Main);
  EXPECT_TRUE(LoginRefused);
}

TEST_F(MainWindow, HelpMissingIsReported) {
  LoggedIn();
  Driver->AnswerMessage(
      QString::fromStdString("Help file " + Program + "/lmnwages.html not found"));
  Main->ItemClick("mnuHelp");
  // The second click finds the file just made, so the help file is looked for at each click and
  // not once at the start.
  std::ofstream(Program + "/lmnwages.html") << "<html></html>";
  Main->ItemClick("mnuHelp");
  // One launch in all: the first click, which found no file, launched nothing.
  ASSERT_EQ(Driver->Launched().size(), 1);
  EXPECT_EQ(Driver->Launched().front().toStdString(), Program + "/lmnwages.html");
}

// A restore stands in: the restored data names another company, and the
// restore logs the user out as the real one does.
void AnswerRestore(TDriver& driver) {
  // The script runs while the restore form is still open. The data changes first and
  // AfterDataRestored follows, so by the time the form closes the window finds new settings and
  // nobody logged in.
  driver.AnswerForm("TForm", [](QDialog& dialog) {
    ExecSqlOnce("update prefer set coname='RESTORED CO'", "Default", "MyData");
    AfterDataRestored(Globals(), Environment().Now());
    dialog.reject();
  });
}

TEST_F(MainWindow, AfterARestoreTheUserLogsInAgainAndTheRestoredSettingsShow) {
  Fake("TfrmBackup");
  LoggedIn();
  AnswerRestore(*Driver);
  bool loginAsked = false;
  // Written out instead of using QueueLogin, because the state has to be looked at while the login
  // dialog is open. The captures by reference hold, as the dialog runs inside the ItemClick below.
  Driver->AnswerForm("TfrmAccess", [&, this](QDialog& dialog) {
    loginAsked = true;
    EXPECT_EQ(Globals().gUserRecord, 0);  // nobody logged in meanwhile
    auto& form = static_cast<TfrmAccess&>(dialog);
    Driver->Type(form.edtName, "a");
    Driver->Leave(form.edtName);
    Driver->Type(form.edtPassword, "a");
    Driver->Leave(form.edtPassword);
    Driver->Click(form.cmdOK);
  });
  Main->ItemClick("mnuRestore");
  EXPECT_TRUE(loginAsked);
  EXPECT_GT(Globals().gUserRecord, 0);
  // The window has to clear the flag once it has dealt with the restore, or a later function could
  // ask for the login again.
  EXPECT_FALSE(Globals().gDataRestored);
  EXPECT_EQ(Main->windowTitle().toStdString(), "LUMEN Payroll+ 2024.2.05 - RESTORED CO");
  EXPECT_TRUE(Main->isVisible());
  Driver->Screenshot(Main.get(), "main window after a restore and a new login");
}

TEST_F(MainWindow, ALoginCancelledAfterARestoreClosesTheProgram) {
  Fake("TfrmBackup");
  LoggedIn();
  AnswerRestore(*Driver);
  // The order of the two answers follows the order of the dialogs: first the restore form, then
  // the login it leads to. No exit question is expected, so none is queued.
  QueueLogin("a", "a", true);
  Main->ItemClick("mnuRestore");
  EXPECT_EQ(Globals().gUserRecord, 0);
  EXPECT_FALSE(Main->isVisible());
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(MainWindow, TilesOpenTheirFunctionAndTheToDoTileShowsItsPage) {
  Fake("TfrmEmpbrow");
  LoggedIn();
  AnswerFake();
  Driver->Click(Main->pnlEmp);
  // The tile opens the same function as the spdEmp button, with the same Tag.
  EXPECT_EQ(Tags, (std::vector<int>{100000}));
  Driver->Click(Main->pnlPay);  // no payroll form yet: nothing opens
  EXPECT_EQ(Main->pnlPay->toolTip(), kNotAvailable);
  Driver->Click(Main->pnlTodo);
  EXPECT_EQ(Main->pagCtrl->currentWidget(), Main->tabTodo);
  Driver->Click(Main->cmdDashboard);
  EXPECT_EQ(Main->pagCtrl->currentWidget(), Main->tabDashboard);
}

// The lines a label's rich text is laid out in, at the label's width when
// it wraps its words, else at its text's own width.
int LinesLaidOut(const QLabel* label, bool atItsWidth) {
  // Counting the lines twice, at the label's width and without one, shows whether a line was
  // broken to fit. A text of four lines with one too wide gives 5 against 4; equal counts mean
  // that every line is whole.
  QTextDocument document;
  document.setDefaultFont(label->font());
  // A text document has a margin of its own by default, which would narrow the text and break
  // lines that fit in the label.
  document.setDocumentMargin(0);
  document.setHtml(label->text());
  if (atItsWidth && label->wordWrap()) document.setTextWidth(label->contentsRect().width());
  (void)document.size();  // lays it out
  int lines = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    lines += block.layout()->lineCount();
  return lines;
}

// The longest month name of an open payroll keeps to one line in its tile,
// at the usual window size and at the least size the window allows; the
// screenshot's layout check finds any line wider than its tile.
TEST_F(MainWindow, TheDashboardShowsEachTileLineWholeAtTheWindowsSizes) {
  LoggedIn();
  // The month 202409 reads as September 2024 in the tile. The row is not a month-end one, so it
  // counts as an open payroll.
  ExecSqlOnce("insert into payin (monthyear, erecno, monthend) values ('202409', 1, False)",
              "Default", "MyData");
  struct TTileCase {
    const char* processing;  // the state of the payroll run
    const char* update;      // of prefer, for that state
  };
  for (const TTileCase& c :
       {TTileCase{"Not Done", "update prefer set needtoproc=True"},
        TTileCase{"Last Done On 05/03/2024",
                  "update prefer set needtoproc=False, procdonedate='2024-03-05 10:00'"}}) {
    ExecSqlOnce(c.update, "Default", "MyData");
    // The rows were changed by SQL and not through a form, so the test raises the refresh flag
    // itself before it asks for the new tile text.
    Globals().gRefreshPayrollPanel = true;
    Main->RefreshDashboard();
    ASSERT_TRUE(Main->pnlPay->text().contains("<b>Month/Year:</b> September 2024"));
    ASSERT_TRUE(Main->pnlPay->text().contains(QString("<b>Processing:</b> ") + c.processing));
    for (const QSize size : {QSize(1024, 768), Main->minimumSize()}) {
      SCOPED_TRACE(QString("%1 at %2").arg(c.processing).arg(size.width()).toStdString());
      Main->resize(size);
      // The new size has to be worked through first, as the lines are measured against the width
      // each tile has after the layout.
      Driver->Settle();
      for (const QLabel* tile :
           {Main->pnlBackup, Main->pnlEmp, Main->pnlPay, Main->pnlTodo, Main->pnlLeave})
        EXPECT_EQ(LinesLaidOut(tile, true), LinesLaidOut(tile, false))
            << tile->objectName().toStdString();
      EXPECT_EQ(Main->pnlPay->width(), Main->pnlEmp->width());
      Driver->Screenshot(Main.get(), QString("dashboard of September, processing %1, at %2x%3")
                                         .arg(c.processing)
                                         .arg(size.width())
                                         .arg(size.height()));
    }
  }
}

TEST_F(MainWindow, APlannerDayOfAnotherMonthTakesTheSelectedDayOfTheMonthShown) {
  // ClickedDate needs only the page shown and the selected day, so the view is used here without
  // start-up or login.
  TPlannerMonthView view;
  view.setSelectedDate(QDate(2024, 3, 5));
  EXPECT_EQ(view.ClickedDate(QDate(2024, 3, 20)), QDate(2024, 3, 20));
  EXPECT_EQ(view.ClickedDate(QDate(2024, 4, 2)), QDate(2024, 3, 5));
  // The year counts as well: March 2023 is another month than March 2024, so the selected 5th is
  // given.
  EXPECT_EQ(view.ClickedDate(QDate(2023, 3, 20)), QDate(2024, 3, 5));
  view.setSelectedDate(QDate(2024, 1, 31));
  view.setCurrentPage(2024, 2);
  // The selected day is 31, which February lacks, so the last day of the month shown is taken: 29,
  // as 2024 is a leap year.
  EXPECT_EQ(view.ClickedDate(QDate(2024, 3, 1)), QDate(2024, 2, 29));
}

// A planner item of the month shown marks its day, bold on the item's
// colour (255: red in blue-green-red order); the other days stay plain.
TEST_F(MainWindow, ThePlannerPageMarksTheDayOfAnItem) {
  LoggedIn();
  tolvan::TTOLVANTable planner;
  planner.SetSessionName("Default");
  planner.SetDatabaseName("MyData");
  planner.SetTableName("planner");
  planner.Open();
  planner.Append();
  // The fraction is the time of day: 0.375 of 24 hours is 09:00. The mark must fall on the 15th
  // whatever the hour.
  planner.FieldByName("starttime")->SetAsDateTime(EncodeDate(2024, 3, 15) + 0.375);
  planner.FieldByName("subject")->SetAsString("Pay EPF");
  planner.FieldByName("colour")->SetAsInteger(255);
  planner.Post();
  planner.Close();
  Driver->Click(Main->cmdPlanner);
  EXPECT_EQ(Main->pagCtrl->currentWidget(), Main->tabPlanner);
  // An unread planner also shows a month without marks, so the error text is checked before the
  // marks are.
  EXPECT_EQ(Main->vuePlanner->ReadError, "");
  const QTextCharFormat marked = Main->vuePlanner->dateTextFormat(QDate(2024, 3, 15));
  EXPECT_EQ(marked.fontWeight(), QFont::Bold);
  EXPECT_EQ(marked.background().color(), QColor(255, 0, 0));
  EXPECT_NE(Main->vuePlanner->dateTextFormat(QDate(2024, 3, 14)).fontWeight(), QFont::Bold);
}

// Items on 05/03/2024 (colour 255) and from 10 to 12/03 (none): 5 is red,
// 10 to 12 yellow; a double click on the 11th opens the planner on the
// 10th, the item's start, after the access check; a planner that cannot be
// read says why on the page.
TEST_F(MainWindow, ThePlannerMarksEveryDayAnItemCoversAndOpensTheItemItMarks) {
  LoggedIn();
  // The end has no time and so stands at midnight, nine hours before the start. The 5th must still
  // be marked, so the days covered are judged by date and not by time.
  ExecSqlOnce(
      "insert into planner (starttime, endtime, subject, colour) values "
      "('2024-03-05 09:00', '2024-03-05', 'Pay EPF', 255)",
      "Default", "MyData");
  // The last day belongs to the item although its end is midnight at the start of the 12th. Colour
  // 0 counts as no colour and gives yellow.
  ExecSqlOnce(
      "insert into planner (starttime, endtime, subject, colour) values "
      "('2024-03-10', '2024-03-12', 'Stocktake', 0)",
      "Default", "MyData");
  Driver->Click(Main->cmdPlanner);
  EXPECT_FALSE(Main->lblPlannerError->isVisible());
  // Days 4, 9 and 13 border the two items and catch a range that is one day too long at either
  // end.
  const struct {
    int Day;
    QColor Colour;  // invalid: not marked
  } days[] = {{4, QColor()},
              {5, QColor(255, 0, 0)},
              {9, QColor()},
              {10, QColor(Qt::yellow)},
              {11, QColor(Qt::yellow)},
              {12, QColor(Qt::yellow)},
              {13, QColor()}};
  for (const auto& d : days) {
    const QTextCharFormat format = Main->vuePlanner->dateTextFormat(QDate(2024, 3, d.Day));
    EXPECT_EQ(format.fontWeight() == QFont::Bold, d.Colour.isValid()) << d.Day;
    if (d.Colour.isValid()) {
      EXPECT_EQ(format.background().color(), d.Colour) << d.Day;
    }
  }
  Main->vuePlanner->setSelectedDate(QDate(2024, 3, 20));  // today's 5th shows its colour
  Driver->Screenshot(Main.get(), "planner items over three days");

  // The class is registered after the window was made, which is enough here: the planner looks it
  // up when it opens.
  Fake("TfrmMainplan");
  Driver->AnswerForm("TForm", [](QDialog& dialog) {
    EXPECT_EQ(static_cast<ui::TForm&>(dialog).Tag(), 999980);
    EXPECT_EQ(Globals().gPlannerDate, EncodeDate(2024, 3, 10));
    dialog.reject();
  });
  Main->vuePlanner->setSelectedDate(QDate(2024, 3, 11));
  // Return in the calendar's inner item view opens the planner on the selected day, the 11th, as a
  // double click would.
  Driver->Key(Main->vuePlanner->findChild<QAbstractItemView*>(), Qt::Key_Return);
  EXPECT_EQ(gCreated, std::vector<std::string>{"TfrmMainplan"});
  EXPECT_EQ(Main->vuePlanner->PlannerDate(QDate(2024, 3, 5)), QDate(2024, 3, 5));
  EXPECT_EQ(Main->vuePlanner->PlannerDate(QDate(2024, 3, 13)), QDate(2024, 3, 13));
  ui::RegisterFormClass("TfrmMainplan", {});

  {
    // File reads fail while this scope lasts. Changing the page reads the planner again, so the
    // failure falls into that reading, and the closing brace ends the fault before the checks.
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Read, 1, true);
    Main->vuePlanner->setCurrentPage(2024, 4);
  }
  EXPECT_NE(Main->vuePlanner->ReadError, "");
  EXPECT_TRUE(Main->lblPlannerError->isVisible());
  EXPECT_TRUE(Main->lblPlannerError->text().contains(ui::ToQt(Main->vuePlanner->ReadError)));
  Driver->Screenshot(Main.get(), "a planner that cannot be read");
  // Going back to March reads again without the fault: the message has to go and the marks have to
  // return.
  Main->vuePlanner->setCurrentPage(2024, 3);
  EXPECT_FALSE(Main->lblPlannerError->isVisible());
  EXPECT_EQ(Main->vuePlanner->dateTextFormat(QDate(2024, 3, 5)).fontWeight(), QFont::Bold);
}

TEST_F(MainWindow, DeletingAToDoItemAsksNoKeepsYesDeletes) {
  LoggedIn();
  ExecSqlOnce("insert into todo (desc, duedate, grace) values ('Pay EPF', '2024-03-05', 0)",
              "Default", "MyData");
  Driver->Click(Main->cmdTodo);
  Driver->Screenshot(Main.get(), "to-do list with one item");
  Driver->AnswerMessage("Are you sure you want to delete this to-do item?", ui::mbNo);
  // The one item in the list is the current record, which is what the button deletes.
  Driver->Click(Main->cmdDelete);
  EXPECT_EQ(Sql("select count(*) as n from todo", "n"), "1");
  // Cleared first, so that a true value at the end can only come from the deletion.
  Globals().gRefreshTodoPanel = false;
  Driver->AnswerMessage("Are you sure you want to delete this to-do item?", ui::mbYes);
  Driver->Click(Main->cmdDelete);
  EXPECT_EQ(Sql("select count(*) as n from todo", "n"), "0");
  EXPECT_TRUE(Globals().gRefreshTodoPanel);
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(MainWindow, FormIniPlacesTheWindowUnlessItIsOffScreenOrUnreadable) {
  const QString ini = QString::fromStdString(Folder + "/FORM.INI");
  {
    // The settings are written to disk when this object is destroyed, so the inner block has to
    // close before the window reads the file.
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue("TfrmMain/Left", 20);
    settings.setValue("TfrmMain/Top", 30);
    settings.setValue("TfrmMain/Width", 900);
    settings.setValue("TfrmMain/Height", 650);
  }
  LoggedIn({"/h700"});
  EXPECT_EQ(Main->geometry().topLeft(), QPoint(20, 30));
  // The /h700 switch replaces the stored height of 650 only; the stored width of 900 still holds.
  EXPECT_EQ(Main->width(), 900);
  EXPECT_EQ(Main->height(), 700);  // the switch wins
  Main.reset();
  {
    QSettings settings(ini, QSettings::IniFormat);
    // Only Left changes, and only after the earlier window is gone, so that window cannot write
    // its own placement over it.
    settings.setValue("TfrmMain/Left", -5000);
  }
  Main = std::make_unique<TfrmMain>();
  // Each new window has its own first show and asks for the login again, although start-up ran
  // only once.
  QueueLogin("a", "a");
  Driver->Show(*Main);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(Main->geometry().topLeft()));
  EXPECT_NE(Main->geometry().left(), -5000);
  Main.reset();
  std::ofstream(Folder + "/FORM.INI", std::ios::trunc) << "\x01\x02 not an ini [[[";
  Main = std::make_unique<TfrmMain>();
  QueueLogin("a", "a");
  Driver->Show(*Main);
  // Nothing can be read from the file, so the window must come up at its least size of 800 by 600
  // or more, and on the screen.
  EXPECT_GE(Main->width(), 800);
  EXPECT_GE(Main->height(), 600);
  EXPECT_TRUE(screen.contains(Main->geometry().topLeft()));
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(MainWindow, FormEChecksAndExportChecksRunBeforeTheFormOpens) {
  Fake("TfrmReports");
  Fake("TfrmExport");
  LoggedIn();
  auto sql = [](const std::string& text) { ExecSqlOnce(text, "Default", "MyData"); };
  // One employee fails both checks: there is no identity card number and the status is not single.
  // The checks run in that order, so the card has to be filled in before the second question can
  // appear.
  sql("insert into empdata (record, eno, ename, enewicno, emstatus, enumchild) values (1, 'E1', "
      "'Ali', '', 'Married', 0)");
  sql("insert into payin (erecno, monthyear, monthend) values (1, '202411', false)");
  Driver->AnswerMessage("There are 1 employee with payroll but no identity card");
  Main->ItemClick("mnuEcp8d");
  EXPECT_TRUE(gCreated.empty());

  sql("update empdata set enewicno='880101-14-5566' where record=1");
  // This is a question and not a refusal: No ends it, Yes goes on to open the form.
  Driver->AnswerMessage("There are 1 employee who are not single", ui::mbNo);
  Main->ItemClick("mnuEcp8d");
  EXPECT_TRUE(gCreated.empty());
  Driver->AnswerMessage("There are 1 employee who are not single", ui::mbYes);
  AnswerFake();
  Main->ItemClick("mnuEcp8d");
  EXPECT_EQ(Tags, (std::vector<int>{800110}));

  // The payroll row above names no EPF amounts, so the export stops at its check. TfrmExport is
  // registered, yet gCreated still holds the one report form.
  Driver->AnswerMessage("There is no open payroll with EPF contributions available");
  Main->ItemClick("mnuExpepf");
  EXPECT_EQ(gCreated, (std::vector<std::string>{"TfrmReports"}));
}

}  // namespace
}  // namespace lumen

namespace lumen {
namespace {

TEST_F(MainWindow, AUserWithoutTheProgramModuleIsRefusedAtTheFirstLogin) {
  ASSERT_TRUE(Startup());
  // The user is added after start-up has made the tables and before the window asks for the login.
  // The modules name 100000, the Tag of the employee function, which does not by itself give
  // access to the program.
  ExecSqlOnce(
      "insert into mnpsmain (name, password, modules, brlist, access) values ('LEE', "
      "'Secret1', '_100000_', '_1_', 3)",
      "Default", "MyData");
  Main = std::make_unique<TfrmMain>();
  Main->OnLoginRefused = [this] { LoginRefused = true; };
  QueueLogin("LEE", "Secret1");
  // The refusal comes after the password was accepted, within the same show, so this answer is
  // queued behind the login.
  Driver->AnswerMessage("You have not been given access rights to this program");
  Driver->Show(*Main);
  EXPECT_TRUE(LoginRefused);
}

}  // namespace
}  // namespace lumen
