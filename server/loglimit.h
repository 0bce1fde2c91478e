// Rate limiting of the log: records of one kind (category) from one client
// address are written up to kRecordsPerWindow within kWindow, which begins
// with the first of them; further ones in that window are only counted,
// and when the window ends one record of that kind says how many were left
// out ("<message> (repeated K times)"). A client that reconnects in a loop
// or a flood of refused connections so costs a few records a minute
// instead of filling the log. Records without an address (the server's
// own) and the login and logout records, which say who used the server,
// are always written.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/serverlog.h"

namespace tolvan {

class TLogLimiter {
 public:
  static constexpr uint32_t kRecordsPerWindow = 10;
  static constexpr std::chrono::seconds kWindow{60};
  using TTime = std::chrono::steady_clock::time_point;

  // Whether `record` is written now. The summaries of windows ended by
  // `now` are appended to `summaries`, to be written before it.
  bool Admit(const TLogRecord& record, TTime now, std::vector<TLogRecord>& summaries);
  // Appends the summaries of the windows ended by `now` and forgets them.
  void Expire(TTime now, std::vector<TLogRecord>& summaries);

 private:
  struct TWindow {
    TTime Start;
    uint32_t Written = 0;
    uint32_t LeftOut = 0;
    TLogRecord Last;  // the last record left out
  };
  static bool Limited(const TLogRecord& record);

  std::map<std::pair<std::string, uint8_t>, TWindow> Windows_;
};

}  // namespace tolvan
