#include "engine/storage/rangelocks.h"

#include <limits>

namespace tolvan {

bool TRangeList::FindRange(int64_t start, size_t& index) const {
  size_t lo = 0;
  size_t hi = Ranges_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (Ranges_[mid].Start < start) {
      lo = mid + 1;
    } else if (Ranges_[mid].Start > start) {
      hi = mid;
    } else {
      index = mid;
      return true;
    }
  }
  index = lo;
  return false;
}

bool TRangeList::CanAdd(int64_t offset, int64_t length, size_t& index) const {
  if (offset < 0 || length <= 0) return false;
  if (offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
  int64_t end = offset + (length - 1);
  if (FindRange(offset, index)) return false;
  if (index > 0 && Ranges_[index - 1].End >= offset) return false;
  if (index < Ranges_.size() && end >= Ranges_[index].Start) return false;
  return true;
}

bool TRangeList::Add(int64_t offset, int64_t length) {
  size_t index = 0;
  if (!CanAdd(offset, length, index)) return false;
  InsertAt(index, offset, length);
  return true;
}

void TRangeList::InsertAt(size_t index, int64_t offset, int64_t length) {
  Ranges_.insert(Ranges_.begin() + static_cast<std::ptrdiff_t>(index),
                 TLockRange{offset, offset + (length - 1), length});
}

bool TRangeList::Remove(int64_t offset, int64_t* length) {
  size_t index = 0;
  if (!FindRange(offset, index)) return false;
  if (length) *length = Ranges_[index].Length;
  Ranges_.erase(Ranges_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace tolvan
