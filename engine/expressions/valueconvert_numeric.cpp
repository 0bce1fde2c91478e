// ConvertNumericValue: the clamping conversion of a folded constant into the
// type of the operand it is compared with; IntegerValueFits, the range test
// of the SmallInt, Word and Integer targets of ConvertFieldValue, and
// TemporalValueValid, the calendar test of a stored date or time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/currency.h"
#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {

namespace {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

int64_t IntegerValue(uint8_t type, const uint8_t* p) {
  switch (type) {
    case fldSMALLINT: return Load<int16_t>(p);
    case fldWORD: return Load<uint16_t>(p);
    case fldINTEGER: return Load<int32_t>(p);
    default: return Load<int64_t>(p);
  }
}

Currency BcdValue(const uint8_t* p) {
  TBcd bcd;
  std::memcpy(bcd.data(), p, bcd.size());
  return BcdToCurrency(bcd);
}

// The source as a number cut toward zero. Long double holds every 64-bit
// integer exactly, so the clamping below compares exact values.
long double Truncated(uint8_t sourceType, const uint8_t* source) {
  switch (sourceType) {
    case fldFLOAT: return std::trunc(static_cast<long double>(Load<double>(source)));
    case fldBCD: return static_cast<long double>(BcdValue(source).Trunc());
    default: return static_cast<long double>(IntegerValue(sourceType, source));
  }
}

// The nearest limit when the value lies outside low..high; NaN becomes 0.
int64_t Clamp(long double value, int64_t low, int64_t high, bool& overflow) {
  if (std::isnan(value)) {
    overflow = true;
    return 0;
  }
  if (value < static_cast<long double>(low)) return overflow = true, low;
  if (value > static_cast<long double>(high)) return overflow = true, high;
  return static_cast<int64_t>(value);
}

void ToNarrowInteger(uint8_t sourceType, const uint8_t* source, uint8_t targetType, bool& overflow,
                     uint8_t* target) {
  if (sourceType == fldBOOLEAN) {
    const int32_t one = Load<uint16_t>(source) != 0 ? 1 : 0;
    if (targetType == fldINTEGER)
      Store(target, one);
    else
      Store(target, static_cast<uint16_t>(one));
    return;
  }
  if (sourceType == targetType ||
      !(IsIntegerType(sourceType) || sourceType == fldFLOAT || sourceType == fldBCD))
    return;
  if (targetType == fldWORD && sourceType == fldSMALLINT) {
    std::memcpy(target, source, 2);  // the same 16 bits, not clamped
    return;
  }
  const long double value = Truncated(sourceType, source);
  if (targetType == fldINTEGER)
    Store(target, static_cast<int32_t>(Clamp(value, INT32_MIN, INT32_MAX, overflow)));
  else if (targetType == fldSMALLINT)
    Store(target, static_cast<int16_t>(Clamp(value, -32768, 32767, overflow)));
  else
    Store(target, static_cast<uint16_t>(Clamp(value, 0, 65535, overflow)));
}

void ToLargeInt(uint8_t sourceType, const uint8_t* source, bool& overflow, uint8_t* target) {
  int64_t v = 0;
  if (sourceType == fldBOOLEAN)
    v = Load<uint16_t>(source) != 0 ? 1 : 0;
  else if (sourceType == fldSMALLINT || sourceType == fldINTEGER || sourceType == fldWORD)
    v = IntegerValue(sourceType, source);
  // Not clamped by design; only a value beyond 64 bits takes the limit,
  // where a plain conversion would be undefined.
  else if (sourceType == fldFLOAT || sourceType == fldBCD)
    v = Clamp(Truncated(sourceType, source), INT64_MIN, INT64_MAX, overflow);
  else
    return;
  Store(target, v);
}

void ToBcd(uint8_t sourceType, const uint8_t* source, bool& overflow, uint8_t* target,
           uint8_t targetScale) {
  if (!IsIntegerType(sourceType) && sourceType != fldFLOAT) return;
  const double value = sourceType == fldFLOAT ? Load<double>(source) : 0.0;
  Currency c;
  try {
    // Rounded to the nearest 0.0001, halves to even.
    c = sourceType == fldFLOAT ? Currency(value) : Currency(IntegerValue(sourceType, source));
  } catch (const ETOLVANEngineError&) {
    overflow = true;
    const bool negative = sourceType == fldFLOAT ? value < 0 : IntegerValue(sourceType, source) < 0;
    c = std::isnan(value) ? Currency() : negative ? Currency::MinValue() : Currency::MaxValue();
  }
  const TBcd bcd = CurrencyToBcd(targetScale, c);
  std::memcpy(target, bcd.data(), bcd.size());
}

void Convert(uint8_t sourceType, const uint8_t* source, uint8_t targetType, bool& overflow,
             uint8_t* target, uint8_t targetScale) {
  switch (targetType) {
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER: ToNarrowInteger(sourceType, source, targetType, overflow, target); return;
    case fldLARGEINT: ToLargeInt(sourceType, source, overflow, target); return;
    case fldFLOAT:
      if (sourceType == fldBCD)
        Store(target, BcdValue(source).ToDouble());
      else if (IsIntegerType(sourceType))
        Store(target, static_cast<double>(IntegerValue(sourceType, source)));
      return;
    case fldBCD: ToBcd(sourceType, source, overflow, target, targetScale); return;
    case fldBOOLEAN:
      if (IsIntegerType(sourceType))
        Store(target, static_cast<uint16_t>(IntegerValue(sourceType, source) != 0));
      return;
    case fldDATE:
      if (sourceType == fldTIMESTAMP) {
        const long double ms = std::round(static_cast<long double>(Load<double>(source)));
        Store(target, static_cast<int32_t>(
                          Clamp(std::floor(ms / MSECS_PER_DAY), INT32_MIN, INT32_MAX, overflow)));
      }
      return;
    case fldTIMESTAMP:
      if (sourceType == fldDATE)
        Store(target, static_cast<double>(Load<int32_t>(source)) * MSECS_PER_DAY);
      return;
    default: return;
  }
}

}  // namespace

