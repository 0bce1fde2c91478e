// Fields: the typed view of one column of a dataset's current record. A
// field reads and writes its value through its dataset in the value's native
// form (the dataset's record form) and converts it to and from texts,
// numbers, dates and variants. TFields is a dataset's ordered field list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/currency.h"
#include "engine/datasets/component.h"
#include "engine/datasets/dbtypes.h"
#include "engine/datasets/variant.h"

namespace tolvan {

class TDataSet;

// Bytes of a value of the type in native form: text types Size + 1 (a
// terminating zero), ftWideString 2 x (Size + 1), ftSmallint, ftWord and
// ftBoolean 2, ftInteger, ftAutoInc, ftDate and ftTime 4 (days from 1 January
// of year 1; milliseconds of the day), ftFloat, ftCurrency, ftDateTime
// (milliseconds from 1 January of year 1, a double) and ftLargeint 8, ftBCD
// 34 (packed decimal), ftBytes Size, ftVarBytes Size + 2 (a 16-bit length
// first); BLOB types 0 (their contents go through streams).
constexpr int FieldDataSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return size + 1;
    case ftWideString: return (size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD: return 34;
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    default: return 0;
  }
}

class TField : public TComponent {
 public:
  using TFieldNotifyEvent = std::function<void(TField&)>;
  using TFieldGetTextEvent = std::function<void(TField&, std::string& text, bool displayText)>;
  using TFieldSetTextEvent = std::function<void(TField&, std::string_view text)>;

  TField(TComponent* owner, TFieldType type);
  ~TField() override;

