// Data-aware edit and memo. The edit shows the field's display text while
// it is not focused and its edit text while it is; a number field takes
// only a sign, digits and one decimal point.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/fieldcontrol.h"

namespace lumen::ui {

class TDBEdit : public QLineEdit, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void UpdateValidator();
};

class TDBMemo : public QPlainTextEdit, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString Shown_;
};

}  // namespace lumen::ui
