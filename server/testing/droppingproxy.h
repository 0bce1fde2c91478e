// A proxy between a remote client and the database server that loses the
// reply to one request: how tests show which requests a client sends again
// after a lost reply and which it must not. Included by tests only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

// A proxy between the client and the server that forwards one request and
// its reply at a time, and hangs up both ends instead of passing on the
// reply to the first request of `DropCode` (plain frames only: the code is
// read from the request's header).
class TDroppingProxy {
 public:
  TDroppingProxy(uint16_t serverPort, uint16_t dropCode)
      : ServerPort_(serverPort), DropCode_(dropCode) {
    Listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(Listen_, 4);
    socklen_t length = sizeof a;
    ::getsockname(Listen_, reinterpret_cast<sockaddr*>(&a), &length);
    Port = ntohs(a.sin_port);
    Thread_ = std::thread([this] { Run(); });
  }
  ~TDroppingProxy() {
    Stop_ = true;
    Thread_.join();
    ::close(Listen_);
  }

  uint16_t Port = 0;
  std::atomic<int> Seen{0};  // requests of DropCode that passed the proxy

 private:
  bool ReadAll(int fd, uint8_t* into, size_t count) {
    size_t got = 0;
    // Short polls, so that stopping the proxy does not wait out a read.
    for (int waits = 0; got < count;) {
      pollfd p{fd, POLLIN, 0};
      if (Stop_) return false;
      if (::poll(&p, 1, 20) <= 0) {
        if (++waits == 250) return false;
        continue;
      }
      const ssize_t n = ::recv(fd, into + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadFrame(int fd, std::vector<uint8_t>& frame) {
    frame.assign(20, 0);
    if (!ReadAll(fd, frame.data(), 20)) return false;
    const uint32_t total = GetLE32(frame.data() + 16);
    if (total < 32 || total > (1u << 24)) return false;
    frame.resize(total);
    return ReadAll(fd, frame.data() + 20, total - 20);
  }
  static bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  void Serve(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(ServerPort_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      std::vector<uint8_t> frame;
      while (ReadFrame(client, frame) && SendAll(server, frame)) {
        const uint16_t code = GetLE16(frame.data() + 21);
        if (code == REQUEST_PING || code == REQUEST_LOGOUT) continue;
        const bool drop = code == DropCode_ && Seen++ == 0;
        if (!ReadFrame(server, frame) || drop || !SendAll(client, frame)) break;
      }
    }
    ::close(server);
    ::close(client);
  }
  void Run() {
    while (!Stop_) {
      pollfd p{Listen_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const int client = ::accept4(Listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) Serve(client);
    }
  }

  uint16_t ServerPort_;
  uint16_t DropCode_;
  int Listen_ = -1;
  std::atomic<bool> Stop_{false};
  std::thread Thread_;
};

}  // namespace tolvan
