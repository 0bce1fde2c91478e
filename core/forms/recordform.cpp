/*
 * Runs a form that adds, changes or displays one record. FormShow() takes the mode from the tag
 * and readies the pending row, the controls and the caption. cmdOKClick() checks and saves, then
 * starts another row when adding or closes when changing. FormClose() cancels a row still being
 * edited. The change tracker has a say in whether the form may close, so it is reset once the code
 * has filled the fields and after each save.
 */
#include "core/forms/recordform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QVBoxLayout>
#include <exception>
#include <string_view>

#include "core/datatemp.h"
#include "core/globals.h"
#include "engine/datasets/dataset.h"
#include "ui/dbspinedit.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/fieldcontrol.h"
#include "ui/navigator.h"
#include "ui/overwritetyping.h"
#include "ui/readonlyview.h"

namespace lumen {

void UpperCaseTyping(QLineEdit* edit) {
  // textEdited fires for the user's edits but not for setText(), so the correction below does not
  // call this handler again.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    // setText() moves the caret to the end, so its place is saved first. Typing "b" inside "AC"
    // gives "AbC" with the caret at 2; the text becomes "ABC" and the caret goes back to 2.
    const int caret = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(caret);
  });
}

namespace {

class TBlankToMinimum : public QObject {
 public:
  TBlankToMinimum(ui::TDBSpinEdit* spin, int minimum) : QObject(spin), Minimum_(minimum) {
    spin->installEventFilter(this);
  }

 protected:
  // Before the editor itself sees the focus leave, so that it stores the
  // minimum.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      auto* spin = static_cast<ui::TDBSpinEdit*>(watched);
      if (spin->Text().trimmed().isEmpty()) spin->SetValue(Minimum_);
    }
    // Lets the event through in every case: the spin box must still handle its own loss of focus
    // to store the value just set.
    return false;
  }

 private:
  int Minimum_;
};

}  // namespace

void BlankSpinTakesMinimum(ui::TDBSpinEdit* spin, int minimum) {
  new TBlankToMinimum(spin, minimum);
}

