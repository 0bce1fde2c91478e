// A listening TCP socket and the threads of its connections: one thread per
// open connection, at most a set number of connections open at once; Stop
// wakes every connection with shutdown() and joins every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/base/annotatedmutex.h"
#include "server/connection.h"
#include "server/workerthreads.h"

namespace tolvan {

class TDataServer;

class TListener {
 public:
  TListener(TDataServer& server, bool admin) : Server_(server), Admin_(admin) {}
  ~TListener();
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  // Binds `address` (an IPv4 or IPv6 literal, the latter bare or in
  // brackets; empty means every address of both) and `port` (0: one the
  // system picks) and starts accepting; up to `threadCache` threads wait
  // idle for later connections. Raises std::system_error.
  void Start(const std::string& address, uint16_t port, size_t threadCache);
  void Stop();
  bool Active() const { return ListenFd_ >= 0; }
  // The port actually bound.
  uint16_t Port() const { return Port_; }
  // The address listened on, as the log and the start line print it:
  // "[::]" for the wildcard that takes both families, "0.0.0.0" for the
  // IPv4 wildcard, else the literal ("[::1]" in brackets).
  const std::string& AddressText() const { return AddressText_; }
  size_t OpenConnections();
  // Connections open now from `address` (the connection asking included).
  size_t ConnectionsFrom(const std::string& address);
  size_t IdleThreads() { return Workers_.IdleThreads(); }

 private:
  void AcceptLoop();

  TDataServer& Server_;
  bool Admin_;
  int ListenFd_ = -1;
  uint16_t Port_ = 0;
  std::string AddressText_;
  std::thread Acceptor_;
  TMutex Lock_;
  std::set<TConnection*> Open_ LUMEN_GUARDED_BY(Lock_);
  TWorkerThreads Workers_;
  uint32_t NextThreadID_ = 0;
};

}  // namespace tolvan
