/*
 * Converts field values between the bytes kept in a record and the types callers ask for: texts,
 * numbers, currency, dates, flags and byte strings. A read fetches the stored value into a local
 * buffer, and a fetch that reports no value becomes an empty text or a zero. A write parses and
 * checks its input first, and hands over a filled buffer through SetData only at the end, so
 * refused input leaves the stored value as it was. Conversions of one class build on each other,
 * so a check in the innermost setter also covers the outer ones. BLOB contents bypass these
 * buffers and go through the dataset.
 */
#include "engine/datasets/fieldclasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/base/valuetexts.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/valuebuffer.h"

namespace tolvan {

namespace {

// Most texts and byte strings are short: read and written on the stack.
constexpr size_t kTextBytes = 256;

// A stored text's length: to its first zero within `limit` bytes, a
// fixed-width one without its trailing blanks.
size_t TextLength(const char* chars, size_t limit, bool fixedWidth) {
  // The search is bounded because a text that fills its field has no zero after it. With `limit` 5
  // and fixed width, "AB   " gives 5 here and 2 once the blanks are taken off.
  size_t length = strnlen(chars, limit);
  if (fixedWidth)
    while (length > 0 && chars[length - 1] == ' ') --length;
  return length;
}

// Compares without regard to case. An empty `part` matches every text, so a caller has to rule
// that out first.
bool StartsWithText(std::string_view whole, std::string_view part) {
  return part.size() <= whole.size() && AnsiSameText(whole.substr(0, part.size()), part);
}

}  // namespace

// --- texts ------------------------------------------------------------------

TStringField::TStringField(TComponent* owner, TFieldType type) : TField(owner, type) {
  SetSize(20);
}

// Tries the value in place first and copies it only when DataInPlace gives no address. Null and an
// empty text both come back as an empty string, so a caller who must tell them apart has to ask
// for null separately.
std::string TStringField::AsString() const {
  const bool fixedWidth = DataType() == ftFixedChar;
  bool notNull = false;
  if (const std::span<const uint8_t> value = DataInPlace(notNull); value.data() != nullptr) {
    if (!notNull) return {};
    // Read where it lies, without a copy first; bytes past the span read as
    // zeros, so the text ends with it at the latest.
    const auto* chars = reinterpret_cast<const char*>(value.data());
    return std::string(
        chars, TextLength(chars, std::min(value.size(), static_cast<size_t>(Size())), fixedWidth));
  }
  // No address to read from: fetch a copy instead. TextLength applies the same limit and blank
  // rule as above, so both ways give the same text.
  TValueScratch<kTextBytes> buffer(static_cast<size_t>(DataSize()) + 1);
  // One text for every return: it is built in the caller's place.
  std::string text;
  if (!FetchData(buffer.Data())) return text;
  text.assign(buffer.Chars(), TextLength(buffer.Chars(), static_cast<size_t>(Size()), fixedWidth));
  return text;
}

// Stores up to Size() bytes; the cut counts bytes, not characters. No terminator is written here,
// so the end of a shorter text rests on what TValueScratch leaves in the bytes after the copy.
void TStringField::SetAsString(std::string_view value) {
  TValueScratch<kTextBytes> buffer(static_cast<size_t>(DataSize()));
  // A text longer than the field is cut to the field's size.
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.Data(), value.data(), n);
  SetData(buffer.Data());
}

// Unlike SetAsString, refuses a text that is too long. With a size of 3, "abc  " is stored as
// "abc", its blanks dropped for good, while "abcd" raises an error that quotes the text as typed.
void TStringField::SetEditText(std::string_view text) {
  // Cutting what a clerk typed would store another value than the one on
  // the form without a word; blanks after the text do not count.
  std::string_view kept = text;
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  if (kept.size() > static_cast<size_t>(Size()))
    DatabaseErrorFmt(dbmsg::TextTooLong, {text, DisplayName(), std::to_string(Size())}, DataSet());
  SetAsString(kept);
}

