/*
 * Makes an accelerator move the focus before it clicks.
 */
#include "ui/button.h"

#include <QEvent>

namespace lumen::ui {

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setAutoDefault(false);
}

bool TButton::event(QEvent* event) {
  if (event->type() != QEvent::Shortcut) return QPushButton::event(event);
  setFocus(Qt::ShortcutFocusReason);
  // Tested after the focus change, whose exit handlers may have disabled the button.
  if (isEnabled() && isVisible()) click();
  return true;
}

}  // namespace lumen::ui
