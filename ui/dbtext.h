// A label that shows a field's display text.
#pragma once

#include <QLabel>

#include "ui/fieldcontrol.h"

namespace lumen::ui {

class TDBText : public QLabel, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBText(QWidget* parent = nullptr);

 protected:
  void LoadFromField() override;
  void StoreToField() override {}
};

}  // namespace lumen::ui
