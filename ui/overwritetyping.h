// Overwrite typing in text fields: unless the one Insert toggle of the
// program is on, a typed character replaces the character at the caret
// (Backspace, and typing over a selection, work as usual). The Insert key
// flips the toggle.
#pragma once

#include <QObject>

class QWidget;

namespace lumen::ui {

// The program-wide Insert toggle (off at start: typing overwrites).
bool InsertToggle();
void SetInsertToggle(bool on);

class TOverwriteTyping : public QObject {
  Q_OBJECT

 public:
  // Applies to every line edit of `form`; owned by the form.
  static void Install(QWidget* form);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit TOverwriteTyping(QWidget* form);
  QWidget* Form_;
};

}  // namespace lumen::ui
