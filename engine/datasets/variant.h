// TVariant: the value type of fields, parameters and searches. Unassigned,
// Null, the integer kinds, Double, Currency, Date, Boolean, string, byte array
// and array of variants, with the conversions the fields and parameters need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/currency.h"

namespace tolvan {

enum class TVarType : uint8_t {
  Empty,  // unassigned
  Null,
  Smallint,
  Integer,
  Word,
  Int64,
  Double,
  Currency,
  Date,  // a TDateTime
  Boolean,
  String,
  Bytes,
  Array,
};

class TVariant {
 public:
  TVariant() = default;
  TVariant(int16_t v) : Type_(TVarType::Smallint), Value_(int64_t{v}) {}
  TVariant(int32_t v) : Type_(TVarType::Integer), Value_(int64_t{v}) {}
  TVariant(uint16_t v) : Type_(TVarType::Word), Value_(int64_t{v}) {}
  TVariant(int64_t v) : Type_(TVarType::Int64), Value_(v) {}
  TVariant(double v) : Type_(TVarType::Double), Value_(v) {}
  TVariant(Currency v) : Type_(TVarType::Currency), Value_(v) {}
  TVariant(bool v) : Type_(TVarType::Boolean), Value_(int64_t{v ? 1 : 0}) {}
  TVariant(std::string v) : Type_(TVarType::String), Value_(std::move(v)) {}
  TVariant(std::string_view v) : TVariant(std::string(v)) {}
  TVariant(const char* v) : TVariant(std::string(v)) {}
  TVariant(std::vector<uint8_t> v) : Type_(TVarType::Bytes), Value_(std::move(v)) {}
  TVariant(std::vector<TVariant> v) : Type_(TVarType::Array), Value_(std::move(v)) {}

  static TVariant Null();
  static TVariant FromDate(double dateTime);

  TVarType Type() const { return Type_; }
  bool IsEmpty() const { return Type_ == TVarType::Empty; }
  bool IsNull() const { return Type_ == TVarType::Null; }
  // Unassigned or Null: no value.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return Type_ == TVarType::Array; }
  // The text of a String value as it is held, without a copy; null for a
  // value of any other kind.
  const std::string* HeldText() const {
    return Type_ == TVarType::String ? std::get_if<std::string>(&Value_) : nullptr;
  }
  bool IsOrdinal() const;  // an integer kind or Boolean
  bool IsNumeric() const;  // an integer kind, Double or Currency

  // Conversions. Unassigned reads as "", 0, False; Null, an array, or a text
  // that does not read as the type raises EDatabaseError "Invalid variant
  // type conversion". Floats and Currency become integers rounded to the
  // nearest, a half to the even neighbour; a value outside the target's range
  // is refused too. Texts and numbers use the regional decimal separator,
  // dates the local short date form.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  double AsDate() const;
  std::vector<uint8_t> AsBytes() const;

  const std::vector<TVariant>& Elements() const;  // an array's elements
  int ArrayCount() const { return IsArray() ? static_cast<int>(Elements().size()) : 0; }

  friend bool operator==(const TVariant& a, const TVariant& b);

 private:
  TVarType Type_ = TVarType::Empty;
  std::variant<std::monostate, int64_t, double, Currency, std::string, std::vector<uint8_t>,
               std::vector<TVariant>>
      Value_;
};

// Rounds to the nearest integer, halves to the even neighbour; false when the
// result is not a finite value within 64 bits.
bool RoundHalfEven(double x, int64_t& out);
int64_t RoundHalfEven(Currency c);

// The float text of the platform: up to 15 significant digits, the regional
// decimal separator.
std::string FloatToText(double value);
// Reads a float text with the regional separator (blanks around allowed).
bool TryTextToFloat(std::string_view text, double& out);
bool TryTextToInt64(std::string_view text, int64_t& out);

// Date-time texts in the local short date form: "dd/mm/yyyy" dates,
// "hh:nn:ss" times, a date-time as the date followed by the time unless the
// time is 00:00:00.
std::string DateToText(double dateTime);
std::string TimeToText(double dateTime);
std::string DateTimeToText(double dateTime);
bool TryTextToDate(std::string_view text, double& out);
bool TryTextToTime(std::string_view text, double& out);
bool TryTextToDateTime(std::string_view text, double& out);

}  // namespace tolvan
