/*
 * Plays the services that forms call and drives their widgets with synthetic events. Answers wait
 * in one queue shared by message boxes, file dialogs, print dialogs and modal forms; a request
 * takes the front entry only if its kind matches, so the order of queueing is the order the test
 * expects. Modal forms run without an event loop of their own: Run shows the form, calls its
 * script and returns, which lets a script open further forms. Widget actions go through Usable
 * first and end in Settle, so their effects are visible when they return. Problems are reported as
 * non-fatal test failures, and the test goes on.
 */
#include "ui/testing/driver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include "ui/testing/app.h"
#include "ui/testing/layoutcheck.h"
#include "ui/testing/leftwidgets.h"

namespace lumen::ui::testing {

namespace {

// A class name without its namespaces, as the forms are known.
QString ClassOf(const QObject* object) {
  const QString name = object->metaObject()->className();
  // Without a colon lastIndexOf gives -1 and mid(0) keeps the whole name; "a::TfrmX" gives
  // "TfrmX".
  return name.mid(name.lastIndexOf(':') + 1);
}

// Accepts null, because Usable records its step before it checks the control.
QString NameOf(const QWidget* w) {
  if (w == nullptr) return "(none)";
  QString name = ClassOf(w);
  if (!w->objectName().isEmpty()) name += " " + w->objectName();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) name += " \"" + button->text() + "\"";
  if (w->isWindow() && !w->windowTitle().isEmpty()) name += " \"" + w->windowTitle() + "\"";
  return name;
}

std::string Std(const QString& s) { return s.toStdString(); }

}  // namespace

// Watches every window that shows: a dialog or message box that did not
// come through the services fails the test and is closed again.
class TDriver::TShowWatch : public QObject {
 public:
  // A filter on the application object sees the events of every object in its thread, so forms
  // need no hook of their own.
  explicit TShowWatch(TDriver& driver) : Driver_(driver) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || Driver_.Allowed_.count(w) != 0) return false;
    // Only dialogs count, message boxes among them; other top-level windows may show freely.
    if (qobject_cast<QDialog*>(w) == nullptr) return false;
    ADD_FAILURE() << "a form was shown around the services: " << Std(NameOf(w));
    // Closing waits for the next turn of the event loop, since the show is still being delivered
    // here. This also ends the loop of a dialog opened with exec(). With w as the context, the
    // call is dropped if the window dies first.
    QTimer::singleShot(0, w, [w] {
      if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->QDialog::done(QDialog::Rejected);
      else
        w->hide();
    });
    return false;
  }

 private:
  TDriver& Driver_;
};

TDriver::TDriver()
    : Watchdog_(std::chrono::seconds(60)),
      PreviousDialogs_(nullptr),
      PreviousRunner_(nullptr),
      PreviousLauncher_(nullptr) {
  // Widgets and the event filter need the application object, so it comes before them.
  TestApp();
  // Top-level widgets that exist already are the baseline and are not reported as leaks at the
  // end.
  WidgetsBefore_ = TopLevelWidgets();
  Watch_ = std::make_unique<TShowWatch>(*this);
  PreviousDialogs_ = SetDialogs(this);
  PreviousRunner_ = SetFormRunner(this);
  PreviousLauncher_ = SetLauncher(this);
}

// Reports unused answers and surviving widgets. Forms of the test must therefore be gone by now:
// declare them after the driver, so that they are destroyed before it.
TDriver::~TDriver() {
  for (const TAnswer& answer : Queue_)
    ADD_FAILURE() << "an answer was left queued: " << Std(Describe(answer));
  for (const QString& widget : WidgetsLeftSince(WidgetsBefore_))
    ADD_FAILURE() << "a widget was left alive (leaked): " << Std(widget);
  // Each driver puts back the services it found, so drivers that overlap must end in the reverse
  // order of their creation.
  SetDialogs(PreviousDialogs_);
  SetFormRunner(PreviousRunner_);
  SetLauncher(PreviousLauncher_);
  Watch_.reset();
}

