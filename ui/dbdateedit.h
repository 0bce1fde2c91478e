// A date editor that may be blank: blank is NULL, dates are typed
// day/month/year with two-digit years in 1950..2049, and an impossible date
// or one outside the limits is refused with a message, the old value kept.
// Bound to a field or standing alone (Date and SetDate).
#pragma once

#include <QLineEdit>
#include <optional>

#include "ui/fieldcontrol.h"

namespace lumen::ui {

class TDBDateEdit : public QLineEdit, public TFieldControl {
  Q_OBJECT

 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);
  // Days since 30/12/1899; empty when blank.
  std::optional<double> Date() const { return Value_; }
  void SetDate(std::optional<double> date);
  void SetLimits(double minDate, double maxDate);
  void SetPivotYear(int year) { Pivot_ = year; }

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Show();
  // Reads the text into Value_; false (after the message) when refused.
  bool ReadText();

  std::optional<double> Value_;
  double Min_ = -693593;  // 01/01/0001
  double Max_ = 2958465;  // 31/12/9999
  int Pivot_ = 1950;
};

}  // namespace lumen::ui
