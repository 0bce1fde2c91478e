// A spin editor of whole numbers whose text may be empty while its Value
// stays: stepping up or down starts from Value and then fires the after-up
// or after-down event. Bound to a field or standing alone.
#pragma once

#include <QAbstractSpinBox>
#include <functional>

#include "ui/fieldcontrol.h"

namespace lumen::ui {

class TDBSpinEdit : public QAbstractSpinBox, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);
  int Value() const { return Value_; }
  void SetValue(int value);
  void SetRange(int minimum, int maximum);
  void SetIncrement(int step) { Increment_ = step; }
  QString Text() const;

  std::function<void()> OnAfterUp;
  std::function<void()> OnAfterDown;

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamped(long long value) const;

  int Value_ = 0;
  int Min_ = 0;
  int Max_ = 0;  // both 0: no limits
  int Increment_ = 1;
};

}  // namespace lumen::ui
