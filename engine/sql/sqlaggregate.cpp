// Values of a result row: the bare and expression columns of one candidate
// row, the start values of aggregates, the merge of a row into its group,
// and the finishing of AVG and STDDEV. Sums never wrap: a sum that leaves
// its type is refused.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/currency.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/numberutils.h"
#include "engine/expressions/expevaluator.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlrowsplan.h"
#include "engine/sql/sqlvalues.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"

namespace tolvan {

using namespace sqlvalues;

namespace {

// Longest value an expression column takes: 512 characters and the
// terminating zero.
constexpr size_t MaxExpressionValue = 512;

// Rounds a / n to the nearest integer, ties to even.
int64_t DivideHalfEven(int64_t a, int64_t n) {
  // C++ division cuts toward zero and the remainder takes the sign of a, so q is moved one step
  // away from zero when twice the remainder exceeds n, or equals it with q odd. 7 / 2 gives q = 3
  // and a tie, so 4; 5 / 2 gives q = 2 and a tie, so 2 stays; -7 / 2 gives -4. n must not be zero,
  // which FinishAverages checks before it calls.
  int64_t q = a / n;
  const int64_t r = a % n;
  // Doubled as unsigned, because twice a large remainder may not fit a signed 64-bit value.
  const uint64_t twice = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
  const uint64_t un = static_cast<uint64_t>(n < 0 ? -n : n);
  const bool negative = (a < 0) != (n < 0);
  if (twice > un || (twice == un && (q & 1) != 0)) q += negative ? -1 : 1;
  return q;
}

}  // namespace

// Writes `value` (of `type`) into an integer, float or BCD column of
// another type, refusing a value its type cannot hold.
static void WriteNumber(TDataQuery& query, TDataCursor& cursor, uint16_t column,
                        std::span<uint8_t> row, uint8_t type, const uint8_t* value) {
  const TFieldDescriptor& desc = cursor.GetFieldDesc(column);
  uint8_t out[40] = {};
  // The same type needs no conversion and no range check; the bytes go in as they are.
  if (desc.FieldType == type) {
    cursor.SetFieldData(column, row, value, ValueBytes(type));
    return;
  }
  switch (desc.FieldType) {
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER:
    case fldDATE:
    case fldTIME:
    case fldLARGEINT: {
      // A value that is not an integer loses its fraction toward zero: 2.9 becomes 2 and -2.9
      // becomes -2.
      const int64_t v =
          IsIntegerType(type) ? IntegerOf(type, value) : static_cast<int64_t>(FloatOf(type, value));
      bool fits = true;
      if (desc.FieldType == fldSMALLINT) fits = v >= INT16_MIN && v <= INT16_MAX;
      if (desc.FieldType == fldWORD) fits = v >= 0 && v <= UINT16_MAX;
      if (desc.FieldType == fldINTEGER || desc.FieldType == fldDATE || desc.FieldType == fldTIME)
        fits = v >= INT32_MIN && v <= INT32_MAX;
      // The check has to come before the narrowing casts below, which would wrap silently: 40000
      // stored as a SMALLINT would read back as -25536.
      if (!fits) query.RaiseExecutionError("Aggregate value out of range for column " + desc.Name);
      if (desc.FieldType == fldSMALLINT)
        Store(out, static_cast<int16_t>(v));
      else if (desc.FieldType == fldWORD)
        Store(out, static_cast<uint16_t>(v));
      else if (desc.FieldType == fldLARGEINT)
        Store(out, v);
      else
        Store(out, static_cast<int32_t>(v));
      break;
    }
    case fldBCD: {
      // BCD goes by way of Currency and is written with the column's own number of decimals, not
      // those of the source.
      const TBcd bcd = CurrencyToBcd(desc.Decimals, CurrencyOf(type, value));
      std::memcpy(out, bcd.data(), bcd.size());
      break;
    }
    default: Store(out, FloatOf(type, value));
  }
  cursor.SetFieldData(column, row, out, ValueBytes(desc.FieldType));
}

// Writes one non-NULL value as if its row were a group of one, which MergeIntoGroup can then add
// to another group. Callers deal with NULL first and do not come here for it. AVG and STDDEV may
// need helper columns: SumColumn for a second sum and CountColumn for the number of values.
void TDataQuery::WriteAggregateStart(const TResultField& field, std::span<uint8_t> row,
                                     uint8_t type, const uint8_t* value, size_t size) {
  TDataCursor& result = *TargetCursor;
  const uint16_t column = field.ResultColumn;
  const int32_t one = 1;
  switch (field.AggregateKind) {
    case akCount:
      // COUNT ignores the value itself; that it was not NULL is enough for a 1.
      result.SetFieldData(column, row, reinterpret_cast<const uint8_t*>(&one), 4);
      break;
    case akSum:
    case akRunSum: WriteNumber(*this, result, column, row, type, value); break;
    case akAvg:
      WriteNumber(*this, result, column, row, type, value);
      // Integers are also summed in 64 bits, since the visible column may be too narrow for the
      // sum of many values. For other types the helper gets 0, and their sum is kept in the result
      // column.
      if (field.SumColumn) {
        const int64_t wide = IsIntegerType(type) ? IntegerOf(type, value) : 0;
        result.SetFieldData(field.SumColumn, row, reinterpret_cast<const uint8_t*>(&wide), 8);
      }
      if (field.CountColumn)
        result.SetFieldData(field.CountColumn, row, reinterpret_cast<const uint8_t*>(&one), 4);
      break;
    // Until FinishAverages the result column holds the sum of squares and SumColumn the plain sum.
    // A value of 3 starts as 9, 3 and a count of 1.
    case akStdDev: {
      const double v = FloatOf(type, value);
      const double square = v * v;
      if (field.SumColumn)
        result.SetFieldData(field.SumColumn, row, reinterpret_cast<const uint8_t*>(&v), 8);
      result.SetFieldData(column, row, reinterpret_cast<const uint8_t*>(&square), 8);
      if (field.CountColumn)
        result.SetFieldData(field.CountColumn, row, reinterpret_cast<const uint8_t*>(&one), 4);
      break;
    }
    default:
      // MIN, MAX and plain columns keep the value as it is. Strings are copied with the given size
      // whatever the column's type, because WriteNumber handles numbers alone.
      if (type == fldSTRING || result.GetFieldDesc(column).FieldType == type)
        result.SetFieldData(column, row, value, size);
      else
        WriteNumber(*this, result, column, row, type, value);
  }
}

// Fills the columns that come straight from a source table, reading the current record of each.
// The plan, if there is one, writes the columns it covers first, and the loop takes the rest;
// expression columns are left to WriteExpressionColumns.
void TDataQuery::WriteSourceColumns(std::span<uint8_t> row, const TResultRowPlan* plan) {
  TDataCursor& result = *TargetCursor;
  std::vector<uint8_t>& value = SourceValue;
  if (plan) {
    plan->WriteCovered(row);
    if (plan->CoversAllValues()) return;
  }
  for (size_t i = 0; i < ResultFields.size(); ++i) {
    const TResultField& field = *ResultFields[i];
    if (field.IsExpression || (plan && plan->Covers(i))) continue;
    // COUNT(*) is settled before the source table is looked at, because it counts the row even
    // when there is no value to read.
    if (field.CountStar) {
      const int32_t one = 1;
      WriteAggregateStart(field, row, fldINTEGER, reinterpret_cast<const uint8_t*>(&one), 4);
      continue;
    }
    TSourceTable* table = field.SourceTable;
    // Without a cursor or a current record the column is not touched, so it keeps what the
    // caller's row buffer held.
    if (!table || !table->Cursor || table->RecordBuffer.empty()) continue;
    TDataCursor& source = *table->Cursor;
    const int32_t number = field.SourceFieldNumber();
    const TFieldDescriptor& desc = source.GetFieldDesc(number);
    std::span<uint8_t> record(table->RecordBuffer);
    if (desc.FieldType == fldBLOB) {
      // GetFieldData returns true for NULL. A NULL BLOB is passed over and the column in the row
      // stays as it was.
      if (source.GetFieldData(number, record)) continue;
      const int32_t size = source.OpenBlob(number, record, false, BlobRead);
      std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
      // The BLOB opened in the source must be freed on both ways out, so a failed read frees it
      // before the error travels on. The bytes are held in memory by then, and the result's BLOB
      // is opened after the source's is closed.
      try {
        if (size > 0) source.GetBlob(number, record, false, 0, size, bytes.data());
      } catch (...) {
        source.FreeBlob(number, record, false);
        throw;
      }
      source.FreeBlob(number, record, false);
      result.OpenBlob(field.ResultColumn, row, false, BlobReadWrite, true);
      result.PutBlob(field.ResultColumn, row, false, 0, size, bytes.data());
      continue;
    }
    // The buffer is a member that is used again for each value, so it is cleared here; otherwise
    // the tail of a longer earlier value would remain behind a shorter one.
    value.assign(static_cast<size_t>(desc.PhysicalSize) + 8, 0);
    if (source.GetFieldData(number, record, value)) {
      // Just the result column is set to NULL. The helper columns are not written, and
      // MergeIntoGroup does not read them for a NULL value.
      result.SetFieldData(field.ResultColumn, row, nullptr, 0);
      continue;
    }
    WriteAggregateStart(field, row, desc.FieldType, value.data(), desc.PhysicalSize);
  }
}

// Evaluates expression columns on the current source records. Expressions built on aggregates are
// left out, as they need the finished group and belong to WriteAggregateExpressionColumns. With
// constantsOnly just the columns without an aggregate and without a column reference are written,
// whose value needs no source row.
void TDataQuery::WriteExpressionColumns(std::span<uint8_t> row, bool constantsOnly) {
  TDataCursor& result = *TargetCursor;
  // The prepared expressions are kept by field position and dropped when the number of result
  // fields changes.
  if (PreparedExpressions.size() != ResultFields.size()) {
    PreparedExpressions.clear();
    PreparedExpressions.resize(ResultFields.size());
  }
  for (size_t i = 0; i < ResultFields.size(); ++i) {
    const TResultField& field = *ResultFields[i];
    if (!field.IsExpression || field.HasAggregates || !field.Expression) continue;
    const TExpToken* source = field.Expression.get();
    // For an aggregate it is the argument that is evaluated per row: SUM(a * 2) computes a * 2
    // here, and the summing is left to the merge.
    if (field.AggregateKind != akNone && source->GetArgument(0)) source = source->GetArgument(0);
    if (constantsOnly && (field.AggregateKind != akNone || ContainsColumnReference(source)))
      continue;
    // Prepared at first use and kept, so later rows pay for the evaluation alone.
    if (!PreparedExpressions[i]) PreparedExpressions[i] = PrepareSourceExpression(*source);
    TExpToken& node = *PreparedExpressions[i];
    EvaluateOnSources(node);
    if (node.DataType == fldBLOB) {
      if (node.IsNull) continue;
      int32_t size = node.Size;
      // The last byte of a memo value is not stored in the BLOB; an empty one stays at 0 instead
      // of going negative.
      if (node.SubType == fldstMEMO) size = std::max(size - 1, 0);
      result.OpenBlob(field.ResultColumn, row, false, BlobReadWrite, true);
      result.PutBlob(field.ResultColumn, row, false, 0, size, node.Value());
      continue;
    }
    if (node.IsNull) {
      result.SetFieldData(field.ResultColumn, row, nullptr, 0);
      continue;
    }
    // At most 512 bytes; a text cut there keeps its terminating zero.
    uint8_t bytes[MaxExpressionValue + 1] = {};
    const size_t size =
        std::min<size_t>(static_cast<size_t>(std::max(node.Size, 0)), MaxExpressionValue);
    std::memcpy(bytes, node.Value(), size);
    // Goes through the same start values as a plain column, so MergeIntoGroup need not know
    // whether an aggregate's argument was a column or an expression.
    WriteAggregateStart(field, row, node.DataType, bytes, size);
  }
}

// Evaluates expressions over aggregates, such as SUM(a) / COUNT(b), on the result row itself. The
// aggregates in that row must be final by then: before FinishAverages an AVG column still holds a
// sum, and the expression would use it.
void TDataQuery::WriteAggregateExpressionColumns(std::span<uint8_t> row) {
  TDataCursor& result = *TargetCursor;
  if (PreparedAggregateExpressions.size() != ResultFields.size()) {
    PreparedAggregateExpressions.clear();
    PreparedAggregateExpressions.resize(ResultFields.size());
  }
  for (size_t i = 0; i < ResultFields.size(); ++i) {
    const TResultField& field = *ResultFields[i];
    if (!field.HasAggregates || !field.Expression) continue;
    if (!PreparedAggregateExpressions[i])
      PreparedAggregateExpressions[i] = PrepareResultExpression(*field.Expression);
    TExpToken& node = *PreparedAggregateExpressions[i];
    EvaluateOnResult(node, row.data());
    if (node.IsNull) {
      result.SetFieldData(field.ResultColumn, row, nullptr, 0);
      continue;
    }
    uint8_t bytes[MaxExpressionValue + 1] = {};
    // A size below zero copies nothing, and a longer value is cut at 512 bytes; the buffer's extra
    // byte stays zero.
    const size_t size =
        std::min<size_t>(static_cast<size_t>(std::max(node.Size, 0)), MaxExpressionValue);
    std::memcpy(bytes, node.Value(), size);
    // The value is final, so it is written directly and not through WriteAggregateStart, which
    // would make a start value of it.
    if (node.DataType == fldSTRING ||
        result.GetFieldDesc(field.ResultColumn).FieldType == node.DataType)
      result.SetFieldData(field.ResultColumn, row, bytes, size);
    else
      WriteNumber(*this, result, field.ResultColumn, row, node.DataType, bytes);
  }
}

// A group whose values were all NULL can still have a NULL COUNT, for instance when a single row
// formed it and nothing was merged. SQL wants 0 there, while the other aggregates stay NULL.
void TDataQuery::ZeroNullCounts(std::span<uint8_t> row) {
  TDataCursor& result = *TargetCursor;
  const int32_t zero = 0;
  for (const auto& field : ResultFields)
    if (field->AggregateKind == akCount && result.GetFieldData(field->ResultColumn, row))
      result.SetFieldData(field->ResultColumn, row, reinterpret_cast<const uint8_t*>(&zero), 4);
}

// Adds a value to a column of the group. The value must already have the column's own type, which
// holds for callers that read it from the same column of another result row. A NULL in the group
// counts as no sum yet, so the value becomes the sum.
void TDataQuery::SumInto(const TResultField& field, uint16_t column, const uint8_t* value,
                         std::span<uint8_t> group) {
  TDataCursor& result = *TargetCursor;
  const TFieldDescriptor& desc = result.GetFieldDesc(column);
  const uint8_t type = desc.FieldType;
  const TCell g = ReadCell(result, column, group);
  uint8_t out[40] = {};
  if (g.Null) {
    std::memcpy(out, value, std::min<size_t>(sizeof out, desc.PhysicalSize));
  } else if (IsIntegerType(type)) {
    const int64_t a = IntegerOf(type, g.Bytes.data()), v = IntegerOf(type, value);
    int64_t sum = 0;
    // The addition is checked in 64 bits first and then against the column's type. In a SMALLINT
    // column 30000 + 5000 makes 35000, which fits 64 bits but is refused.
    const bool overflow = __builtin_add_overflow(a, v, &sum);
    const bool narrow = type != fldLARGEINT;
    if (overflow || (narrow && (sum < INT32_MIN || sum > INT32_MAX)) ||
        (type == fldSMALLINT && (sum < INT16_MIN || sum > INT16_MAX)) ||
        (type == fldWORD && (sum < 0 || sum > UINT16_MAX))) {
      // AVG keeps its sum in its wide column; this column only marks a value.
      if (field.AggregateKind != akAvg || !field.SumColumn)
        RaiseExecutionError("Aggregate value out of range for column " + desc.Name);
      // Keeping the old value leaves the column in range and not NULL. That is enough for
      // FinishAverages, which takes the sum from SumColumn.
      sum = a;
    }
    if (type == fldLARGEINT)
      Store(out, sum);
    else if (type == fldSMALLINT)
      Store(out, static_cast<int16_t>(sum));
    else if (type == fldWORD)
      Store(out, static_cast<uint16_t>(sum));
    else
      Store(out, static_cast<int32_t>(sum));
  } else if (type == fldBCD) {
    // BCD values are added as the raw 64-bit integers of Currency, so no binary fraction gets into
    // a decimal sum.
    int64_t sum = 0;
    if (__builtin_add_overflow(CurrencyOf(type, g.Bytes.data()).Raw(),
                               CurrencyOf(type, value).Raw(), &sum))
      RaiseExecutionError("Aggregate value out of range for column " + desc.Name);
    const TBcd bcd = CurrencyToBcd(desc.Decimals, Currency::FromRaw(sum));
    std::memcpy(out, bcd.data(), bcd.size());
  } else {
    // What remains is read as a double, so a column of another eight-byte type must not get here.
    Store(out, Load<double>(g.Bytes.data()) + Load<double>(value));
  }
  result.SetFieldData(column, group, out, desc.PhysicalSize);
}

// Turns the running-sum columns of a row into the total so far. `running` carries the totals from
// row to row, so rows must be passed in output order with the same buffer. Values 5, NULL, 3 come
// out as 5, 5, 8.
void TDataQuery::AddRunningSum(std::span<uint8_t> row, std::span<uint8_t> running) {
  TDataCursor& result = *TargetCursor;
  for (const auto& field : ResultFields) {
    if (field->AggregateKind != akRunSum) continue;
    const uint16_t column = field->ResultColumn;
    const TCell value = ReadCell(result, column, row);
    // Has to be read before SumInto, which gives the running column its first value.
    const bool before = !result.GetFieldData(column, running);
    if (!value.Null) SumInto(*field, column, value.Bytes.data(), running);
    // With no earlier total the row already shows the right thing: its own value as the first sum,
    // or NULL if nothing has been summed yet.
    if (!before) continue;
    const TCell total = ReadCell(result, column, running);
    result.SetFieldData(column, row, total.Bytes.data(), result.GetFieldDesc(column).PhysicalSize);
  }
}

// COUNT and integer sums merged where their values lie in the two rows:
// false when the column needs the general path.
static bool MergeInPlace(TDataQuery& query, const TResultField& field, const TFieldDescriptor& desc,
                         std::span<const uint8_t> row, std::span<uint8_t> group) {
  // Works directly on the slots, where the byte before a value is its presence byte, 0 for NULL.
  // This saves the reads and writes through the cursor for the commonest aggregates.
  const uint8_t kind = field.AggregateKind;
  const bool count = kind == akCount && desc.FieldType == fldINTEGER && desc.PhysicalSize == 4;
  const bool sum = (kind == akSum || kind == akRunSum) &&
                   ((desc.FieldType == fldINTEGER && desc.PhysicalSize == 4) ||
                    (desc.FieldType == fldLARGEINT && desc.PhysicalSize == 8));
  // The type and size were tested together because the code below loads and stores exactly 4 or 8
  // bytes. Columns without an ordinary slot in the record are sent to the general path.
  if ((!count && !sum) || desc.Computed || desc.FieldNo >= 0xFFFE) return false;
  const uint8_t* r = SlotValue(desc, row.data(), row.size());
  uint8_t* g = const_cast<uint8_t*>(SlotValue(desc, group.data(), group.size()));
  const bool rNull = r[-1] == 0;
  const bool gNull = g[-1] == 0;
  if (count) {
    if (rNull && !gNull) return true;
    // Adds 1 and not the row's own count, so the row must stand for a single candidate row, not
    // for a group already merged. Two NULLs give 0, a first value gives 1, and a group at 4 goes
    // to 5.
    const int32_t n = rNull ? 0 : (gNull ? 1 : Load<int32_t>(g) + 1);
    g[-1] = 1;
    Store(g, n);
    return true;
  }
  if (rNull) return true;
  int64_t total = 0;
  // A group without a sum takes the row's value. Otherwise the range is checked before anything is
  // stored, so a refused sum leaves the group's slot as it was.
  if (gNull) {
    total = IntegerOf(desc.FieldType, r);
  } else if (__builtin_add_overflow(IntegerOf(desc.FieldType, g), IntegerOf(desc.FieldType, r),
                                    &total) ||
             (desc.FieldType == fldINTEGER && (total < INT32_MIN || total > INT32_MAX))) {
    query.RaiseExecutionError("Aggregate value out of range for column " + desc.Name);
  }
  g[-1] = 1;
  if (desc.FieldType == fldLARGEINT)
    Store(g, total);
  else
    Store(g, static_cast<int32_t>(total));
  return true;
}

// Merges one candidate row, as written by WriteSourceColumns and WriteExpressionColumns, into its
// group. The row is left unchanged and the group holds unfinished values until FinishAverages. For
// STDDEV of 2 and 4 the group ends with squares 20, sum 6 and count 2.
void TDataQuery::MergeIntoGroup(std::span<const uint8_t> row, std::span<uint8_t> group) {
  TDataCursor& result = *TargetCursor;
  // Direct access needs both buffers to hold a whole record and no computed field in the result;
  // otherwise each column is read and written through the cursor.
  const bool inPlace = !result.AnyComputedField() && row.size() >= result.GetRecordBufferLength() &&
                       group.size() >= result.GetRecordBufferLength();
  for (const auto& fieldItem : ResultFields) {
    const TResultField& field = *fieldItem;
    // Columns without an aggregate keep the values of the row that started the group.
    if (field.AggregateKind == akNone) continue;
    const uint16_t column = field.ResultColumn;
    const TFieldDescriptor& desc = result.GetFieldDesc(column);
    if (inPlace && MergeInPlace(*this, field, desc, row, group)) continue;
    TCell r = ReadCell(result, column, row);
    TCell g = ReadCell(result, column, group);
    // NULL takes no part in an aggregate; it merely turns a COUNT without a value into 0. The jump
    // also passes over the helper columns, so AVG of 4, NULL and 8 is 12 / 2 = 6.
    if (r.Null) {
      if (field.AggregateKind == akCount && g.Null) {
        const int32_t zero = 0;
        result.SetFieldData(column, group, reinterpret_cast<const uint8_t*>(&zero), 4);
      }
      continue;
    }
    const uint8_t type = desc.FieldType;
    switch (field.AggregateKind) {
      case akCount: {
        const int32_t a = g.Null ? 1 : Load<int32_t>(g.Bytes.data()) + 1;
        result.SetFieldData(column, group, reinterpret_cast<const uint8_t*>(&a), 4);
        break;
      }
      case akMin:
      case akMax: {
        // The first value is taken without a comparison. After that an equal value does not
        // replace the group's, so among texts that compare equal the earlier one stays.
        bool take = g.Null;
        if (!take) {
          // Booleans and bytes are left as the first value had them.
          const int order = type == fldBOOLEAN ? 0
                                               : CompareValues(type, r.Bytes.data(), g.Bytes.data(),
                                                               LocaleID, false);
          take = field.AggregateKind == akMin ? order < 0 : order > 0;
        }
        if (take) result.SetFieldData(column, group, r.Bytes.data(), desc.PhysicalSize);
        break;
      }
      case akStdDev: {
        // Adds the squares; the plain sum and the count follow below in their helper columns.
        const double a =
            (g.Null ? 0.0 : Load<double>(g.Bytes.data())) + Load<double>(r.Bytes.data());
        result.SetFieldData(column, group, reinterpret_cast<const uint8_t*>(&a), 8);
        break;
      }
      default: SumInto(field, column, r.Bytes.data(), group); break;
    }
    if (field.AggregateKind == akStdDev && field.SumColumn) {
      const TCell rs = ReadCell(result, field.SumColumn, row);
      const TCell gs = ReadCell(result, field.SumColumn, group);
      const double a = (gs.Null ? 0.0 : Load<double>(gs.Bytes.data())) +
                       (rs.Null ? 0.0 : Load<double>(rs.Bytes.data()));
      result.SetFieldData(field.SumColumn, group, reinterpret_cast<const uint8_t*>(&a), 8);
    }
    if (field.AggregateKind == akAvg && field.SumColumn) {
      const TCell rs = ReadCell(result, field.SumColumn, row);
      const TCell gs = ReadCell(result, field.SumColumn, group);
      // This is the sum that FinishAverages divides for integers. It has 64 bits whatever the
      // result column's type, and going past them is an error.
      int64_t sum = 0;
      if (__builtin_add_overflow(gs.Null ? 0 : Load<int64_t>(gs.Bytes.data()),
                                 rs.Null ? 0 : Load<int64_t>(rs.Bytes.data()), &sum))
        RaiseExecutionError("Aggregate value out of range for column " + desc.Name);
      result.SetFieldData(field.SumColumn, group, reinterpret_cast<const uint8_t*>(&sum), 8);
    }
    if ((field.AggregateKind == akAvg || field.AggregateKind == akStdDev) && field.CountColumn) {
      const TCell c = ReadCell(result, field.CountColumn, group);
      // Counts non-NULL values alone, because rows with NULL have left the loop above.
      const int32_t n = (c.Null ? 0 : Load<int32_t>(c.Bytes.data())) + 1;
      result.SetFieldData(field.CountColumn, group, reinterpret_cast<const uint8_t*>(&n), 4);
    }
  }
}

// Turns the collected sums of a group into its averages and deviations, in place. It must run
// after the last merge, and once: a second pass over a float AVG would divide the average again.
void TDataQuery::FinishAverages(std::span<uint8_t> row) {
  TDataCursor& result = *TargetCursor;
  for (const auto& fieldItem : ResultFields) {
    const TResultField& field = *fieldItem;
    if (field.AggregateKind != akAvg && field.AggregateKind != akStdDev) continue;
    const uint16_t column = field.ResultColumn;
    const TCell value = ReadCell(result, column, row);
    // No value was ever merged, so the result stays NULL and is not made 0.
    if (value.Null) continue;
    const TCell count = field.CountColumn ? ReadCell(result, field.CountColumn, row) : TCell{};
    const int64_t n = count.Null ? 0 : Load<int32_t>(count.Bytes.data());
    const TFieldDescriptor& desc = result.GetFieldDesc(column);
    const uint8_t type = desc.FieldType;
    uint8_t out[40] = {};
    if (field.AggregateKind == akAvg) {
      if (IsIntegerType(type)) {
        int64_t sum = IntegerOf(type, value.Bytes.data());
        // The result column may have stopped following the sum when it ran out of range in
        // SumInto, so the wide column is preferred where there is one.
        if (field.SumColumn) {
          const TCell wide = ReadCell(result, field.SumColumn, row);
          sum = wide.Null ? 0 : Load<int64_t>(wide.Bytes.data());
        }
        // Integer averages are cut toward zero, unlike the BCD ones below: 7 / 2 gives 3. A count
        // of 0 gives 0 and avoids the division.
        const int64_t average = n == 0 ? 0 : sum / n;
        WriteNumber(*this, result, column, row, fldLARGEINT,
                    reinterpret_cast<const uint8_t*>(&average));
        continue;
      }
      if (type == fldBCD) {
        // The division is done on the raw integer and rounded to even on a tie, so the decimal
        // average does not pass through a double.
        const int64_t raw =
            n == 0 ? 0 : DivideHalfEven(CurrencyOf(type, value.Bytes.data()).Raw(), n);
        const TBcd bcd = CurrencyToBcd(desc.Decimals, Currency::FromRaw(raw));
        std::memcpy(out, bcd.data(), bcd.size());
      } else {
        Store(out, n == 0 ? 0.0 : Load<double>(value.Bytes.data()) / static_cast<double>(n));
      }
      result.SetFieldData(column, row, out, desc.PhysicalSize);
      continue;
    }
    const TCell sumCell = field.SumColumn ? ReadCell(result, field.SumColumn, row) : TCell{};
    const double s = sumCell.Null ? 0.0 : Load<double>(sumCell.Bytes.data());
    const double q = Load<double>(value.Bytes.data());
    // Sample deviation from the three sums: the squares less s * s / n, divided by n - 1, then the
    // root. For 2 and 4, 20 - 36 / 2 = 2, over 1, gives about 1.414.
    double d = n == 0 ? 0.0 : s * s / static_cast<double>(n);
    d = q - d;
    // Rounding can leave equal values a hair below zero: no NaN from that.
    if (d < 0) d = 0;
    // One value has no spread to measure, and n - 1 would be a division by zero, so the result is
    // 0.
    const double deviation = n <= 1 ? 0.0 : std::sqrt(d / static_cast<double>(n - 1));
    Store(out, deviation);
    // The deviation replaces the sum of squares in the result column; the helper columns keep
    // their contents.
    result.SetFieldData(column, row, out, 8);
  }
}

}  // namespace tolvan
