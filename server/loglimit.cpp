/*
 * Counts limited records per address and category in timed windows; Admit expires old windows
 * before it looks up its own, so a late record starts a fresh one.
 */
#include "server/loglimit.h"

namespace tolvan {

namespace {

constexpr size_t kMessageLength = 255;

TLogRecord Summary(const TLogRecord& last, uint32_t leftOut) {
  TLogRecord summary = last;
  const std::string suffix = " (repeated " + std::to_string(leftOut) + " times)";
  // Only the message is cut, never the count: 5 left out makes a 19-character suffix, leaving 236
  // for the text.
  summary.Message = last.Message.substr(0, kMessageLength - suffix.size()) + suffix;
  return summary;
}

}  // namespace

bool TLogLimiter::Limited(const TLogRecord& record) {
  return !record.ClientAddress.empty() && record.Category != lcLogin && record.Category != lcLogout;
}

void TLogLimiter::Expire(TTime now, std::vector<TLogRecord>& summaries) {
  for (auto it = Windows_.begin(); it != Windows_.end();) {
    if (now - it->second.Start < kWindow) {
      ++it;
      continue;
    }
    // A window that left nothing out ends without a summary.
    if (it->second.LeftOut > 0) summaries.push_back(Summary(it->second.Last, it->second.LeftOut));
    it = Windows_.erase(it);
  }
}

bool TLogLimiter::Admit(const TLogRecord& record, TTime now, std::vector<TLogRecord>& summaries) {
  Expire(now, summaries);
  if (!Limited(record)) return true;
  auto [it, added] = Windows_.try_emplace({record.ClientAddress, record.Category});
  TWindow& window = it->second;
  if (added) window.Start = now;
  if (window.Written < kRecordsPerWindow) {
    ++window.Written;
    return true;
  }
  ++window.LeftOut;
  // Overwritten each time, so the summary repeats the latest record left out.
  window.Last = record;
  return false;
}

}  // namespace tolvan