// Parses as 64 bits and then narrows, so "3000000000" is a valid number for AsLargeInt but raises
// an error here instead of wrapping to a negative one.
int32_t TStringField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) ValueError(dbmsg::InvalidIntegerValue, AsString());
  return static_cast<int32_t>(v);
}

// Null and empty read as 0. Only a text of no length takes that way out: one made of blanks still
// goes to the parser, and whatever the parser rejects raises an error.
int64_t TStringField::AsLargeInt() const {
  const std::string text = AsString();
  if (text.empty()) return 0;
  int64_t v = 0;
  if (!TryTextToInt64(text, v)) ValueError(dbmsg::InvalidIntegerValue, text);
  return v;
}

double TStringField::AsFloat() const {
  const std::string text = AsString();
  if (text.empty()) return 0;
  double v = 0;
  if (!TryTextToFloat(text, v)) ValueError(dbmsg::InvalidFloatValue, text);
  return v;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToText(value)); }

// Reads with the same regional separator that SetAsCurrency writes. The two must stay matched, or
// a stored amount could not be read back.
Currency TStringField::AsCurrency() const {
  const std::string text = AsString();
  Currency v;
  if (!text.empty() && !Currency::TryParse(text, v, RegionalDecimalSeparator()))
    ValueError(dbmsg::InvalidFloatValue, text);
  return v;
}

void TStringField::SetAsCurrency(Currency value) {
  SetAsString(value.ToString(RegionalDecimalSeparator()));
}

// Only the first character decides, in either case: "Yes" and "t" are true, "No" and "false" are
// false. A leading blank or a digit such as "1" raises an error; null and empty are false.
bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  if (text.empty()) return false;
  switch (text[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return false;
    // Nothing is returned after this call, so the function relies on ValueError not coming back.
    default: ValueError(dbmsg::InvalidBoolValue, text);
  }
}

double TStringField::AsDateTime() const {
  const std::string text = AsString();
  if (text.empty()) return 0;
  double v = 0;
  if (!TryTextToDateTime(text, v)) ValueError(dbmsg::InvalidDateValue, text);
  return v;
}

void TStringField::SetAsDateTime(double value) { SetAsString(DateTimeToText(value)); }

// The base constructor has already set a size of 20; this replaces it, and reads and writes then
// work with up to 38 bytes.
TGuidField::TGuidField(TComponent* owner) : TStringField(owner, ftGuid) { SetSize(38); }

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner, ftWideString) {}

// Each character is a two-byte unit, low byte first, so DataSize() must cover twice Size().
// Reading stops at a zero unit or after Size() units. Units below 256 become one byte (41 00 gives
// "A"); a higher one becomes "?".
std::string TWideStringField::AsString() const {
  TValueScratch<kTextBytes> buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer.Data())) return {};
  const uint8_t* units = buffer.Data();
  std::string text;
  for (int i = 0; i < Size(); ++i) {
    const auto unit = static_cast<uint16_t>(units[2 * i] | (units[2 * i + 1] << 8));
    if (unit == 0) break;
    text += unit < 256 ? static_cast<char>(unit) : '?';
  }
  return text;
}

void TWideStringField::SetAsString(std::string_view value) {
  TValueScratch<kTextBytes> buffer(static_cast<size_t>(DataSize()));
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  // Each input byte becomes the low half of one unit. The high halves and the units after the text
  // are not written here, so they keep what TValueScratch put there.
  for (size_t i = 0; i < n; ++i) buffer.Data()[2 * i] = static_cast<uint8_t>(value[i]);
  SetData(buffer.Data());
}

// --- integers ---------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner, TFieldType type) : TField(owner, type) {}

