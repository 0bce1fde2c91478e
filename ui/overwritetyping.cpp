/*
 * Watches key presses for the whole application and acts on line edits in its own form's window.
 * Before a printable key reaches the edit, the character at the caret is selected, so the edit's
 * normal typing replaces it.
 */
#include "ui/overwritetyping.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace lumen::ui {

namespace {
bool InsertOn = false;
}  // namespace

bool InsertToggle() { return InsertOn; }
void SetInsertToggle(bool on) { InsertOn = on; }

TOverwriteTyping::TOverwriteTyping(QWidget* form) : QObject(form), Form_(form) {}

void TOverwriteTyping::Install(QWidget* form) {
  qApp->installEventFilter(new TOverwriteTyping(form));
}

bool TOverwriteTyping::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit == nullptr || edit->window() != Form_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
    InsertOn = !InsertOn;
    // Consumes the key, so the edit never sees it.
    return true;
  }
  const QString text = key->text();
  const bool typed = !text.isEmpty() && text[0].isPrint() &&
                     !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (!typed || InsertOn || edit->isReadOnly() || edit->hasSelectedText()) return false;
  // In "abc" with the caret after a, typing x selects b and gives "axc"; at the end nothing is
  // selected and x is appended.
  if (edit->cursorPosition() < edit->text().size()) edit->setSelection(edit->cursorPosition(), 1);
  return false;
}

}  // namespace lumen::ui
