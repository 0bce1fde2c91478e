// The log limiter: records of one kind from one address past the window's
// share are counted and summed up when the window ends; and the server's
// log under a burst of refused connections from one address.
#include "server/loglimit.h"

#include <gtest/gtest.h>

#include "server/server_fixture.h"

namespace tolvan {

namespace {

TLogRecord Record(const std::string& address, uint8_t category, const std::string& message) {
  TLogRecord r;
  r.EventType = letWarning;
  r.Category = category;
  r.ClientAddress = address;
  r.Message = message;
  return r;
}

}  // namespace

TEST(LogLimiterTest, WritesAShareOfEachKindAndAddressThenOneSummaryAtTheWindowsEnd) {
  TLogLimiter limiter;
  const TLogLimiter::TTime start{std::chrono::hours(5)};
  const uint32_t share = TLogLimiter::kRecordsPerWindow;
  struct TCase {
    const char* Name;
    TLogRecord Sent;
    int Written;  // of share + 5 sent
  };
  const std::vector<TCase> cases{
      {"RefusedFromOneAddress", Record("10.0.0.1", lcConnectionRefused, "refused"),
       static_cast<int>(share)},
      {"SameKindOtherAddress", Record("10.0.0.2", lcConnectionRefused, "refused"),
       static_cast<int>(share)},
      {"OtherKindSameAddress", Record("10.0.0.1", lcConnect, "accepted"), static_cast<int>(share)},
      {"ServersOwnRecord", Record("", lcStart, "starting"), static_cast<int>(share) + 5},
      {"Login", Record("10.0.0.1", lcLogin, "Login"), static_cast<int>(share) + 5},
      {"Logout", Record("10.0.0.1", lcLogout, "Logout"), static_cast<int>(share) + 5},
  };
  std::vector<TLogRecord> summaries;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int written = 0;
    for (uint32_t i = 0; i < share + 5; ++i)
      written += limiter.Admit(c.Sent, start + std::chrono::seconds(i), summaries) ? 1 : 0;
    EXPECT_EQ(written, c.Written);
  }
  // Nothing is summed up before the window ends.
  limiter.Expire(start + TLogLimiter::kWindow - std::chrono::seconds(1), summaries);
  EXPECT_TRUE(summaries.empty());
  limiter.Expire(start + TLogLimiter::kWindow, summaries);
  ASSERT_EQ(summaries.size(), 3u);
  for (const TLogRecord& s : summaries) {
    EXPECT_EQ(s.Message, (s.Category == lcConnect ? "accepted" : "refused") +
                             std::string(" (repeated 5 times)"));
    EXPECT_EQ(s.EventType, letWarning);
  }
  // A new window writes its share again; a long message keeps its count.
  summaries.clear();
  const TLogRecord longOne = Record("10.0.0.1", lcConnectionRefused, std::string(300, 'x'));
  const TLogLimiter::TTime later = start + 2 * TLogLimiter::kWindow;
  for (uint32_t i = 0; i < share; ++i) EXPECT_TRUE(limiter.Admit(longOne, later, summaries));
  EXPECT_FALSE(limiter.Admit(longOne, later, summaries));
  limiter.Expire(later + TLogLimiter::kWindow, summaries);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Message.size(), 255u);
  EXPECT_TRUE(summaries[0].Message.ends_with(" (repeated 1 times)"));
}

// Twenty-five clients refused one after another from 127.0.0.1: the log
// holds the window's share of refusals and, once the window ends, one
// record with the count of the rest.
TEST_F(ServerTest, ABurstOfRefusedConnectionsFromOneAddressIsLoggedWithACount) {
  Settings.ServerEncryptedOnly = true;
  Start();
  constexpr int kBurst = 25;
  const std::string refused = "Connection rejected, encrypted connection required";
  for (int i = 0; i < kBurst; ++i) {
    auto c = Client();
    EXPECT_EQ(c->Connect(), TOLVAN_REMOTEENCRYPTREQ);
  }
  auto count = [&](uint8_t category, const std::string& message) {
    std::lock_guard lock(LogMutex);
    return std::count_if(Records.begin(), Records.end(), [&](const TLogRecord& r) {
      return r.Category == category && r.Message == message;
    });
  };
  EXPECT_EQ(count(lcConnectionRefused, refused), TLogLimiter::kRecordsPerWindow);
  const std::string summary =
      refused + " (repeated " + std::to_string(kBurst - TLogLimiter::kRecordsPerWindow) + " times)";
  Server->WriteLogSummaries();
  EXPECT_EQ(count(lcConnectionRefused, summary), 0);
  Advance(TLogLimiter::kWindow);
  Server->WriteLogSummaries();
  EXPECT_EQ(count(lcConnectionRefused, summary), 1);
  // The next window writes again.
  auto c = Client();
  EXPECT_EQ(c->Connect(), TOLVAN_REMOTEENCRYPTREQ);
  EXPECT_EQ(count(lcConnectionRefused, refused), TLogLimiter::kRecordsPerWindow + 1);
}

}  // namespace tolvan
