/*
 * Converts field values from one type to another inside the caller's buffer. ConvertFieldValue
 * picks a helper by source type; the helper reads the value out before writing the target over the
 * same bytes. A helper returns false for a pair it does not support and throws when a value does
 * not convert, and ConvertFieldValue turns both into a zeroed target and false. Texts are read by
 * FromText, which SqlTextToTemporalValue shares. The one piece of shared state is the clock hook,
 * which supplies today's date when a Time becomes a Timestamp.
 */
#include "engine/expressions/valueconvert.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/base/currency.h"
#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/valuetexts.h"
#include "engine/expressions/valueconvert_buffer.h"

namespace tolvan {

namespace {

// The static sits inside the function so that it is constructed on first use, whatever the order
// of initialization elsewhere. The reference lets SetConversionClock assign to the same object
// ConversionNow reads.
std::function<double()>& ClockHook() {
  static std::function<double()> hook;
  return hook;
}

const char* const kNotInteger = "'%s' is not a valid integer value";

int64_t ReadDecimalInteger(const std::string& text, bool wide) {
  // Signed, blanks around allowed; beyond the width is a conversion error.
  const size_t begin = text.find_first_not_of(' ');
  const size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos) RaiseConvertError(kNotInteger, text);
  const std::string digits = text.substr(begin, end - begin + 1);
  size_t pos = 0;
  long long value = 0;
  try {
    // stoll throws both for a text without digits and for one beyond 64 bits; the handler turns
    // either into the same conversion error.
    value = std::stoll(digits, &pos, 10);
  } catch (const std::exception&) {
    RaiseConvertError(kNotInteger, text);
  }
  // stoll stops quietly at the first character it cannot use: "12x" gives 12 with pos 2, and this
  // comparison refuses it.
  if (pos != digits.size()) RaiseConvertError(kNotInteger, text);
  // The narrow check is for 32 bits even when the target is SmallInt or Word, so 70000 passes here
  // and goes on to PutInteger.
  if (!wide && (value < INT32_MIN || value > INT32_MAX)) RaiseConvertError(kNotInteger, text);
  return value;
}

// Truncation toward zero to 64 bits; a value beyond them (or NaN) does not
// convert.
uint64_t FloatToInt64Bits(double value) {
  const double t = std::trunc(value);
  // The test is negated so that NaN, which fails every comparison, is refused too. The upper bound
  // is exclusive because 2^63 is one more than the largest 64-bit integer, while -2^63 still fits.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
    RaiseConvertError(kNotInteger, FloatToSqlText(value));
  return static_cast<uint64_t>(static_cast<int64_t>(t));
}

// Reading by the exact type gives the right sign: the bytes FF FF are -1 as a SmallInt but 65535
// as a Word.
int64_t IntegerValue(uint8_t type, const TValueBuffer& buf) {
  switch (type) {
    case fldSMALLINT: return buf.Get<int16_t>();
    case fldWORD: return buf.Get<uint16_t>();
    case fldINTEGER: return buf.Get<int32_t>();
    default: return buf.Get<int64_t>();
  }
}

// The conversions from a text; errors are handled by the caller.
void FromText(const std::string& text, uint8_t targetType, uint8_t scale, TValueBuffer& buf) {
  switch (targetType) {
    case fldDATE: buf.Put(DateTimeToTimeStamp(SqlTextToDate(text)).Date); break;
    case fldTIME: buf.Put(DateTimeToTimeStamp(SqlTextToTime(text)).Time); break;
    case fldTIMESTAMP: {
      const TTimeStamp s = DateTimeToTimeStamp(SqlTextToDateTime(text));
      // A Timestamp is a count of milliseconds held in a double: the day number times the
      // milliseconds per day, plus the time of day. FromTimestamp splits it again the same way.
      buf.Put(static_cast<double>(s.Date) * MSECS_PER_DAY + s.Time);
      break;
    }
    // A true text is stored as 1, while the numeric conversions store 0xFFFF. Readers should test
    // for nonzero or use NormalizeBoolean rather than compare with 1.
    case fldBOOLEAN: buf.Put<uint16_t>(SqlTextToBoolean(text) ? 1 : 0); break;
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER:
      buf.PutInteger(targetType, static_cast<uint64_t>(ReadDecimalInteger(text, false)));
      break;
    case fldLARGEINT: buf.Put(ReadDecimalInteger(text, true)); break;
    case fldFLOAT: buf.Put(SqlTextToFloat(text)); break;
    case fldBCD: buf.PutBcd(Currency::Parse(text, RegionalDecimalSeparator()), scale); break;
    default: break;
  }
}

bool TextToTarget(uint8_t targetType, uint8_t targetScale, int32_t sourceSize, int32_t targetSize,
                  TValueBuffer& buf) {
  // Text and result share one buffer, so the text must be copied out before the buffer is zeroed.
  const std::string text = buf.Text(sourceSize);
  buf.Zero(targetSize);
  try {
    FromText(text, targetType, targetScale, buf);
    return true;
  } catch (const std::exception&) {
    // A text that does not read stores date-time 0 for temporal targets.
    buf.Zero(targetSize);
    // DATE_DELTA shifts date-time 0 to the day count used in the buffer, so a plain 0 would be a
    // different date. A Time needs no such line, since its zero is already in place.
    if (targetType == fldDATE) buf.Put<int32_t>(DATE_DELTA);
    if (targetType == fldTIMESTAMP) buf.Put(static_cast<double>(DATE_DELTA) * MSECS_PER_DAY);
    return false;
  }
}

// Each returns false for a pair without a conversion; errors propagate.
bool FromDate(uint8_t targetType, TValueBuffer& buf) {
  const int32_t day = buf.Get<int32_t>();
  if (targetType == fldSTRING) {
    buf.PutText(DateToSqlText(TimeStampToDateTime({0, day})));
  } else if (targetType == fldTIMESTAMP) {
    // The result is midnight at the start of that day.
    buf.Put(static_cast<double>(day) * MSECS_PER_DAY);
  } else {
    return false;
  }
  return true;
}

bool FromTime(uint8_t targetType, TValueBuffer& buf) {
  const int32_t ms = buf.Get<int32_t>();
  // A time of day beyond a day (or negative) would read as another time.
  if (ms < 0 || ms >= MSECS_PER_DAY)
    RaiseConvertError("'%s' is not a valid time", std::to_string(ms));
  if (targetType == fldSTRING) {
    buf.PutText(TimeToSqlText(kClock24, static_cast<double>(ms) / MSECS_PER_DAY));
  } else if (targetType == fldTIMESTAMP) {
    // A Time has no date, so the current day is added; floor drops the clock's own time of day
    // first.
    const int32_t today = DateTimeToTimeStamp(std::floor(ConversionNow())).Date;
    buf.Put(static_cast<double>(today) * MSECS_PER_DAY + ms);
  } else {
    return false;
  }
  return true;
}

bool FromTimestamp(uint8_t targetType, TValueBuffer& buf) {
  // Fractions of a millisecond are rounded away before the split. The limit below keeps the cast
  // to 64 bits defined, and its negated form also refuses NaN.
  const double ms = std::round(buf.Get<double>());
  if (!(std::fabs(ms) < 9.0e17))
    RaiseConvertError("'%s' is not a valid date and time", FloatToSqlText(ms));
  const int64_t total = static_cast<int64_t>(ms);
  int64_t day = total / MSECS_PER_DAY, time = total % MSECS_PER_DAY;
  // Integer division truncates toward zero, so a negative total leaves a negative remainder. -1 ms
  // first gives day 0 and time -1, then day -1 and the last millisecond of that day.
  if (time < 0) time += MSECS_PER_DAY, --day;
  if (targetType == fldSTRING) {
    if (day < MinTimeStampDate || day > MaxTimeStampDate)
      RaiseConvertError("'%s' is not a valid date and time", FloatToSqlText(ms));
    const TTimeStamp stamp{static_cast<int32_t>(time), static_cast<int32_t>(day)};
    buf.PutText(DateTimeToSqlText(kClock24, TimeStampToDateTime(stamp)));
  } else if (targetType == fldDATE) {
    buf.Put(static_cast<int32_t>(day));
  } else if (targetType == fldTIME) {
    buf.Put(static_cast<int32_t>(time));
  } else {
    return false;
  }
  return true;
}

bool FromBoolean(uint8_t targetType, uint8_t targetScale, TValueBuffer& buf) {
  const bool value = buf.Get<uint16_t>() != 0;
  if (targetType == fldSTRING)
    buf.PutText(BooleanToSqlText(value));
  else if (IsIntegerType(targetType))
    buf.PutInteger(targetType, value ? 1 : 0);
  else if (targetType == fldFLOAT)
    buf.Put(value ? 1.0 : 0.0);
  else if (targetType == fldBCD)
    buf.PutBcd(Currency(int32_t{value ? 1 : 0}), targetScale);
  else
    return false;
  return true;
}

bool FromInteger(uint8_t sourceType, uint8_t targetType, uint8_t targetScale, TValueBuffer& buf) {
  // The value is widened to 64 bits before anything is written, so one path serves the four
  // integer sources.
  const int64_t value = IntegerValue(sourceType, buf);
  if (targetType == fldSTRING)
    buf.PutText(std::to_string(value));
  else if (targetType == fldBOOLEAN)
    buf.Put<uint16_t>(value != 0 ? 0xFFFF : 0);
  else if (IsIntegerType(targetType))
    buf.PutInteger(targetType, static_cast<uint64_t>(value));
  else if (targetType == fldFLOAT)
    buf.Put(static_cast<double>(value));
  else if (targetType == fldBCD)
    buf.PutBcd(Currency(value), targetScale);
  else
    return false;
  return true;
}

bool FromFloat(uint8_t targetType, uint8_t targetScale, TValueBuffer& buf) {
  const double value = buf.Get<double>();
  if (targetType == fldSTRING)
    buf.PutText(FloatToSqlText(value));
  else if (targetType == fldBOOLEAN)
    buf.Put<uint16_t>(value != 0.0 ? 0xFFFF : 0);
  else if (IsIntegerType(targetType))
    buf.PutInteger(targetType, FloatToInt64Bits(value));
  // Currency(double) rounds to the nearest 0.0001 with halves to even.
  else if (targetType == fldBCD)
    buf.PutBcd(Currency(value), targetScale);
  else
    return false;
  return true;
}

bool FromBcd(uint8_t targetType, TValueBuffer& buf) {
  // Unsupported targets are turned away before GetBcd, so the BCD bytes are not decoded for
  // nothing.
  if (targetType != fldSTRING && targetType != fldBOOLEAN && !IsIntegerType(targetType) &&
      targetType != fldFLOAT)
    return false;
  const Currency value = buf.GetBcd();
  if (targetType == fldSTRING)
    buf.PutText(value.ToString(RegionalDecimalSeparator()));
  else if (targetType == fldBOOLEAN)
    buf.Put<uint16_t>(value.Raw() != 0 ? 0xFFFF : 0);
  else if (IsIntegerType(targetType))
    buf.PutInteger(targetType, static_cast<uint64_t>(value.Trunc()));
  else
    buf.Put(value.ToDouble());
  return true;
}

}  // namespace

