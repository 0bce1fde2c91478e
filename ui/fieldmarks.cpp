#include "ui/fieldmarks.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <algorithm>

namespace lumen::ui {

namespace {

// The widget whose base colour shows: a combo's or spin box's line edit.
QWidget* Painted(QWidget* field) {
  if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
    return combo->lineEdit();
  return field;
}

void Paint(QWidget* field, bool marked) {
  for (QWidget* w : {field, Painted(field)}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base,
                     marked ? MarkColour : QApplication::palette(w).color(QPalette::Base));
    w->setPalette(palette);
  }
}

}  // namespace

void TFieldMarks::Set(QWidget* field, const QString& reason) {
  const bool marked = IsMarked(field);
  const bool invalid = !reason.isEmpty();
  field->setToolTip(reason);
  if (marked == invalid) return;
  if (invalid)
    Marked_.emplace_back(field);
  else
    Marked_.erase(std::remove(Marked_.begin(), Marked_.end(), field), Marked_.end());
  Paint(field, invalid);
  UpdateButtons();
}

bool TFieldMarks::IsMarked(const QWidget* field) const {
  return std::find(Marked_.begin(), Marked_.end(), field) != Marked_.end();
}

void TFieldMarks::UpdateButtons() {
  Marked_.erase(std::remove(Marked_.begin(), Marked_.end(), nullptr), Marked_.end());
  for (const QPointer<QWidget>& button : Buttons_)
    if (button) button->setEnabled(Marked_.empty());
}

}  // namespace lumen::ui
