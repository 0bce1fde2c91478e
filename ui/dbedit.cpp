/*
 * A one-line edit and a memo that show a dataset field as text and write it back. Typing asks
 * BeginChange for leave to edit, and a refusal reloads the field's text. The edit also fits its
 * length limit and its validator to the field's type each time the link's active state changes,
 * while the memo compares texts to tell real changes from other signals.
 */
#include "ui/dbedit.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>

#include "engine/datasets/dataset.h"
#include "ui/text.h"

namespace lumen::ui {

namespace {

bool IsNumber(const tolvan::TField* field) {
  using namespace tolvan;
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD: return true;
    default: return false;
  }
}

bool IsWholeNumber(const tolvan::TField* field) {
  using namespace tolvan;
  const TFieldType t = field->DataType();
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), TFieldControl(this) {
  connect(this, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!BeginChange()) Load();
  });
  Link().OnActiveChange = [this] {
    // The limits come before the text: setMaxLength cuts what is longer, so a limit left from a
    // shorter field would truncate the new value.
    UpdateValidator();
    Load();
  };
}

void TDBEdit::UpdateValidator() {
  const tolvan::TField* field = Field();
  const bool text = field != nullptr && (field->DataType() == tolvan::ftString ||
                                         field->DataType() == tolvan::ftFixedChar);
  // 32767 is QLineEdit's own default limit, used when the field is not text or gives no size.
  setMaxLength(text && field->Size() > 0 ? field->Size() : 32767);
  if (field == nullptr || !IsNumber(field)) {
    setValidator(nullptr);
    return;
  }
  // Each part is optional so that unfinished typing passes: "", "-" and "-12." are accepted for a
  // decimal field, "1.2.3" is not. Whole numbers take no point at all.
  const QString pattern = IsWholeNumber(field) ? "-?[0-9]*" : "-?[0-9]*\\.?[0-9]*";
  setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

void TDBEdit::LoadFromField() {
  const tolvan::TField* field = Field();
  if (field == nullptr) {
    // With a data source but no field the edit goes blank; with no data source it is left alone,
    // so text set by the program stays.
    if (DataSource() != nullptr) setText(QString());
    return;
  }
  setText(ToQt(Focused() ? field->Text() : field->DisplayText()));
  setReadOnly(!Link().CanModify() && DataSource() != nullptr && !DataField().empty());
}

void TDBEdit::StoreToField() { Field()->SetText(FromQt(text())); }

void TDBEdit::focusInEvent(QFocusEvent* event) {
  FocusIn(event->reason());  // the edit text first, then Qt selects it on Tab
  QLineEdit::focusInEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  FocusOut(event->reason());
}

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TFieldControl(this) {
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Comparing with the last known text keeps a mere format change from beginning an edit.
    if (toPlainText() == Shown_) return;  // Qt tells of format changes too
    Shown_ = toPlainText();
    Changed();
    // textChanged also fires for the setPlainText of a load, and this widget has no signal for
    // typing alone, hence the Loading test.
    if (!Loading() && !BeginChange()) Load();
  });
}

void TDBMemo::LoadFromField() {
  const tolvan::TField* field = Field();
  const QString text = field == nullptr ? QString() : ToQt(field->AsString());
  // setPlainText resets the cursor and the undo history, so an equal text is not set again.
  if (text != toPlainText()) setPlainText(text);
  setReadOnly(field != nullptr && !Link().CanModify());
}

void TDBMemo::StoreToField() { Field()->SetAsString(FromQt(toPlainText())); }

void TDBMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  FocusIn(event->reason());
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  FocusOut(event->reason());
}

}  // namespace lumen::ui
