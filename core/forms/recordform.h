// The base of the record forms, which add, change or show one row: the mode
// from the Tag, the caption with its count, the pending row, change tracking
// and field marks, the discard question, and Save through TRecordSave (the
// row written, then the pending row posted or cancelled; a row deleted by
// another user or a failed save reported as a warning).
#pragma once

#include <QString>
#include <QWidget>

#include "core/recordsave.h"
#include "ui/button.h"
#include "ui/changetracker.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace tolvan {
class TDataSet;
}

namespace lumen::ui {
class TDBNavigator;
class TDBSpinEdit;
}  // namespace lumen::ui

class QLineEdit;

namespace lumen {

// What is typed into `edit` turns upper case.
void UpperCaseTyping(QLineEdit* edit);
// A spin editor left empty takes `minimum` before its value is stored.
void BlankSpinTakesMinimum(ui::TDBSpinEdit* spin, int minimum);
// A control shown but not changed: read-only, in the lists' lime colour, no
// tab stop.
void ShowReadOnlyLime(QWidget* control);

class TRecordForm : public ui::TForm {
  Q_OBJECT

 public:
  enum class TMode { Adding, Changing, Displaying };

  TMode Mode() const { return Mode_; }
  const QString& ModeWord() const { return ModeWord_; }
  // The rows added during this opening, plus one.
  int AddedCount() const { return AddedCount_; }
  ui::TFieldMarks& Marks() { return Marks_; }

  // Save: writes the row; in adding mode a new row follows, otherwise the
  // form closes.
  void cmdOKClick();
  void cmdCancelClick() { reject(); }

 protected:
  explicit TRecordForm(QWidget* parent = nullptr);

  // Called by the derived form's constructor: its Save and Cancel buttons,
  // the group of its data controls (read-only when displaying), its
  // navigator (shown when displaying; may be null) and the dataset whose
  // current row the controls edit.
  void SetFrame(ui::TButton* ok, ui::TButton* cancel, QWidget* dataGroup,
                ui::TDBNavigator* navigator);
  // SetFrame for a form of one data group: lays the group out above a row
  // of the navigator (first, prior, next and last; may be null), a gap,
  // Save and Cancel.
  void SetOneGroupFrame(ui::TButton* ok, ui::TButton* cancel, QWidget* dataGroup,
                        ui::TDBNavigator* navigator);
  void SetPending(tolvan::TDataSet* pending) { Pending_ = pending; }
  tolvan::TDataSet* Pending() const { return Pending_; }

  // Sub-code 05 adds, 10 changes, anything else displays.
  virtual TMode ModeFromTag(int tag) const;
  // Fills a new pending row; its assignments are no user changes.
  virtual void StartRow() {}
  // After the mode is set and the pending row is ready, before the caption.
  virtual void PrepareMode() {}
  // The words after the mode word ("Race").
  virtual QString EntityWords() const = 0;
  // Mode word, a blank, the entity words, and while adding " (Count: n)".
  virtual QString CaptionText() const;
  virtual QWidget* FirstField() const = 0;
  // The row's insert or update.
  virtual TRecordStatement Statement() const = 0;
  virtual TPendingAfterSave AfterSave() const { return TPendingAfterSave::Post; }
  // A write that must be committed together with the row (none by default).
  virtual void AlsoInTransaction() {}
  // The whole save; forms that write otherwise replace it. False from a
  // check that refused the save before anything was written (it has told
  // the user).
  virtual bool CheckBeforeSave() { return true; }
  virtual TSaveResult SaveRow();
  // After a committed save: the form's signals (the base has set
  // gRecordSaved and gSavedRecordNo).
  virtual void RowSaved(const TSaveResult& /*result*/) {}
  // After a failed save, before the warning.
  virtual void SaveFailed() {}
  // The warning of a failed save.
  virtual QString SaveFailedText() const { return kSaveFailedText; }
  virtual bool AsksDiscardQuestion() const { return true; }
  // What the form does when closing beyond cancelling the pending row.
  virtual void CloseExtra() {}

  // Appends a new pending row under the starting-row guard.
  void NewRow();
  void UpdateCaption() { setWindowTitle(CaptionText()); }
  virtual void FocusFirstField();
  // Closes with the pending row cancelled and no question.
  void CloseWithoutQuestion(int result);

  void FormShow() override;
  // The first show's work by mode.
  virtual void ShowMode();
  bool FormCloseQuery() override;
  void FormClose() override;

  ui::TChangeTracker Tracker;
  ui::TButton* OkButton_ = nullptr;
  ui::TButton* CancelButton_ = nullptr;

 private:
  ui::TFieldMarks Marks_;
  QWidget* DataGroup_ = nullptr;
  ui::TDBNavigator* Navigator_ = nullptr;
  tolvan::TDataSet* Pending_ = nullptr;
  TMode Mode_ = TMode::Displaying;
  QString ModeWord_;
  int AddedCount_ = 1;
  bool Closing_ = false;
  bool Closed_ = false;
  bool InFirstShow_ = false;
};

}  // namespace lumen