  TDataSet* DataSet() const { return DataSet_; }
  // Moves the field into `dataSet`'s field list (both datasets closed).
  void SetDataSet(TDataSet* dataSet);
  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(std::string_view name);
  TFieldType DataType() const { return DataType_; }
  TFieldKind FieldKind() const { return FieldKind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return FieldKind_ == fkCalculated; }
  bool Lookup() const { return FieldKind_ == fkLookup; }
  // The definition's number for data fields; -1 for calculated and lookup
  // fields once bound.
  int FieldNo() const { return FieldNo_; }
  void SetFieldNo(int fieldNo) { FieldNo_ = fieldNo; }
  int Size() const { return Size_; }
  // Checked for the type before it is stored (CheckFieldSize); the dataset
  // must be closed.
  void SetSize(int size);
  int DataSize() const { return FieldDataSize(DataType_, Size_); }
  // Position of the field's slot in the dataset's calculated-field area.
  int Offset() const { return Offset_; }
  int Index() const;
  virtual bool IsBlob() const { return false; }

  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value) { ReadOnly_ = value; }
  bool Required() const { return Required_; }
  void SetRequired(bool value) { Required_ = value; }
  bool Visible() const { return Visible_; }
  void SetVisible(bool value) { Visible_ = value; }
  int DisplayWidth() const;
  void SetDisplayWidth(int value) { DisplayWidth_ = value; }
  // The label shown for the field; its name when none is set.
  std::string DisplayLabel() const { return DisplayLabel_.empty() ? FieldName_ : DisplayLabel_; }
  void SetDisplayLabel(std::string_view label) { DisplayLabel_ = std::string(label); }
  std::string DisplayName() const { return DisplayLabel(); }
  const std::string& Origin() const { return Origin_; }
  void SetOrigin(std::string_view origin) { Origin_ = std::string(origin); }
  bool IsIndexField() const;
  bool CanModify() const;

  // Lookup definition: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return LookupDataSet_; }
  void SetLookupDataSet(TDataSet* dataSet);
  const std::string& KeyFields() const { return KeyFields_; }
  void SetKeyFields(std::string_view v) { KeyFields_ = std::string(v); }
  const std::string& LookupKeyFields() const { return LookupKeyFields_; }
  void SetLookupKeyFields(std::string_view v) { LookupKeyFields_ = std::string(v); }
  const std::string& LookupResultField() const { return LookupResultField_; }
  void SetLookupResultField(std::string_view v) { LookupResultField_ = std::string(v); }

  // Values. A NULL value reads as "", 0, 0.0, False and date-time 0 through
  // the As* readers and as a Null variant through Value. A reader or writer
  // the type does not have raises "Cannot access field '%s' as type %s".
  virtual bool IsNull() const;
  void Clear() { SetData(nullptr); }
  TVariant Value() const;
  // Unassigned or Null clears the field.
  void SetValue(const TVariant& value);
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double value);
  TVariant AsVariant() const { return Value(); }
  void SetAsVariant(const TVariant& value) { SetValue(value); }
  // The value when editing began (the dataset's old-value state).
  TVariant OldValue() const;
  TVariant NewValue() const;

  // Masks of the shown and edited texts (engine/base/formatmask.h): number
  // fields show DisplayFormat and edit EditFormat, or without one the first
  // section of DisplayFormat less its thousands separators; date fields show
  // DisplayFormat and edit their plain text. Empty: the plain text.
  const std::string& DisplayFormat() const { return DisplayFormat_; }
  void SetDisplayFormat(std::string_view mask) { DisplayFormat_ = std::string(mask); }
  const std::string& EditFormat() const { return EditFormat_; }
  void SetEditFormat(std::string_view mask) { EditFormat_ = std::string(mask); }

  // Texts as shown (DisplayText) and edited (Text); OnGetText and OnSetText
  // take over when set.
  std::string Text() const { return GetTextOf(false); }
  std::string DisplayText() const { return GetTextOf(true); }
  void SetText(std::string_view text);

  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

  // The raw value in native form (nativeFormat) or in the field's value
  // form (dates as TDateTime doubles, BCD as Currency); false when NULL.
  // `buffer` may be null to test for a value.
  bool GetData(void* buffer, bool nativeFormat = true) const;
  // Null clears the value.
  void SetData(const void* buffer, bool nativeFormat = true);
  // Runs OnValidate with `buffer` (native form, null for NULL) as the
  // field's value while it runs. Datasets call it before storing a value.
  void Validate(const void* buffer);
  // Runs OnChange. Datasets call it after a value changed.
  void Change();

  // Dataset-side binding: lookup fields check their definition and open
  // their lookup dataset; calculated fields get their slot.
  virtual void Bind(bool binding);
  void SetOffset(int offset) { Offset_ = offset; }
  // Looks the lookup value up and stores it (calculation state).
  void CalcLookupValue();
  // The record's edit ended (posted, cancelled, deleted): let go of what the
  // field holds for it.
  virtual void FreeBuffers() {}

  // Where the field's value lies in its dataset's record buffers, kept by a
  // dataset that reads (and writes) values straight from them: valid while
  // the dataset's Stamp and the field's number are those it was kept under
  // (Stamp 0: nothing kept).
  struct TReadSlot {
    uint64_t Stamp = 0;
    int FieldNo = 0;
    uint32_t Offset = 0;  // the not-null byte; the value follows
    uint32_t Copy = 0;    // bytes of the value a read copies
    uint32_t Needed = 0;  // record bytes the slot lies in
    uint32_t Width = 0;   // bytes a write stores straight (0: none)
  };
  TReadSlot& ReadSlot() const { return ReadSlot_; }

 protected:
  // Reads the value form into `buffer` (DataSize bytes of native form at
  // most); false when NULL.
  bool GetValueData(void* buffer) const { return GetData(buffer, false); }
  // The bytes GetData would copy in native form, where they lie
  // (TDataSet::FieldDataInPlace); a span without data when the read goes
  // through GetData.
  std::span<const uint8_t> DataInPlace(bool& notNull) const;
  // GetData, inline where the dataset's class is known (dataset.h), for the
  // readers of the field classes.
  bool FetchData(void* buffer, bool nativeFormat = true) const;
  [[noreturn]] void AccessError(std::string_view typeName) const;
  [[noreturn]] void RangeError(std::string_view value, std::string_view min,
                               std::string_view max) const;
  [[noreturn]] void ValueError(std::string_view format, std::string_view value) const;
  virtual TVariant GetAsVariantValue() const;  // the value; the field is not NULL
  virtual void SetVariantValue(const TVariant& value);
  virtual void GetText(std::string& text, bool displayText) const;
  // Stores a text typed for the field (SetText without OnSetText).
  virtual void SetEditText(std::string_view text) { SetAsString(text); }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // GetData without a dataset (an error) or while OnValidate runs.
  [[gnu::noinline]] bool GetDataAside(void* buffer, bool nativeFormat) const;
  std::string GetTextOf(bool displayText) const;
  void CheckInactive() const;
  friend class TDataSet;

  TDataSet* DataSet_ = nullptr;
  std::string FieldName_;
  TFieldType DataType_;
  TFieldKind FieldKind_ = fkData;
  int FieldNo_ = 0;
  int Size_ = 0;
  int Offset_ = 0;
  bool ReadOnly_ = false;
  bool Required_ = false;
  bool Visible_ = true;
  int DisplayWidth_ = 0;
  std::string DisplayLabel_;
  std::string Origin_;
  std::string DisplayFormat_;
  std::string EditFormat_;
  TDataSet* LookupDataSet_ = nullptr;
  std::string KeyFields_;
  std::string LookupKeyFields_;
  std::string LookupResultField_;
  // While OnValidate runs, the field reads the value being validated.
  bool Validating_ = false;
  const void* ValidateBuffer_ = nullptr;
  mutable TReadSlot ReadSlot_;
};