// Widens the stored value by its type: the bytes FF FF are -1 in a smallint but 65535 in a word.
// On null, `value` is set to 0 as well, which lets AsLargeInt ignore the result. The bytes are
// copied out with memcpy because the buffer is not aligned for integers.
bool TIntegerField::ReadValue(int64_t& value) const {
  uint8_t buffer[8] = {};
  if (!FetchData(buffer)) {
    value = 0;
    return false;
  }
  switch (DataType()) {
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, buffer, sizeof v);
      value = v;
      break;
    }
    case ftWord: {
      uint16_t v;
      std::memcpy(&v, buffer, sizeof v);
      value = v;
      break;
    }
    case ftLargeint: std::memcpy(&value, buffer, sizeof value); break;
    // Any type not named above is taken as 32 bits wide; CheckRange and SetAsLargeInt make the
    // same choice and must change together with this one.
    default: {
      int32_t v;
      std::memcpy(&v, buffer, sizeof v);
      value = v;
    }
  }
  return true;
}

// Allows the overlap of the type's own range and the field's limits. A smallint with limits 0 and
// 100000 accepts 0 to 32767.
void TIntegerField::CheckRange(int64_t value) const {
  int64_t low = INT64_MIN, high = INT64_MAX;
  switch (DataType()) {
    case ftSmallint: low = INT16_MIN, high = INT16_MAX; break;
    case ftWord: low = 0, high = UINT16_MAX; break;
    case ftLargeint: break;
    default: low = INT32_MIN, high = INT32_MAX;
  }
  // Both limits at zero mean none are set. Once either differs from zero both apply, so a minimum
  // of -5 with the maximum left at 0 allows -5 to 0.
  if (MinValue_ != 0 || MaxValue_ != 0) {
    low = std::max(low, MinValue_);
    high = std::min(high, MaxValue_);
  }
  if (value < low || value > high) OutOfRange(value, low, high);
}

void TIntegerField::OutOfRange(int64_t value, int64_t low, int64_t high) const {
  RangeError(std::to_string(value), std::to_string(low), std::to_string(high));
}

std::string TIntegerField::AsString() const {
  int64_t v = 0;
  return ReadValue(v) ? std::to_string(v) : std::string();
}

// A blank text makes the field null rather than 0. Anything else must parse and then pass the
// range check in SetAsLargeInt.
void TIntegerField::SetAsString(std::string_view value) {
  if (TrimView(value).empty()) return Clear();
  int64_t v = 0;
  if (!TryTextToInt64(value, v)) ValueError(dbmsg::InvalidIntegerValue, value);
  SetAsLargeInt(v);
}

// Only a large integer can fail here; the narrower types always fit in 32 bits.
int32_t TIntegerField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) Int32RangeError(v);
  return static_cast<int32_t>(v);
}

void TIntegerField::Int32RangeError(int64_t value) const {
  RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
}

