#include "server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "server/connection.h"
#include "server/server.h"

namespace tolvan {

namespace {

[[noreturn]] void RaiseSocket(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TListener::~TListener() { Stop(); }

void TListener::Start(const std::string& address, uint16_t port, size_t threadCache) {
  if (ListenFd_ >= 0) return;
  Workers_.SetIdleCache(threadCache);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (address.empty()) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    errno = EINVAL;
    RaiseSocket("Invalid address " + address);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSocket("socket");
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    RaiseSocket("Cannot listen on port " + std::to_string(port));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Port_ = ntohs(addr.sin_port);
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
    std::lock_guard lock(Lock_);
    for (TConnection* connection : Open_) connection->Close();
  }
  Workers_.JoinAll();
}

size_t TListener::OpenConnections() { return Workers_.Reap(); }

void TListener::AcceptLoop() {
  for (;;) {
    sockaddr_in peer{};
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
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    if (Workers_.Reap() >= Server_.ConnectionCap(Admin_)) {
      TLogRecord r;
      r.EventType = letWarning;
      r.Category = lcConnectionRefused;
      r.Message = "Connection rejected, max connections reached";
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
      std::lock_guard lock(Lock_);
      Open_.insert(connection.get());
    }
    // The connection leaves the open set before it is destroyed, so Stop
    // never reaches a freed one.
    try {
      Workers_.Start([this, connection] {
        connection->Run();
        std::lock_guard lock(Lock_);
        Open_.erase(connection.get());
      });
    } catch (const std::exception&) {
      std::lock_guard lock(Lock_);
      Open_.erase(connection.get());
    }
  }
}

}  // namespace tolvan
