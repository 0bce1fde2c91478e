/*
 * Builds a database server around an engine and runs its background work. Construction loads the
 * configuration and then starts two threads: one removes dead sessions at the configured interval,
 * the other starts due scheduled events and writes log summaries once a minute. Opening the ports
 * is a separate call. Log records pass through the limiter to Deliver and on to the host's
 * callback, under LogLock_. The two threads share SweepLock_ and SweepWake_. Destruction ends the
 * threads first, then stops the listeners, saves the configuration and drops the sessions.
 */
#include "server/server.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/base/os.h"
#include "engine/storage/dataengine.h"
#include "server/connection.h"

namespace tolvan {

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text ends here, so the search from the end below always finds a character.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Cut(const std::string& text, size_t length) { return text.substr(0, length); }

}  // namespace

// Replaces an ending in any letter case with lower-case ".scf" and keeps the folder: "
// data/SRV.SCF " gives "data/SRV.scf", and "a.b" gives "a.b.scf". A blank name takes the default
// name.
std::string TDataServer::ResolveConfigFileName(const std::string& name) {
  std::string file = Trimmed(name);
  if (file.empty()) return std::string(kDefaultConfigName) + ".scf";
  const std::string base = std::filesystem::path(file).filename().string();
  // The length check must come first: a last path part of four or more characters guarantees that
  // stepping back four from the end stays inside the string.
  if (base.size() >= 4 && ::strcasecmp(file.c_str() + file.size() - 4, ".scf") == 0)
    file.resize(file.size() - 4);
  return file + ".scf";
}

TDataServer::TDataServer(TDataEngine& engine, const TServerSettings& settings,
                         TServerOptions options)
    : Engine_(engine),
      Settings_(settings),
      Options_(std::move(options)),
      Throttle_(Options_.Clock ? Options_.Clock : [] { return std::chrono::steady_clock::now(); }) {
  // Throttle_ was built before this line and so carries its own fallback. Options_.Clock must be
  // filled before the configuration loads, because LogEvent calls it and the error callback below
  // leads there.
  if (!Options_.Clock) Options_.Clock = [] { return std::chrono::steady_clock::now(); };
  CipherKey_ = MD5OfString(Settings_.ServerEncryptionPassword);
  Config_ = std::make_unique<TConfiguration>(Engine_, [this](const std::string& text) {
    TLogRecord r;
    r.EventType = letError;
    r.Category = lcConfigFile;
    r.Message = text;
    LogEvent(std::move(r));
  });
  Config_->SetFileName(ResolveConfigFileName(Settings_.ServerConfigFileName));
  Config_->SetPassword(Settings_.ServerConfigPassword.empty() ? TConfiguration::kDefaultPassword
                                                              : Settings_.ServerConfigPassword);
  Config_->LoadFromFile();
  Config_->CheckTempFolder();
  Sessions_ = std::make_unique<TSessionList>(Options_.Clock, Options_.SessionEvents);
  AdminSessions_ = std::make_unique<TSessionList>(Options_.Clock, TSessionEvents{}, false);
  if (!Options_.LocalNow) Options_.LocalNow = [] { return LocalNow(); };
  Scheduler_ = std::make_unique<TEventScheduler>(*Config_, Options_.EventRunner, Options_.LocalNow,
                                                 [this](TLogRecord r) { LogEvent(std::move(r)); });
  // The threads start last because they use Config_, the session lists and Scheduler_. If loading
  // throws, neither thread has been started.
  Minute_ = std::jthread([this](std::stop_token stop) { MinuteTimer(stop); });
  Sweeper_ = std::jthread([this](std::stop_token stop) { Sweep(stop); });
}

TDataServer::~TDataServer() {
  // The timers are joined before anything else is torn down, so no new sweep or scheduled event
  // can begin during the steps below. Each later step that may throw has its own try block, so one
  // failure doesn't skip the rest.
  for (auto* timer : {&Minute_, &Sweeper_}) {
    timer->request_stop();
    SweepWake_.notify_all();
    if (timer->joinable()) timer->join();
  }
  Scheduler_->Wait();
  try {
    StopServer();
  } catch (const std::exception&) {
  }
  try {
    StopAdminServer();
  } catch (const std::exception&) {
  }
  try {
    Config_->SaveToFile();
  } catch (const std::exception&) {
    // Logged by the configuration; the file is as it was.
  }
  Sessions_->RemoveAll();
  AdminSessions_->RemoveAll();
}