int64_t TIntegerField::AsLargeInt() const {
  int64_t v = 0;
  ReadValue(v);
  return v;
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  // Must come before the casts below, which would wrap silently: 70000 cast to a word is 4464.
  CheckRange(value);
  uint8_t buffer[8] = {};
  switch (DataType()) {
    case ftSmallint: {
      const auto v = static_cast<int16_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
    case ftWord: {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
    case ftLargeint: std::memcpy(buffer, &value, sizeof value); break;
    default: {
      const auto v = static_cast<int32_t>(value);
      std::memcpy(buffer, &v, sizeof v);
    }
  }
  SetData(buffer);
}

// Two checks in turn: RoundHalfEven reports a number it cannot turn into 64 bits, and
// SetAsLargeInt then tests the rounded value, not the one passed in, against the field's range.
void TIntegerField::SetAsFloat(double value) {
  int64_t v = 0;
  if (!RoundHalfEven(value, v)) ValueError(dbmsg::InvalidIntegerValue, FloatToText(value));
  SetAsLargeInt(v);
}

Currency TIntegerField::AsCurrency() const { return Currency(AsLargeInt()); }

void TIntegerField::SetAsCurrency(Currency value) { SetAsLargeInt(RoundHalfEven(value)); }

// The variant gets the same width as the stored type. A null arrives from AsLargeInt as 0 and
// cannot be told from a real zero here.
TVariant TIntegerField::GetAsVariantValue() const {
  const int64_t v = AsLargeInt();
  switch (DataType()) {
    case ftSmallint: return TVariant(static_cast<int16_t>(v));
    case ftWord: return TVariant(static_cast<uint16_t>(v));
    case ftLargeint: return TVariant(v);
    default: return TVariant(static_cast<int32_t>(v));
  }
}

// Strings take the text route, so a blank one clears the field and a malformed one is reported as
// an invalid integer.
void TIntegerField::SetVariantValue(const TVariant& value) {
  if (value.Type() == TVarType::String) return SetAsString(value.AsString());
  SetAsLargeInt(value.AsInt64());
}

// --- floats -----------------------------------------------------------------

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TField(owner, type) {}

double TFloatField::AsFloat() const {
  double v = 0;
  return FetchData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) {
  // Has to precede the range test: every comparison with a NaN is false, so a NaN would pass as
  // within the limits.
  if (!std::isfinite(value)) ValueError(dbmsg::InvalidFloatValue, FloatToText(value));
  // As with integers, two zero limits mean no limits, and setting one puts both in force. The
  // bounds themselves are allowed.
  if ((MinValue_ != 0 || MaxValue_ != 0) && (value < MinValue_ || value > MaxValue_))
    RangeError(FloatToText(value), FloatToText(MinValue_), FloatToText(MaxValue_));
  SetData(&value);
}

std::string TFloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? FloatToText(v) : std::string();
}

void TFloatField::SetAsString(std::string_view value) {
  if (TrimView(value).empty()) return Clear();
  double v = 0;
  if (!TryTextToFloat(value, v)) ValueError(dbmsg::InvalidFloatValue, value);
  SetAsFloat(v);
}

// Rounds to a whole number; a value with no 64-bit result raises an access error. AsInteger builds
// on this, so its own range test sees the rounded value.
int64_t TFloatField::AsLargeInt() const {
  int64_t v = 0;
  if (!RoundHalfEven(AsFloat(), v)) AccessError("Largeint");
  return v;
}

int32_t TFloatField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX)
    RangeError(std::to_string(v), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(v);
}

Currency TFloatField::AsCurrency() const { return Currency(AsFloat()); }

// --- BCD --------------------------------------------------------------------

TBCDField::TBCDField(TComponent* owner) : TField(owner, ftBCD) { SetSize(4); }

// Reading and writing both pass a Currency with `false`; keep the two calls, and the one in
// AsString, in step.
Currency TBCDField::AsCurrency() const {
  Currency v;
  return GetData(&v, false) ? v : Currency();
}

void TBCDField::SetAsCurrency(Currency value) { SetData(&value, false); }

std::string TBCDField::AsString() const {
  Currency v;
  return GetData(&v, false) ? v.ToString(RegionalDecimalSeparator()) : std::string();
}

void TBCDField::SetAsString(std::string_view value) {
  const std::string_view text = TrimView(value);
  if (text.empty()) return Clear();
  const char separator = RegionalDecimalSeparator();
  Currency v;
  // The whole text is validated before any digits are cut, so rubbish in the tail is still
  // refused. That is also why the second parse below can ignore its result.
  if (!Currency::TryParse(text, v, separator)) ValueError(dbmsg::InvalidFloatValue, value);
  // A value keeps four decimals, rounded; the field then rounds it again to
  // its own decimals, so that "1.00499" would be stored as 1.01. Digits past
  // the one after the field's last decimal cannot change the rounding there:
  // cut them off first, and the field's rounding is the only one.
  const size_t point = text.find(separator);
  // One digit more than the field keeps. With a size of 2 this is 3, so "1.00499" is cut to
  // "1.004" and the field rounds it to 1.00.
  const size_t keep = static_cast<size_t>(std::max(Size(), 0)) + 1;
  // With four decimals or more the field adds no second rounding, so nothing is cut. A text with
  // an exponent is left whole too, as the cut would drop the exponent and change the magnitude.
  if (Size() < 4 && point != std::string_view::npos && text.size() - point - 1 > keep &&
      text.find_first_of("eE") == std::string_view::npos)
    Currency::TryParse(text.substr(0, point + 1 + keep), v, separator);
  SetAsCurrency(v);
}

