/*
 * A line edit for a date that may be blank, used with a field or alone. Value_ holds the last
 * accepted date; ReadText moves typed text into it after checking form and limits, and Show writes
 * it back as text. With a field, StoreToField does the reading; without one, losing the focus
 * does.
 */
#include "ui/dbdateedit.h"

#include <QFocusEvent>
#include <cmath>

#include "engine/base/formatmask.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen::ui {

namespace {

constexpr const char* DateMask = "dd/mm/yyyy";

}  // namespace

TDBDateEdit::TDBDateEdit(QWidget* parent) : QLineEdit(parent), TFieldControl(this) {
  // Ten characters is the length of a full dd/mm/yyyy.
  setMaxLength(10);
  connect(this, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!BeginChange()) Load();
  });
}

void TDBDateEdit::SetDate(std::optional<double> date) {
  // The time of day is dropped: 45000.75 becomes 45000.
  Value_ = date ? std::optional<double>(std::floor(*date)) : std::nullopt;
  Show();
}

void TDBDateEdit::SetLimits(double minDate, double maxDate) {
  Min_ = minDate;
  Max_ = maxDate;
}

void TDBDateEdit::Show() {
  setText(Value_ ? ToQt(tolvan::FormatDateMask(DateMask, *Value_)) : QString());
}

void TDBDateEdit::LoadFromField() {
  const tolvan::TField* field = Field();
  if (field == nullptr) return Show();
  Value_ = field->IsNull() ? std::nullopt : std::optional<double>(field->AsDateTime());
  // The field's own display format is used only while the edit is not focused; during typing the
  // text keeps the DateMask form, day first, that ReadText expects.
  if (!Focused() && !field->DisplayFormat().empty() && Value_)
    setText(ToQt(field->DisplayText()));
  else
    Show();
}

bool TDBDateEdit::ReadText() {
  const std::string typed = FromQt(text().trimmed());
  if (typed.empty()) {
    Value_.reset();
    return true;
  }
  double date = 0;
  if (!tolvan::TryParseDayMonthYear(typed, date, Pivot_)) {
    ShowError(this, "'" + ToQt(typed) + "' is not a valid date");
    return false;
  }
  // Both limits are themselves allowed. Value_ is assigned only after this test, so a refusal
  // leaves the old date in place.
  if (date < Min_ || date > Max_) {
    ShowError(this, "The date must lie between " + ToQt(tolvan::FormatDateMask(DateMask, Min_)) +
                        " and " + ToQt(tolvan::FormatDateMask(DateMask, Max_)));
    return false;
  }
  Value_ = date;
  return true;
}

void TDBDateEdit::StoreToField() {
  if (!ReadText()) return;  // the field keeps its value; leaving shows it again
  if (Value_)
    Field()->SetAsDateTime(*Value_);
  else
    Field()->Clear();
}

void TDBDateEdit::focusInEvent(QFocusEvent* event) {
  FocusIn(event->reason());  // the value first, then Qt selects it on Tab
  QLineEdit::focusInEvent(event);
}

void TDBDateEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const Qt::FocusReason reason = event->reason();
  const bool leaving = reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
  // Standing alone, the edit has no StoreToField call to rely on, so the text is read here, and a
  // refused one is replaced by the old date.
  if (leaving && Field() == nullptr && Focused() && !ReadText()) Show();
  FocusOut(reason);
}

}  // namespace lumen::ui
