// Byte-range locks: the list of ranges one base file holds locked in this
// process, and the lock layout (where table, record and semaphore locks lie).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/storage/enginesettings.h"

namespace tolvan {

// The ranges locked through one base file. A range that overlaps a listed
// one is refused, whoever asks: so two sessions or threads of one process
// exclude each other on the same file, as two processes do through the
// operating system. A transaction holds a lock for every record it writes,
// thousands at a time, mostly neighbours: so the list keeps runs, not
// ranges. A run is either one range of any length, or a span of one-byte
// ranges (each still added, removed and counted alone) that grows at either
// end and splits where a byte inside it goes. Each operation costs a search
// among the runs and a change of one or two of them, whatever the number of
// bytes (how the runs are kept: rangelocks.cpp). Not thread-safe; the base
// file's range lock guards it.
class TRangeList {
 public:
  TRangeList();
  ~TRangeList();
  TRangeList(const TRangeList&) = delete;
  TRangeList& operator=(const TRangeList&) = delete;
  // Whether [offset, offset + length) can be added: a positive length, no
  // overflow, no overlap. Adjacent ranges are allowed.
  bool CanAdd(int64_t offset, int64_t length) const;
  // Adds the range when CanAdd allows it; answers whether it was added.
  bool Add(int64_t offset, int64_t length);
  // Adds the `length` single bytes from `offset` on, each a range of its
  // own; only when CanAdd(offset, length) allows the span (else nothing is
  // added). Answers whether they were added.
  bool AddBytes(int64_t offset, int64_t length);
  // The length of the range that starts at `offset`; 0 when none does.
  int64_t LengthAt(int64_t offset) const;
  // Removes the range that starts at `offset` (its length is not compared);
  // answers whether one was found, and its length in `length`.
  bool Remove(int64_t offset, int64_t* length = nullptr);
  // Whether the listed ranges cover [offset, offset + length) exactly: one
  // starts at `offset`, each next one where the last ends, and the last
  // ends at offset + length.
  bool Tiles(int64_t offset, int64_t length) const;
  // Whether exactly `count` ranges lie inside [offset, offset + length)
  // (each byte of a span one) and none reaches past either end of it.
  bool OnlyWithin(int64_t offset, int64_t length, size_t count) const;
  // Removes every range that starts inside [offset, offset + length).
  void RemoveWithin(int64_t offset, int64_t length);
  void Clear();

  // The number of ranges listed (each byte of a span counts as one).
  size_t Count() const { return Count_; }

 private:
  // The runs, kept where only rangelocks.cpp sees them.
  struct TRuns;

  std::unique_ptr<TRuns> Runs_;
  size_t Count_ = 0;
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
//   holder of record N waits  data file  1 byte at S - 1024 - N     (N = 1..M)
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
inline int64_t HolderWaitingByte(const TLockLayout& l, int64_t record) {
  return l.SemaphoreBase - MAX_SEMAPHORES - record;
}

}  // namespace tolvan
