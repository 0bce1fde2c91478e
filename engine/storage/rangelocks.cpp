#include "engine/storage/rangelocks.h"

#include <iterator>
#include <limits>

namespace tolvan {

bool TRangeList::CanAdd(int64_t offset, int64_t length) const {
  if (offset < 0 || length <= 0) return false;
  if (offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
  const int64_t end = offset + (length - 1);
  const auto next = NextFrom(offset);
  if (next != Lengths_.end() && next->first <= end) return false;
  if (next == Lengths_.begin()) return true;
  const auto& [start, held] = *std::prev(next);
  return start + (held - 1) < offset;
}

bool TRangeList::Add(int64_t offset, int64_t length) {
  if (!CanAdd(offset, length)) return false;
  Last_ = Lengths_.emplace_hint(NextFrom(offset), offset, length);
  return true;
}

bool TRangeList::AddBytes(int64_t offset, int64_t length) {
  if (!CanAdd(offset, length)) return false;
  // Each byte lies just below the one added before it: the hint of the
  // last added range finds its place at once.
  for (int64_t byte = offset + (length - 1); byte >= offset; --byte) {
    Last_ = Lengths_.emplace_hint(NextFrom(byte), byte, 1);
  }
  return true;
}

TRangeList::TLengths::const_iterator TRangeList::NextFrom(int64_t offset) const {
  if (Last_ != Lengths_.end() && Last_->first >= offset &&
      (Last_ == Lengths_.begin() || std::prev(Last_)->first < offset)) {
    return Last_;
  }
  return Lengths_.lower_bound(offset);
}

int64_t TRangeList::LengthAt(int64_t offset) const {
  const auto it = Lengths_.find(offset);
  return it == Lengths_.end() ? 0 : it->second;
}

bool TRangeList::Remove(int64_t offset, int64_t* length) {
  const auto it = Lengths_.find(offset);
  if (it == Lengths_.end()) return false;
  if (length) *length = it->second;
  Last_ = Lengths_.end();
  Lengths_.erase(it);
  return true;
}

bool TRangeList::Tiles(int64_t offset, int64_t length) const {
  if (offset < 0 || length <= 0 || offset > std::numeric_limits<int64_t>::max() - length) {
    return false;
  }
  const int64_t end = offset + length;
  int64_t next = offset;
  for (auto it = Lengths_.find(offset); it != Lengths_.end() && it->first == next; ++it) {
    next += it->second;
    if (next >= end) return next == end;
  }
  return false;
}

void TRangeList::RemoveWithin(int64_t offset, int64_t length) {
  if (length <= 0) return;
  const auto first = Lengths_.lower_bound(offset);
  const auto last = offset > std::numeric_limits<int64_t>::max() - length
                        ? Lengths_.end()
                        : Lengths_.lower_bound(offset + length);
  Last_ = Lengths_.end();
  Lengths_.erase(first, last);
}

}  // namespace tolvan
