// What the engine object needs of the layers above it: the engine session and
// the database server. Those layers derive their classes from these bases and
// register factories with the engine object; the storage layer never creates
// or calls them any other way. Open databases and cursors only pass through
// the storage layer's hooks, so they are declared and nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tolvan {

class TDataEngine;
class TDataDirectory;  // an open database of a session
class TDataCursor;     // a cursor on a table
class TRemoteChannel;  // remotechannel.h

// Lock protocols of a session.
constexpr uint8_t lpPessimistic = 0;
constexpr uint8_t lpOptimistic = 1;

// The engine session as the storage, expression and table layers see it: its
// settings (with their defaults) and the server-event mark.
class TDataSessionBase {
 public:
  explicit TDataSessionBase(TDataEngine& engine) : Engine(engine) {}
  virtual ~TDataSessionBase() = default;
  TDataSessionBase(const TDataSessionBase&) = delete;
  TDataSessionBase& operator=(const TDataSessionBase&) = delete;

  TDataEngine& Engine;

  bool ForceBufferFlush = false;       // flush to the OS after every write
  bool StrictChangeDetection = false;  // check for changes on every read
  uint8_t LockRetryCount = 15;
  // Record locks one transaction may take on one table before it tries the
  // table lock in their place (tablelocks.cpp); 0: never.
  uint32_t LockEscalationCount = 1000;
  uint16_t LockWaitTime = 100;  // milliseconds
  uint8_t LockProtocol = lpPessimistic;
  uint16_t ProgressSteps = 20;
  bool Remote = false;
  int32_t ServerVersion = 0;  // of the connected server, e.g. 41900
  int32_t LastAutoInc = 0;    // set after every append
  std::string PrivateDir;     // empty: the process's current folder

  // The private folder (or the current folder) with a trailing '/'; "./"
  // when the current folder cannot be named.
  std::string GetPrivateDir() const;
  // Where remote errors point: the server's host or address; empty locally.
  virtual std::string GetRemoteLocation() const { return {}; }
  // The request channel of a remote session (remotechannel.h); null for a
  // local session and for a remote one whose client is not connected up.
  virtual TRemoteChannel* RemoteChannel() { return nullptr; }

  // True for a server session that serves a remote client outside a server
  // event; the session layer knows.
  virtual bool IsRemoteClientSession() const { return false; }

  // Percent between two progress reports: 100 div ProgressSteps, or 100.
  int32_t GetProgressPercentStep() const { return ProgressSteps == 0 ? 100 : 100 / ProgressSteps; }

  // Whether the session is running a server-side event (trigger, record-error
  // handler or server procedure), and the setter that marks it; a change
  // swaps the session's password handling, which the session layer does.
  // A server procedure's progress, for the remote client that called it:
  // the handler (the database server's) may set `abort`; what stopping
  // means is the procedure's own choice.
  using TProcedureProgressHandler =
      std::function<void(const std::string& status, uint16_t percent, bool& abort)>;
  void SetProcedureProgressHandler(TProcedureProgressHandler handler) {
    ProcedureProgressHandler_ = std::move(handler);
  }
  // Answers whether the procedure is asked to stop; false without a handler.
  bool DoProcedureProgress(const std::string& status, uint16_t percent) {
    bool abort = false;
    if (ProcedureProgressHandler_) ProcedureProgressHandler_(status, percent, abort);
    return abort;
  }

  bool InServerEvent() const { return InServerEvent_; }
  void SetInServerEvent(bool value) {
    if (value == InServerEvent_) return;
    InServerEvent_ = value;
    InServerEventChanged();
  }

 protected:
  virtual void InServerEventChanged() {}

 private:
  bool InServerEvent_ = false;
  TProcedureProgressHandler ProcedureProgressHandler_;
};

// The server settings handed to the database server of a server engine.
struct TServerSettings {
  std::string ServerName;
  std::string ServerDescription;
  std::string ServerMainAddress;
  int32_t ServerMainPort = 0;
  int32_t ServerMainThreadCacheSize = 0;
  std::string ServerAdminAddress;
  int32_t ServerAdminPort = 0;
  int32_t ServerAdminThreadCacheSize = 0;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword;
  std::string ServerConfigFileName;
  std::string ServerConfigPassword;
};

// The database server of a server engine. Destroying it stops both ports,
// writes back its configuration and releases its sessions.
class TDataServerBase {
 public:
  virtual ~TDataServerBase() = default;
  virtual void StartAdminServer() = 0;
  virtual void StartServer() = 0;
};

}  // namespace tolvan
