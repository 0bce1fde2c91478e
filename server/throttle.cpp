#include "server/throttle.h"

namespace tolvan {

void TLoginThrottle::Forget(std::chrono::steady_clock::time_point now) {
  // Entries with nothing to remember go, so the map stays as small as the
  // set of addresses currently misbehaving.
  for (auto it = Entries_.begin(); it != Entries_.end();) {
    auto& e = it->second;
    while (!e.Refusals.empty() && now - e.Refusals.front() >= kWindow) e.Refusals.pop_front();
    if (e.Refusals.empty() && now >= e.BlockedUntil)
      it = Entries_.erase(it);
    else
      ++it;
  }
}

bool TLoginThrottle::Blocked(const std::string& address) {
  TLockGuard lock(Lock_);
  const auto now = Clock_();
  Forget(now);
  auto it = Entries_.find(address);
  return it != Entries_.end() && now < it->second.BlockedUntil;
}

bool TLoginThrottle::Refused(const std::string& address) {
  TLockGuard lock(Lock_);
  const auto now = Clock_();
  Forget(now);
  TEntry& e = Entries_[address];
  e.Refusals.push_back(now);
  if (e.Refusals.size() >= static_cast<size_t>(kMaxRefusals)) {
    e.BlockedUntil = now + kBlock;
    e.Refusals.clear();
    return true;
  }
  return false;
}

}  // namespace tolvan
