// TDataServer: the database server of a server engine. It owns the
// configuration, the main and the admin listener, the session list and the
// dead-session sweep, and delivers every log record to the host's sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/annotatedmutex.h"
#include "engine/storage/digest.h"
#include "engine/storage/requestframe.h"
#include "engine/storage/services.h"
#include "server/configuration.h"
#include "server/listener.h"
#include "server/loglimit.h"
#include "server/schedule.h"
#include "server/serverlog.h"
#include "server/sessions.h"
#include "server/throttle.h"

namespace tolvan {

class TDataEngine;

struct TServerOptions {
  TLogSink Log;
  // Monotonic time of sessions, throttling and uptime; steady_clock unless a
  // test injects its own.
  TServerClock Clock;
  uint32_t FrameCap = kDefaultFrameCap;
  // The host's stored records for the log requests: how many, and record n
  // (1-based). Without them the count is 0.
  std::function<uint32_t()> LogCount;
  std::function<bool(uint32_t n, TLogRecord& record)> LogRecord;
  // The host's session events.
  TSessionEvents SessionEvents;
  // Runs scheduled events; without one no event runs.
  TEventRunner EventRunner;
  // The local date-time of the schedule; LocalNow() unless a test injects
  // its own.
  std::function<double()> LocalNow;
  // How long a reconnection waits for the old connection to let go.
  std::chrono::milliseconds ReconnectWait{10000};
  // Most admin sessions attached at once.
  uint32_t AdminConnectionCap = 8;
  // Most connections of the main port open at once from one address.
  uint32_t ConnectionsPerAddress = 16;
  // A dead session that holds locks or a transaction is rolled back and
  // removed after this long; an idle one keeps the configured lifetime.
  std::chrono::seconds DeadSessionHoldingLifetime{60};
  // A connection that has not logged in by then is closed.
  std::chrono::seconds LoginDeadline{10};
};

class TDataServer : public TDataServerBase {
 public:
  static constexpr const char* kDefaultConfigName = "dbsrvr";

  // Loads the configuration (a damaged file raises and nothing starts) and
  // starts the dead-session sweep; both listeners stay inactive.
  TDataServer(TDataEngine& engine, const TServerSettings& settings, TServerOptions options = {});
  // Stops both listeners (joining every connection), saves the
  // configuration and frees the sessions.
  ~TDataServer() override;

  void StartServer() override;
  void StopServer();
  void StartAdminServer() override;
  void StopAdminServer();
  uint16_t MainPort() const { return Main_.Port(); }
  uint16_t AdminPort() const { return Admin_.Port(); }
  const std::string& MainAddressText() const { return Main_.AddressText(); }
  const std::string& AdminAddressText() const { return Admin_.AddressText(); }
  // Connections of the main port still being served.
  size_t OpenConnections() { return Main_.OpenConnections(); }
  // Threads of the main port waiting for a connection.
  size_t IdleThreads() { return Main_.IdleThreads(); }

  // The file name a given configuration name resolves to.
  static std::string ResolveConfigFileName(const std::string& name);

  int64_t GetUptime() const;
  uint32_t GetSessionCount() const { return Sessions_->SessionCount(); }
  uint32_t GetConnectedSessionCount() const;
  bool CanAcceptConnection() const;
  void RemoveDeadSessions();
  // Wakes the dead-session sweep so that it takes a new check interval now.
  void DeadSessionIntervalChanged();
  // Starts the due scheduled events (once a minute on the server's timer).
  void CheckScheduledEvents() { Scheduler_->CheckScheduledEvents(); }
  void WaitForScheduledEvents() { Scheduler_->Wait(); }

  // Writes `record` unless the log limiter leaves it out (loglimit.h).
  void LogEvent(TLogRecord record);
  // Writes the summaries of the log limiter's windows that have ended (the
  // server's minute timer calls it).
  void WriteLogSummaries();
  // The host's stored records, asked under the log lock so that a query
  // never interleaves with a record being delivered.
  uint32_t GetLogCount();
  bool GetLogRecord(uint32_t n, TLogRecord& record);

  // ---- For the connections ----
  TDataEngine& Engine() { return Engine_; }
  TConfiguration& Config() { return *Config_; }
  TSessionList& Sessions() { return *Sessions_; }
  TSessionList& AdminSessions() { return *AdminSessions_; }
  uint32_t AdminConnectionCap() const { return Options_.AdminConnectionCap; }
  std::chrono::steady_clock::time_point Now() const { return Options_.Clock(); }
  TLoginThrottle& Throttle() { return Throttle_; }
  const TServerSettings& Settings() const { return Settings_; }
  const TDigest& CipherKey() const { return CipherKey_; }
  uint32_t FrameCap() const { return Options_.FrameCap; }
  uint32_t ConnectionsPerAddress() const { return Options_.ConnectionsPerAddress; }
  std::chrono::seconds LoginDeadline() const { return Options_.LoginDeadline; }
  // Connections of the main port open now from `address`.
  size_t ConnectionsFrom(const std::string& address) { return Main_.ConnectionsFrom(address); }
  std::chrono::milliseconds ReconnectWait() const { return Options_.ReconnectWait; }
  // Most connections a port holds open at once, with or without a session.
  uint32_t ConnectionCap(bool admin = false) const;

 private:
  void StartListener(TListener& listener, const std::string& name, const std::string& address,
                     int32_t port, int32_t threadCache);
  void StopListener(TListener& listener, const std::string& name, const std::string& address,
                    int32_t port);
  // Stamps and cuts `record` and hands it to the host; under LogLock_.
  void Deliver(TLogRecord record);
  void Sweep(std::stop_token stop);
  void MinuteTimer(std::stop_token stop);

  TDataEngine& Engine_;
  TServerSettings Settings_;
  TServerOptions Options_;
  TDigest CipherKey_{};
  std::unique_ptr<TConfiguration> Config_;
  std::unique_ptr<TSessionList> Sessions_;
  std::unique_ptr<TSessionList> AdminSessions_;
  TLoginThrottle Throttle_;
  std::mutex LogLock_;
  TLogLimiter LogLimiter_;  // under LogLock_
  // Orders starts and stops of the main port (administrators may ask at
  // once).
  std::mutex RunLock_;
  std::atomic<bool> Stopped_{true};
  std::chrono::steady_clock::time_point StartTime_{};
  TListener Main_{*this, false};
  TListener Admin_{*this, true};
  TMutex SweepLock_;
  std::condition_variable_any SweepWake_;
  uint64_t SweepGeneration_ LUMEN_GUARDED_BY(SweepLock_) = 0;
  std::unique_ptr<TEventScheduler> Scheduler_;
  std::jthread Sweeper_;
  std::jthread Minute_;
};

}  // namespace tolvan
