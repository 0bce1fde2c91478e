/*
 * Implements the common part of a dataset's fields and the list that holds them. Changes to a
 * field's name, kind, size or dataset first require a closed dataset, while values travel through
 * the owning dataset's buffers. The typed accessors here mostly raise an access error, and text is
 * built from the masks or left to the handlers. The list finds fields by name through several
 * layers of remembered positions, each checked against the list before use.
 */
#include "engine/datasets/field.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "engine/base/formatmask.h"
#include "engine/base/locales.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fielddefs.h"

namespace tolvan {

TField::TField(TComponent* owner, TFieldType type) : TComponent(owner), DataType_(type) {}

TField::~TField() {
  Destroying();
  if (LookupDataSet_ != nullptr) LookupDataSet_->RemoveFreeNotification(this);
  if (DataSet_ != nullptr) {
    // An open dataset's buffers are laid out for its fields: it closes first.
    if (DataSet_->Active() && !DataSet_->IsDestroying()) {
      // An exception must not leave a destructor, so a failed Close is reported to the application
      // and the field still takes itself off the list.
      try {
        DataSet_->Close();
      } catch (const std::exception& error) {
        HandleApplicationException(error);
      }
    }
    DataSet_->Fields_.Remove(this);
    DataSet_ = nullptr;
  }
}

void TField::CheckInactive() const {
  if (DataSet_ != nullptr) DataSet_->CheckInactive();
}

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == DataSet_) return;
  CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    // This check and both closed-dataset checks come before the field leaves its old list, so a
    // refusal changes nothing.
    if (!FieldName_.empty() && dataSet->FindField(FieldName_) != nullptr)
      DatabaseErrorFmt(dbmsg::DuplicateFieldName, {FieldName_}, dataSet);
  }
  if (DataSet_ != nullptr) DataSet_->Fields_.Remove(this);
  DataSet_ = dataSet;
  if (DataSet_ != nullptr) DataSet_->Fields_.Add(this);
}

void TField::SetFieldName(std::string_view name) {
  if (name == FieldName_) return;
  CheckInactive();
  if (DataSet_ != nullptr && !name.empty()) {
    const TField* other = DataSet_->FindField(name);
    // The search ignores case and may find this very field, as when "total" is renamed to "Total".
    // That is no duplicate.
    if (other != nullptr && other != this)
      DatabaseErrorFmt(dbmsg::DuplicateFieldName, {name}, DataSet_);
  }
  FieldName_ = std::string(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (kind == FieldKind_) return;
  CheckInactive();
  FieldKind_ = kind;
}

void TField::SetSize(int size) {
  // There is no shortcut for an unchanged size, so even setting the same value requires a closed
  // dataset.
  CheckInactive();
  CheckFieldSize(DataType_, size, DataSet_);
  Size_ = size;
}

int TField::Index() const { return DataSet_ != nullptr ? DataSet_->Fields_.IndexOf(this) : -1; }

int TField::DisplayWidth() const {
  // An explicit width wins, then the size, then 10. A field of size 30 without a set width shows
  // 30.
  if (DisplayWidth_ > 0) return DisplayWidth_;
  return Size_ > 0 ? Size_ : 10;
}

bool TField::IsIndexField() const {
  return DataSet_ != nullptr && DataSet_->GetIsIndexField(const_cast<TField*>(this));
}

bool TField::CanModify() const {
  if (ReadOnly_ || DataSet_ == nullptr) return false;
  return FieldKind_ != fkLookup && DataSet_->CanModify();
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (dataSet == LookupDataSet_) return;
  CheckInactive();
  // Looking up in the field's own dataset would make it depend on itself.
  if (dataSet != nullptr && dataSet == DataSet_) DatabaseError(dbmsg::CircularDataLink, DataSet_);
  if (LookupDataSet_ != nullptr) LookupDataSet_->RemoveFreeNotification(this);
  LookupDataSet_ = dataSet;
  // Asks to be told when the lookup dataset is destroyed, so that Notification can clear the
  // pointer.
  if (LookupDataSet_ != nullptr) LookupDataSet_->FreeNotification(this);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == LookupDataSet_) LookupDataSet_ = nullptr;
}