void SetConversionClock(std::function<double()> now) { ClockHook() = std::move(now); }

// Returns local time as days with the time of day as the fraction. An installed hook replaces the
// system clock completely, which makes Time to Timestamp conversions repeatable.
double ConversionNow() {
  if (ClockHook()) return ClockHook()();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  double date = 0, time = 0;
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // tm_sec can be 60 in a leap second, so it is held to 59.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                static_cast<int>(now.tv_nsec / 1000000), time);
  return date + time;
}

uint16_t NormalizeBoolean(uint16_t value) { return value == 0 ? 0 : 1; }

// NaN is neither below nor above zero and therefore gives 0.
int CompareSign(double number) { return number < 0 ? -1 : number > 0 ? 1 : 0; }

// Returns true when the buffer holds a usable value of the target type. The buffer serves as
// source and target, so the original value is lost after a conversion, failed ones included.
bool ConvertFieldValue(uint8_t sourceType, int32_t sourceSize, uint8_t* buffer, size_t capacity,
                       uint8_t targetScale, int32_t targetSize, uint8_t targetType) {
  TValueBuffer buf(buffer, capacity);
  if (sourceType == targetType) {
    // Equal types need no conversion; a string is merely shortened when the target is smaller.
    if (sourceType == fldSTRING && targetSize < sourceSize) buf.CutAt(targetSize);
    return true;
  }
  if (sourceType == fldBYTES || sourceType == fldVARBYTES) {
    if (targetType == fldBLOB) {
      buf.Zero(targetSize);
      return false;
    }
    // For targets other than BLOB the bytes are taken over as they stand, without being
    // interpreted, and cut to the target size.
    if (targetSize < sourceSize) buf.CutAt(targetSize);
    return true;
  }
  // A number an integer target cannot hold does not convert: its low bits
  // would be another number (70000 as a SmallInt 4464).
  if (!IntegerValueFits(sourceType, static_cast<size_t>(std::max(sourceSize, 0)), buffer,
                        capacity, targetType)) {
    buf.Zero(targetSize);
    return false;
  }
  // Raw targets keep the source bytes as they are.
  const bool rawTarget = targetType == fldBYTES || targetType == fldVARBYTES;
  try {
    switch (sourceType) {
      case fldSTRING:
        if (rawTarget) return true;
        if (targetType == fldDATE || targetType == fldTIME || targetType == fldTIMESTAMP ||
            targetType == fldBOOLEAN || IsIntegerType(targetType) || targetType == fldFLOAT ||
            targetType == fldBCD)
          return TextToTarget(targetType, targetScale, sourceSize, targetSize, buf);
        break;
      case fldDATE:
        if (rawTarget || FromDate(targetType, buf)) return true;
        break;
      case fldTIME:
        if (rawTarget || FromTime(targetType, buf)) return true;
        break;
      case fldTIMESTAMP:
        if (rawTarget || FromTimestamp(targetType, buf)) return true;
        break;
      case fldBOOLEAN:
        if (rawTarget || FromBoolean(targetType, targetScale, buf)) return true;
        break;
      case fldSMALLINT:
      case fldINTEGER:
      case fldWORD:
      case fldLARGEINT:
        if (rawTarget || FromInteger(sourceType, targetType, targetScale, buf)) return true;
        break;
      case fldFLOAT:
        if (rawTarget || FromFloat(targetType, targetScale, buf)) return true;
        break;
      case fldBCD:
        if (rawTarget || FromBcd(targetType, buf)) return true;
        break;
      default: return true;  // BLOB and unknown sources stay as they are
    }
  } catch (const std::exception&) {
    // Range errors of the integer, date and Currency conversions.
  }
  // Reached by a break for an unsupported pair and after a caught error, so both leave the same
  // zeroed target.
  buf.Zero(targetSize);
  return false;
}

// Types other than the three temporal ones return true with the buffer untouched. On failure
// nothing is zeroed, unlike in TextToTarget, because FromText works out the value before it
// writes.
bool SqlTextToTemporalValue(uint8_t* buffer, size_t capacity, uint8_t type) {
  if (type != fldDATE && type != fldTIME && type != fldTIMESTAMP) return true;
  TValueBuffer buf(buffer, capacity);
  const std::string text = buf.Text(0);
  try {
    FromText(text, type, 0, buf);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tolvan
