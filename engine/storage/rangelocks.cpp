#include "engine/storage/rangelocks.h"

#include <iterator>
#include <limits>
#include <utility>

namespace tolvan {

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// A positive length from a position that the last byte does not carry past
// the largest one.
bool ValidSpan(int64_t offset, int64_t length) {
  return offset >= 0 && length > 0 && offset <= kLargest - (length - 1);
}

}  // namespace

TRangeList::TRuns::iterator TRangeList::Holding(int64_t byte) {
  const auto run = Runs_.lower_bound(byte);
  return run != Runs_.end() && run->second.First <= byte ? run : Runs_.end();
}

TRangeList::TRuns::const_iterator TRangeList::Holding(int64_t byte) const {
  const auto run = Runs_.lower_bound(byte);
  return run != Runs_.end() && run->second.First <= byte ? run : Runs_.end();
}

TRangeList::TRuns::iterator TRangeList::SetLast(TRuns::iterator run, int64_t last) {
  // The node moves with its new key: nothing is allocated.
  const auto next = std::next(run);
  auto node = Runs_.extract(run);
  node.key() = last;
  return Runs_.insert(next, std::move(node));
}

TRangeList::TRuns::iterator TRangeList::Insert(TRuns::const_iterator hint, int64_t last, TRun run) {
  if (Spare_.empty()) return Runs_.emplace_hint(hint, last, run);
  Spare_.key() = last;
  Spare_.mapped() = run;
  return Runs_.insert(hint, std::move(Spare_));
}

TRangeList::TRuns::iterator TRangeList::Erase(TRuns::iterator run) {
  const auto next = std::next(run);
  Spare_ = Runs_.extract(run);
  return next;
}

bool TRangeList::CanAdd(int64_t offset, int64_t length) const {
  if (!ValidSpan(offset, length)) return false;
  const auto next = Runs_.lower_bound(offset);
  return next == Runs_.end() || next->second.First > offset + (length - 1);
}

bool TRangeList::Add(int64_t offset, int64_t length) {
  // A range of one byte is a byte: it may join the spans beside it.
  if (length == 1) return AddBytes(offset, 1);
  if (!CanAdd(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  Insert(Runs_.lower_bound(last), last, TRun{offset, false});
  ++Count_;
  return true;
}

bool TRangeList::AddBytes(int64_t offset, int64_t length) {
  if (!ValidSpan(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  const auto next = Runs_.lower_bound(offset);
  if (next != Runs_.end() && next->second.First <= last) return false;
  Count_ += static_cast<size_t>(length);
  // Record locks come one below the other: the new bytes mostly lie just
  // below a span, which then only moves its first byte.
  const bool joinsNext =
      next != Runs_.end() && next->second.Bytes && next->second.First == last + 1;
  const auto prev = next == Runs_.begin() ? Runs_.end() : std::prev(next);
  const bool joinsPrev = prev != Runs_.end() && prev->second.Bytes && prev->first == offset - 1;
  if (joinsNext) {
    next->second.First = joinsPrev ? prev->second.First : offset;
    if (joinsPrev) Erase(prev);
  } else if (joinsPrev) {
    SetLast(prev, last);
  } else {
    Insert(next, last, TRun{offset, true});
  }
  return true;
}

int64_t TRangeList::LengthAt(int64_t offset) const {
  const auto run = Holding(offset);
  if (run == Runs_.end()) return 0;
  if (run->second.Bytes) return 1;
  return run->second.First == offset ? run->first - offset + 1 : 0;
}

bool TRangeList::Remove(int64_t offset, int64_t* length) {
  const auto run = Holding(offset);
  if (run == Runs_.end()) return false;
  const int64_t last = run->first;
  TRun& held = run->second;
  if (!held.Bytes && held.First != offset) return false;
  if (length) *length = held.Bytes ? 1 : last - offset + 1;
  --Count_;
  if (!held.Bytes || held.First == last) {
    Erase(run);
  } else if (offset == held.First) {
    held.First = offset + 1;
  } else if (offset == last) {
    SetLast(run, offset - 1);
  } else {
    // A byte inside a span splits it in two.
    Insert(run, offset - 1, TRun{held.First, true});
    held.First = offset + 1;
  }
  return true;
}

bool TRangeList::Tiles(int64_t offset, int64_t length) const {
  if (offset < 0 || length <= 0 || offset > kLargest - length) return false;
  const int64_t last = offset + (length - 1);
  auto run = Holding(offset);
  if (run == Runs_.end() || (!run->second.Bytes && run->second.First != offset)) return false;
  // Each run from here on must start where the one before it ended; a span
  // of bytes ends a range at each of its bytes, a range only at its last.
  for (;;) {
    if (run->first >= last) return run->second.Bytes || run->first == last;
    const int64_t next = run->first + 1;
    if (++run == Runs_.end() || run->second.First != next) return false;
  }
}

void TRangeList::RemoveWithin(int64_t offset, int64_t length) {
  if (length <= 0) return;
  const int64_t last = offset > kLargest - length ? kLargest : offset + (length - 1);
  auto run = Runs_.lower_bound(offset);
  // A run that starts before the span: a range stays whole, a span of bytes
  // keeps the bytes before it (and after it, when it reaches past it).
  if (run != Runs_.end() && run->second.First < offset) {
    if (!run->second.Bytes) {
      ++run;
    } else if (run->first > last) {
      Count_ -= static_cast<size_t>(last - offset + 1);
      Insert(run, offset - 1, TRun{run->second.First, true});
      run->second.First = last + 1;
      return;
    } else {
      Count_ -= static_cast<size_t>(run->first - offset + 1);
      run = std::next(SetLast(run, offset - 1));
    }
  }
  while (run != Runs_.end() && run->second.First <= last) {
    if (run->second.Bytes && run->first > last) {
      Count_ -= static_cast<size_t>(last - run->second.First + 1);
      run->second.First = last + 1;
      return;
    }
    Count_ -= run->second.Bytes ? static_cast<size_t>(run->first - run->second.First + 1) : 1;
    run = Erase(run);
  }
}

}  // namespace tolvan