void TDataServer::Sweep(std::stop_token stop) {
  TUniqueLock lock(SweepLock_);
  for (;;) {
    TConfigSettings s;
    Config_->GetSettings(s);
    // Settings and counter are both read under SweepLock_. A change announced after this point
    // must wait for the lock, which is released only inside the wait, so the wait sees the new
    // count and the loop reads the interval again.
    const uint64_t generation = SweepGeneration_;
    // A changed interval wakes the wait and starts a new one.
    if (SweepWake_.wait_for(
            lock.Native(), stop,
            std::chrono::seconds(SaneCheckInterval(s.DeadSessionCheckInterval)),
            [&]() LUMEN_REQUIRES(SweepLock_) { return SweepGeneration_ != generation; }))
      continue;
    if (stop.stop_requested()) return;
    // Removing sessions and logging run without the lock, so DeadSessionIntervalChanged doesn't
    // block for the length of a sweep.
    lock.unlock();
    RemoveDeadSessions();
    lock.lock();
  }
}

void TDataServer::DeadSessionIntervalChanged() {
  {
    // The counter moves under the lock so that the change can't slip in between the sweeper's
    // check of it and its going to sleep.
    TLockGuard lock(SweepLock_);
    ++SweepGeneration_;
  }
  SweepWake_.notify_all();
}

void TDataServer::MinuteTimer(std::stop_token stop) {
  TUniqueLock lock(SweepLock_);
  for (;;) {
    // The condition is constantly false, so a notification meant for the sweeper on the shared
    // SweepWake_ doesn't shorten the minute. Only the time-out or a stop request ends the wait.
    SweepWake_.wait_for(lock.Native(), stop, std::chrono::minutes(1), [] { return false; });
    if (stop.stop_requested()) return;
    lock.unlock();
    Scheduler_->CheckScheduledEvents();
    WriteLogSummaries();
    lock.lock();
  }
}

void TDataServer::RemoveDeadSessions() {
  TConfigSettings s;
  Config_->GetSettings(s);
  // Makes the callback that logs one removed session. It keeps only the pointer to the message, so
  // pass string literals.
  auto logged = [this](const char* message) {
    return [this, message](const TServerSession& gone) {
      TLogRecord r;
      r.EventType = letWarning;
      r.Category = lcDeadSession;
      r.Message = message;
      r.SessionID = gone.SessionID;
      r.UserName = gone.UserName;
      r.ClientAddress = gone.LastConnectAddress;
      LogEvent(std::move(r));
    };
  };
  const auto holding = static_cast<uint32_t>(Options_.DeadSessionHoldingLifetime.count());
  Sessions_->RemoveDead(s.MaxDeadSessions, s.DeadSessionLifetime, holding,
                        logged("Dead session removed"));
  // Admin sessions whose connection dropped go by the same rules.
  AdminSessions_->RemoveDead(s.MaxDeadSessions, s.DeadSessionLifetime, holding,
                             logged("Dead admin session removed"));
}

// The lock is held while the host's callback runs, which keeps records in order. LogLock_ isn't
// recursive, so that callback must not call LogEvent or the log queries on the same thread.
void TDataServer::LogEvent(TLogRecord record) {
  std::lock_guard lock(LogLock_);
  if (!Options_.Log) return;
  std::vector<TLogRecord> summaries;
  const bool admitted = LogLimiter_.Admit(record, Options_.Clock(), summaries);
  // Summaries go out before the current record, and also when the record itself is held back.
  for (TLogRecord& summary : summaries) Deliver(std::move(summary));
  if (admitted) Deliver(std::move(record));
}

void TDataServer::WriteLogSummaries() {
  std::lock_guard lock(LogLock_);
  if (!Options_.Log) return;
  std::vector<TLogRecord> summaries;
  LogLimiter_.Expire(Options_.Clock(), summaries);
  for (TLogRecord& summary : summaries) Deliver(std::move(summary));
}

void TDataServer::Deliver(TLogRecord record) {
  record.DateTime = LocalNow();
  // The cuts count bytes: a message of 300 bytes keeps its first 255.
  record.Message = Cut(record.Message, 255);
  record.UserName = Cut(record.UserName, 30);
  record.ClientAddress = Cut(record.ClientAddress, 60);
  record.RequestName = Cut(TDataEngine::GetRequestName(record.RequestCode), 30);
  Options_.Log(record);
}

uint32_t TDataServer::GetLogCount() {
  std::lock_guard lock(LogLock_);
  return Options_.LogCount ? Options_.LogCount() : 0;
}