QString TDriver::Describe(const TAnswer& answer) const {
  switch (answer.Kind) {
    case TAnswer::Message: return "message box containing \"" + answer.Text + "\"";
    case TAnswer::File: return "file dialog answering \"" + answer.Text + "\"";
    case TAnswer::Form: return "modal form " + answer.Text;
    case TAnswer::Print: return "print dialog printing to \"" + answer.Text + "\"";
  }
  return {};
}

void TDriver::Step(const QString& what) { Watchdog_.Step(Std(what)); }

void TDriver::AnswerMessage(const QString& textPart, TMsgButton answer) {
  Queue_.push_back({TAnswer::Message, textPart, answer, {}});
}

void TDriver::AnswerFile(const QString& path) { Queue_.push_back({TAnswer::File, path, mbOK, {}}); }

void TDriver::AnswerForm(const QString& className, std::function<void(QDialog&)> script) {
  Queue_.push_back({TAnswer::Form, className, mbOK, std::move(script)});
}

// Takes the front answer and checks it against the box. With nothing suitable queued, it returns
// the most cautious button offered, so the form under test can carry on: a Yes/No box yields No.
// An entry of another kind stays in the queue for its own request.
TMsgButton TDriver::Message(QWidget*, const TMessage& message) {
  Step("message box: " + message.Text);
  Messages_.push_back(message);
  const TMsgButton fallback = (message.Buttons & mbCancel) ? mbCancel
                              : (message.Buttons & mbNo)   ? mbNo
                                                           : mbOK;
  if (Queue_.empty() || Queue_.front().Kind != TAnswer::Message) {
    ADD_FAILURE() << "a message box had no queued answer: \"" << Std(message.Text) << "\""
                  << (Queue_.empty() ? ""
                                     : " (queued next: " + Std(Describe(Queue_.front())) + ")");
    return fallback;
  }
  // Copied, since pop_front destroys the entry. It is consumed even if the text differs below, so
  // one wrong box does not also shift the later answers or count as left queued.
  TAnswer answer = Queue_.front();
  Queue_.pop_front();
  if (!message.Text.contains(answer.Text)) {
    ADD_FAILURE() << "the message box \"" << Std(message.Text) << "\" came where one containing \""
                  << Std(answer.Text) << "\" was expected";
  }
  // Buttons is a bit mask. Answering mbYes to a box that offers only OK fails here and returns the
  // fallback.
  if ((message.Buttons & answer.Button) == 0) {
    ADD_FAILURE() << "the message box \"" << Std(message.Text) << "\" has no button "
                  << answer.Button;
    return fallback;
  }
  return answer.Button;
}

// The form sees an empty path both for a queued cancel and for a missing answer; only the latter
// fails the test.
QString TDriver::File(QWidget*, const TFileRequest& request) {
  Step("file dialog: " + request.Caption);
  if (Queue_.empty() || Queue_.front().Kind != TAnswer::File) {
    ADD_FAILURE() << "a file dialog had no queued answer: \"" << Std(request.Caption) << "\"";
    return {};
  }
  const QString path = Queue_.front().Text;
  Queue_.pop_front();
  return path;
}

void TDriver::AnswerPrint(const QString& pdfFile, int from, int to) {
  // The empty braces stand for Script, which print answers do not use; the page range follows it.
  Queue_.push_back({TAnswer::Print, pdfFile, mbOK, {}, from, to});
}

bool TDriver::Print(QWidget*, QPrinter& printer) {
  Step("print dialog");
  if (Queue_.empty() || Queue_.front().Kind != TAnswer::Print) {
    ADD_FAILURE() << "a print dialog had no queued answer";
    return false;
  }
  const TAnswer answer = Queue_.front();
  Queue_.pop_front();
  // Checked after the pop, so a cancelled dialog uses up its answer too.
  if (answer.Text.isEmpty()) return false;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(answer.Text);
  // From 0 leaves the printer's page range as the caller set it; 2 and 3 print pages 2 to 3.
  if (answer.From > 0) {
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(answer.From, answer.To);
  }
  return true;
}

// Nothing is launched; the target is recorded and the caller is told it worked.
bool TDriver::Open(const QString& target) {
  Launched_ << target;
  return true;
}