// A dataset's fields in order. Holds them, does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : DataSet_(dataSet) {}
  int Count() const { return static_cast<int>(List_.size()); }
  // "Field index out of range" outside 0 .. Count - 1.
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  TField* FindField(std::string_view name) const {
    // A program asks by the same literal again and again: the text's
    // address answers most asks before any hashing of the text.
    const TAddressHint& hint = Hints_[AddressSlot(name)];
    if (hint.Text == name.data() && hint.Length == name.size() && hint.At < List_.size() &&
        List_[hint.At]->FieldName() == name)
      return List_[hint.At];
    return FindFieldSlow(name);
  }
  // "Field '%s' not found" (the dataset's name first) when absent.
  TField* FieldByName(std::string_view name) const {
    TField* field = FindField(name);
    if (field == nullptr) NotFound(name);
    return field;
  }
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;
  void Add(TField* field);
  void Remove(TField* field);
  void Clear() {
    List_.clear();
    Exact_.clear();
    Places_.clear();
    Hints_ = {};
    HintCount_ = 0;
  }
  auto begin() const { return List_.begin(); }
  auto end() const { return List_.end(); }

 private:
  TDataSet* DataSet_;
  std::vector<TField*> List_;
  // Hashes a name's text as it is, so that a lookup by a string_view makes
  // no string.
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // Where a name was last found, by the text asked (exact) and by its
  // upper-case text: hints checked against the list on every use, so adds,
  // removes and renames need not keep them up to date. Names are unique
  // within a dataset. A program asks by the same spelling again and again:
  // the exact hint answers it without case folding.
  mutable std::unordered_map<std::string, size_t, TNameHash, std::equal_to<>> Exact_;
  mutable std::unordered_map<std::string, size_t> Places_;
  // Before the exact hint: where a name was found by the address and length
  // of the text asked, as a program asks by the same literals again and
  // again. An open table probed from the text's slot to the next empty
  // entry, at most half full: a text once noted keeps its entry however the
  // linker lays the literals out. Once half full it starts over empty, so
  // that texts at ever new addresses cannot fill it. Checked against the
  // list like the other hints, so a text at a reused address finds its own
  // field all the same.
  struct TAddressHint {
    const char* Text = nullptr;  // null: an empty entry
    uint32_t Length = 0;
    uint32_t At = 0;
  };
  static constexpr int kAddressBits = 8;
  mutable std::array<TAddressHint, size_t{1} << kAddressBits> Hints_{};
  mutable size_t HintCount_ = 0;
  // The text's first slot: the top bits of its address and length
  // multiplied, which spreads neighbouring literals over the table.
  static size_t AddressSlot(std::string_view name) {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name.data()));
    return static_cast<size_t>((address + name.size()) * 0x9E3779B97F4A7C15ULL >>
                               (64 - kAddressBits));
  }
  // The text's entry, or the empty entry its probe ends at.
  TAddressHint& AddressEntry(std::string_view name) const;
  void NoteAddress(std::string_view name, size_t at) const;
  // FindField past the text's first slot.
  TField* FindFieldSlow(std::string_view name) const;
  [[noreturn]] void NotFound(std::string_view name) const;
};

}  // namespace tolvan
