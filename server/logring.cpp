/*
 * Stores, counts and copies out log records under one lock.
 */
#include "server/logring.h"

namespace tolvan {

void TLogRing::Add(const TLogRecord& record) {
  TLockGuard lock(Lock_);
  // Once full, each Add shifts the numbers Get takes: record 2 becomes record 1.
  if (Records_.size() == Capacity_) Records_.pop_front();
  Records_.push_back(record);
}

uint32_t TLogRing::Count() const {
  TLockGuard lock(Lock_);
  return static_cast<uint32_t>(Records_.size());
}

bool TLogRing::Get(uint32_t n, TLogRecord& record) const {
  TLockGuard lock(Lock_);
  if (n < 1 || n > Records_.size()) return false;
  record = Records_[n - 1];
  return true;
}

}  // namespace tolvan
