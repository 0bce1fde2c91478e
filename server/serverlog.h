// The server's log records: what happened, to whom and on which connection.
// The server keeps none of them; each goes to the sink the host installed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvan {

constexpr int64_t kServerVersion = 42600;

enum TLogEventType : uint8_t { letInformation = 0, letWarning = 1, letError = 2 };

// Categories of log records.
enum TLogCategory : uint8_t {
  lcRequestError = 0,
  lcStart = 1,
  lcStop = 2,
  lcConnect = 3,
  lcReconnect = 4,
  lcConnectionClosed = 5,
  lcLogin = 6,
  lcLogout = 7,
  lcDeadSession = 8,
  lcSessionNotFound = 9,
  lcAddressBlocked = 10,
  lcConnectionRefused = 11,
  lcInvalidLogin = 12,
  lcLoginsDenied = 13,
  lcConfigFile = 14,
  lcScheduledEvent = 15,
};

struct TLogRecord {
  double DateTime = 0;  // local, days since 1899-12-30
  uint8_t EventType = letInformation;
  uint8_t Category = 0;
  std::string Message;  // at most 255
  int64_t ServerVersion = kServerVersion;
  int64_t ClientVersion = 0;
  std::string ClientAddress;  // at most 60
  bool Encrypted = false;
  std::string UserName;  // at most 30
  uint16_t RequestCode = 0;
  std::string RequestName;  // at most 30
  uint32_t ThreadID = 0;
  uint32_t SessionID = 0;
};

using TLogSink = std::function<void(const TLogRecord&)>;

}  // namespace tolvan