int64_t TBCDField::AsLargeInt() const { return RoundHalfEven(AsCurrency()); }

int32_t TBCDField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX)
    RangeError(std::to_string(v), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(v);
}

void TBCDField::SetAsLargeInt(int64_t value) {
  // Divides the limits instead of multiplying the value, since the product could itself overflow
  // before it was compared.
  if (value > INT64_MAX / Currency::Scale || value < INT64_MIN / Currency::Scale)
    ValueError(dbmsg::InvalidFloatValue, std::to_string(value));
  SetAsCurrency(Currency(value));
}

void TBCDField::SetAsFloat(double value) {
  // The finite test is needed beside the size test, because a NaN is not >= anything. The bound
  // applies to both signs, and 9.2e14 itself is already refused.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e14)
    ValueError(dbmsg::InvalidFloatValue, FloatToText(value));
  SetAsCurrency(Currency(value));
}

// --- Booleans ---------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

// Takes the true text, a semicolon and the false text: "Yes;No" splits at 3 into "Yes" and "No".
// Neither half may be empty, and only the first semicolon splits, so a later one belongs to the
// false text. The check comes first, so a refused call leaves the old texts in place.
void TBooleanField::SetDisplayValues(std::string_view values) {
  const size_t semi = values.find(';');
  if (semi == std::string_view::npos || semi == 0 || semi + 1 >= values.size())
    ValueError(dbmsg::InvalidBoolValue, values);
  DisplayValues_ = std::string(values);
  TrueText_ = std::string(values.substr(0, semi));
  FalseText_ = std::string(values.substr(semi + 1));
}

// Any stored value other than zero counts as true, though SetAsBoolean writes only 1 or 0.
bool TBooleanField::AsBoolean() const {
  int16_t v = 0;
  return FetchData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const int16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() const {
  int16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? TrueText_ : FalseText_;
}

void TBooleanField::SetAsString(std::string_view value) {
  const std::string_view text = TrimView(value);
  if (text.empty()) return Clear();
  // The input may be any leading part of a display text: with "Yes;No", "n" is false and "YE" is
  // true, while "Yess" matches neither. The false text is tried first, so with "On;Off" a lone "o"
  // stores false.
  if (StartsWithText(FalseText_, text))
    SetAsBoolean(false);
  else if (StartsWithText(TrueText_, text))
    SetAsBoolean(true);
  else
    ValueError(dbmsg::InvalidBoolValue, value);
}

// --- dates and times --------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}

double TDateTimeField::AsDateTime() const {
  double v = 0;
  return FetchData(&v, false) ? v : 0;
}

void TDateTimeField::SetAsDateTime(double value) {
  // A value before year 1 or after 9999 (or not a number) has no stored
  // form: refused here with the field's name, which the conversion's own
  // engine error does not give.
  try {
    (void)DateTimeToTimeStamp(value);
  } catch (const ETOLVANEngineError&) {
    ValueError(dbmsg::InvalidDateValue, FloatToText(value));
  }
  SetData(&value, false);
}

std::string TDateTimeField::AsString() const {
  double v = 0;
  if (!GetData(&v, false)) return {};
  switch (DataType()) {
    case ftDate: return DateToText(v);
    case ftTime: return TimeToText(v);
    default: return DateTimeToText(v);
  }
}

void TDateTimeField::SetAsString(std::string_view value) {
  if (TrimView(value).empty()) return Clear();
  double v = 0;
  bool ok = false;
  // The parser is chosen by the same type switch that picks the format in AsString, so a field
  // reads back the kind of text it shows. The parsed value still goes through the check in
  // SetAsDateTime.
  switch (DataType()) {
    case ftDate: ok = TryTextToDate(value, v); break;
    case ftTime: ok = TryTextToTime(value, v); break;
    default: ok = TryTextToDateTime(value, v);
  }
  if (!ok) ValueError(dbmsg::InvalidDateValue, value);
  SetAsDateTime(v);
}

// --- byte strings -----------------------------------------------------------

TBinaryField::TBinaryField(TComponent* owner, TFieldType type) : TField(owner, type) {
  SetSize(16);
}

// A ftVarBytes value starts with a two-byte length in the machine's byte order, followed by the
// data. Other types have no length, so all DataSize() bytes are returned, zeros included.
std::string TBinaryField::AsString() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buffer.data())) return {};
  if (DataType() == ftVarBytes) {
    uint16_t length = 0;
    std::memcpy(&length, buffer.data(), sizeof length);
    // Keeps a stored length larger than the field from reading past the buffer; this counts on
    // DataSize() being at least Size() + 2.
    length = static_cast<uint16_t>(std::min<int>(length, Size()));
    return std::string(buffer.begin() + 2, buffer.begin() + 2 + length);
  }
  return std::string(buffer.begin(), buffer.end());
}

