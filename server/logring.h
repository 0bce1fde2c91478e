// The newest log records of a host, kept in a ring of fixed size so that an
// administrator can page through them; the oldest go first. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/base/annotatedmutex.h"
#include "server/serverlog.h"

namespace tolvan {

class TLogRing {
 public:
  explicit TLogRing(size_t capacity) : Capacity_(capacity == 0 ? 1 : capacity) {}

  void Add(const TLogRecord& record);
  uint32_t Count() const;
  // Record `n`, 1 the oldest kept; false beyond the records kept.
  bool Get(uint32_t n, TLogRecord& record) const;

 private:
  const size_t Capacity_;
  mutable TMutex Lock_;
  std::deque<TLogRecord> Records_ LUMEN_GUARDED_BY(Lock_);
};

}  // namespace tolvan
