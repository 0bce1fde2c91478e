// Typed values of result rows as the row generators read, compare and
// combine them: integers, floats, BCD through Currency, and one column of a
// record with its NULL flag.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/currency.h"
#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/numberutils.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"

namespace tolvan::sqlvalues {

template <typename T>
T Load(const uint8_t* p) {
  T v{};
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// FieldValue for the row loops: a slot inside the record is found here,
// one that is not goes to FieldValue, which refuses it.
inline const uint8_t* SlotValue(const TFieldDescriptor& f, const uint8_t* record, size_t length) {
  if (f.Offset >= RecordHeaderSize && f.Offset + 1u + f.PhysicalSize <= length)
    return record + f.Offset + 1;
  return FieldValue(f, record, length);
}

inline bool IsIntegerType(uint8_t type) {
  return type == fldSMALLINT || type == fldWORD || type == fldINTEGER || type == fldDATE ||
         type == fldTIME || type == fldLARGEINT;
}

inline int64_t IntegerOf(uint8_t type, const uint8_t* p) {
  switch (type) {
    case fldSMALLINT: return Load<int16_t>(p);
    case fldWORD: return Load<uint16_t>(p);
    case fldLARGEINT: return Load<int64_t>(p);
    default: return Load<int32_t>(p);
  }
}

inline double FloatOf(uint8_t type, const uint8_t* p) {
  if (IsIntegerType(type)) return static_cast<double>(IntegerOf(type, p));
  if (type == fldBCD)
    return static_cast<double>(BcdToCurrency(std::span<const uint8_t, 34>(p, 34)).Raw()) / 10000.0;
  return Load<double>(p);
}

inline Currency CurrencyOf(uint8_t type, const uint8_t* p) {
  if (type == fldBCD) return BcdToCurrency(std::span<const uint8_t, 34>(p, 34));
  if (IsIntegerType(type)) return Currency::FromRaw(IntegerOf(type, p) * 10000);
  return Currency::FromRaw(std::llround(Load<double>(p) * 10000.0));
}

// Physical bytes of a value of that type.
inline size_t ValueBytes(uint8_t type) {
  switch (type) {
    case fldSMALLINT:
    case fldWORD:
    case fldBOOLEAN: return 2;
    case fldINTEGER:
    case fldDATE:
    case fldTIME: return 4;
    case fldBCD: return 34;
    default: return 8;
  }
}

// The bytes of one value: held in place up to a BCD's size, so that the
// aggregate loops read their numbers without a heap buffer per row.
class TCellBytes {
 public:
  void assign(size_t n, uint8_t fill) {
    Size_ = n;
    if (n <= Inline_.size()) {
      std::fill_n(Inline_.data(), n, fill);
      Heap_.clear();
    } else {
      Heap_.assign(n, fill);
    }
  }
  uint8_t* data() { return Size_ <= Inline_.size() ? Inline_.data() : Heap_.data(); }
  const uint8_t* data() const { return Size_ <= Inline_.size() ? Inline_.data() : Heap_.data(); }
  size_t size() const { return Size_; }
  operator std::span<uint8_t>() { return {data(), Size_}; }

 private:
  std::array<uint8_t, 48> Inline_{};
  std::vector<uint8_t> Heap_;
  size_t Size_ = 0;
};

struct TCell {
  TCellBytes Bytes;
  bool Null = true;
};

inline TCell ReadCell(TDataCursor& cursor, uint16_t column, std::span<const uint8_t> row) {
  TCell cell;
  cell.Bytes.assign(std::max<size_t>(cursor.GetFieldDesc(column).PhysicalSize, 8) + 1, 0);
  cell.Null = cursor.GetFieldData(column, row, cell.Bytes);
  return cell;
}

// -1, 0 or 1: two non-NULL values of one column type in the order of an
// index over it (texts by the locale's collation); 0 for types without an
// order here (bytes).
inline int CompareValues(uint8_t type, const uint8_t* a, const uint8_t* b, uint32_t locale,
                         bool noCase) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (type == fldSTRING)
    return LocaleCompareStr(locale, reinterpret_cast<const char*>(a),
                            reinterpret_cast<const char*>(b), noCase);
  if (IsIntegerType(type)) return sign(IntegerOf(type, a), IntegerOf(type, b));
  if (type == fldBCD) return sign(CurrencyOf(type, a).Raw(), CurrencyOf(type, b).Raw());
  if (type == fldFLOAT || type == fldTIMESTAMP) return sign(Load<double>(a), Load<double>(b));
  if (type == fldBOOLEAN) return sign(Load<uint16_t>(a), Load<uint16_t>(b));
  return 0;
}

// Appends a row to a result table as it stands: a column copied from an
// auto-increment column keeps the source's values, NULL included, instead
// of being numbered anew. Every index of a result table that is unique ends
// with RecordID, which each row has of its own, so no key is looked up
// before the write. `hashed`: the row's RecordHash is set already.
inline void AppendResultRow(TDataCursor& result, std::span<uint8_t> row, bool hashed = false) {
  result.AppendRecord(row, false, false, /*keepAutoInc=*/true, /*skipKeyChecks=*/true,
                      /*computeHash=*/!hashed);
}

// Writes the numbers of a result row in one form per value, so that equal
// values have equal bytes: grouping keys and the row digests of DISTINCT and
// the set operations compare bytes. A Float -0 becomes 0, which it equals in
// every comparison; a BCD value of another scale (from a column of another
// scale, through COALESCE, IF or a set operation) takes the column's scale
// when that keeps its value. A BCD value with more than four decimals, or
// one beyond the Currency range, keeps its form.
inline void CanonicalColumn(TDataCursor& result, int32_t column, std::span<uint8_t> row) {
  const TFieldDescriptor& desc = result.GetFieldDesc(column);
  if (desc.FieldType == fldFLOAT) {
    uint8_t bytes[sizeof(double)] = {};
    if (result.GetFieldData(column, row, bytes)) return;
    const double value = Load<double>(bytes);
    if (value != 0.0 || !std::signbit(value)) return;
    Store(bytes, 0.0);
    result.SetFieldData(column, row, bytes, sizeof bytes);
  } else if (desc.FieldType == fldBCD) {
    TBcd bytes{};
    if (result.GetFieldData(column, row, bytes)) return;
    const int places = bytes[1] & 0x3F;
    if ((bytes[0] == 32 && places == desc.Decimals) || places > 4) return;
    try {
      const Currency value = BcdToCurrency(bytes);
      const TBcd scaled = CurrencyToBcd(desc.Decimals, value);
      if (BcdToCurrency(scaled) != value) return;
      result.SetFieldData(column, row, scaled.data(), scaled.size());
    } catch (const ETOLVANEngineError&) {
      // Not a Currency value: it keeps its form.
    }
  }
}

inline void CanonicalNumbers(TDataCursor& result, std::span<uint8_t> row) {
  for (int32_t column = 1; column <= result.GetFieldCount(); ++column)
    CanonicalColumn(result, column, row);
}

}  // namespace tolvan::sqlvalues