bool TDataServer::GetLogRecord(uint32_t n, TLogRecord& record) {
  std::lock_guard lock(LogLock_);
  record = TLogRecord();
  return Options_.LogRecord && Options_.LogRecord(n, record);
}

void TDataServer::StartListener(TListener& listener, const std::string& name,
                                const std::string& address, int32_t port, int32_t threadCache) {
  TLogRecord r;
  r.Category = lcStart;
  r.Message = "Starting " + name + " on " +
              (address.empty() ? std::string("all addresses") : "address " + address) +
              " and port " + std::to_string(port);
  LogEvent(r);
  try {
    // The check precedes the cast to 16 bits, which would turn 65536 into 0. Port 0 is passed on
    // as it is.
    if (port < 0 || port > 65535)
      throw std::invalid_argument("Invalid port " + std::to_string(port));
    listener.Start(address, static_cast<uint16_t>(port),
                   static_cast<size_t>(std::clamp(threadCache, 0, 1000)));
  } catch (const std::exception& e) {
    // The start record is reused as an error and the exception goes on to the caller, so
    // StartServer leaves Stopped_ true and can be called again.
    r.EventType = letError;
    r.Message = "Internal error starting " + name + " [" + e.what() + "]";
    LogEvent(r);
    throw;
  }
}

void TDataServer::StopListener(TListener& listener, const std::string& name,
                               const std::string& address, int32_t port) {
  TLogRecord r;
  r.Category = lcStop;
  r.Message = "Stopping " + name + " on " +
              (address.empty() ? std::string("all addresses") : "address " + address) +
              " and port " + std::to_string(port);
  LogEvent(r);
  listener.Stop();
}

void TDataServer::StartServer() {
  std::lock_guard lock(RunLock_);
  if (!Stopped_) return;
  {
    TConfigSettings settings;
    Config_->GetSettings(settings);
    RemoveStaleSessionFolders(settings.TempFolder);
  }
  // A new configuration's administrator is known to everyone who has read
  // the manual: warn at every start while it can still log in.
  if (Config_->CheckLogin(TConfiguration::kFirstAdmin, TConfiguration::kFirstAdminPassword)) {
    TLogRecord r;
    r.EventType = letWarning;
    r.Category = lcStart;
    r.Message = "The administrator Admin still has its first password: change it or remove it";
    LogEvent(r);
  }
  StartListener(Main_, "server", Settings_.ServerMainAddress, Settings_.ServerMainPort,
                Settings_.ServerMainThreadCacheSize);
  // The start time is set before Stopped_ turns false, because GetUptime reads both without
  // RunLock_ and uses the time as soon as the server counts as running.
  StartTime_ = Options_.Clock();
  Stopped_ = false;
}

void TDataServer::StopServer() {
  std::lock_guard lock(RunLock_);
  if (Stopped_) return;
  Stopped_ = true;
  StopListener(Main_, "server", Settings_.ServerMainAddress, Settings_.ServerMainPort);
}

void TDataServer::StartAdminServer() {
  StartListener(Admin_, "admin server", Settings_.ServerAdminAddress, Settings_.ServerAdminPort,
                Settings_.ServerAdminThreadCacheSize);
}

// Unlike StopServer this has no running check, so each call logs a stop record and calls Stop.
void TDataServer::StopAdminServer() {
  StopListener(Admin_, "admin server", Settings_.ServerAdminAddress, Settings_.ServerAdminPort);
}

int64_t TDataServer::GetUptime() const {
  if (Stopped_) return -1;
  // Whole seconds, rounded down: 90.9 seconds give 90.
  return std::chrono::duration_cast<std::chrono::seconds>(Options_.Clock() - StartTime_).count();
}

uint32_t TDataServer::GetConnectedSessionCount() const {
  if (!Main_.Active()) return 0;
  return Sessions_->ConnectedCount();
}

bool TDataServer::CanAcceptConnection() const {
  TConfigSettings s;
  Config_->GetSettings(s);
  // The limit is strict: with MaxConnections at 100, a count of 99 lets one more in and 100
  // doesn't.
  return GetConnectedSessionCount() < s.MaxConnections;
}

// With the default of 8 admin sessions the admin port gets 12 connections; a MaxConnections of 100
// gives the main port 116.
uint32_t TDataServer::ConnectionCap(bool admin) const {
  // Room for the sessions allowed plus a margin for connections that are
  // still connecting or being refused.
  if (admin) return Options_.AdminConnectionCap + 4;
  TConfigSettings s;
  Config_->GetSettings(s);
  return static_cast<uint32_t>(s.MaxConnections) + 16;
}

}  // namespace tolvan
