// The first n rows of a result's order (TOP n over a temporary ordering),
// kept in memory while candidate rows arrive: a row that cannot be among
// them is never written to the result table.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace tolvan {

class TDataCursor;
class TDataQuery;
class TKeyLayout;
class TResultAppender;
struct TFieldDescriptor;

class TTopRows {
 public:
  // `query`'s ORDER BY items over its result table's columns.
  TTopRows(const TDataQuery& query, TDataCursor& result, int64_t count);
  // Rows are offered in another order than the walk of a source index that
  // gives them their arrival (a scan in physical order): rows whose ORDER
  // BY values are equal are then told apart by their source records' keys
  // in that index (`layout`), read from `record` as each row is offered,
  // instead of by arrival, so that the rows kept and their order are the
  // walk's. Keys of one index always differ.
  void OrderTiesBy(std::shared_ptr<const TKeyLayout> layout, const std::vector<uint8_t>& record);
  // Keeps a copy of the row when it is among the first n so far.
  void Offer(std::span<const uint8_t> row);
  // The result column of the first ORDER BY item when its values are
  // compared where they lie in a row, 0 otherwise.
  int32_t FirstKeyColumn() const;
  // Whether Offer would drop a row whose first ORDER BY value is `value`
  // (the byte before it 0 for NULL; laid out as in the result row): n rows
  // are kept and it comes after the greatest of them on that value alone,
  // or equals it there with no further item (the later arrival then
  // decides, unless ties go by index keys). The row then need not be
  // built. False for nullptr. A
  // non-NULL value against a 32-bit integer bound, the usual case, is
  // compared here.
  bool Drops(const uint8_t* value) const {
    if (!value || !Bound_) return false;
    if (!BoundInt32_ || value[-1] == 0) return DropsCompared(value);
    int32_t x = 0;
    std::memcpy(&x, value, sizeof x);
    const int64_t order = BoundDescending_ ? BoundValue_ - x : x - BoundValue_;
    return order > 0 || (order == 0 && TiesDropped_);
  }
  // Appends the rows kept, in result order.
  void WriteTo(TResultAppender& result);

 private:
  struct TEntry {
    std::vector<uint8_t> Row;
    uint64_t Arrival = 0;
    std::vector<uint8_t> WalkKey;  // with OrderTiesBy
  };
  // One ORDER BY item over the result's columns, looked up once.
  struct TKeyItem {
    uint16_t Column;
    const TFieldDescriptor* Desc;
    bool Descending;
    bool InPlace;  // a number read where it lies in the row
  };

  // Result order: the ORDER BY keys (NULL first, descending items turned
  // round), then arrival (or the index keys standing for it), as the
  // result's RecordID orders equal keys.
  bool Before(const TEntry& a, const TEntry& b) const {
    return Before(a.Row, a.Arrival, a.WalkKey.data(), b.Row, b.Arrival, b.WalkKey.data());
  }
  bool Before(std::span<const uint8_t> a, uint64_t arrivalA, const uint8_t* walkA,
              std::span<const uint8_t> b, uint64_t arrivalB, const uint8_t* walkB) const;
  // The order of two values of `key` (NULL first), descending turned round.
  int Compare(const TKeyItem& key, const TFieldDescriptor& desc, const uint8_t* x, bool xNull,
              const uint8_t* y, bool yNull) const;
  // Finds Bound_ again after the kept rows changed.
  void NoteBound();
  // Drops for a value that is NULL or not compared as a 32-bit integer.
  bool DropsCompared(const uint8_t* value) const;

  const TDataQuery& Query_;
  TDataCursor& Result_;
  std::vector<TKeyItem> Keys_;
  size_t Count_;
  uint64_t Arrivals_ = 0;
  // A row whose first ORDER BY value equals the bound's, with no further
  // item, comes after every kept row: by arrival, not by index keys.
  bool TiesDropped_ = false;
  // OrderTiesBy's index and record, and the key of the row being offered.
  std::shared_ptr<const TKeyLayout> WalkLayout_;
  const std::vector<uint8_t>* WalkRecord_ = nullptr;
  std::vector<uint8_t> WalkKey_;
  std::vector<TEntry> Heap_;  // the greatest kept row on top
  // Once n rows are kept: the first ORDER BY value of the greatest of them
  // where it lies in its row (the byte before it 0 for NULL), and that
  // value as a whole number when it is one; null while fewer are kept or
  // the first item is not compared in place. Drops compares against it
  // without looking the value up in every candidate row.
  const uint8_t* Bound_ = nullptr;
  bool BoundInteger_ = false;
  int64_t BoundValue_ = 0;
  // The bound is a 32-bit integer (INTEGER, DATE, TIME) that is not NULL;
  // the first item descends.
  bool BoundInt32_ = false;
  bool BoundDescending_ = false;
  // Room for the two values a comparison reads, kept between comparisons.
  mutable std::vector<uint8_t> X_, Y_;
};

}  // namespace tolvan