void ConvertNumericValue(uint8_t sourceType, const uint8_t* source, uint8_t targetType,
                         bool& overflow, uint8_t* target, uint8_t targetScale) {
  overflow = false;
  try {
    Convert(sourceType, source, targetType, overflow, target, targetScale);
  } catch (const std::exception&) {
    // A malformed BCD source or a scale the BCD form cannot hold: nothing is
    // written, and the flag tells the caller the value was not kept.
    overflow = true;
  }
}

bool IntegerValueFits(uint8_t sourceType, size_t sourceSize, const uint8_t* buffer,
                      size_t capacity, uint8_t targetType) {
  if (targetType != fldSMALLINT && targetType != fldWORD && targetType != fldINTEGER) return true;
  if (!IsIntegerType(sourceType) && sourceType != fldFLOAT && sourceType != fldBCD &&
      sourceType != fldSTRING)
    return true;
  // Room for the 64-bit result also when the caller's buffer is smaller.
  std::vector<uint8_t> wide(buffer, buffer + capacity);
  wide.resize(std::max<size_t>(capacity, sizeof(int64_t)), 0);
  if (!ConvertFieldValue(sourceType, static_cast<int32_t>(sourceSize), wide.data(), wide.size(),
                         0, 8, fldLARGEINT))
    return true;
  const int64_t value = Load<int64_t>(wide.data());
  switch (targetType) {
    case fldSMALLINT: return value >= INT16_MIN && value <= INT16_MAX;
    case fldWORD: return value >= 0 && value <= UINT16_MAX;
    default: return value >= INT32_MIN && value <= INT32_MAX;
  }
}

bool TemporalValueValid(uint8_t type, const uint8_t* value) {
  switch (type) {
    case fldDATE: {
      const int32_t day = Load<int32_t>(value);
      return day >= MinTimeStampDate && day <= MaxTimeStampDate;
    }
    case fldTIME: {
      const int32_t ms = Load<int32_t>(value);
      return ms >= 0 && ms < MSECS_PER_DAY;
    }
    case fldTIMESTAMP: {
      const double day = std::floor(Load<double>(value) / MSECS_PER_DAY);
      return day >= MinTimeStampDate && day <= MaxTimeStampDate;  // false for NaN
    }
    default: return true;
  }
}

}  // namespace tolvan
