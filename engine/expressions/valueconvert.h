// Typed value conversions in place on one value buffer: CAST and assignments
// between field types, ANSI date and time texts read for the verifier, the
// clamping numeric conversion used when constants are folded, two small
// helpers (Boolean words, signs), and the formatted date and time texts and
// decimal texts of text import and export. Value forms are those of
// exptoken.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/base/fieldtypes.h"

namespace tolvan {

// Converts the value of `sourceType` in `buffer` (capacity bytes) into
// `targetType`. Answers false when the value does not convert (the target
// bytes are then zero, or date-time 0 for temporal targets of a text); a
// number that a SmallInt, Word or Integer target cannot hold does not.
// Text results are written whole with a terminating zero (cut only at the
// buffer's capacity); other results take `targetSize` bytes.
bool ConvertFieldValue(uint8_t sourceType, int32_t sourceSize, uint8_t* buffer, size_t capacity,
                       uint8_t targetScale, int32_t targetSize, uint8_t targetType);

// Whether a number or text (`sourceType`, `sourceSize` bytes in `buffer` of
// `capacity` bytes, which stays as it is) keeps its value when converted to
// the SmallInt, Word or Integer `targetType`; ConvertFieldValue refuses the
// conversion when it does not. Other targets and sources, and values that do
// not read as a number at all (the conversion proper fails for them): true.
bool IntegerValueFits(uint8_t sourceType, size_t sourceSize, const uint8_t* buffer,
                      size_t capacity, uint8_t targetType);

// Whether a Date, Time or Timestamp value (its value form) lies on the
// calendar: a day of years 1..9999, a time of day below 24:00. Other types:
// true.
bool TemporalValueValid(uint8_t type, const uint8_t* value);

// Reads the zero-terminated ANSI text in the buffer as a Date, Time or
// Timestamp value of `type`; false when it does not read. Other types: true,
// nothing changes.
bool SqlTextToTemporalValue(uint8_t* buffer, size_t capacity, uint8_t type);

// Text import and export, in place: the zero-terminated text in the buffer
// becomes a Date, Time or Timestamp value, or the value becomes its text, by
// the caller's date and time formats (valueconvert_formattedtexts.h and
// valueconvert_datetimeformat.h). Texts hold at most 255 characters. A text
// that does not read answers false and stores the value of date-time 0; a
// value that does not format (or whose text does not fit) answers false and
// leaves an empty text. Other types: true, nothing changes.
bool FormattedTextToValue(uint8_t* buffer, size_t capacity, uint8_t type,
                          std::string_view dateFormat, std::string_view timeFormat);
bool ValueToFormattedText(uint8_t* buffer, size_t capacity, uint8_t type,
                          std::string_view dateFormat, std::string_view timeFormat);

// Float and BCD values from and to texts whose decimal separator is
// `separator` (valueconvert_decimaltexts.h). A text that does not read
// answers false and stores 0 (a BCD zero of `scale`); a value that does not
// convert answers false and leaves an empty text. A zero byte, digit, sign,
// blank or exponent letter is no separator: false, nothing changes. Other
// types: true, nothing changes.
bool DecimalTextToValue(uint8_t* buffer, size_t capacity, uint8_t type, uint8_t scale,
                        char separator);
bool ValueToDecimalText(uint8_t* buffer, size_t capacity, uint8_t type, char separator);

// Converts a numeric, Boolean or temporal value for a folded constant,
// clamping to the target's range and setting `overflow` when it had to (NaN
// counts as out of range and becomes 0). Pairs without a conversion, the
// same type included, write nothing. Never raises: a malformed BCD source or
// a BCD scale beyond the form writes nothing and sets `overflow`.
void ConvertNumericValue(uint8_t sourceType, const uint8_t* source, uint8_t targetType,
                         bool& overflow, uint8_t* target, uint8_t targetScale);

// SmallInt, Word, Integer or LargeInt.
inline bool IsIntegerType(uint8_t type) {
  return type == fldSMALLINT || type == fldWORD || type == fldINTEGER || type == fldLARGEINT;
}
// 0 stays 0; any other word becomes 1.
uint16_t NormalizeBoolean(uint16_t value);
// -1, 0 or 1 by the sign of the number.
int CompareSign(double number);

// The local date-time (TDateTime, to the millisecond) that a Time cast to
// Timestamp is put on and that two-digit years are read against; the
// evaluator's CURRENT_DATE/TIME/TIMESTAMP read it too unless their own test
// clock is set. Tests replace it; an empty function restores the computer's
// clock.
void SetConversionClock(std::function<double()> now);
// The local date-time by that clock.
double ConversionNow();

}  // namespace tolvan
