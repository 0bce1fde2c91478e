/*
 * Copies the bound field's display text into a label, which goes blank when there is no field.
 */
#include "ui/dbtext.h"

#include "engine/datasets/field.h"
#include "ui/text.h"

namespace lumen::ui {

TDBText::TDBText(QWidget* parent) : QLabel(parent), TFieldControl(this) {}

void TDBText::LoadFromField() {
  const tolvan::TField* field = Field();
  setText(field == nullptr ? QString() : ToQt(field->DisplayText()));
}

}  // namespace lumen::ui