// Replaces the modal loop of a dialog. The script does the user's part and is expected to close
// the form; its result is then returned as exec() would return it.
int TDriver::Run(QDialog& form) {
  const QString className = ClassOf(&form);
  Step("modal form: " + className);
  if (Queue_.empty() || Queue_.front().Kind != TAnswer::Form || Queue_.front().Text != className) {
    ADD_FAILURE() << "a modal form had no script: " << Std(NameOf(&form))
                  << (Queue_.empty() ? ""
                                     : " (queued next: " + Std(Describe(Queue_.front())) + ")");
    return QDialog::Rejected;
  }
  // Copied and popped before it runs, because the script may queue answers or open forms itself,
  // and those must find their own entry at the front.
  const std::function<void(QDialog&)> script = Queue_.front().Script;
  Queue_.pop_front();
  // Must precede show(), or the show watch would report this form as a stray one.
  Allowed_.insert(&form);
  form.setModal(true);
  // A form object that is run twice must not return the result of its earlier run.
  form.setResult(QDialog::Rejected);
  form.show();
  form.activateWindow();
  // Keyboard focus follows the active window, and the key actions below send their keys to the
  // focus widget.
  QApplication::setActiveWindow(&form);
  Settle();
  script(form);
  Settle();
  if (form.isVisible()) {
    ADD_FAILURE() << "the script left the modal form open: " << Std(NameOf(&form));
    form.hide();
  }
  // The address may be reused by a later form, which must not inherit the permission.
  Allowed_.erase(&form);
  return form.result();
}

void TDriver::Show(QWidget& form) {
  Allowed_.insert(&form);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  Settle();
}

// Runs what is pending without waiting for more. The second round takes up events that handlers
// posted during the first.
void TDriver::Settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The step is recorded before the checks, so a hang is reported with the action that led to it.
// Visibility and enabling include the parents: a button on a hidden page or in a disabled group is
// refused.
bool TDriver::Usable(QWidget* control, const char* action) {
  Step(QString(action) + " " + NameOf(control));
  if (control == nullptr) {
    ADD_FAILURE() << action << " on no control";
    return false;
  }
  if (!control->isVisible()) {
    ADD_FAILURE() << action << " on a hidden control: " << Std(NameOf(control));
    return false;
  }
  if (!control->isEnabled()) {
    ADD_FAILURE() << action << " on a disabled control: " << Std(NameOf(control));
    return false;
  }
  return true;
}

void TDriver::Focus(QWidget* control) {
  if (!Usable(control, "focus")) return;
  // Focus by Tab makes a line edit without an input mask select its text, so typing then replaces
  // the old contents. A control that already has the focus keeps its cursor and selection.
  if (QApplication::focusWidget() != control) control->setFocus(Qt::TabFocusReason);
  Settle();
}

void TDriver::Type(QWidget* control, const QString& text) {
  if (!Usable(control, "typing into")) return;
  const auto* line = qobject_cast<QLineEdit*>(control);
  const auto* memo = qobject_cast<QPlainTextEdit*>(control);
  QWidget* target = control->focusProxy() != nullptr ? control->focusProxy() : control;
  // In a composite control, such as a spin box, the inner line edit decides whether typing is
  // allowed.
  if (auto* inner = control->findChild<QLineEdit*>(); line == nullptr && inner != nullptr) {
    line = inner;
  }
  if ((line != nullptr && line->isReadOnly()) || (memo != nullptr && memo->isReadOnly())) {
    ADD_FAILURE() << "typing into a read-only control: " << Std(NameOf(control));
    return;
  }
  Focus(control);
  // Keys go to the widget that really holds the focus, which may be a proxy or an inner editor
  // rather than the control itself.
  QTest::keyClicks(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : target,
                   text);
  Settle();
}

void TDriver::Clear(QWidget* control) {
  if (!Usable(control, "clearing")) return;
  Focus(control);
  // Real keystrokes make the edit emit the signals of user input, which setting the text from code
  // would not. Ctrl+A is needed because a control already focused may have nothing selected.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  Settle();
}

