/*
 * Three Qt widgets that let the user choose the value of one dataset field. A tick or a picked
 * item is a finished choice, so after BeginChange agrees it is committed at once with CommitEdit;
 * when BeginChange refuses, Load puts the field's value back. LoadFromField turns the stored value
 * into a check, an item index or a key text, and StoreToField goes the other way. The lookup combo
 * also walks a second dataset for its rows and finds the stored key again from the text in its
 * edit.
 */
#include "ui/dbchoice.h"

#include <QFocusEvent>
#include <QLineEdit>

#include "engine/datasets/dataset.h"
#include "ui/text.h"

namespace lumen::ui {

// ---- check box ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent), TFieldControl(this) {
  connect(this, &QCheckBox::toggled, this, [this] {
    Changed();
    // LoadFromField calls setChecked, which fires toggled as well; without this test merely
    // showing a record would begin an edit of it.
    if (Loading()) return;
    if (!BeginChange()) return Load();
    if (Field() != nullptr) CommitEdit();
  });
}

void TDBCheckBox::SetValues(const std::string& checked, const std::string& unchecked) {
  Checked_ = checked;
  Unchecked_ = unchecked;
  Load();
}

void TDBCheckBox::LoadFromField() {
  const tolvan::TField* field = Field();
  if (field == nullptr) return;
  // Anything but an exact match with Checked_ shows unchecked: with the default "T", a stored "F",
  // "t" or empty text all leave the box clear.
  setChecked(field->DataType() == tolvan::ftBoolean ? field->AsBoolean()
                                                    : field->AsString() == Checked_);
}

void TDBCheckBox::StoreToField() {
  tolvan::TField* field = Field();
  if (field->DataType() == tolvan::ftBoolean)
    field->SetAsBoolean(isChecked());
  else
    field->SetAsString(isChecked() ? Checked_ : Unchecked_);
}

void TDBCheckBox::focusInEvent(QFocusEvent* event) {
  QCheckBox::focusInEvent(event);
  FocusIn(event->reason());
}

void TDBCheckBox::focusOutEvent(QFocusEvent* event) {
  QCheckBox::focusOutEvent(event);
  FocusOut(event->reason());
}

// ---- value-map combo ----

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), TFieldControl(this) {
  // This signal also fires when code sets the index, so it only reports the change; activated
  // fires on the user's own pick, and editing begins there.
  connect(this, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
  connect(this, &QComboBox::activated, this, [this] {
    if (!BeginChange()) return Load();
    if (Field() != nullptr) CommitEdit();
  });
}

void TDBComboBox::SetItems(const std::vector<std::pair<QString, std::string>>& items) {
  clear();
  Values_.clear();
  for (const auto& [shown, value] : items) {
    addItem(shown);
    // Values_[i] belongs to item i. The index is the only link between the two lists, so they must
    // be cleared and filled together.
    Values_.push_back(value);
  }
  Load();
}

void TDBComboBox::LoadFromField() {
  const tolvan::TField* field = Field();
  if (field == nullptr) return;
  const std::string value = field->AsString();
  int index = -1;
  // No match leaves -1, which selects nothing. The loop does not stop at a match, so of two items
  // with the same value the later one is shown.
  for (size_t i = 0; i < Values_.size(); ++i)
    if (Values_[i] == value) index = static_cast<int>(i);
  setCurrentIndex(index);
}

void TDBComboBox::StoreToField() {
  const int index = currentIndex();
  if (index < 0)
    Field()->Clear();
  else
    Field()->SetAsString(Values_[static_cast<size_t>(index)]);
}

void TDBComboBox::focusInEvent(QFocusEvent* event) {
  FocusIn(event->reason());  // the value first, then Qt selects it on Tab
  QComboBox::focusInEvent(event);
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  FocusOut(event->reason());
}

// ---- lookup combo ----

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent), TFieldControl(this) {
  setEditable(true);
  // Pressing Enter on an unknown text must not add an item, because it would have no entry in
  // Keys_ and the two lists would no longer match by index.
  setInsertPolicy(QComboBox::NoInsert);
  connect(this, &QComboBox::currentTextChanged, this, [this] { Changed(); });
  connect(this, &QComboBox::activated, this, [this](int index) {
    LastListed_ = index;
    // Qt has just put the whole row text in the edit, such as "KL  Kuala Lumpur"; it is cut down
    // to the key "KL", the same form LoadFromField shows.
    setEditText(Keys_.value(index));
    if (!BeginChange()) return Load();
    if (Field() != nullptr) CommitEdit();
  });
  // textEdited comes from typing only, not from setEditText, so loading a value does not begin an
  // edit here.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (!BeginChange()) Load();
  });
}

