/*
 * Filters the key presses of a list widget, turning Delete and Escape into actions of the form
 * around it and passing on the rest.
 */
#include "ui/browsekeys.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>

namespace lumen::ui {

void TBrowseKeys::Install(QWidget* list, QAbstractButton* deleteButton, QDialog* form) {
  // The filter is a child of the list, so Qt deletes it with the list.
  list->installEventFilter(new TBrowseKeys(list, deleteButton, form));
}

TBrowseKeys::TBrowseKeys(QWidget* list, QAbstractButton* deleteButton, QDialog* form)
    : QObject(list), Delete_(deleteButton), Form_(form) {}

bool TBrowseKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // With the button disabled, Delete falls through to the list.
  if (key == Qt::Key_Delete && Delete_->isEnabled()) {
    Delete_->click();
    return true;
  }
  if (key == Qt::Key_Escape) {
    Form_->reject();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace lumen::ui