void TField::Bind(bool binding) {
  // Unbinding needs no work, and fields of other kinds have nothing to check.
  if (!binding || FieldKind_ != fkLookup) return;
  if (LookupDataSet_ == nullptr || KeyFields_.empty() || LookupKeyFields_.empty() ||
      LookupResultField_.empty())
    DatabaseErrorFmt(dbmsg::LookupInfoError, {DisplayName()}, DataSet_);
  // The results of these calls are dropped; they are made so that a wrong name fails while binding
  // and not at the first calculated record. The lookup dataset is opened before its own names are
  // resolved.
  DataSet_->GetFieldList(KeyFields_);
  LookupDataSet_->Open();
  LookupDataSet_->GetFieldList(LookupKeyFields_);
  LookupDataSet_->FieldByName(LookupResultField_);
}

void TField::CalcLookupValue() {
  // Without an open lookup dataset the value becomes NULL, so no result of an earlier lookup stays
  // behind.
  if (LookupDataSet_ == nullptr || !LookupDataSet_->Active()) {
    SetData(nullptr);
    return;
  }
  SetValue(LookupDataSet_->Lookup(LookupKeyFields_, DataSet_->GetFieldValues(KeyFields_),
                                  LookupResultField_));
}

// --- raw data -------------------------------------------------------------

bool TField::GetData(void* buffer, bool nativeFormat) const {
  return FetchData(buffer, nativeFormat);
}

