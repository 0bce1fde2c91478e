// How a canned result row is built from its candidate row, worked out once
// per generator run: bare columns whose value moves unchanged (or widened,
// or counted) from a source record's slot into the result record's slot
// without a lookup per value, and the float and decimal columns whose form
// is made canonical. Columns it does not cover take the general path.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tolvan {

class TDataCursor;
class TDataQuery;
class TResultField;
class TSourceTable;
struct TFieldDescriptor;

class TResultRowPlan {
 public:
  TResultRowPlan(const TDataQuery& query, TDataCursor& result);

  // Writes the covered bare columns of `row` from the source records.
  void WriteCovered(std::span<uint8_t> row) const;
  // Whether the bare column at this place of the query's result fields is
  // written by WriteCovered.
  bool Covers(size_t field) const { return field < Covered_.size() && Covered_[field]; }
  // Whether WriteCovered writes every column that is not an expression:
  // then no column is left for the general path.
  bool CoversAllValues() const { return CoversAllValues_; }
  // Makes the float and decimal columns of `row` canonical.
  void Canonical(std::span<uint8_t> row) const;
  // The place of result column `column` among the columns WriteCovered
  // copies unchanged from a source record, -1 when it is not one of them.
  int CopiedColumn(int32_t column) const;
  // Where WriteCovered reads copied column `copied` (CopiedColumn's
  // answer) in its source record now: the value's bytes, the byte before
  // them 0 for NULL. nullptr when the source has no record.
  const uint8_t* CopiedValue(int copied) const;
  // Writes copied column `copied` at `out` as WriteCovered would leave its
  // slot, told apart from every other value: 0 for NULL (a source without
  // a record leaves the slot NULL as InitRecord made it), else 1 and the
  // value's bytes. Answers the bytes written, at most CopiedValueRoom.
  size_t WriteCopiedValue(int copied, char* out) const;
  size_t CopiedValueRoom(int copied) const;
  // WriteCopiedValue's bytes for a column whose room is at most a word,
  // packed from the word's low byte up (zero above them) in registers
  // rather than written and read back; `length` receives their count.
  uint64_t CopiedWord(int copied, size_t& length) const {
    const TColumn& column = Columns_[static_cast<size_t>(copied)];
    // A record that holds the whole slot: the value where it lies.
    if (column.Record->size() < column.SourceEnd || column.Size != 4)
      return OtherCopiedWord(column, length);
    const uint8_t* value = column.Record->data() + column.SourceAt + 1;
    if (value[-1] == 0) {
      length = 1;
      return 0;
    }
    uint32_t bytes = 0;
    std::memcpy(&bytes, value, 4);
    length = 5;
    return 1 | (uint64_t{bytes} << 8);
  }
  // Whether Canonical changes any column.
  bool HasCanonicalColumns() const { return !Numbers_.empty(); }

 private:
  enum class TStep : uint8_t { Copy, Widen, Count };
  struct TColumn {
    TStep Step;
    int32_t Column;             // the result column
    const TSourceTable* Table;  // nullptr for COUNT(*)
    const TFieldDescriptor* Source;
    const TFieldDescriptor* Target;
    // Not-null bytes of the two slots and the bytes a record must have to
    // hold the source slot; the target slot lies inside the result record.
    size_t SourceAt = 0, TargetAt = 0, SourceEnd = 0;
    // The source table's record buffer and the value's bytes (the target's
    // physical size).
    const std::vector<uint8_t>* Record = nullptr;
    size_t Size = 0;
  };

  // Covers the column at place `i` when it qualifies.
  void Plan(const TResultField& field, size_t i);
  // The value of `column` in its source record, as CopiedValue.
  static const uint8_t* SourceValue(const TColumn& column);
  // CopiedWord for a value of another size or a record that does not hold
  // the slot whole.
  static uint64_t OtherCopiedWord(const TColumn& column, size_t& length);

  TDataCursor& Result_;
  std::vector<TColumn> Columns_;
  std::vector<bool> Covered_;
  bool CoversAllValues_ = false;
  std::vector<int32_t> Numbers_;  // float and decimal result columns
};

}  // namespace tolvan