void ShowReadOnlyLime(QWidget* control) {
  uint32_t bgr = 0;
  for (const TGridStyle& style : kGridStyles)
    if (std::string_view(style.name) == "LimeOnBlack") bgr = style.background;
  // A bound control is made read-only at its field link too, not just in the widget.
  if (auto* bound = dynamic_cast<ui::TFieldControl*>(control)) bound->Link().SetReadOnly(true);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setReadOnly(true);
  } else {
    // A list that cannot drop down or be stepped through.
    control->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  control->setFocusPolicy(Qt::NoFocus);
  QPalette palette = control->palette();
  // Red sits in the lowest byte and blue in the third, the reverse of the usual 0xRRGGBB order.
  palette.setColor(QPalette::Base, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
  // A control that is not a line edit may be painted with the Button colour instead of Base, so
  // both get it.
  palette.setColor(QPalette::Button, palette.color(QPalette::Base));
  control->setPalette(palette);
}

// The tracker works on the global flag itself, so all record forms share one gFieldsChanged, and
// the globals must outlive the form.
TRecordForm::TRecordForm(QWidget* parent) : ui::TForm(parent), Tracker(&Globals().gFieldsChanged) {
  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
}

void TRecordForm::SetFrame(ui::TButton* ok, ui::TButton* cancel, QWidget* dataGroup,
                           ui::TDBNavigator* navigator) {
  OkButton_ = ok;
  CancelButton_ = cancel;
  DataGroup_ = dataGroup;
  Navigator_ = navigator;
  Marks_.AddButton(ok);
  connect(ok, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
  // ShowMode() brings the navigator back only when displaying, so it stays out of sight while a
  // row is being added or changed.
  if (Navigator_ != nullptr) Navigator_->hide();
}

void TRecordForm::SetOneGroupFrame(ui::TButton* ok, ui::TButton* cancel, QWidget* dataGroup,
                                   ui::TDBNavigator* navigator) {
  auto* buttons = new QHBoxLayout;
  if (navigator != nullptr) {
    buttons->addWidget(navigator);
    navigator->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  }
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dataGroup);
  layout->addLayout(buttons);
  SetFrame(ok, cancel, dataGroup, navigator);
}

TRecordForm::TMode TRecordForm::ModeFromTag(int tag) const {
  // Only the last two digits choose the mode: 1205 adds, 1210 changes, and 1200 displays, as does
  // any other ending.
  switch (tag % 100) {
    case 5: return TMode::Adding;
    case 10: return TMode::Changing;
    default: return TMode::Displaying;
  }
}

QString TRecordForm::CaptionText() const {
  QString caption = ModeWord_ + " " + EntityWords();
  // Counts the row now being entered, not the rows saved: it starts at 1 and reads 2 after the
  // first save.
  if (Mode_ == TMode::Adding) caption += QString(" (Count: %1)").arg(AddedCount_);
  return caption;
}

void TRecordForm::NewRow() {
  // The guard spans both the append and the start values, as these come from the code and not from
  // the user.
  ui::TChangeTracker::TGuard guard(Tracker);
  Pending_->Append();
  StartRow();
}

void TRecordForm::FocusFirstField() {
  if (QWidget* first = FirstField(); first != nullptr && first->isEnabled()) first->setFocus();
}

void TRecordForm::FormShow() {
  // Tells CloseWithoutQuestion() that the form is still being shown, so that a failed Edit() in
  // ShowMode() queues its close.
  InFirstShow_ = true;
  ShowMode();
  InFirstShow_ = false;
}

void TRecordForm::ShowMode() {
  AddedCount_ = 1;
  Mode_ = ModeFromTag(Tag());
  switch (Mode_) {
    case TMode::Adding:
      ModeWord_ = "Adding";
      NewRow();
      break;
    case TMode::Changing:
      ModeWord_ = "Changing";
      try {
        Pending_->Edit();
      } catch (const std::exception& error) {
        // A row locked by another workstation: the engine's reason, and
        // nothing opens.
        ui::ShowWarning(this, QString::fromStdString(error.what()));
        CloseWithoutQuestion(QDialog::Rejected);
        return;
      }
      break;
    case TMode::Displaying:
      ModeWord_ = "Displaying";
      if (Navigator_ != nullptr) Navigator_->show();
      ui::ShowReadOnly(DataGroup_);
      OkButton_->hide();
      CancelButton_->setText("Close");
      break;
  }
  PrepareMode();
  UpdateCaption();
  // Comes after PrepareMode(), so that nothing set up while opening counts as the user's change.
  Tracker.Reset();
  if (Mode_ != TMode::Displaying) FocusFirstField();
}

TSaveResult TRecordForm::SaveRow() {
  TRecordSave save(dtaTemp->dbaData);
  return save.Save(Statement(), Pending_, AfterSave(), [this] { AlsoInTransaction(); });
}

void TRecordForm::cmdOKClick() {
  // A single mark is enough to block saving. The mode is tested as well, although the button is
  // hidden when displaying.
  if (Mode_ == TMode::Displaying || Marks_.Count() > 0) return;
  if (!CheckBeforeSave()) return;
  const TSaveResult result = SaveRow();
  switch (result.Outcome) {
    case TSaveOutcome::Saved:
      // Both globals are set before RowSaved(), so code run from there can already read them.
      Globals().gSavedRecordNo = result.Record;
      Globals().gRecordSaved = true;
      RowSaved(result);
      Tracker.Reset();
      if (Mode_ == TMode::Adding) {
        ++AddedCount_;
        NewRow();
        UpdateCaption();
        // Needed a second time because NewRow() has just filled the next row; only what is entered
        // from here on should count as a change.
        Tracker.Reset();
        FocusFirstField();
      } else {
        CloseWithoutQuestion(QDialog::Accepted);
      }
      break;
    case TSaveOutcome::Deleted:
      // The opener reads its list again.
      Globals().gRecordSaved = true;
      // The row is gone, so there is no record number to hand back.
      Globals().gSavedRecordNo = 0;
      ui::ShowWarning(this, kRecordDeletedText);
      CloseWithoutQuestion(QDialog::Rejected);
      break;
    case TSaveOutcome::Failed:
      // The form stays open and the tracker is not reset, so the entries still count as unsaved
      // and Save can be tried again.
      SaveFailed();
      ui::ShowWarning(this, SaveFailedText());
      FocusFirstField();
      break;
  }
}

void TRecordForm::CloseWithoutQuestion(int result) {
  // Makes FormCloseQuery() agree at once, without asking the tracker.
  Closing_ = true;
  if (!InFirstShow_) {
    done(result);
    return;
  }
  // Closing from within the first show waits for the show to end.
  QMetaObject::invokeMethod(
      this,
      [this, result] {
        // By the time the queued call runs, the form may have been closed some other way; done()
        // is then skipped. With the form as context object, the call is dropped altogether if the
        // form has been destroyed.
        if (isVisible()) done(result);
      },
      Qt::QueuedConnection);
}

bool TRecordForm::FormCloseQuery() {
  if (Closing_ || Mode_ == TMode::Displaying || !AsksDiscardQuestion()) return true;
  return Tracker.MayClose(this, Marks_);
}

void TRecordForm::FormClose() {
  // Does the clean-up once, even if closing comes through here again.
  if (Closed_) return;
  Closed_ = true;
  // After two saves in adding mode, a third row has already been appended; this is where that
  // unsaved row is dropped. A row in neither edit nor insert state has nothing to cancel.
  if (Pending_ != nullptr && Pending_->Active() &&
      (Pending_->State() == tolvan::dsEdit || Pending_->State() == tolvan::dsInsert))
    Pending_->Cancel();
  CloseExtra();
}

}  // namespace lumen
