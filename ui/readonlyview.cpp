/*
 * Walks an area and all its nested widgets, and makes each one read-only in the way its type
 * allows. The former settings are not kept, so nothing here can switch the area back.
 */
#include "ui/readonlyview.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

#include "ui/fieldcontrol.h"

namespace lumen::ui {

namespace {

void ReadOnly(QWidget* control) {
  // Separate from the chain below, because a bound control needs both its link and its widget set.
  if (auto* bound = dynamic_cast<TFieldControl*>(control)) bound->Link().SetReadOnly(true);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // The line edit inside a spin box or an editable list goes with its owner.
    edit->setReadOnly(true);
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    spin->setReadOnly(true);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    memo->setReadOnly(true);
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    text->setReadOnly(true);
  } else if (qobject_cast<QComboBox*>(control) || qobject_cast<QCheckBox*>(control) ||
             qobject_cast<QRadioButton*>(control)) {
    // Check boxes and radio buttons are abstract buttons too, so this branch must precede the last
    // one, which would disable and grey them.
    control->setAttribute(Qt::WA_TransparentForMouseEvents);
    control->setFocusPolicy(Qt::NoFocus);
  } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  } else if (qobject_cast<QAbstractButton*>(control) && control->parentWidget() != nullptr &&
             !qobject_cast<QAbstractSpinBox*>(control->parentWidget())) {
    // Reached by the remaining buttons with a parent other than a spin box.
    control->setEnabled(false);
  }
}

}  // namespace

void ShowReadOnly(QWidget* area) {
  if (area == nullptr) return;
  ReadOnly(area);
  for (QWidget* control : area->findChildren<QWidget*>()) ReadOnly(control);
}

}  // namespace lumen::ui
