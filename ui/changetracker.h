// Change tracking of an edit form: every change of a watched control sets
// the changed flag, except while the form fills the row itself (the
// starting-row guard); closing with the flag set and no marked field asks
// the discard question.
#pragma once

#include <QString>

class QWidget;

namespace lumen::ui {

class TFieldControl;
class TFieldMarks;

inline const char* const DiscardQuestion =
    "One or more fields have been updated. Are you sure you want to discard these changes?";

class TChangeTracker {
 public:
  // The flag the tracker sets: its own, or one the program keeps.
  explicit TChangeTracker(bool* flag = nullptr) : Flag_(flag != nullptr ? flag : &Own_) {}

  // Counts the control's changes (after any OnChange handler it has).
  void Watch(TFieldControl& control);
  void NoteChange() {
    if (Guards_ == 0) *Flag_ = true;
  }
  bool Changed() const { return *Flag_; }
  void Reset() { *Flag_ = false; }

  // While a guard lives, changes are not counted.
  class TGuard {
   public:
    explicit TGuard(TChangeTracker& tracker) : Tracker_(tracker) { ++Tracker_.Guards_; }
    ~TGuard() { --Tracker_.Guards_; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TChangeTracker& Tracker_;
  };

  // Whether the form may close: without changes, or with a marked field,
  // at once; otherwise when the discard question is answered Yes.
  bool MayClose(QWidget* form, const TFieldMarks& marks) const;

 private:
  bool Own_ = false;
  bool* Flag_;
  int Guards_ = 0;
};

}  // namespace lumen::ui
