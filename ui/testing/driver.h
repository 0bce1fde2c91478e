// The scripted driver of the form tests. It stands in for the services the
// forms go through: message boxes and file dialogs take queued answers, a
// modal form runs the script queued for its class (the script works on the
// real form and closes it; scripts nest), the launcher records what it was
// asked to open. Anything unexpected fails the test with its text: a box or
// form with nothing queued, an answer left queued, a form shown around the
// services, a click on a disabled or hidden control, typing into a
// read-only one, a widget left alive when the driver ends. Actions type key by key, leave controls, click, press keys
// and pick grid rows on the real widgets; timers are fired by the driver.
#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/launcher.h"
#include "ui/testing/watchdog.h"

namespace lumen::ui::testing {

class TDriver : public IDialogs, public IFormRunner, public ILauncher {
 public:
  TDriver();
  ~TDriver() override;
  TDriver(const TDriver&) = delete;
  TDriver& operator=(const TDriver&) = delete;

  // ---- Queued answers, taken in order ----
  // The next message box must contain `textPart`; it is answered `answer`.
  void AnswerMessage(const QString& textPart, TMsgButton answer = mbOK);
  // The next file dialog answers `path` (empty: cancelled).
  void AnswerFile(const QString& path);
  // The next print dialog prints to the PDF file `pdfFile`, pages `from` to
  // `to` (0, 0: all); an empty file: the dialog is cancelled.
  void AnswerPrint(const QString& pdfFile, int from = 0, int to = 0);
  // The next modal form must be of class `className` (without namespaces:
  // "TfrmHelpform"); `script` runs on it and must close it.
  void AnswerForm(const QString& className, std::function<void(QDialog&)> script);
  // Every message box shown, in order.
  const std::vector<TMessage>& Messages() const { return Messages_; }
  const QStringList& Launched() const { return Launched_; }

  // ---- The test's own top form ----
  // Shows `form` (not modally) as the window the test works on.
  void Show(QWidget& form);

  // ---- Actions on the real widgets ----
  void Focus(QWidget* control);
  // Focuses the control and types `text` key by key.
  void Type(QWidget* control, const QString& text);
  // Focuses the control and deletes its text as a user does (select all,
  // Backspace).
  void Clear(QWidget* control);
  // Moves the focus on from the control, as Tab does.
  void Leave(QWidget* control);
  void Click(QWidget* button);
  void Key(QWidget* control, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void DoubleClickRow(QAbstractItemView* view, int row);
  void ClickRow(QAbstractItemView* view, int row);
  // Fires every active timer of `owner` (and its children) once.
  void FireTimers(QObject* owner);
  // Lets pending events run.
  void Settle();

  // ---- Screenshots ----
  // Saves `widget` as a PNG under the build folder's screenshots and adds a
  // line (file, form class, state, test; the layout faults, if any) to its
  // index.tsv.
  // The layout check (layoutcheck.h) runs on every screenshot: a clipped
  // text or two overlapping controls fail the test.
  QString Screenshot(QWidget* widget, const QString& state);

  // The services.
  TMsgButton Message(QWidget* parent, const TMessage& message) override;
  QString File(QWidget* parent, const TFileRequest& request) override;
  bool Print(QWidget* parent, QPrinter& printer) override;
  int Run(QDialog& form) override;
  bool Open(const QString& target) override;

 private:
  class TShowWatch;
  struct TAnswer {
    enum TKind { Message, File, Form, Print } Kind;
    QString Text;  // message text part, file path, form class, PDF file
    TMsgButton Button = mbOK;
    std::function<void(QDialog&)> Script;
    int From = 0, To = 0;  // print dialog's page range
  };
  QString Describe(const TAnswer& answer) const;
  bool Usable(QWidget* control, const char* action);
  void Step(const QString& what);

  std::deque<TAnswer> Queue_;
  std::vector<TMessage> Messages_;
  QStringList Launched_;
  std::set<QWidget*> Allowed_;
  QSet<QWidget*> WidgetsBefore_;
  std::unique_ptr<TShowWatch> Watch_;
  TWatchdog Watchdog_;
  IDialogs* PreviousDialogs_;
  IFormRunner* PreviousRunner_;
  ILauncher* PreviousLauncher_;
  friend class TShowWatch;
};

}  // namespace lumen::ui::testing
