/*
 * Selects the rows TOP n keeps by holding them in a heap whose root is the last kept row in result
 * order. The constructor looks up the ORDER BY columns once; Offer fills the heap to n rows and
 * from then on replaces the root whenever a new row sorts before it. After each change NoteBound
 * records the root's first key value, against which Drops can reject a candidate before its row is
 * built. OrderTiesBy, where used, belongs before the first Offer, and WriteTo sorts, appends and
 * clears the kept rows.
 */
#include "engine/sql/sqltoprows.h"

#include <algorithm>

#include "engine/sql/dataquery.h"
#include "engine/sql/sqlvalues.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/resultappend.h"

namespace tolvan {

using namespace sqlvalues;

namespace {

// ORDER BY items past this many take no part in the ordering index.
constexpr size_t MaxOrderKeys = 127;

}  // namespace

TTopRows::TTopRows(const TDataQuery& query, TDataCursor& result, int64_t count)
    : Query_(query), Result_(result), Count_(count < 0 ? 0 : static_cast<size_t>(count)) {
  for (const auto& item : Query_.OrderBy) {
    if (Keys_.size() >= MaxOrderKeys) break;
    const auto column = static_cast<uint16_t>(item->ColumnNumber);
    Keys_.push_back(TKeyItem{column, nullptr, item->Descending, false});
    try {
      const TFieldDescriptor& desc = Result_.GetFieldDesc(column);
      Keys_.back().Desc = &desc;
      // Only a stored, uncomputed number wide enough for its type can be read straight from the
      // row; other columns go through GetFieldData in Before.
      Keys_.back().InPlace = desc.FieldNo != 0xFFFF && desc.FieldNo != 0xFFFE && !desc.Computed &&
                             (IsIntegerType(desc.FieldType) || desc.FieldType == fldFLOAT ||
                              desc.FieldType == fldTIMESTAMP) &&
                             desc.PhysicalSize >= ValueBytes(desc.FieldType);
    } catch (const ETOLVANEngineError&) {
      // Raised again by the first comparison, as before.
    }
  }
  TiesDropped_ = Keys_.size() == 1;
}

void TTopRows::OrderTiesBy(std::shared_ptr<const TKeyLayout> layout,
                           const std::vector<uint8_t>& record) {
  WalkLayout_ = std::move(layout);
  // Only the address is kept, so the record has to outlive the offers and hold the matching source
  // record at each one.
  WalkRecord_ = &record;
  WalkKey_.assign(WalkLayout_->KeySize(), 0);
  TiesDropped_ = false;
}

bool TTopRows::Before(std::span<const uint8_t> a, uint64_t arrivalA, const uint8_t* walkA,
                      std::span<const uint8_t> b, uint64_t arrivalB, const uint8_t* walkB) const {
  for (const TKeyItem& key : Keys_) {
    const TFieldDescriptor& desc = key.Desc ? *key.Desc : Result_.GetFieldDesc(key.Column);
    const uint8_t* x = nullptr;
    const uint8_t* y = nullptr;
    bool xNull = false;
    bool yNull = false;
    if (key.InPlace) {
      x = FieldValue(desc, a.data(), a.size());
      y = FieldValue(desc, b.data(), b.size());
      xNull = x[-1] == 0;
      yNull = y[-1] == 0;
    } else {
      const size_t room = std::max<size_t>(desc.PhysicalSize, 8) + 1;
      X_.assign(room, 0);
      Y_.assign(room, 0);
      xNull = Result_.GetFieldData(key.Column, a, X_);
      yNull = Result_.GetFieldData(key.Column, b, Y_);
      x = X_.data();
      y = Y_.data();
    }
    const int order = Compare(key, desc, x, xNull, y, yNull);
    if (order != 0) return order < 0;
  }
  if (WalkLayout_) {
    const int order = WalkLayout_->CompareKeys(walkA, walkB, WalkKey_.size());
    if (order != 0) return order < 0;
  }
  // Arrival numbers are unique, so two different rows never compare as equal and the order is
  // total.
  return arrivalA < arrivalB;
}

int TTopRows::Compare(const TKeyItem& key, const TFieldDescriptor& desc, const uint8_t* x,
                      bool xNull, const uint8_t* y, bool yNull) const {
  int order = 0;
  if (xNull || yNull)
    order = xNull == yNull ? 0 : (xNull ? -1 : 1);
  else
    order = CompareValues(desc.FieldType, x, y, Query_.LocaleID, Query_.OrderByNoCase);
  // Turning the sign also turns NULL round: it comes first ascending and last descending.
  return key.Descending ? -order : order;
}

int32_t TTopRows::FirstKeyColumn() const {
  return !Keys_.empty() && Keys_.front().InPlace ? Keys_.front().Column : 0;
}

bool TTopRows::DropsCompared(const uint8_t* value) const {
  const TKeyItem& key = Keys_.front();
  const bool null = value[-1] == 0;
  const bool boundNull = Bound_[-1] == 0;
  int order = 0;
  if (BoundInteger_ && !null && !boundNull) {
    const int64_t x = IntegerOf(key.Desc->FieldType, value);
    order = x < BoundValue_ ? -1 : (x > BoundValue_ ? 1 : 0);
    if (key.Descending) order = -order;
  } else {
    order = Compare(key, *key.Desc, value, null, Bound_, boundNull);
  }
  // With a bound of 10 ascending, 11 is dropped and 9 is not; 10 is dropped only when no further
  // item or index key could still place it earlier.
  return order > 0 || (order == 0 && TiesDropped_);
}

void TTopRows::NoteBound() {
  Bound_ = nullptr;
  BoundInteger_ = false;
  BoundInt32_ = false;
  if (Count_ == 0 || Heap_.size() < Count_ || FirstKeyColumn() == 0) return;
  const TKeyItem& key = Keys_.front();
  const TEntry& greatest = Heap_.front();
  // Points into the root's own row buffer, which heap changes can move or free, so the bound has
  // to be found again after each of them.
  Bound_ = FieldValue(*key.Desc, greatest.Row.data(), greatest.Row.size());
  BoundInteger_ = IsIntegerType(key.Desc->FieldType) && Bound_[-1] != 0;
  if (BoundInteger_) BoundValue_ = IntegerOf(key.Desc->FieldType, Bound_);
  // IntegerOf reads every other integer type as 32 bits.
  const uint8_t type = key.Desc->FieldType;
  BoundInt32_ =
      BoundInteger_ && type != fldSMALLINT && type != fldWORD && type != fldLARGEINT;
  BoundDescending_ = key.Descending;
}

void TTopRows::Offer(std::span<const uint8_t> row) {
  if (Count_ == 0) return;
  auto less = [this](const TEntry& a, const TEntry& b) { return Before(a, b); };
  const uint64_t arrival = Arrivals_++;
  // Built before any comparison, since both the copy kept and the test against the root use
  // WalkKey_.
  if (WalkLayout_) WalkLayout_->BuildKey(WalkRecord_->data(), WalkRecord_->size(), WalkKey_.data());
  if (Heap_.size() < Count_) {
    Heap_.push_back(TEntry{std::vector<uint8_t>(row.begin(), row.end()), arrival, WalkKey_});
    std::push_heap(Heap_.begin(), Heap_.end(), less);
    NoteBound();
    return;
  }
  // A row that cannot be among the first n is not copied.
  const TEntry& greatest = Heap_.front();
  if (!Before(row, arrival, WalkKey_.data(), greatest.Row, greatest.Arrival,
              greatest.WalkKey.data()))
    return;
  // Moves the greatest row to the back, where its buffers are reused for the new one. With n = 3
  // and 2, 5, 9 kept, an offered 4 takes the place of 9 and 5 becomes the root.
  std::pop_heap(Heap_.begin(), Heap_.end(), less);
  Heap_.back().Row.assign(row.begin(), row.end());
  Heap_.back().Arrival = arrival;
  Heap_.back().WalkKey = WalkKey_;
  std::push_heap(Heap_.begin(), Heap_.end(), less);
  NoteBound();
}

void TTopRows::WriteTo(TResultAppender& result) {
  std::sort(Heap_.begin(), Heap_.end(),
            [this](const TEntry& a, const TEntry& b) { return Before(a, b); });
  for (TEntry& entry : Heap_) result.Append(entry.Row);
  Heap_.clear();
  // The rows are gone, so this resets the bound to null and Drops rejects nothing.
  NoteBound();
}

}  // namespace tolvan
