#include "ui/fieldmarks.h"

#include <QApplication>
#include <QBoxLayout>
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

// The box layout under `layout` that holds `widget`, or null.
QBoxLayout* Holding(QLayout* layout, QWidget* widget) {
  if (layout == nullptr) return nullptr;
  if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(layout);
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = Holding(layout->itemAt(i)->layout(), widget)) return found;
  return nullptr;
}

// The box layout under `layout` that holds the layout `inner` as an item,
// and the item's index there.
QBoxLayout* HoldingLayout(QLayout* layout, QLayout* inner, int& index) {
  if (layout == nullptr) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayout* item = layout->itemAt(i)->layout();
    if (item == nullptr) continue;
    if (item == inner) {
      index = i;
      return qobject_cast<QBoxLayout*>(layout);
    }
    if (QBoxLayout* found = HoldingLayout(item, inner, index)) return found;
  }
  return nullptr;
}

}  // namespace

void TFieldMarks::Set(QWidget* field, const QString& reason) {
  const bool marked = IsMarked(field);
  const bool invalid = !reason.isEmpty();
  field->setToolTip(reason);
  if (marked == invalid) {
    UpdateStatusLine();  // the reason may have changed
    return;
  }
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
  UpdateStatusLine();
}

void TFieldMarks::UpdateStatusLine() {
  QString hint;
  if (!Marked_.empty()) {
    QWidget* first = Marked_.front();
    // The first in the tab order, when the marked fields are in one chain.
    QWidget* window = first->window();
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
      if (IsMarked(w)) {
        first = w;
        break;
      }
    }
    hint = first->toolTip();
  }
  if (Status_ == nullptr && !hint.isEmpty()) {
    QWidget* button = nullptr;
    for (const QPointer<QWidget>& b : Buttons_)
      if (b != nullptr && button == nullptr) button = b;
    QLayout* top = button != nullptr && button->parentWidget() != nullptr
                       ? button->parentWidget()->layout()
                       : nullptr;
    QBoxLayout* row = Holding(top, button);
    if (row == nullptr) return;
    Status_ = new QLabel(button->parentWidget());
    Status_->setObjectName("lblMarkHint");
    Status_->setStyleSheet("color: #800000;");
    Status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A line of its own above the button's row, wrapped when long, so that
    // the whole hint shows without widening the form.
    Status_->setWordWrap(true);
    Status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    int at = 0;
    QBoxLayout* column = HoldingLayout(top, row, at);
    if (column != nullptr && (column->direction() == QBoxLayout::TopToBottom))
      column->insertWidget(at, Status_);
    else
      row->insertWidget(row->indexOf(button), Status_, 1);
  }
  if (Status_ == nullptr) return;
  Status_->setText(hint);
  Status_->setToolTip(hint);
  Status_->setVisible(!hint.isEmpty());
}

}  // namespace lumen::ui
