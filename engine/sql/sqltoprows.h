// The first n rows of a result's order (TOP n over a temporary ordering),
// kept in memory while candidate rows arrive: a row that cannot be among
// them is never written to the result table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tolvan {

class TDataCursor;
class TDataQuery;
class TResultAppender;
struct TFieldDescriptor;

class TTopRows {
 public:
  // `query`'s ORDER BY items over its result table's columns.
  TTopRows(const TDataQuery& query, TDataCursor& result, int64_t count);
  // Keeps a copy of the row when it is among the first n so far.
  void Offer(std::span<const uint8_t> row);
  // Appends the rows kept, in result order.
  void WriteTo(TResultAppender& result);

 private:
  struct TEntry {
    std::vector<uint8_t> Row;
    uint64_t Arrival = 0;
  };
  // Result order: the ORDER BY keys (NULL first, descending items turned
  // round), then arrival, as the result's RecordID orders equal keys.
  bool Before(const TEntry& a, const TEntry& b) const {
    return Before(a.Row, a.Arrival, b.Row, b.Arrival);
  }
  bool Before(std::span<const uint8_t> a, uint64_t arrivalA, std::span<const uint8_t> b,
              uint64_t arrivalB) const;

  // One ORDER BY item over the result's columns, looked up once.
  struct TKeyItem {
    uint16_t Column;
    const TFieldDescriptor* Desc;
    bool Descending;
    bool InPlace;  // a number read where it lies in the row
  };

  const TDataQuery& Query_;
  TDataCursor& Result_;
  std::vector<TKeyItem> Keys_;
  size_t Count_;
  uint64_t Arrivals_ = 0;
  std::vector<TEntry> Heap_;  // the greatest kept row on top
  // Room for the two values a comparison reads, kept between comparisons.
  mutable std::vector<uint8_t> X_, Y_;
};

}  // namespace tolvan
