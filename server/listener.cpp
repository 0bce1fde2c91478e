#include "server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/sessions/remotesocket.h"
#include "server/connection.h"
#include "server/server.h"

namespace tolvan {

namespace {

[[noreturn]] void RaiseSocket(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The client's address as text; an IPv4 client of an IPv6 socket by its
// IPv4 address, so that both reach the same throttle and log entries.
std::string PeerAddress(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
      ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
    else
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

TListener::~TListener() { Stop(); }

void TListener::Start(const std::string& address, uint16_t port, size_t threadCache) {
  if (ListenFd_ >= 0) return;
  Workers_.SetIdleCache(threadCache);
  sockaddr_storage storage{};
  socklen_t size = 0;
  int fd = -1;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // An IPv6 literal may come in brackets, as in a URL.
  std::string literal = address;
  if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']')
    literal = literal.substr(1, literal.size() - 2);
  // "localhost" is the loopback address without asking the resolver.
  if (IsLoopbackName(literal)) literal = "127.0.0.1";
  if (literal.empty()) {
    // Every address: the IPv6 wildcard taking IPv4 clients too, or the
    // IPv4 wildcard on a host without IPv6.
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_any;
      v6->sin6_port = htons(port);
      size = sizeof *v6;
    } else {
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_ANY);
      v4->sin_port = htons(port);
      size = sizeof *v4;
    }
  } else if (::inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else if (::inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else {
    errno = EINVAL;
    RaiseSocket("Invalid address " + address);
  }
  if (fd < 0) fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSocket("socket");
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (storage.ss_family == AF_INET6 && !literal.empty())
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 64) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    RaiseSocket("Cannot listen on port " + std::to_string(port));
  }
  socklen_t len = size;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
  Port_ = ntohs(storage.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
  if (literal.empty())
    AddressText_ = storage.ss_family == AF_INET6 ? "[::]" : "0.0.0.0";
  else
    AddressText_ = storage.ss_family == AF_INET6 ? "[" + literal + "]" : literal;
  ListenFd_ = fd;
  Acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TListener::Stop() {
  if (ListenFd_ < 0) return;
  // shutdown() wakes the blocked accept(); the descriptor is closed only
  // after the acceptor has stopped using it.
  ::shutdown(ListenFd_, SHUT_RDWR);
  if (Acceptor_.joinable()) Acceptor_.join();
  ::close(ListenFd_);
  ListenFd_ = -1;
  {
    TLockGuard lock(Lock_);
    for (TConnection* connection : Open_) connection->Close();
  }
  Workers_.JoinAll();
}

size_t TListener::OpenConnections() { return Workers_.Reap(); }

size_t TListener::ConnectionsFrom(const std::string& address) {
  TLockGuard lock(Lock_);
  size_t count = 0;
  for (const TConnection* connection : Open_)
    if (connection->ClientAddress() == address) ++count;
  return count;
}

void TListener::AcceptLoop() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(ListenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
          errno == ENOBUFS || errno == ENOMEM) {
        if (errno != EINTR && errno != ECONNABORTED) ::usleep(10000);
        continue;
      }
      return;  // the socket was shut down
    }
    // Replies go out as soon as they are written, not held for coalescing.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string text = PeerAddress(peer);
    // Past the server's cap, or twice the per-address limit from one
    // address, a connection is closed at once: one address never holds
    // every slot. Up to twice the limit it is let in, so that the client
    // past the limit hears why (see TConnection::Connect).
    const bool full = Workers_.Reap() >= Server_.ConnectionCap(Admin_);
    if (full || ConnectionsFrom(text) >= 2 * size_t{Server_.ConnectionsPerAddress()}) {
      TLogRecord r;
      r.EventType = letWarning;
      r.Category = lcConnectionRefused;
      r.Message = full ? "Connection rejected, max connections reached"
                       : "Connection rejected, too many connections from this address";
      r.ClientAddress = text;
      Server_.LogEvent(r);
      ::close(fd);
      continue;
    }
    std::shared_ptr<TConnection> connection;
    try {
      connection = std::make_shared<TConnection>(Server_, fd, text, Admin_, ++NextThreadID_);
    } catch (const std::exception&) {
      ::close(fd);  // never owned by a connection
      continue;
    }
    {
      TLockGuard lock(Lock_);
      Open_.insert(connection.get());
    }
    // The connection leaves the open set before it is destroyed, so Stop
    // never reaches a freed one.
    try {
      Workers_.Start([this, connection] {
        connection->Run();
        TLockGuard lock(Lock_);
        Open_.erase(connection.get());
      });
    } catch (const std::exception&) {
      TLockGuard lock(Lock_);
      Open_.erase(connection.get());
    }
  }
}

}  // namespace tolvan