// Bytes beyond Size() are cut off. The buffer starts as zeros, so a shorter value without a length
// prefix is padded with them and reads back with the padding.
void TBinaryField::SetAsString(std::string_view value) {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  const auto n = static_cast<uint16_t>(std::min(value.size(), static_cast<size_t>(Size())));
  if (DataType() == ftVarBytes) {
    std::memcpy(buffer.data(), &n, sizeof n);
    std::memcpy(buffer.data() + 2, value.data(), n);
  } else {
    std::memcpy(buffer.data(), value.data(), n);
  }
  SetData(buffer.data());
}

// The string serves only as a byte container; copying by iterators keeps zero bytes in the middle
// of the value.
TVariant TBinaryField::GetAsVariantValue() const {
  const std::string bytes = AsString();
  return TVariant(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void TBinaryField::SetVariantValue(const TVariant& value) {
  const std::vector<uint8_t> bytes = value.AsBytes();
  SetAsString(std::string(bytes.begin(), bytes.end()));
}

// --- BLOBs ------------------------------------------------------------------

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}

int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  return DataSet()->BlobValueSize(const_cast<TBlobField&>(*this));
}

// Once modified, the current contents decide instead of the record, and a BLOB of size zero counts
// as null.
bool TBlobField::IsNull() const {
  if (!Modified_) return TField::IsNull();
  return BlobSize() == 0;
}

void TBlobField::FreeBuffers() {
  if (!Modified_) return;
  // Cleared before CloseBlob, so a call back into this method from there would return at once
  // instead of closing twice.
  Modified_ = false;
  if (DataSet() != nullptr) DataSet()->CloseBlob(this);
}

std::string TBlobField::AsString() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  return DataSet()->ReadBlobValue(const_cast<TBlobField&>(*this));
}

void TBlobField::SetAsString(std::string_view value) {
  if (DataSet() == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  DataSet()->WriteBlobValue(*this, value);
}

void TBlobField::LoadFromStream(TStream& source) {
  if (DataSet() == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  // The stream lives only for this call and is destroyed on return, also when the copy throws.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  stream->CopyFrom(source, 0);
}

void TBlobField::SaveToStream(TStream& target) {
  if (DataSet() == nullptr) DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmRead);
  target.CopyFrom(*stream, 0);
}

// Only a memo comes out as text; every other BLOB type gives a byte array. SetVariantValue needs
// no such split, as it asks the variant for bytes in either case.
TVariant TBlobField::GetAsVariantValue() const {
  std::string text = AsString();
  if (DataType() == ftMemo) return TVariant(std::move(text));
  return TVariant(std::vector<uint8_t>(text.begin(), text.end()));
}

void TBlobField::SetVariantValue(const TVariant& value) {
  const std::vector<uint8_t> bytes = value.AsBytes();
  SetAsString(std::string(bytes.begin(), bytes.end()));
}

}  // namespace tolvan
