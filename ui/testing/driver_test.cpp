/*
 * Tests the driver on two small forms. The table of unexpected cases runs a driver inside a
 * failure-catching block and expects one failure with a given text, which shows that each misuse
 * is reported once. The other tests cover the good paths: nested scripts, forms opened by class
 * name, file answers, launched documents, timers and screenshots. The last one lets a watchdog
 * expire in a death test. Drivers are declared before the forms they work on, because a form that
 * outlives its driver counts as leaked.
 */
#include "ui/testing/driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <thread>

#include "ui/forms.h"
#include "ui/launcher.h"

namespace lumen::ui::testing {
namespace {

// A small form with an edit, a read-only edit and two buttons.
class TfrmProbe : public TForm {
  Q_OBJECT

 public:
  // The widgets come from the member initializers, which run before this body, so they exist when
  // the layout takes them in. The form is their parent and deletes them.
  TfrmProbe() {
    setWindowTitle("Probe");
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{edtName, edtFixed, cmdOpen, cmdHidden})
      layout->addWidget(w);
    edtFixed->setReadOnly(true);
    cmdHidden->hide();
    // Opened stays -1 until the button is clicked, then holds the result of OnOpen, or 0 if none
    // is set.
    connect(cmdOpen, &QPushButton::clicked, this, [this] { Opened = OnOpen ? OnOpen() : 0; });
  }
  QLineEdit* edtName = new QLineEdit(this);
  QLineEdit* edtFixed = new QLineEdit(this);
  QPushButton* cmdOpen = new QPushButton("&Open", this);
  QPushButton* cmdHidden = new QPushButton("Hidden", this);
  std::function<int()> OnOpen;
  int Opened = -1;
};

// The form opened from within another; tests read its Tag to see that the number given on opening
// arrived.
class TfrmInner : public TForm {
  Q_OBJECT

