// One filter of a cursor: an expression over the table's columns or a
// callback, and the record bitmap of the physical records that pass it. The
// cursor owns its filters (at most 64) and shows the records that pass every
// active one (and lie in the range, when one is set).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/recordsbitmap.h"
#include "engine/expressions/exptree.h"
#include "engine/tables/cursor.h"

namespace tolvan {

// A cursor holds at most this many filters.
constexpr size_t MaxCursorFilters = 64;
// Optimisation levels of a filter expression node.
constexpr uint8_t FilterUnoptimized = 0;
constexpr uint8_t FilterPartlyOptimized = 1;
constexpr uint8_t FilterOptimized = 2;

class TFilter {
 public:
  TDataCursor* Cursor = nullptr;
  // The prepared tree of an expression filter (null for a callback filter);
  // `OwnedExpression` holds it when the filter frees it.
  TExpToken* Expression = nullptr;
  TExpTree OwnedExpression;
  void* UserData = nullptr;
  TFilterRecordCallback Callback;
  TRecordsBitmap RecordSet;
  bool Active = false;
  bool IsCallback = false;
  uint8_t OptimizeLevel = FilterUnoptimized;
  // Behind the other filters: unless optimised, computed only over the
  // records that pass the active filters in front of it.
  bool Deferred = false;
  uint32_t RemoteHandle = 0;
  bool Reordered = false;
};

}  // namespace tolvan
