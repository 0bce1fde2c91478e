// The buffer forms of the formatted date and time texts and of the decimal
// texts that text import and export use (declared in valueconvert.h).
#include <cmath>
#include <string>

#include "engine/base/converterror.h"
#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/valueconvert.h"
#include "engine/expressions/valueconvert_buffer.h"
#include "engine/expressions/valueconvert_datetimeformat.h"
#include "engine/expressions/valueconvert_decimaltexts.h"
#include "engine/expressions/valueconvert_formattedtexts.h"

namespace tolvan {

namespace {

// Applies in both directions: a longer input text is treated as unreadable, and a longer formatted
// text is not written.
constexpr size_t kMaxTextLength = 255;

bool IsTemporal(uint8_t type) { return type == fldDATE || type == fldTIME || type == fldTIMESTAMP; }

// The default of 4 is right only for Date and Time; callers rule out the types not named here
// before they ask.
size_t ValueSize(uint8_t type) {
  switch (type) {
    case fldTIMESTAMP:
    case fldFLOAT: return 8;
    case fldBCD: return BCD_SIZE;
    default: return 4;
  }
}

// The date part of a stored day number, refused outside years 1..9999.
TTimeStamp CheckedStamp(int64_t day, int64_t ms) {
  // Day and milliseconds arrive as 64-bit numbers so that the test comes before the narrowing
  // casts. A negative remainder fails here too: -1 ms splits into day 0 and -1 ms.
  if (day < MinTimeStampDate || day > MaxTimeStampDate || ms < 0 || ms >= MSECS_PER_DAY)
    RaiseConvertError("'%s' is not a valid date and time",
                      std::to_string(day) + " " + std::to_string(ms));
  // TTimeStamp holds the time first and the date second.
  return TTimeStamp{static_cast<int32_t>(ms), static_cast<int32_t>(day)};
}

// The text of a Date, Time or Timestamp value; errors propagate.
std::string FormattedValue(const TValueBuffer& buf, uint8_t type, std::string_view dateFormat,
                           std::string_view timeFormat) {
  switch (type) {
    case fldDATE:
      return FormatDateTimeText(dateFormat,
                                TimeStampToDateTime(CheckedStamp(buf.Get<int32_t>(), 0)));
    case fldTIME:
      // A Time has no date, so day 1 fills the gap and only the milliseconds are really tested.
      return FormatDateTimeText(timeFormat,
                                TimeStampToDateTime(CheckedStamp(1, buf.Get<int32_t>())));
    default: {
      // Rounding before the split carries into the next day: 86399999.6 becomes 86400000, which is
      // day 1 with 0 ms, not a time past the end of day 0.
      const double ms = std::round(buf.Get<double>());
      // Written as a negated comparison so that NaN is refused as well. The bound lies inside the
      // 64-bit range, which keeps the cast below defined.
      if (!(std::fabs(ms) < 9.0e17))
        RaiseConvertError("'%s' is not a valid date and time", std::to_string(ms));
      const int64_t total = static_cast<int64_t>(ms);
      const double dateTime =
          TimeStampToDateTime(CheckedStamp(total / MSECS_PER_DAY, total % MSECS_PER_DAY));
      return FormatDateTimeText(std::string(dateFormat) + " " + std::string(timeFormat), dateTime);
    }
  }
}

}  // namespace

bool FormattedTextToValue(uint8_t* buffer, size_t capacity, uint8_t type,
                          std::string_view dateFormat, std::string_view timeFormat) {
  // Other types need no conversion here, so the answer is true and the buffer stays as it is.
  if (!IsTemporal(type)) return true;
  // Here nothing is written, whereas an unreadable text leaves the value of date-time 0.
  if (capacity < ValueSize(type)) return false;
  TValueBuffer buf(buffer, capacity);
  // The text is copied out first because the value is written over the same bytes.
  const std::string text = buf.Text(0);
  try {
    // Thrown inside the try, so an overlong text ends in the handler below like any other
    // unreadable one.
    if (text.size() > kMaxTextLength) RaiseConvertError("'%s' is not a valid date and time", text);
    if (type == fldDATE) {
      buf.Put(DateTimeToTimeStamp(FormattedTextToDate(text, dateFormat)).Date);
    } else if (type == fldTIME) {
      buf.Put(DateTimeToTimeStamp(FormattedTextToTime(text, timeFormat)).Time);
    } else {
      const TTimeStamp s =
          DateTimeToTimeStamp(FormattedTextToDateTime(text, dateFormat, timeFormat));
      // The cast makes the product a double; milliseconds for present-day dates are far beyond 32
      // bits.
      buf.Put(static_cast<double>(s.Date) * MSECS_PER_DAY + s.Time);
    }
    return true;
  } catch (const std::exception&) {
    // The value of date-time 0, 30 December 1899 at midnight.
    if (type == fldDATE)
      buf.Put<int32_t>(DATE_DELTA);
    else if (type == fldTIME)
      buf.Put<int32_t>(0);
    else
      buf.Put(static_cast<double>(DATE_DELTA) * MSECS_PER_DAY);
    return false;
  }
}

bool ValueToFormattedText(uint8_t* buffer, size_t capacity, uint8_t type,
                          std::string_view dateFormat, std::string_view timeFormat) {
  if (!IsTemporal(type)) return true;
  TValueBuffer buf(buffer, capacity);
  try {
    // The whole text is built before the buffer changes, since the value it is made from lies
    // there.
    const std::string text = FormattedValue(buf, type, dateFormat, timeFormat);
    // A text cut short would export a different date: refused instead.
    if (text.size() <= kMaxTextLength && buf.Holds(text)) {
      buf.PutText(text);
      return true;
    }
  } catch (const std::exception&) {
  }
  // Reached after an error and after a text that does not fit. The stored value is lost in both
  // cases, so a caller that needs it must keep a copy.
  buf.PutText("");
  return false;
}

bool DecimalTextToValue(uint8_t* buffer, size_t capacity, uint8_t type, uint8_t scale,
                        char separator) {
  if (type != fldFLOAT && type != fldBCD) return true;
  // A refused separator or a buffer too small for the value leaves the bytes untouched, unlike the
  // failures further down, which store a zero.
  if (!IsDecimalSeparator(separator) || capacity < ValueSize(type)) return false;
  TValueBuffer buf(buffer, capacity);
  const std::string text = buf.Text(0);
  try {
    if (type == fldFLOAT)
      buf.Put(DecimalTextToFloat(text, separator));
    else
      buf.PutBcd(DecimalTextToCurrency(text, separator), scale);
    return true;
  } catch (const std::exception&) {
  }
  // Only failures get this far; they leave a zero of the requested type in place of the text.
  if (type == fldFLOAT) {
    buf.Put(0.0);
    return false;
  }
  // Needs its own try because the scale alone can make PutBcd throw, and that may be what failed
  // above.
  try {
    buf.PutBcd(Currency(), scale);
  } catch (const std::exception&) {
    buf.Zero(BCD_SIZE);  // a scale the BCD form cannot hold: the plain zero
  }
  return false;
}

bool ValueToDecimalText(uint8_t* buffer, size_t capacity, uint8_t type, char separator) {
  if (type != fldFLOAT && type != fldBCD) return true;
  if (!IsDecimalSeparator(separator)) return false;
  TValueBuffer buf(buffer, capacity);
  try {
    const std::string text = type == fldFLOAT ? FloatToDecimalText(buf.Get<double>(), separator)
                                              : CurrencyToDecimalText(buf.GetBcd(), separator);
    // As with dates, a number that does not fit is refused, because a shortened one would read as
    // another number.
    if (buf.Holds(text)) {
      buf.PutText(text);
      return true;
    }
  } catch (const std::exception&) {
  }
  buf.PutText("");
  return false;
}

}  // namespace tolvan
