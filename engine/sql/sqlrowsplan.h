// How a canned result row is built from its candidate row, worked out once
// per generator run: bare columns whose value moves unchanged (or widened,
// or counted) from a source record's slot into the result record's slot
// without a lookup per value, and the float and decimal columns whose form
// is made canonical. Columns it does not cover take the general path.
#pragma once

#include <cstdint>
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
  // Makes the float and decimal columns of `row` canonical.
  void Canonical(std::span<uint8_t> row) const;

 private:
  enum class TStep : uint8_t { Copy, Widen, Count };
  struct TColumn {
    TStep Step;
    const TSourceTable* Table;  // nullptr for COUNT(*)
    const TFieldDescriptor* Source;
    const TFieldDescriptor* Target;
    // Not-null bytes of the two slots and the bytes a record must have to
    // hold the source slot; the target slot lies inside the result record.
    size_t SourceAt = 0, TargetAt = 0, SourceEnd = 0;
  };

  // Covers the column at place `i` when it qualifies.
  void Plan(const TResultField& field, size_t i);

  TDataCursor& Result_;
  std::vector<TColumn> Columns_;
  std::vector<bool> Covered_;
  std::vector<int32_t> Numbers_;  // float and decimal result columns
};

}  // namespace tolvan
