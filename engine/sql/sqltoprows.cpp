#include "engine/sql/sqltoprows.h"

#include <algorithm>

#include "engine/sql/dataquery.h"
#include "engine/sql/sqlvalues.h"
#include "engine/tables/cursor.h"

namespace tolvan {

using namespace sqlvalues;

namespace {

// ORDER BY items past this many take no part in the ordering index.
constexpr size_t MaxOrderKeys = 127;

}  // namespace

TTopRows::TTopRows(const TDataQuery& query, TDataCursor& result, int64_t count)
    : Query_(query), Result_(result), Count_(count < 0 ? 0 : static_cast<size_t>(count)) {}

bool TTopRows::Before(const TEntry& a, const TEntry& b) const {
  size_t used = 0;
  for (const auto& item : Query_.OrderBy) {
    if (++used > MaxOrderKeys) break;
    const auto column = static_cast<uint16_t>(item->ColumnNumber);
    const TCell x = ReadCell(Result_, column, a.Row);
    const TCell y = ReadCell(Result_, column, b.Row);
    int order = 0;
    if (x.Null || y.Null)
      order = x.Null == y.Null ? 0 : (x.Null ? -1 : 1);
    else
      order = CompareValues(Result_.GetFieldDesc(column).FieldType, x.Bytes.data(), y.Bytes.data(),
                            Query_.LocaleID, Query_.OrderByNoCase);
    if (item->Descending) order = -order;
    if (order != 0) return order < 0;
  }
  return a.Arrival < b.Arrival;
}

void TTopRows::Offer(std::span<const uint8_t> row) {
  if (Count_ == 0) return;
  TEntry entry{std::vector<uint8_t>(row.begin(), row.end()), Arrivals_++};
  auto less = [this](const TEntry& a, const TEntry& b) { return Before(a, b); };
  if (Heap_.size() < Count_) {
    Heap_.push_back(std::move(entry));
    std::push_heap(Heap_.begin(), Heap_.end(), less);
    return;
  }
  if (!Before(entry, Heap_.front())) return;
  std::pop_heap(Heap_.begin(), Heap_.end(), less);
  Heap_.back() = std::move(entry);
  std::push_heap(Heap_.begin(), Heap_.end(), less);
}

void TTopRows::WriteTo(TDataCursor& result) {
  std::sort(Heap_.begin(), Heap_.end(),
            [this](const TEntry& a, const TEntry& b) { return Before(a, b); });
  for (TEntry& entry : Heap_) AppendResultRow(result, entry.Row);
  Heap_.clear();
}

}  // namespace tolvan