bool TField::GetDataAside(void* buffer, bool nativeFormat) const {
  // Serves reads made while a value is being validated. A null ValidateBuffer_ means that this
  // value is NULL, and the result is then false with the caller's buffer untouched.
  if (DataSet_ == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  // Validating: the value being validated.
  if (ValidateBuffer_ == nullptr) return false;
  // A null buffer asks only whether there is a value. Otherwise it must have room for DataSize()
  // bytes in the native format.
  if (buffer != nullptr) {
    if (nativeFormat)
      std::memcpy(buffer, ValidateBuffer_, static_cast<size_t>(DataSize()));
    else
      DataSet_->DataConvert(const_cast<TField*>(this), ValidateBuffer_, buffer, false);
  }
  return true;
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (DataSet_ == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  // A value in the dataset's own form (or NULL) of a field other than a
  // lookup field goes to the dataset's writer as SetFieldData with the
  // format flag would hand it on: no check and no conversion to make.
  if (FieldKind_ != fkLookup && (nativeFormat || buffer == nullptr))
    return DataSet_->SetFieldData(this, buffer);
  // What remains is lookup fields, and values that may still need converting to the dataset's own
  // form.
  DataSet_->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // Lets the handler read the new value through the field before it is stored. The flag is needed
  // beside the pointer because a null buffer is itself a value, NULL. The buffer is not copied and
  // must last until the handler returns.
  Validating_ = true;
  ValidateBuffer_ = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    // A handler refuses a value by throwing. The marks are cleared first, or later reads would
    // still be answered from a buffer that may be gone.
    Validating_ = false;
    ValidateBuffer_ = nullptr;
    throw;
  }
  Validating_ = false;
  ValidateBuffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// --- values ---------------------------------------------------------------

bool TField::IsNull() const { return !GetData(nullptr); }

TVariant TField::Value() const { return IsNull() ? TVariant::Null() : GetAsVariantValue(); }

void TField::SetValue(const TVariant& value) {
  // Clear variants are handled here, so SetVariantValue does not have to deal with them.
  if (value.IsClear())
    Clear();
  else
    SetVariantValue(value);
}

TVariant TField::GetAsVariantValue() const { AccessError("Variant"); }
void TField::SetVariantValue(const TVariant&) { AccessError("Variant"); }

void TField::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(dbmsg::FieldAccessError, {DisplayName(), typeName}, DataSet_);
}

void TField::RangeError(std::string_view value, std::string_view min, std::string_view max) const {
  DatabaseErrorFmt(dbmsg::FieldRangeError, {value, DisplayName(), min, max}, DataSet_);
}

void TField::ValueError(std::string_view format, std::string_view value) const {
  DatabaseErrorFmt(format, {value, DisplayName()}, DataSet_);
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("Largeint"); }
void TField::SetAsLargeInt(int64_t) { AccessError("Largeint"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// Goes through the floating point value, so a type with AsFloat gets a currency value as well,
// with the precision a double allows.
Currency TField::AsCurrency() const { return Currency(AsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }

TVariant TField::OldValue() const {
  if (DataSet_ == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  return DataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

TVariant TField::NewValue() const {
  if (DataSet_ == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  return DataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

namespace {

// Lists the types to which number masks apply. ftFMTBcd is not among them, so such a field falls
// through to AsString in GetText.
bool IsNumberType(TFieldType type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftFloat ||
         type == ftCurrency || type == ftBCD || type == ftAutoInc || type == ftLargeint;
}

bool IsDateType(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

// The first section of a number mask: an edit text shows a plain sign.
std::string_view FirstSection(std::string_view mask) {
  // A mask "0.00;(0.00)" gives "0.00", so a negative number is edited as -5.00 and not as (5.00).
  const size_t semicolon = mask.find(';');
  return semicolon == std::string_view::npos ? mask : mask.substr(0, semicolon);
}

// Integers within Currency's range format exactly through it.
std::string FormatIntegerMask(std::string_view mask, int64_t value) {
  // Beyond this limit the multiplication by Scale would overflow. Such values are formatted as a
  // double, which may round the last digits.
  constexpr int64_t limit = INT64_MAX / Currency::Scale;
  if (value > limit || value < -limit) return FormatNumberMask(mask, static_cast<double>(value));
  return FormatNumberMask(mask, Currency::FromRaw(value * Currency::Scale));
}

}  // namespace

void TField::GetText(std::string& text, bool displayText) const {
  if (IsNull()) {
    text.clear();
    return;
  }
  if (IsNumberType(DataType_)) {
    std::string mask = displayText ? DisplayFormat_ : EditFormat_;
    // An edit text without a mask of its own borrows the display mask, reduced to one section and
    // without thousands separators. A display text without a mask falls through to AsString.
    if (!displayText && mask.empty()) mask = MaskWithoutThousands(FirstSection(DisplayFormat_));
    if (!mask.empty()) {
      // The route depends on the type, so that BCD values and integers are formatted through
      // Currency and just the floating types through a double.
      if (DataType_ == ftBCD)
        text = FormatNumberMask(mask, AsCurrency());
      else if (DataType_ == ftFloat || DataType_ == ftCurrency)
        text = FormatNumberMask(mask, AsFloat());
      else
        text = FormatIntegerMask(mask, AsLargeInt());
      return;
    }
  } else if (IsDateType(DataType_) && displayText && !DisplayFormat_.empty()) {
    text = FormatDateMask(DisplayFormat_, AsDateTime());
    return;
  }
  text = AsString();
}

std::string TField::GetTextOf(bool displayText) const {
  std::string text;
  // A handler replaces the standard text altogether. It starts from an empty string, so one that
  // assigns nothing yields an empty text.
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, displayText);
  else
    GetText(text, displayText);
  return text;
}

void TField::SetText(std::string_view text) {
  // With a handler set, storing the value is left to it; SetEditText is not called.
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetEditText(text);
}

// --- TFields --------------------------------------------------------------

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(dbmsg::FieldIndexError, DataSet_);
  return List_[static_cast<size_t>(index)];
}

TFields::TAddressHint& TFields::AddressEntry(std::string_view name) const {
  // Never full: every probe meets the text's entry or an empty one.
  for (size_t i = AddressSlot(name);; i = (i + 1) % Hints_.size()) {
    TAddressHint& hint = Hints_[i];
    // Compares the address and length of the text, not its characters, which makes repeated
    // lookups with the same literal cheap. The length counts because "Name" may be a view of the
    // first part of "NameId" at the same address. An empty entry is returned as the place to fill.
    if (hint.Text == nullptr || (hint.Text == name.data() && hint.Length == name.size()))
      return hint;
  }
}

void TFields::NoteAddress(std::string_view name, size_t at) const {
  // A null address marks an empty entry and so cannot be stored, and lengths and positions are
  // kept in 32 bits.
  if (name.data() == nullptr || name.size() > UINT32_MAX || at > UINT32_MAX) return;
  TAddressHint* entry = &AddressEntry(name);
  if (entry->Text == nullptr) {
    // Keeps the table at most half full, which lets the probing end. With 8 slots and 4 in use, a
    // fifth gives 2 * 5 > 8 and empties the table. The slot is then searched again, since without
    // the old entries the text may belong in an earlier one.
    if (2 * (HintCount_ + 1) > Hints_.size()) {
      Hints_ = {};
      HintCount_ = 0;
      entry = &AddressEntry(name);
    }
    ++HintCount_;
  }
  *entry = {name.data(), static_cast<uint32_t>(name.size()), static_cast<uint32_t>(at)};
}

// Tries the address, then the exact spelling, then the upper-case key, and last walks the list.
// Positions go stale when fields are removed or renamed, and a text buffer may be reused for
// another name, so each hit counts only if the field there still bears the name.
TField* TFields::FindFieldSlow(std::string_view name) const {
  // The text's first slot was tried inline (FindField): its entry may lie
  // further on, or hold a name the list has moved or renamed.
  if (const TAddressHint& hint = AddressEntry(name);
      hint.Text != nullptr && hint.At < List_.size() && List_[hint.At]->FieldName() == name)
    return List_[hint.At];
  if (const auto hint = Exact_.find(name); hint != Exact_.end()) {
    if (hint->second < List_.size() && List_[hint->second]->FieldName() == name) {
      NoteAddress(name, hint->second);
      return List_[hint->second];
    }
  }
  std::string key = AnsiUpperCase(name);
  TField* found = nullptr;
  size_t at = 0;
  if (const auto hint = Places_.find(key); hint != Places_.end()) {
    if (hint->second < List_.size() && AnsiSameText(List_[hint->second]->FieldName(), name)) {
      at = hint->second;
      found = List_[at];
    }
  }
  // The first match in list order wins. Its position replaces any stale one under the key, while a
  // name that matches nothing is not remembered and walks the whole list each time.
  for (size_t i = 0; !found && i < List_.size(); ++i) {
    if (AnsiSameText(List_[i]->FieldName(), name)) {
      at = i;
      found = List_[i];
      Places_[std::move(key)] = i;
    }
  }
  // Only the spelling of a field's own name is kept exactly: the names a
  // program asks by are few, unlike the texts it may try.
  if (found && found->FieldName() == name) {
    Exact_.emplace(std::string(name), at);
    NoteAddress(name, at);
  }
  return found;
}

void TFields::NotFound(std::string_view name) const {
  DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, DataSet_);
}

// Returns the first field with this number, or null when there is none.
TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* field : List_)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(List_.begin(), List_.end(), field);
  return it == List_.end() ? -1 : static_cast<int>(it - List_.begin());
}

// Changes the list alone; TField::SetDataSet keeps the field's own dataset pointer in step.
void TFields::Add(TField* field) { List_.push_back(field); }

void TFields::Remove(TField* field) {
  // Later fields move down one place. Remembered positions are not adjusted here: after field 0
  // goes, position 3 holds what was field 4, and the name check in the lookup rejects it.
  List_.erase(std::remove(List_.begin(), List_.end(), field), List_.end());
}

}  // namespace tolvan
