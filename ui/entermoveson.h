// Enter moves on: in a form, Enter (swallowed) moves the focus to the next
// control as Tab does; in a memo it breaks the line, on a button it presses
// it, and a list or grid keeps it for its own use (picking a row).
#pragma once

#include <QObject>

class QWidget;

namespace lumen::ui {

class TEnterMovesOn : public QObject {
  Q_OBJECT

 public:
  // Watches the keys of every control of `form`; owned by the form.
  static void Install(QWidget* form);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit TEnterMovesOn(QWidget* form);
  QWidget* Form_;
};

}  // namespace lumen::ui