void TDBLookupComboBox::SetListSource(tolvan::TDataSet* list, const std::string& keyField,
                                      const std::string& listFields) {
  List_ = list;
  KeyField_ = keyField;
  ListFields_ = listFields;
  Refill();
}

void TDBLookupComboBox::Refill() {
  const QString shown = currentText();
  clear();
  Keys_.clear();
  if (List_ == nullptr || !List_->Active()) return;
  const std::vector<tolvan::TField*> fields = List_->GetFieldList(ListFields_);
  tolvan::TField* key = List_->FieldByName(KeyField_);
  // The walk below moves the list dataset's cursor, so its place is kept and restored; controls
  // stay disabled until then, so that others showing this dataset do not follow each step.
  const tolvan::TBookmark place = List_->GetBookmark();
  List_->DisableControls();
  for (List_->First(); !List_->Eof(); List_->Next()) {
    QStringList columns;
    for (tolvan::TField* f : fields) columns << ToQt(f->DisplayText());
    Keys_ << ToQt(key->AsString());
    addItem(columns.join("  "));
  }
  if (!place.empty()) List_->GotoBookmark(place);
  List_->EnableControls();
  Load();
  // Without a field there is nothing to load the text from, and clear() has dropped it, so the
  // text from before the refill is put back.
  if (Field() == nullptr) setEditText(shown);
}

// Returns the row index, or -1. All keys are tried before any whole row text, so a key wins over a
// row that happens to read the same; case and outer blanks are ignored, and " kl " finds "KL".
int TDBLookupComboBox::FindKeyText(const QString& text) const {
  for (int i = 0; i < Keys_.size(); ++i)
    if (Keys_[i].compare(text.trimmed(), Qt::CaseInsensitive) == 0) return i;
  // Typing a key completes it to the whole listed line ("KL  Kuala Lumpur").
  for (int i = 0; i < Keys_.size(); ++i)
    if (itemText(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

std::string TDBLookupComboBox::KeyValue() const {
  const int index = FindKeyText(currentText());
  // The key is returned as the list spells it, not as it was typed.
  return index < 0 ? std::string() : FromQt(Keys_[index]);
}

void TDBLookupComboBox::LoadFromField() {
  const tolvan::TField* field = Field();
  if (field == nullptr) return;
  const QString key = ToQt(field->AsString());
  // A stored key that is not listed gives -1 and no current item, yet its text is still shown.
  // setEditText must come last because setCurrentIndex rewrites the edit.
  LastListed_ = FindKeyText(key);
  setCurrentIndex(LastListed_);
  setEditText(key);
}

void TDBLookupComboBox::StoreToField() {
  // Blank or unlisted text clears the field; otherwise the list's spelling of the key is stored,
  // so typing "kl" stores "KL".
  const int index = FindKeyText(currentText());
  if (index < 0)
    Field()->Clear();
  else
    Field()->SetAsString(FromQt(Keys_[index]));
}

void TDBLookupComboBox::focusInEvent(QFocusEvent* event) {
  FocusIn(event->reason());  // the value first, then Qt selects it on Tab
  QComboBox::focusInEvent(event);
}

void TDBLookupComboBox::focusOutEvent(QFocusEvent* event) {
  const QString typed = currentText();
  // Opening a popup or switching windows is not leaving, so half-typed text survives both. Blank
  // text is accepted as no choice. The text is settled here before FocusOut runs.
  if (!typed.trimmed().isEmpty() && FindKeyText(typed) < 0 &&
      event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
    if (OnNotInList) OnNotInList(typed);
    setCurrentIndex(LastListed_);
    // value() yields an empty string for -1, so the edit goes blank when no listed value came
    // before.
    setEditText(Keys_.value(LastListed_));
  } else if (FindKeyText(typed) >= 0) {
    LastListed_ = FindKeyText(typed);
    setEditText(Keys_[LastListed_]);
  }
  QComboBox::focusOutEvent(event);
  FocusOut(event->reason());
}

}  // namespace lumen::ui
