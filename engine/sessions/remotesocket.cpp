/*
 * Gives a remote session a TCP stream whose waits for connecting, sending and reading end at a
 * deadline. Opening tries the candidate addresses one after another against a single deadline,
 * with the socket non-blocking only while it connects. Sending then waits in poll(), while reading
 * expects the caller to wait first; both transfers ask the kernel not to block. The descriptor is
 * the only state kept between calls, and -1 in it means closed.
 */
#include "engine/sessions/remotesocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvan {

namespace {

using TClock = std::chrono::steady_clock;

// Clamped at both ends: poll() takes a negative timeout as "wait for ever", and a far deadline
// must still fit an int.
int MillisecondsLeft(TClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

// Polls for `events` until the deadline, restarting after signals.
int PollUntil(int fd, short events, TClock::time_point deadline, short& revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    // The time left is worked out anew after a signal, so signals cannot stretch the wait: 2000 ms
    // interrupted after 500 goes on with 1500.
    if (ready < 0 && errno == EINTR) continue;
    revents = p.revents;
    return ready;
  }
}

// Connects one resolved address without blocking past the deadline.
int ConnectOne(const addrinfo& a, TClock::time_point deadline) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    short revents = 0;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the attempt has ended; SO_ERROR tells how. When poll() itself times
    // out, `error` is still 0 and ETIMEDOUT is reported.
    if (PollUntil(fd, POLLOUT, deadline, revents) <= 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(fd);
      errno = error != 0 ? error : ETIMEDOUT;
      return -1;
    }
  }
  // Blocking again: every wait below goes through poll() with a deadline.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool IsLoopbackName(const std::string& host) {
  std::string name;
  for (const char c : host) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name.back() == '.') name.pop_back();
  constexpr std::string_view kName = "localhost";
  // For "db.localhost" (12 characters) the dot must be at 12 - 9 - 1 = 2. The size test refuses
  // ".localhost", which has nothing before its dot.
  return name == kName || (name.size() > kName.size() + 1 && name.ends_with(kName) &&
                           name[name.size() - kName.size() - 1] == '.');
}

bool TRemoteSocket::Open(const std::string& host, const std::string& service, int32_t port,
                         int timeoutMs) {
  Close();
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  const bool loopback = IsLoopbackName(host);
  const std::vector<std::string> addresses =
      loopback ? std::vector<std::string>{"127.0.0.1", "::1"} : std::vector<std::string>{host};
  const std::string where = service.empty() ? std::to_string(port) : service;
  // Stays the reported reason when no address could even be resolved; otherwise the last failed
  // connect replaces it.
  int failure = EHOSTUNREACH;
  for (const std::string& address : addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (loopback) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), where.c_str(), &hints, &found) != 0 || found == nullptr)
      continue;
    for (const addrinfo* a = found; a != nullptr && Fd_ < 0; a = a->ai_next)
      Fd_ = ConnectOne(*a, deadline);
    if (Fd_ < 0) failure = errno;
    ::freeaddrinfo(found);
    if (Fd_ >= 0) return true;
  }
  errno = failure;
  return false;
}

void TRemoteSocket::Close() {
  if (Fd_ < 0) return;
  ::close(Fd_);
  Fd_ = -1;
}

long TRemoteSocket::Send(const uint8_t* data, size_t length, int timeoutMs) {
  if (Fd_ < 0) return -1;
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    short revents = 0;
    const int ready = PollUntil(Fd_, POLLOUT, deadline, revents);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process. The count may be below `length`, and the caller sends the rest.
    const ssize_t n = ::send(Fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n <= 0 ? -1 : static_cast<long>(n);
  }
}

bool TRemoteSocket::WaitReadable(int timeoutMs) {
  if (Fd_ < 0) return false;
  short revents = 0;
  return PollUntil(Fd_, POLLIN, TClock::now() + std::chrono::milliseconds(timeoutMs), revents) > 0;
}

// With nothing waiting this gives -1 (EAGAIN), not 0, so call WaitReadable first.
long TRemoteSocket::Receive(uint8_t* data, size_t length) {
  if (Fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(Fd_, data, length, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

bool TRemoteSocket::Unfit() {
  if (Fd_ < 0) return true;
  short revents = 0;
  // A deadline of now makes poll() return at once; an idle healthy connection gives 0.
  return PollUntil(Fd_, POLLIN, TClock::now(), revents) != 0;
}

std::string LocalComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  return text.substr(0, 15);
}

}  // namespace tolvan
