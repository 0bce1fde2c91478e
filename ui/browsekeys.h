// The keys of a browser's list: Delete presses the form's Delete button when
// it is enabled (as a click, so the button's own handler runs), Escape closes
// the form. Other keys go to the list.
#pragma once

#include <QObject>

class QAbstractButton;
class QDialog;
class QWidget;

namespace lumen::ui {

class TBrowseKeys : public QObject {
 public:
  // Watches the keys of `list`; owned by the list.
  static void Install(QWidget* list, QAbstractButton* deleteButton, QDialog* form);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TBrowseKeys(QWidget* list, QAbstractButton* deleteButton, QDialog* form);
  QAbstractButton* Delete_;
  QDialog* Form_;
};

}  // namespace lumen::ui