 public:
  TfrmInner() { setWindowTitle("Inner"); }
};

// Name becomes the last part of the test's name, and Failure need only be a part of the reported
// message.
struct TUnexpectedCase {
  const char* Name;
  std::function<void(TDriver&, TfrmProbe&)> Action;
  const char* Failure;
};

class UnexpectedTest : public ::testing::TestWithParam<TUnexpectedCase> {};

TEST_P(UnexpectedTest, FailsTheTestNamingWhatHappened) {
  const TUnexpectedCase& c = GetParam();
  // Passes only if the block yields exactly one non-fatal failure containing the text. The driver
  // lives inside the block because its destructor reports too, as for an answer left queued.
  EXPECT_NONFATAL_FAILURE(
      {
        TDriver driver;
        TfrmProbe form;
        driver.Show(form);
        c.Action(driver, form);
      },
      c.Failure);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, UnexpectedTest,
    ::testing::Values(
        TUnexpectedCase{"BoxWithoutAnswer",
                        [](TDriver&, TfrmProbe& f) { ShowWarning(&f, "Disk is full"); },
                        "a message box had no queued answer: \"Disk is full\""},
        TUnexpectedCase{"OtherBoxThanQueued",
                        [](TDriver& d, TfrmProbe& f) {
                          // The mismatched answer is still consumed; left in the queue, it would
                          // add a second failure and break this case.
                          d.AnswerMessage("Saved");
                          ShowInformation(&f, "Deleted");
                        },
                        "\"Deleted\" came where one containing \"Saved\" was expected"},
        TUnexpectedCase{"AnswerLeftQueued",
                        [](TDriver& d, TfrmProbe&) { d.AnswerMessage("Saved"); },
                        "an answer was left queued: message box containing \"Saved\""},
        TUnexpectedCase{"FormWithoutScript",
                        [](TDriver&, TfrmProbe&) { ShowModalForm<TfrmInner>(7); },
                        "a modal form had no script: TfrmInner"},
        TUnexpectedCase{"ScriptLeavesFormOpen",
                        [](TDriver& d, TfrmProbe&) {
                          // The empty script never closes the form, so Run reports it and hides
                          // it.
                          d.AnswerForm("TfrmInner", [](QDialog&) {});
                          ShowModalForm<TfrmInner>(7);
                        },
                        "the script left the modal form open"},
        TUnexpectedCase{"FormShownAroundTheServices",
                        [](TDriver& d, TfrmProbe&) {
                          // Shown directly, so it never enters the driver's allowed set. Being
                          // local, it is destroyed before the driver looks for leaks.
                          TfrmInner stray;
                          stray.show();
                          // Runs the delayed close that the show watch has scheduled.
                          d.Settle();
                        },
                        "a form was shown around the services: "
                        "TfrmInner \"Inner\""},
        TUnexpectedCase{"FormExecutedAroundTheServices",
                        [](TDriver&, TfrmProbe&) {
                          // The delayed close fires inside the loop of exec(), which then returns.
                          TfrmInner stray;
                          stray.exec();  // closed again by the driver, so no hang
                        },
                        "a form was shown around the services"},
        TUnexpectedCase{"ClickOnDisabled",
                        [](TDriver& d, TfrmProbe& f) {
                          // The expected text has "&Open" because the driver names buttons by
                          // their raw text, access key mark included.
                          f.cmdOpen->setEnabled(false);
                          d.Click(f.cmdOpen);
                        },
                        "click on a disabled control: QPushButton \"&Open\""},
        TUnexpectedCase{"ClickOnHidden", [](TDriver& d, TfrmProbe& f) { d.Click(f.cmdHidden); },
                        "click on a hidden control: QPushButton \"Hidden\""},
        TUnexpectedCase{"TypingIntoReadOnly",
                        [](TDriver& d, TfrmProbe& f) { d.Type(f.edtFixed, "x"); },
                        "typing into a read-only control: QLineEdit"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The queue starts as TfrmProbe, TfrmInner. Running the probe removes its entry before its script
// starts, so the click on Open finds TfrmInner at the front. By the time the script queues the
// message answer, the queue is empty again.
TEST(Driver, AnswersInOrderAndScriptsNest) {
  TDriver driver;
  int innerTag = 0;
  driver.AnswerForm("TfrmProbe", [&](QDialog& form) {
    auto& probe = static_cast<TfrmProbe&>(form);
    driver.Type(probe.edtName, "abc");
    driver.Click(probe.cmdOpen);  // opens the inner form, whose script runs now
    EXPECT_EQ(probe.Opened, QDialog::Accepted);
    driver.AnswerMessage("Close", mbYes);
    // "Close" matches as part of the question. Without the Yes the probe would stay open, and the
    // driver would report that.
    if (Confirm(&form, "Close the probe?")) probe.accept();
  });
  driver.AnswerForm("TfrmInner", [&](QDialog& form) {
    innerTag = static_cast<TfrmInner&>(form).Tag();
    form.accept();
  });
  TfrmProbe probe;
  // The result of the inner form travels back through OnOpen into Opened, which the outer script
  // checks.
  probe.OnOpen = [] { return ShowModalForm<TfrmInner>(1130); };
  EXPECT_EQ(ShowModal(probe), QDialog::Accepted);
  EXPECT_EQ(probe.edtName->text(), "abc");
  EXPECT_EQ(innerTag, 1130);
  ASSERT_EQ(driver.Messages().size(), 1u);
  EXPECT_EQ(driver.Messages()[0].Caption, "Confirm");
  EXPECT_EQ(driver.Messages()[0].Default, mbNo);
}

TEST(Driver, FormsOpenByRegisteredClassName) {
  TDriver driver;
  int innerTag = 0;
  driver.AnswerForm("TfrmInner", [&](QDialog& form) {
    innerTag = static_cast<TfrmInner&>(form).Tag();
    form.reject();
  });
  EXPECT_FALSE(FormClassRegistered("TfrmInner"));
  // The throw comes before any form is run, so the queued script is still there for the successful
  // call below.
  EXPECT_THROW(ShowFormByClass("TfrmInner", 5), std::out_of_range);
  RegisterFormClass("TfrmInner", [] { return std::make_unique<TfrmInner>(); });
  EXPECT_TRUE(FormClassRegistered("TfrmInner"));
  EXPECT_EQ(ShowFormByClass("TfrmInner", 300025), QDialog::Rejected);
  EXPECT_EQ(innerTag, 300025);
  // An empty factory removes the entry. The registry outlives this test, so the class must not
  // stay registered for others.
  RegisterFormClass("TfrmInner", {});
  EXPECT_FALSE(FormClassRegistered("TfrmInner"));
}

TEST(Driver, AWidgetLeftAliveFailsTheTest) {
  // Declared outside the block, so the widget can be deleted after the driver has ended and
  // reported it.
  QWidget* leaked = nullptr;
  EXPECT_NONFATAL_FAILURE(
      {
        TDriver driver;
        leaked = new QWidget;
        leaked->setWindowTitle("Orphan");
      },
      "a widget was left alive (leaked): QWidget \"Orphan\"");
  delete leaked;
}

TEST(Driver, FileDialogsLauncherAndTimers) {
  TDriver driver;
  driver.AnswerFile("/tmp/payback.zip");
  EXPECT_EQ(ChooseFile(nullptr, {TFileRequest::Save, "Backup", "/tmp", "*.zip"}),
            "/tmp/payback.zip");
  EXPECT_TRUE(OpenDocument("/tmp/help.html"));
  EXPECT_EQ(driver.Launched(), QStringList{"/tmp/help.html"});
  // The timer is a child of this plain object, which is how FireTimers finds it.
  QObject owner;
  auto* timer = new QTimer(&owner);
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
  timer->start(60 * 60 * 1000);  // an hour: only the driver makes it tick
  driver.FireTimers(&owner);
  // A repeating timer is still active after its first tick, so the second call makes the count 2.
  driver.FireTimers(&owner);
  EXPECT_EQ(ticks, 2);
}

TEST(Driver, ScreenshotsAreIndexed) {
  TDriver driver;
  TfrmProbe form;
  driver.Show(form);
  const QString file = driver.Screenshot(&form, "empty");
  EXPECT_TRUE(QFile::exists(file));
  // Must be the same folder that the driver writes to, or the row is not found.
  QFile index(QString(LUMEN_SCREENSHOT_DIR_FOR_TESTS) + "/index.tsv");
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  // The index may hold rows of other tests, so only this row is looked for. The line break
  // straight after the test name shows that there is no fifth column, hence no layout fault.
  EXPECT_TRUE(index.readAll().contains("\tempty\tDriver.ScreenshotsAreIndexed\n"));
}

TEST(WatchdogDeathTest, AbortsAHangingTestNamingTheLastStep) {
  // The block runs in a child process, since the watchdog ends the whole process. The sleep of 5
  // seconds far exceeds the limit of 1, and the message must name the last step.
  EXPECT_DEATH(
      {
        TWatchdog watchdog(std::chrono::seconds(1));
        watchdog.Step("clicking Save");
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "hangs after: clicking Save");
}

}  // namespace
}  // namespace lumen::ui::testing

#include "driver_test.moc"
