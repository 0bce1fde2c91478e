// The field class of each field type: texts, integers, floats, currency and
// BCD, Booleans, dates and times, byte strings, and BLOB fields whose
// contents move through the dataset's BLOB streams.
#pragma once

#include <string>
#include <string_view>

#include "engine/datasets/field.h"
#include "engine/datasets/stream.h"

namespace tolvan {

// ftString, ftFixedChar: up to Size characters; a longer value is cut to
// Size, but a longer edit text (SetText) is refused. Fixed-width values read
// without trailing blanks.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner, TFieldType type = ftString);
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsString(std::to_string(value)); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsString(std::to_string(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;

 protected:
  TVariant GetAsVariantValue() const override { return TVariant(AsString()); }
  void SetVariantValue(const TVariant& value) override { SetAsString(value.AsString()); }
  void SetEditText(std::string_view text) override;
};

// ftGuid: a 38-character "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" text.
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
};

// ftWideString: two bytes per character in native form; texts convert
// character by character.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner);
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
};

// The number and date fields read a text given as their value (a String
// variant) as they read a typed text (SetAsString): the same rounding, and a
// refusal that names the field.

// ftInteger and its narrower and wider kin. MinValue and MaxValue (both 0:
// none) bound written values; the type's own range always does.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* owner, TFieldType type = ftInteger);
  int64_t MinValue() const { return MinValue_; }
  int64_t MaxValue() const { return MaxValue_; }
  void SetMinValue(int64_t v) { MinValue_ = v; }
  void SetMaxValue(int64_t v) { MaxValue_ = v; }

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;

 protected:
  TVariant GetAsVariantValue() const override;
  void SetVariantValue(const TVariant& value) override;
  bool ReadValue(int64_t& value) const;
  void CheckRange(int64_t value) const;

 private:
  // AsInteger's refusal of a value outside 32 bits, kept out of its way.
  [[noreturn, gnu::cold, gnu::noinline]] void Int32RangeError(int64_t value) const;
  // CheckRange's refusal, kept out of the way of every value set.
  [[noreturn, gnu::cold, gnu::noinline]] void OutOfRange(int64_t value, int64_t low,
                                                         int64_t high) const;

  int64_t MinValue_ = 0;
  int64_t MaxValue_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner) : TIntegerField(owner, ftLargeint) {}
};

// ftFloat and ftCurrency (a float shown as money). Integers read rounded to
// the nearest, a half to the even neighbour.
class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner, TFieldType type = ftFloat);
  int Precision() const { return Precision_; }
  void SetPrecision(int value) { Precision_ = value; }
  double MinValue() const { return MinValue_; }
  double MaxValue() const { return MaxValue_; }
  void SetMinValue(double v) { MinValue_ = v; }
  void SetMaxValue(double v) { MaxValue_ = v; }

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override { SetAsFloat(value.ToDouble()); }

 protected:
  TVariant GetAsVariantValue() const override { return TVariant(AsFloat()); }
  void SetVariantValue(const TVariant& value) override {
    if (value.Type() == TVarType::String) return SetAsString(value.AsString());
    SetAsFloat(value.AsDouble());
  }

 private:
  int Precision_ = 15;
  double MinValue_ = 0;
  double MaxValue_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}
};

// ftBCD: a Currency value kept as packed decimal with Size decimals.
// Integers read rounded to the nearest, a half to the even neighbour.
class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner);
  int Precision() const { return Precision_; }
  void SetPrecision(int value) { Precision_ = value; }

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsCurrency(Currency(value)); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return AsCurrency().ToDouble(); }
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;

 protected:
  TVariant GetAsVariantValue() const override { return TVariant(AsCurrency()); }
  void SetVariantValue(const TVariant& value) override {
    if (value.Type() == TVarType::String) return SetAsString(value.AsString());
    SetAsCurrency(value.AsCurrency());
  }

 private:
  int Precision_ = 0;
};

// ftBoolean: texts "True" and "False" (DisplayValues "True;False").
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  const std::string& DisplayValues() const { return DisplayValues_; }
  void SetDisplayValues(std::string_view values);

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  TVariant GetAsVariantValue() const override { return TVariant(AsBoolean()); }
  void SetVariantValue(const TVariant& value) override { SetAsBoolean(value.AsBoolean()); }

 private:
  std::string DisplayValues_ = "True;False";
  std::string TrueText_ = "True";
  std::string FalseText_ = "False";
};

// ftDateTime, and ftDate and ftTime below it. Texts in the local short date
// form ("dd/mm/yyyy" by day-month-year) and "hh:nn:ss" times.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner, TFieldType type = ftDateTime);
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;

 protected:
  TVariant GetAsVariantValue() const override { return TVariant::FromDate(AsDateTime()); }
  void SetVariantValue(const TVariant& value) override {
    if (value.Type() == TVarType::String) return SetAsString(value.AsString());
    SetAsDateTime(value.AsDate());
  }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
};

// ftBytes (Size bytes, padded with zeros) and ftVarBytes (up to Size).
class TBinaryField : public TField {
 public:
  TBinaryField(TComponent* owner, TFieldType type);
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;

 protected:
  TVariant GetAsVariantValue() const override;
  void SetVariantValue(const TVariant& value) override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) {}
};
class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) {}
};

// BLOB, memo and graphic fields: contents read and written through the
// dataset's BLOB stream. Modified tells that a stream wrote the field in
// the record being edited.
class TBlobField : public TField, public IStreamPersist {
 public:
  explicit TBlobField(TComponent* owner, TFieldType type = ftBlob);
  bool IsBlob() const override { return true; }
  bool Modified() const { return Modified_; }
  void SetModified(bool value) { Modified_ = value; }
  int64_t BlobSize() const;
  // A field written in this edit is NULL when its contents are empty.
  bool IsNull() const override;
  // Gives the record's open BLOB back to the dataset (CloseBlob) when a
  // stream wrote it, and clears Modified.
  void FreeBuffers() override;

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 protected:
  TVariant GetAsVariantValue() const override;
  void SetVariantValue(const TVariant& value) override;

 private:
  bool Modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

}  // namespace tolvan
