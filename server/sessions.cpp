/*
 * Tracks the server's sessions from connect to logout and decides which connection may use each.
 * Add attaches a new session to its connection and Login gives it a user name; only a session with
 * a name outlives a lost connection, to be taken up again by Reconnect or swept by RemoveDead.
 * Thread is the connection attached now, while Serving is the one whose request is running, set
 * from BeginRequest to EndRequest, and it can outlast Thread. The list is read and changed under
 * Lock_, and events fire while it is held.
 */
#include "server/sessions.h"

#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "server/connection.h"
#include "server/sessionobjects.h"

namespace tolvan {

TServerSession::~TServerSession() {
  // The engine objects go before the folder their files may live in.
  Objects.reset();
  if (PrivateFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(PrivateFolder, ignored);
}

void RemoveStaleSessionFolders(const std::string& tempFolder) {
  namespace fs = std::filesystem;
  // With an error code passed in, a folder that cannot be opened gives an empty listing instead of
  // an exception.
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(tempFolder.empty() ? "/tmp" : tempFolder, error)) {
    const std::string name = entry.path().filename().string();
    // session-<pid>-<six characters>
    if (name.rfind("session-", 0) != 0) continue;
    // The process number starts at index 8, after "session-". For "session-412-aB3xYz" the dash is
    // at 11 and the size is 18, which is 11 + 7: the dash and six characters.
    const size_t dash = name.find('-', 8);
    if (dash == std::string::npos || dash == 8 || name.size() != dash + 7) continue;
    if (name.find_first_not_of("0123456789", 8) != dash) continue;
    const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
    // Zero has to be left out, because kill() with 0 addresses the caller's own process group and
    // not one process.
    if (pid <= 0 || pid > INT32_MAX) continue;
    std::error_code ignored;
    if (!fs::is_directory(entry.path(), ignored) || fs::is_symlink(entry.symlink_status(ignored)))
      continue;
    // Signal 0 only tests whether the process exists. Only ESRCH proves it gone; a process of
    // another user fails with EPERM, and its folder stays.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(entry.path(), ignored);
  }
}

TSessionList::TSessionList(TServerClock clock, TSessionEvents events, bool privateFolders)
    : Clock_(std::move(clock)),
      Events_(std::move(events)),
      PrivateFolders_(privateFolders),
      Random_(std::random_device{}()) {}

// Reads Sessions_ and advances Random_, so the caller must hold Lock_.
uint32_t TSessionList::NewID() {
  // Random, non-zero and unique among the live sessions, so that a client
  // cannot guess another's session.
  for (;;) {
    uint32_t id = Random_();
    if (id == 0) continue;
    bool used = false;
    for (const auto& s : Sessions_) used = used || s->SessionID == id;
    if (!used) return id;
  }
}

// The caller holds Lock_ and passes a session without a connection, since Connected_ goes up by
// one at each call.
void TSessionList::Attach(TServerSession& session, TConnection& connection) {
  session.Thread = &connection;
  session.ConnectAddress = connection.ClientAddress();
  session.LastConnectAddress = connection.ClientAddress();
  session.ClientIdentity = connection.ClientIdentity();
  session.ClientThreadID = connection.ClientThreadID();
  session.Encrypted = connection.Encrypted();
  session.LastConnectChange = Clock_();
  ++Connected_;
}

// Needs Lock_. The early return keeps Connected_ from dropping twice for one session.
// LastConnectAddress and Serving are left as they are, and the new LastConnectChange starts the
// age that RemoveDead measures.
void TSessionList::Detach(TServerSession& session) {
  if (!session.Thread) return;
  session.Thread->Close();
  session.Thread = nullptr;
  session.ConnectAddress.clear();
  session.Encrypted = false;
  session.LastConnectChange = Clock_();
  --Connected_;
}

TSessionPtr TSessionList::Add(TConnection& connection, const std::string& tempFolder) {
  auto session = std::make_shared<TServerSession>();
  if (PrivateFolders_) {
    std::string pattern = tempFolder.empty() ? std::string("/tmp") : tempFolder;
    std::error_code ignored;
    std::filesystem::create_directories(pattern, ignored);
    if (pattern.back() != '/') pattern += '/';
    // The daemon's process number in the name tells a later daemon which
    // folders a crashed one left behind (RemoveStaleSessionFolders).
    pattern += "session-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "Cannot create " + pattern);
    // mkdtemp has replaced the X's in place, so `pattern` is now the real path, which the
    // session's destructor removes.
    session->PrivateFolder = pattern;
  }
  // Taken only now, so that the disk work above holds up no other session; a failure there throws
  // before the session is listed.
  TLockGuard lock(Lock_);
  session->SessionID = NewID();
  session->Created = Clock_();
  Attach(*session, connection);
  Sessions_.push_back(session);
  Fire(Events_.Connect, *session);
  return session;
}

void TSessionList::Login(const TSessionPtr& session, const std::string& user) {
  TLockGuard lock(Lock_);
  session->UserName = user;
  Fire(Events_.Login, *session);
}

TSessionList::TReconnect TSessionList::Reconnect(TConnection& connection, uint32_t sessionID,
                                                 TSessionPtr& session) {
  TLockGuard lock(Lock_);
  for (const auto& s : Sessions_) {
    if (s->SessionID != sessionID || s->UserName.empty()) continue;
    // A wrong identity or thread gets the same answer as an unknown ID, so the result does not
    // tell the two apart.
    if (::strcasecmp(s->ClientIdentity.c_str(), connection.ClientIdentity().c_str()) != 0 ||
        s->ClientThreadID != connection.ClientThreadID())
      return TReconnect::NotFound;
    // The session still has a connection: that one is closed and the caller is told Busy. A later
    // call can attach once the old connection has been detached and its request is over.
    if (s->Thread) {
      s->Thread->Close();
      return TReconnect::Busy;
    }
    // Detached, but its old connection still runs a request on its
    // objects: one owner at a time.
    if (s->Serving) return TReconnect::Busy;
    Attach(*s, connection);
    session = s;
    Fire(Events_.Reconnect, *s);
    return TReconnect::Attached;
  }
  return TReconnect::NotFound;
}

// Returns false if the session has been detached or taken over since, and the request must then
// not touch its objects. After true, EndRequest has to follow: while Serving is set, Reconnect
// answers Busy and RemoveDead passes the session by.
bool TSessionList::BeginRequest(TServerSession& session, TConnection& connection) {
  TLockGuard lock(Lock_);
  if (session.Thread != &connection) return false;
  session.Serving = &connection;
  return true;
}

void TSessionList::EndRequest(TServerSession& session) {
  TLockGuard lock(Lock_);
  session.Serving = nullptr;
}

void TSessionList::Disconnect(const TSessionPtr& session, TConnection& connection) {
  TLockGuard lock(Lock_);
  // A connection that closes late must not detach the one that has since taken over the session.
  if (session->Thread != &connection) return;
  Detach(*session);
  if (!session->UserName.empty()) {
    Fire(Events_.Disconnect, *session);
    return;
  }
  // A session that never logged in cannot be reconnected, so it leaves the list at once.
  std::erase(Sessions_, session);
  Fire(Events_.Logout, *session);
}

// False if the session is no longer listed, so Logout does not fire again when two callers remove
// the same one.
bool TSessionList::Remove(const TSessionPtr& session) {
  TLockGuard lock(Lock_);
  auto it = std::find(Sessions_.begin(), Sessions_.end(), session);
  if (it == Sessions_.end()) return false;
  Detach(*session);
  Sessions_.erase(it);
  Fire(Events_.Logout, *session);
  return true;
}

TSessionPtr TSessionList::FindLocked(uint32_t sessionID) const {
  for (const auto& s : Sessions_)
    if (s->SessionID == sessionID) return s;
  return nullptr;
}

bool TSessionList::Disconnect(uint32_t sessionID) {
  TLockGuard lock(Lock_);
  // This copy of the pointer keeps the session alive for the Logout event after it is erased from
  // the list.
  TSessionPtr session = FindLocked(sessionID);
  if (!session) return false;
  if (!session->Thread) return true;  // already dead
  Detach(*session);
  if (!session->UserName.empty()) {
    Fire(Events_.Disconnect, *session);
    return true;
  }
  std::erase(Sessions_, session);
  Fire(Events_.Logout, *session);
  return true;
}

bool TSessionList::Remove(uint32_t sessionID) {
  TSessionPtr session;
  {
    // Released at the end of the block, because the other Remove takes the lock itself and looks
    // the session up again.
    TLockGuard lock(Lock_);
    session = FindLocked(sessionID);
  }
  return session && Remove(session);
}

bool TSessionList::Info(uint32_t n, TSessionInfo& info) const {
  TLockGuard lock(Lock_);
  // `n` counts from 1, so 1 reads Sessions_[0]. Numbers shift down when an earlier session is
  // removed.
  if (n == 0 || n > Sessions_.size()) return false;
  const TServerSession& s = *Sessions_[n - 1];
  info.SessionID = s.SessionID;
  info.Created = s.Created;
  info.LastConnectChange = s.LastConnectChange;
  info.UserName = s.UserName;
  info.ConnectAddress = s.ConnectAddress;
  info.Encrypted = s.Encrypted;
  info.LastConnectAddress = s.LastConnectAddress;
  return true;
}

void TSessionList::RemoveDead(uint32_t maxDead, uint32_t lifetimeSeconds, uint32_t holdingSeconds,
                              const TSessionNotice& removed) {
  TLockGuard lock(Lock_);
  const auto now = Clock_();
  for (bool again = true; again;) {
    again = false;
    uint32_t dead = 0;
    for (auto it = Sessions_.begin(); it != Sessions_.end(); ++it) {
      TServerSession& s = **it;
      // A detached session whose request is still running is skipped too, since that request uses
      // its objects.
      if (s.Thread || s.Serving) continue;
      ++dead;
      const bool tooMany = dead > maxDead;
      const auto age = now - s.LastConnectChange;
      // A lifetime of 0 turns this limit off; a holding time of 0 does not turn off the one below.
      const bool tooOld = lifetimeSeconds != 0 && age > std::chrono::seconds(lifetimeSeconds);
      // With 60 holding seconds, a session dead for 90 goes if it holds a lock, as it blocks
      // others. The age is tested first, so the tables are searched for locks only when it
      // matters.
      const bool holdsTooLong =
          age > std::chrono::seconds(holdingSeconds) && s.Objects && s.Objects->HoldsLocks();
      if (!tooMany && !tooOld && !holdsTooLong) continue;
      // Keeps the session alive for the two notices after the erase. The erase invalidates the
      // iterator, so the scan starts again from the front with a new count.
      TSessionPtr gone = *it;
      Sessions_.erase(it);
      Fire(Events_.Logout, *gone);
      if (removed) removed(*gone);
      again = true;
      break;
    }
  }
}

// No event fires here; a session is destroyed when its last shared pointer goes.
void TSessionList::RemoveAll() {
  TLockGuard lock(Lock_);
  while (!Sessions_.empty()) Sessions_.pop_back();
  Connected_ = 0;
}

// Counts dead sessions as well, unlike ConnectedCount.
uint32_t TSessionList::SessionCount() const {
  TLockGuard lock(Lock_);
  return static_cast<uint32_t>(Sessions_.size());
}

uint32_t TSessionList::ConnectedCount() const {
  TLockGuard lock(Lock_);
  return Connected_;
}

}  // namespace tolvan
