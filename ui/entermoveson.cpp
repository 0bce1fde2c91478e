/*
 * Watches key presses across the application and turns a plain Enter in one form into a click or a
 * Tab sent to the focused control.
 */
#include "ui/entermoveson.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lumen::ui {

TEnterMovesOn::TEnterMovesOn(QWidget* form) : QObject(form), Form_(form) {}

// The filter is the form's child, so it is deleted, and thereby removed from the application,
// together with the form.
void TEnterMovesOn::Install(QWidget* form) { qApp->installEventFilter(new TEnterMovesOn(form)); }

bool TEnterMovesOn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter on the number pad carries the keypad modifier, which must not count as a held key.
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
      (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  auto* widget = static_cast<QWidget*>(watched);
  // A key press that a control ignores is offered to its parents too; acting for the focused
  // control alone keeps one Enter from counting twice.
  if (widget->window() != Form_ || widget != QApplication::focusWidget()) return false;
  // The parents are searched as well, because the focus may be in an editor inside a list or grid.
  for (QWidget* w = widget; w != nullptr && w != Form_; w = w->parentWidget()) {
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
        qobject_cast<QAbstractItemView*>(w))
      return false;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // A disabled button still swallows the key.
    if (button->isEnabled()) button->click();
    return true;
  }
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(widget, &tab);
  return true;
}

}  // namespace lumen::ui
