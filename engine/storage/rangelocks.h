// Byte-range locks: the list of ranges one base file holds locked in this
// process, and the lock layout (where table, record and semaphore locks lie).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/enginesettings.h"

namespace tolvan {

// One locked range; End = Start + Length - 1.
struct TLockRange {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Length = 0;
};

// The ranges locked through one base file, sorted by start. A range that
// overlaps a listed one is refused, whoever asks: so two sessions or threads
// of one process exclude each other on the same file, as two processes do
// through the operating system. Not thread-safe; the base file's range lock
// guards it.
class TRangeList {
 public:
  // Binary search by start: true when a range starts exactly at `start`;
  // `index` is that range or the place where such a range belongs.
  bool FindRange(int64_t start, size_t& index) const;
  // Whether [offset, offset + length) can be added: a positive length, no
  // overflow, no overlap. Adjacent ranges are allowed.
  bool CanAdd(int64_t offset, int64_t length, size_t& index) const;
  // Adds the range when CanAdd allows it; answers whether it was added.
  bool Add(int64_t offset, int64_t length);
  // Removes the range that starts at `offset` (its length is not compared);
  // answers whether one was found, and its length in `length`.
  bool Remove(int64_t offset, int64_t* length = nullptr);
  // Inserts at an index that CanAdd answered for the same range.
  void InsertAt(size_t index, int64_t offset, int64_t length);
  void Clear() { Ranges_.clear(); }

  size_t Count() const { return Ranges_.size(); }
  const TLockRange& operator[](size_t i) const { return Ranges_[i]; }

 private:
  std::vector<TLockRange> Ranges_;
};

// Single lock positions within the engine's lock layout (enginesettings.h):
//
//   lock                      file       bytes
//   table list, read          lock file  1 byte at B - 65535 + r - 1 (r = 1..65534, random)
//   table list, write         lock file  [B - 65535, B)
//   transaction, slot n       lock file  1 byte at T - n            (n = 1..4096)
//   all transactions          lock file  [T - 4096, T)
//   read, slot n              lock file  1 byte at R - n*65535 + r - 1
//   write, slot n             lock file  [R - n*65535, R - n*65535 + 65535)
//   all writes                lock file  [R - 4096*65535, R)
//   record N                  data file  1 byte at B - N            (N = 1..M)
//   table                     data file  [B - M, B)
//   semaphore n               data file  1 byte at S - n            (n = 1..1024)
//
// with T = B - 65535, R = T - 4096, S = B - M.
inline int64_t TransLockByte(const TLockLayout& l, int32_t slot) { return l.TransBase - slot; }
inline int64_t SlotAreaStart(const TLockLayout& l, int32_t slot) {
  return l.ReadWriteBase - static_cast<int64_t>(slot) * l.SlotAreaLength;
}
inline int64_t RecordLockByte(const TLockLayout& l, int64_t record) {
  return l.DataFileBase - record;
}
inline int64_t SemaphoreLockByte(const TLockLayout& l, int32_t n) { return l.SemaphoreBase - n; }

}  // namespace tolvan
