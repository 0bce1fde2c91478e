/*
 * Keeps a whole number beside the text that shows it, so the text may be empty or half typed while
 * the number holds. Typing updates the number and leaves the text as typed, and a bound field gets
 * the number when the control is left. A step changes number and text and writes a bound field at
 * once. Both ask BeginChange first and show the field's value again when it refuses.
 */
#include "ui/dbspinedit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <climits>

#include "engine/datasets/field.h"

namespace lumen::ui {

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QAbstractSpinBox(parent), TFieldControl(this) {
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!BeginChange()) return Load();
    bool ok = false;
    const long long typed = text.toLongLong(&ok);
    // The text is not corrected here: with a range of 1 to 10, typing 50 sets Value to 10 while
    // the text still reads 50.
    if (ok) Value_ = Clamped(typed);  // an emptied text leaves Value alone
  });
  lineEdit()->setText("0");
}

QString TDBSpinEdit::Text() const { return lineEdit()->text(); }

int TDBSpinEdit::Clamped(long long value) const {
  long long low = INT_MIN, high = INT_MAX;
  if (Min_ != 0 || Max_ != 0) {
    low = Min_;
    high = Max_;
  }
  return static_cast<int>(value < low ? low : value > high ? high : value);
}

void TDBSpinEdit::SetValue(int value) {
  Value_ = Clamped(value);
  lineEdit()->setText(QString::number(Value_));
}

void TDBSpinEdit::SetRange(int minimum, int maximum) {
  Min_ = minimum;
  Max_ = maximum;
  SetValue(Value_);
}

void TDBSpinEdit::stepBy(int steps) {
  if (steps == 0) return;
  if (!BeginChange()) return Load();
  // The sum is taken in 64 bits, so 2147483647 plus a step of 1 is clamped instead of overflowing.
  SetValue(Clamped(static_cast<long long>(Value_) + static_cast<long long>(steps) * Increment_));
  if (Field() != nullptr) CommitEdit();
  const auto& after = steps > 0 ? OnAfterUp : OnAfterDown;
  if (after) after();
}

QValidator::State TDBSpinEdit::validate(QString& input, int&) const {
  // A lone minus sign must pass, or no negative number could be typed.
  if (input.isEmpty() || input == "-") return QValidator::Intermediate;
  bool ok = false;
  input.toLongLong(&ok);
  return ok ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled TDBSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  StepEnabled enabled = StepNone;
  const bool limited = Min_ != 0 || Max_ != 0;
  if (!limited || Value_ < Max_) enabled |= StepUpEnabled;
  if (!limited || Value_ > Min_) enabled |= StepDownEnabled;
  return enabled;
}

void TDBSpinEdit::LoadFromField() {
  const tolvan::TField* field = Field();
  if (field == nullptr) return;
  SetValue(field->AsInteger());
}

// Called through the link's UpdateData, which has checked that there is a field.
void TDBSpinEdit::StoreToField() { Field()->SetAsInteger(Value_); }

void TDBSpinEdit::focusInEvent(QFocusEvent* event) {
  FocusIn(event->reason());  // the value first, then Qt selects it on Tab
  QAbstractSpinBox::focusInEvent(event);
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
  // QAbstractSpinBox would put back the last acceptable text; an emptied
  // text stays empty.
  const QString text = lineEdit()->text();
  QAbstractSpinBox::focusOutEvent(event);
  if (lineEdit()->text() != text) lineEdit()->setText(text);
  // Comes last, as its reload would be undone by putting the old text back.
  FocusOut(event->reason());
}

}  // namespace lumen::ui
