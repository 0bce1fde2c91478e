// The main server's sessions: the list of sessions that remote clients made,
// their identifiers, the counters of sessions and attached sessions, and the
// sweep of dead ones (logged in, connection gone). Each session owns a private
// folder of its own. Sessions are shared: a connection thread serving a
// request keeps its session alive even when an administrator removes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/annotatedmutex.h"

namespace tolvan {

using TServerClock = std::function<std::chrono::steady_clock::time_point()>;

class TConnection;
class TSessionObjects;

struct TServerSession {
  uint32_t SessionID = 0;
  std::chrono::steady_clock::time_point Created;
  std::chrono::steady_clock::time_point LastConnectChange;
  std::string UserName;
  std::string ConnectAddress;
  std::string LastConnectAddress;
  std::string ClientIdentity;
  uint32_t ClientThreadID = 0;
  bool Encrypted = false;
  // The connection it is attached to; guarded by the list's lock (a lock
  // of another object, which the annotations cannot name here).
  TConnection* Thread = nullptr;
  // The connection running a data request on the session's objects, which
  // may still be the old one after the session was detached from it: the
  // session is attached again, or removed, only once it is done. Guarded
  // by the list's lock.
  TConnection* Serving = nullptr;
  // A folder of its own, mode 0700, removed with the session.
  std::string PrivateFolder;
  // The engine objects of its data requests; made by the first of them.
  std::unique_ptr<TSessionObjects> Objects;

  ~TServerSession();
};

using TSessionPtr = std::shared_ptr<TServerSession>;

// What an administrator sees of a session: a copy taken under the lock.
struct TSessionInfo {
  uint32_t SessionID = 0;
  std::chrono::steady_clock::time_point Created;
  std::chrono::steady_clock::time_point LastConnectChange;
  std::string UserName;
  std::string ConnectAddress;
  bool Encrypted = false;
  std::string LastConnectAddress;
};

// What the list tells its owner: a session removed by age or count.
using TSessionNotice = std::function<void(const TServerSession&)>;

// The host's session events, fired under the list's lock (a handler must not
// wait for another connection). Every session that ends by logout, removal,
// dead-session sweep or the end of a connection that never logged in fires
// Logout exactly once; the sessions freed with the server fire nothing.
struct TSessionEvents {
  TSessionNotice Connect;     // a session made
  TSessionNotice Reconnect;   // a kept session attached again
  TSessionNotice Login;       // a user logged in
  TSessionNotice Disconnect;  // a logged-in session lost its connection
  TSessionNotice Logout;      // a session ended
};

// Removes the session folders (session-<pid>-XXXXXX) in `tempFolder` whose
// daemon process no longer runs: what a crashed daemon left behind.
void RemoveStaleSessionFolders(const std::string& tempFolder);

class TSessionList {
 public:
  // Without `privateFolders` sessions get no folder of their own (the admin
  // port's sessions, which open no databases).
  explicit TSessionList(TServerClock clock, TSessionEvents events = {}, bool privateFolders = true);

  // A new session attached to `connection`, its private folder made under
  // `tempFolder` (created when missing). Raises std::system_error when the
  // folder cannot be made.
  TSessionPtr Add(TConnection& connection, const std::string& tempFolder);
  void Login(const TSessionPtr& session, const std::string& user);
  enum class TReconnect { Attached, NotFound, Busy };
  // Finds the session by identifier, client identity (without regard to
  // case) and thread value; attaches it when it is detached; closes the
  // other connection when it is still attached.
  TReconnect Reconnect(TConnection& connection, uint32_t sessionID, TSessionPtr& session);
  // The start of a data request of `connection` on the session's objects:
  // false when the session is no longer attached to it (an administrator
  // disconnected it, or another connection took it over), and the request
  // must not run. EndRequest marks its end.
  bool BeginRequest(TServerSession& session, TConnection& connection);
  void EndRequest(TServerSession& session);
  // End of a connection: a logged-in session stays as a dead session, one
  // that never logged in is freed.
  void Disconnect(const TSessionPtr& session, TConnection& connection);
  // Logout or removal: the session goes, its connection is closed. The user
  // name stays, so that the connection still serving it gives back the
  // user's connection count when it ends.
  bool Remove(const TSessionPtr& session);
  // An administrator's requests, by identifier; false when no session has
  // it. Disconnecting closes the connection at once: a logged-in session
  // stays as a dead session, one that never logged in is freed.
  bool Disconnect(uint32_t sessionID);
  bool Remove(uint32_t sessionID);
  // Session `n` (1-based, in the list's order); false outside the list.
  bool Info(uint32_t n, TSessionInfo& info) const;
  // Drops dead sessions beyond `maxDead` (newest first) and those older than
  // `lifetimeSeconds` (when not 0); `removed` hears each.
  // Removes dead sessions past `maxDead` (oldest first) or older than
  // `lifetimeSeconds`; one that holds locks or a transaction goes after
  // `holdingSeconds`, so that a killed client does not block every other
  // writer for the whole lifetime.
  void RemoveDead(uint32_t maxDead, uint32_t lifetimeSeconds, uint32_t holdingSeconds,
                  const TSessionNotice& removed);
  void RemoveAll();

  uint32_t SessionCount() const;
  uint32_t ConnectedCount() const;

 private:
  void Attach(TServerSession& session, TConnection& connection) LUMEN_REQUIRES(Lock_);
  void Detach(TServerSession& session) LUMEN_REQUIRES(Lock_);
  uint32_t NewID() LUMEN_REQUIRES(Lock_);

  static void Fire(const TSessionNotice& event, const TServerSession& session) {
    if (event) event(session);
  }

  TSessionPtr FindLocked(uint32_t sessionID) const LUMEN_REQUIRES(Lock_);

  TServerClock Clock_;
  TSessionEvents Events_;
  bool PrivateFolders_;
  mutable TMutex Lock_;
  std::vector<TSessionPtr> Sessions_ LUMEN_GUARDED_BY(Lock_);
  uint32_t Connected_ LUMEN_GUARDED_BY(Lock_) = 0;
  std::mt19937 Random_ LUMEN_GUARDED_BY(Lock_);
};

}  // namespace tolvan
