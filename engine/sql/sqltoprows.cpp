#include "engine/sql/sqltoprows.h"

#include <algorithm>

#include "engine/sql/dataquery.h"
#include "engine/sql/sqlvalues.h"
#include "engine/tables/cursor.h"
#include "engine/tables/resultappend.h"

namespace tolvan {

using namespace sqlvalues;

namespace {

// ORDER BY items past this many take no part in the ordering index.
constexpr size_t MaxOrderKeys = 127;

}  // namespace

TTopRows::TTopRows(const TDataQuery& query, TDataCursor& result, int64_t count)
    : Query_(query), Result_(result), Count_(count < 0 ? 0 : static_cast<size_t>(count)) {}

bool TTopRows::Before(std::span<const uint8_t> a, uint64_t arrivalA, std::span<const uint8_t> b,
                      uint64_t arrivalB) const {
  size_t used = 0;
  for (const auto& item : Query_.OrderBy) {
    if (++used > MaxOrderKeys) break;
    const auto column = static_cast<uint16_t>(item->ColumnNumber);
    const TFieldDescriptor& desc = Result_.GetFieldDesc(column);
    const size_t room = std::max<size_t>(desc.PhysicalSize, 8) + 1;
    X_.assign(room, 0);
    Y_.assign(room, 0);
    const bool xNull = Result_.GetFieldData(column, a, X_);
    const bool yNull = Result_.GetFieldData(column, b, Y_);
    int order = 0;
    if (xNull || yNull)
      order = xNull == yNull ? 0 : (xNull ? -1 : 1);
    else
      order = CompareValues(desc.FieldType, X_.data(), Y_.data(), Query_.LocaleID,
                            Query_.OrderByNoCase);
    if (item->Descending) order = -order;
    if (order != 0) return order < 0;
  }
  return arrivalA < arrivalB;
}

void TTopRows::Offer(std::span<const uint8_t> row) {
  if (Count_ == 0) return;
  auto less = [this](const TEntry& a, const TEntry& b) { return Before(a, b); };
  const uint64_t arrival = Arrivals_++;
  if (Heap_.size() < Count_) {
    Heap_.push_back(TEntry{std::vector<uint8_t>(row.begin(), row.end()), arrival});
    std::push_heap(Heap_.begin(), Heap_.end(), less);
    return;
  }
  // A row that cannot be among the first n is not copied.
  if (!Before(row, arrival, Heap_.front().Row, Heap_.front().Arrival)) return;
  std::pop_heap(Heap_.begin(), Heap_.end(), less);
  Heap_.back().Row.assign(row.begin(), row.end());
  Heap_.back().Arrival = arrival;
  std::push_heap(Heap_.begin(), Heap_.end(), less);
}

void TTopRows::WriteTo(TResultAppender& result) {
  std::sort(Heap_.begin(), Heap_.end(),
            [this](const TEntry& a, const TEntry& b) { return Before(a, b); });
  for (TEntry& entry : Heap_) result.Append(entry.Row);
  Heap_.clear();
}

}  // namespace tolvan
