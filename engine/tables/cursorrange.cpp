// Key ranges of the active index: bounds from keys or from the first fields
// of records (padded low at the start, high at the end), and back to the
// whole index.
#include <algorithm>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

// A remote cursor notes the ranges it sent; the server's cursor holds them.
bool TDataCursor::IsRangeActive() const {
  if (IsRemote()) return RangeActive_;
  return Navigator_ && Navigator_->RangeActive();
}

void TDataCursor::ApplyRange(const uint8_t* low, const uint8_t* high, bool toBegin) {
  InRead([&] {
    Navigator_->SetRange(low, high);
    std::copy_n(low, KeySize_, LowKey_.begin());
    std::copy_n(high, KeySize_, HighKey_.begin());
    RefreshRangeOfFilters();
    if (toBegin) {
      SetToBegin();
    } else {
      RefindAfterRangeChange();
    }
    return true;
  });
}

void TDataCursor::SetRangeKeys(const uint8_t* startKey, const uint8_t* endKey) {
  // Physical order and the text index have no key order to cut.
  if (!Navigator_ && !RemoteKeyed_) Raise(TOLVAN_INDEXCORRUPT);
  std::vector<uint8_t> low(MaxKeyBufferSize, 0), high(MaxKeyBufferSize, 0);
  if (startKey) {
    std::copy_n(startKey, KeySize_, low.begin());
  } else {
    KeyLayout_->SetLowestKey(low.data());
  }
  if (endKey) {
    std::copy_n(endKey, KeySize_, high.begin());
  } else {
    KeyLayout_->SetHighestKey(high.data());
  }
  if (IsRemote()) {
    RemoteSetRange(low, 0, high, 0);
    return SetToBegin();
  }
  ApplyRange(low.data(), high.data(), true);
}

void TDataCursor::SetRange(bool rawKey, std::span<const uint8_t> start, uint32_t endFieldCount,
                           std::span<const uint8_t> end, uint32_t startFieldCount) {
  if (!Navigator_ && !RemoteKeyed_) Raise(TOLVAN_INDEXCORRUPT);
  for (std::span<const uint8_t> given : {start, end}) {
    if (given.empty()) continue;
    if (!rawKey) {
      CheckRecord(given);
    } else if (given.size() < KeySize_) {
      RaiseForIndex(TOLVAN_INVALIDKEY, IndexDesc_.Name);
    }
  }
  const uint32_t count = IndexDesc_.FieldCount;
  // An end left out is open: the lowest or highest key of the index, which
  // for a descending field is not the key of zeros.
  auto makeKey = [&](std::span<const uint8_t> given, uint32_t fields, bool high, uint8_t* key) {
    if (given.empty()) {
      high ? KeyLayout_->SetHighestKey(key) : KeyLayout_->SetLowestKey(key);
      return;
    }
    if (rawKey) {
      std::copy_n(given.begin(), KeySize_, key);
    } else {
      KeyLayout_->BuildKey(given.data(), RecordLength_, key);
    }
    fields = std::min(fields, count);
    if ((fields > 0 && fields < count) || !IndexDesc_.Unique) {
      const size_t length = ComparedKeyLength(IndexDesc_, fields == 0 ? count : fields, 0);
      high ? KeyLayout_->FillKeyHighFrom(key, length) : KeyLayout_->FillKeyLowFrom(key, length);
    }
  };
  std::vector<uint8_t> low(MaxKeyBufferSize, 0), high(MaxKeyBufferSize, 0);
  makeKey(start, startFieldCount, false, low.data());
  makeKey(end, endFieldCount, true, high.data());
  // The server gets the keys as made here, over the same field counts.
  if (IsRemote()) return RemoteSetRange(low, startFieldCount, high, endFieldCount);
  ApplyRange(low.data(), high.data(), false);
}

void TDataCursor::ResetRange() {
  if (IsRemote()) {
    RemoteMove(REQUEST_RESETRANGE, true, true);
    RangeActive_ = false;
    return;
  }
  if (!Navigator_) return;
  InRead([&] {
    Navigator_->ClearRange();
    LowKey_.fill(0);
    HighKey_.fill(0);
    RefreshRangeOfFilters();
    RefindAfterRangeChange();
    return true;
  });
}

void TDataCursor::RefindAfterRangeChange() {
  ResyncPosition();
  // A cursor that had no record (the set was empty) starts before the first
  // record of the new set rather than reporting it empty.
  if (Bof_ && Eof_) SetToBegin();
  if (!Bof_ && !Eof_) ReadCurrentRecord();
}

}  // namespace tolvan
