// Refusal counting per client address: ten refused logins (a wrong password,
// or no administrator on the admin port) from one address within ten
// minutes refuse that address for fifteen.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "engine/base/annotatedmutex.h"
#include "server/sessions.h"

namespace tolvan {

class TLoginThrottle {
 public:
  static constexpr int kMaxRefusals = 10;
  static constexpr std::chrono::minutes kWindow{10};
  static constexpr std::chrono::minutes kBlock{15};

  explicit TLoginThrottle(TServerClock clock) : Clock_(std::move(clock)) {}

  bool Blocked(const std::string& address);
  // Counts a refusal; true when it blocks the address (the caller logs it).
  bool Refused(const std::string& address);

 private:
  struct TEntry {
    std::deque<std::chrono::steady_clock::time_point> Refusals;
    std::chrono::steady_clock::time_point BlockedUntil{};
  };
  void Forget(std::chrono::steady_clock::time_point now) LUMEN_REQUIRES(Lock_);

  TServerClock Clock_;
  TMutex Lock_;
  std::map<std::string, TEntry> Entries_ LUMEN_GUARDED_BY(Lock_);
};

}  // namespace tolvan