void TDriver::Leave(QWidget* control) {
  if (!Usable(control, "leaving")) return;
  // Entering first means that the focus-out handling of the control runs even if the test never
  // was in it.
  Focus(control);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  Settle();
}

void TDriver::Click(QWidget* button) {
  if (!Usable(button, "click")) return;
  // A check box or radio button answers on its indicator, at its left end.
  const bool indicator = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
  // A check box 24 pixels high is clicked at (6, 12).
  const QPoint at = indicator ? QPoint(6, button->height() / 2) : button->rect().center();
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
  Settle();
}

void TDriver::Key(QWidget* control, int key, Qt::KeyboardModifiers modifiers) {
  if (!Usable(control, "key")) return;
  // A control that takes no focus, such as a plain form, is not focused; the key then goes to the
  // current focus widget, and if ignored there it travels up the parents.
  if (QApplication::focusWidget() != control && control->focusPolicy() != Qt::NoFocus)
    Focus(control);
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : control;
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  Settle();
}

void TDriver::ClickRow(QAbstractItemView* view, int row) {
  if (!Usable(view, "click row")) return;
  const QModelIndex index = view->model()->index(row, 0);
  // A row outside the visible part has its rectangle outside the viewport too, so it must be
  // scrolled in before the click point is computed.
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualRect(index).center());
  Settle();
}

void TDriver::DoubleClickRow(QAbstractItemView* view, int row) {
  if (!Usable(view, "double click row")) return;
  const QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index);
  const QPoint at = view->visualRect(index).center();
  // The plain click comes first, so click and selection handling has run before the double click
  // arrives.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  Settle();
}

// Hands each active timer its own timer event, so no interval has to pass. Repeating timers stay
// active and can be fired again; a single-shot one stops after its tick.
void TDriver::FireTimers(QObject* owner) {
  Step("timers of " + ClassOf(owner));
  QList<QTimer*> timers = owner->findChildren<QTimer*>();
  // findChildren searches below the owner only, so an owner that is itself a timer is added by
  // hand.
  if (auto* self = qobject_cast<QTimer*>(owner)) timers.prepend(self);
  for (const QPointer<QTimer> timer : timers) {
    if (timer == nullptr || !timer->isActive()) continue;
    // QTimer emits timeout only for an event that carries its own id.
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
  }
  Settle();
}

QString TDriver::Screenshot(QWidget* widget, const QString& state) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString testName = test == nullptr
                               ? QString("none")
                               : QString("%1.%2").arg(test->test_suite_name(), test->name());
  const QString formClass = ClassOf(widget);
  QDir dir(LUMEN_SCREENSHOT_DIR);
  dir.mkpath(".");
  QString stem = formClass + "_" + testName + "_" + state;
  // Parameterized test names contain slashes; each run of such characters becomes one underscore,
  // which keeps the file in this folder.
  stem.replace(QRegularExpression("[^A-Za-z0-9_.-]+"), "_");
  const QString file = dir.filePath(stem + ".png");
  Settle();
  if (!widget->grab().save(file))
    ADD_FAILURE() << "the screenshot could not be saved: " << Std(file);
  // Checked after saving, so a faulty layout still leaves its picture to look at.
  const std::vector<TLayoutFault> faults = CheckLayout(widget);
  const QString faultText = LayoutFaultText(faults);
  if (!faults.empty())
    ADD_FAILURE() << "layout of " << Std(formClass) << " (" << Std(state)
                  << "): " << Std(faultText);
  // Rows are appended across tests and runs, while a picture of the same form, test and state
  // overwrites the earlier file.
  QFile index(dir.filePath("index.tsv"));
  if (index.open(QIODevice::Append | QIODevice::Text)) {
    // The faults, when there are any, as a fifth column.
    const QString line = QString("%1\t%2\t%3\t%4%5\n")
                             .arg(stem + ".png", formClass, state, testName,
                                  faultText.isEmpty() ? QString() : "\t" + faultText);
    index.write(line.toUtf8());  // one write: lines of parallel tests never mix
  }
  return file;
}

}  // namespace lumen::ui::testing
